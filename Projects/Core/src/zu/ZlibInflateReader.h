// zu::ZlibInflateReader: the bytes of a raw deflate stream (zip entries),
// inflated on the fly from an input reader.
#pragma once

#include "zu/Reader.h"

#include <zlib.h>

#include <cstdint>
#include <utility>

namespace zu {

class ZlibInflateReader final : public DecodingReader {
public:
    // A stream of raw deflate data (no zlib header) read from input, which
    // must outlive the reader, and which inflates to total bytes. Raises
    // zu::ZlibError when the inflater cannot be set up.
    ZlibInflateReader(Reader* input, uint64_t total);
    ~ZlibInflateReader() override;

protected:
    // A stream that ends, or whose input ends, before the total or before its
    // own end raises zu::ReadFormatError; corrupt data, and a stream that
    // holds more than the total, raise zu::ZlibError (Z_BUF_ERROR for the
    // latter, as a whole-entry inflate into a buffer of the total gives).
    uint64_t decode(uint8_t* destination, uint64_t capacity) override;

private:
    // Skips what the inflater has taken of the input span.
    void consume_span() { consume(std::exchange(spanSize_, 0)); }

    uint64_t spanSize_ = 0; // bytes of the input's span handed to the inflater
    z_stream stream_{};
    bool finished_ = false;
};

} // namespace zu
