#include "zu/ZlibInflateReader.h"

#include "zu/ReadError.h"

#include <algorithm>
#include <climits>

namespace zu {

ZlibInflateReader::ZlibInflateReader(Reader* input, uint64_t total) : DecodingReader(input, total)
{
    // Negative window bits: raw deflate, no header and no checksum.
    const int result = inflateInit2(&stream_, -MAX_WBITS);
    if (result != Z_OK)
        throw ZlibError(result, stream_.msg);
}

ZlibInflateReader::~ZlibInflateReader()
{
    inflateEnd(&stream_);
}

uint64_t ZlibInflateReader::decode(uint8_t* destination, uint64_t capacity)
{
    if (finished_)
        return 0;
    // zlib counts in 32 bits; a larger request is served in part.
    const uint64_t want = std::min({capacity, total_ - produced_, uint64_t(UINT_MAX)});
    // The call that reaches the declared size also makes sure that the stream
    // ends there: it goes on with no output room until the end is seen.
    const bool last = produced_ + want == total_;
    stream_.next_out = destination;
    stream_.avail_out = uInt(want);
    int result = Z_OK;
    while (stream_.avail_out != 0 || last) {
        if (stream_.avail_in == 0) {
            consume_span();
            const ReadSpan in = input_->span();
            spanSize_ = std::min<uint64_t>(in.size, UINT_MAX);
            stream_.next_in = const_cast<Bytef*>(in.data);
            stream_.avail_in = uInt(spanSize_);
        }
        result = inflate(&stream_, Z_SYNC_FLUSH);
        if (stream_.avail_in == 0)
            consume_span();
        if (result != Z_OK)
            break;
    }
    const uint64_t n = want - stream_.avail_out;
    produced_ += n;
    switch (result) {
    case Z_OK: // the output is full
        return n;
    case Z_STREAM_END:
        finished_ = true;
        if (produced_ < total_)
            throw ReadFormatError();
        return n;
    case Z_BUF_ERROR:
        // No progress: either the input has ended before the stream did, or
        // the stream holds more than the declared size.
        if (spanSize_ == 0)
            throw ReadFormatError();
        throw ZlibError(Z_BUF_ERROR, nullptr);
    default:
        throw ZlibError(result, stream_.msg);
    }
}

} // namespace zu
