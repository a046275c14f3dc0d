// zu::ZstdDecompressReader: the bytes of one zstd frame (zucz entries),
// decompressed on the fly from an input reader.
#pragma once

#include "zu/Reader.h"

#include <cstddef>
#include <cstdint>

namespace zuvfs {
struct ZstdContext;
}

namespace zu {

class ZstdDecompressReader final : public DecodingReader {
public:
    // A zstd frame read from input, which must outlive the reader, and which
    // decompresses to total bytes. The decompression context comes from the
    // reader context pool and goes back there with the reader.
    ZstdDecompressReader(Reader* input, uint64_t total);
    ~ZstdDecompressReader() override;

protected:
    // A frame that ends, or whose input ends, before the total or before its
    // own end raises zu::ReadFormatError; corrupt data, a frame header that
    // names another content size ("Data corruption detected"), and a frame
    // that holds more than the total ("Destination buffer is too small")
    // raise zu::ZstdError, as a whole-frame decompression into a buffer of
    // the total does.
    uint64_t decode(uint8_t* destination, uint64_t capacity) override;

private:
    // Skips what the decompressor has taken of the input span.
    void consume_span();
    // Keeps the frame's first bytes as the decompressor takes them, until the
    // header is whole; then compares its content size with the total.
    void check_header(const uint8_t* taken, size_t size);

    zuvfs::ZstdContext* context_;
    uint8_t header_[18]; // the longest frame header
    uint8_t headerSize_ = 0;
    bool headerChecked_ = false;
};

} // namespace zu
