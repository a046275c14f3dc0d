// Failures inside a read stream: the reader's read, skip or span raises them
// to its caller. A reader at its end is no failure: it returns 0.
#pragma once

#include <cstdint>
#include <stdexcept>

namespace zu {

class ReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The stream ended before the bytes it promised: input cut short, or a
// compressed stream that ends before the size its owner declared.
class ReadFormatError : public ReadError {
public:
    ReadFormatError() : ReadError("Not enough input data") {}
};

// A failed inflate: code is zlib's result, the message the stream's own
// ("invalid block type") or else zlib's text for the code.
class ZlibError : public ReadError {
public:
    ZlibError(int code, const char* streamMessage);
    int code;
};

// A failed zstd call: code is the library's result, the message its error
// name for that code.
class ZstdError : public ReadError {
public:
    explicit ZstdError(uint64_t code);
    uint64_t code;
};

} // namespace zu
