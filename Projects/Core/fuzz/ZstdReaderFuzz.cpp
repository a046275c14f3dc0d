// zstd frames through zu::ZstdDecompressReader.
#include "FuzzReader.h"

#include "zu/ZstdDecompressReader.h"

#include <zstd.h>

#include <memory>

namespace {

// The library alone over the whole frame, given its input in pieces of
// piece bytes (0: all at once), with one byte of output room beyond the
// declared size to tell a longer frame apart. Given the whole frame at once
// the library decodes it in one pass and checks it more strictly than when
// it gets the frame in pieces.
fuzz::Reference decode(const fuzz::Input& in, size_t piece)
{
    static ZSTD_DCtx* context = ZSTD_createDCtx();
    ZSTD_DCtx_reset(context, ZSTD_reset_session_and_parameters);
    fuzz::Reference reference{false, std::vector<uint8_t>(in.total + 1)};
    ZSTD_outBuffer output{reference.bytes.data(), reference.bytes.size(), 0};
    size_t at = 0;
    for (;;) {
        const size_t n = piece ? std::min(piece, in.size - at) : in.size - at;
        ZSTD_inBuffer input{in.stream + at, n, 0};
        const size_t before = output.pos;
        const size_t result = ZSTD_decompressStream(context, &output, &input);
        at += input.pos;
        if (ZSTD_isError(result))
            return reference;
        if (result == 0)
            break;
        if (input.pos == 0 && output.pos == before)
            return reference; // no progress: cut short, or more than the room
    }
    // A frame whose header names a content size must name the declared one
    // (the library does not compare them when it decodes in pieces).
    const unsigned long long named = ZSTD_getFrameContentSize(in.stream, in.size);
    const bool sizeAgrees = named == ZSTD_CONTENTSIZE_UNKNOWN || named == ZSTD_CONTENTSIZE_ERROR || named == in.total;
    reference.ok = output.pos == in.total && sizeAgrees;
    return reference;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in;
    if (!fuzz::parse(data, size, &in))
        return 0;
    fuzz::check(
        in,
        [](zu::Reader* reader, uint64_t total) { return std::make_unique<zu::ZstdDecompressReader>(reader, total); },
        {decode(in, 0), decode(in, 1)});
    return 0;
}
