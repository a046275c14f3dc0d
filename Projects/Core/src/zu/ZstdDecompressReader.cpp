#include "zu/ZstdDecompressReader.h"

#include "zu/ReadError.h"
#include "zuvfs/ZstdContext.h"

#include <zstd_errors.h>

#include <algorithm>
#include <cstring>

namespace zu {

ZstdDecompressReader::ZstdDecompressReader(Reader* input, uint64_t total)
    : DecodingReader(input, total), context_(zuvfs::acquire_reader_context())
{
}

ZstdDecompressReader::~ZstdDecompressReader()
{
    zuvfs::release_reader_context(context_);
}

void ZstdDecompressReader::consume_span()
{
    ZSTD_inBuffer& in = context_->input;
    const uint64_t n = in.size;
    in = {nullptr, 0, 0};
    consume(n);
}

void ZstdDecompressReader::check_header(const uint8_t* taken, size_t size)
{
    const size_t n = std::min(size, sizeof(header_) - headerSize_);
    memcpy(header_ + headerSize_, taken, n);
    headerSize_ += uint8_t(n);
    // An error here means the header is not whole yet (or not valid, which the
    // decompressor reports itself).
    const unsigned long long declared = ZSTD_getFrameContentSize(header_, headerSize_);
    if (declared == ZSTD_CONTENTSIZE_ERROR) {
        headerChecked_ = headerSize_ == sizeof(header_);
        return;
    }
    headerChecked_ = true;
    // Streaming decompression takes the frame's word for its size; the
    // declared total must agree with it.
    if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != total_)
        throw ZstdError(size_t(-ZSTD_error_corruption_detected));
}

uint64_t ZstdDecompressReader::decode(uint8_t* destination, uint64_t capacity)
{
    if (context_->finished)
        return 0;
    const uint64_t want = std::min(capacity, total_ - produced_);
    // The call that reaches the declared size also makes sure that the frame
    // ends there: it goes on with no output room until the end is seen.
    const bool last = produced_ + want == total_;
    ZSTD_inBuffer& in = context_->input;
    ZSTD_outBuffer out{destination, size_t(want), 0};
    size_t result = 1;
    bool stalled = false;
    bool noInput = false;
    while (out.pos < out.size || last) {
        if (in.pos == in.size) {
            const ReadSpan span = input_->span();
            in = {span.data, size_t(span.size), 0};
        }
        const size_t inBefore = in.pos;
        const size_t outBefore = out.pos;
        result = ZSTD_decompressStream(context_->context, &out, &in);
        if (ZSTD_isError(result))
            break;
        if (!headerChecked_ && in.pos != inBefore)
            check_header(static_cast<const uint8_t*>(in.src) + inBefore, in.pos - inBefore);
        noInput = in.size == 0;
        stalled = in.pos == inBefore && out.pos == outBefore;
        if (in.size != 0 && in.pos == in.size)
            consume_span();
        if (result == 0 || stalled) // the frame is complete, or no progress
            break;
    }
    produced_ += out.pos;
    if (ZSTD_isError(result)) {
        context_->finished = true;
        throw ZstdError(result);
    }
    if (result == 0) {
        context_->finished = true;
        if (produced_ < total_)
            throw ReadFormatError();
    } else if (stalled) {
        // No progress: either the input has ended before the frame did, or
        // the frame holds more than the declared size.
        if (noInput)
            throw ReadFormatError();
        throw ZstdError(size_t(-ZSTD_error_dstSize_tooSmall));
    }
    return out.pos;
}

} // namespace zu
