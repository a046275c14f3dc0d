// zstd frames through zu::ZstdDecompressReader.
#include "FuzzReader.h"

#include "zu/ZstdDecompressReader.h"

#include <zstd.h>

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in;
    if (!fuzz::parse(data, size, &in))
        return 0;

    // Reference: one streaming call over the whole frame, with one byte of
    // room beyond the declared size to tell a longer frame apart. A frame
    // whose header names a content size must name the declared one (the
    // streaming call alone does not compare them when the output room is
    // smaller than the size named).
    static ZSTD_DCtx* context = ZSTD_createDCtx();
    ZSTD_DCtx_reset(context, ZSTD_reset_session_and_parameters);
    std::vector<uint8_t> expected(in.total + 1);
    ZSTD_inBuffer input{in.stream, in.size, 0};
    ZSTD_outBuffer output{expected.data(), expected.size(), 0};
    const size_t result = ZSTD_decompressStream(context, &output, &input);
    const unsigned long long named = ZSTD_getFrameContentSize(in.stream, in.size);
    const bool sizeAgrees = named == ZSTD_CONTENTSIZE_UNKNOWN || named == ZSTD_CONTENTSIZE_ERROR || named == in.total;
    const bool referenceOk = result == 0 && output.pos == in.total && sizeAgrees;

    fuzz::check(
        in,
        [](zu::Reader* reader, uint64_t total) { return std::make_unique<zu::ZstdDecompressReader>(reader, total); },
        referenceOk, expected);
    return 0;
}
