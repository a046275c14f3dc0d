// zu::ZlibInflateReader: the bytes of a raw deflate stream (zip entries),
// inflated on the fly from an input reader.
#pragma once

#include "zu/Reader.h"

#include <zlib.h>

#include <cstdint>
#include <exception>

namespace zu {

class ZlibInflateReader final : public ReaderWithBuffer {
public:
    // A stream of raw deflate data (no zlib header) read from input, which
    // must outlive the reader, and which inflates to total bytes. Raises
    // zu::ZlibError when the inflater cannot be set up.
    ZlibInflateReader(Reader* input, uint64_t total);
    ~ZlibInflateReader() override;

protected:
    // Hands out the declared total. A stream that ends, or whose input ends,
    // before the total or before its own end raises zu::ReadFormatError;
    // corrupt data, and a stream that holds more than the total, raise
    // zu::ZlibError (Z_BUF_ERROR for the latter, as a whole-entry inflate
    // into a buffer of the declared size gives). Once raised, every later
    // call raises the same.
    uint64_t refill(uint8_t* destination, uint64_t capacity) override;
    uint64_t raw_remaining() override { return total_ - produced_; }
    uint64_t raw_skip(uint64_t count) override { return skip_by_refill(count); }

private:
    uint64_t inflate_into(uint8_t* destination, uint64_t capacity);
    // Skips what the inflater has taken of the input span.
    void consume_input();

    Reader* input_;
    uint64_t produced_ = 0;
    uint64_t total_;
    uint64_t spanSize_ = 0; // bytes of the input's span handed to the inflater
    z_stream stream_{};
    bool finished_ = false;
    std::exception_ptr failure_;
};

} // namespace zu
