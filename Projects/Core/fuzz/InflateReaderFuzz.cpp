// Raw deflate streams through zu::ZlibInflateReader.
#include "FuzzReader.h"

#include "zu/ZlibInflateReader.h"

#include <zlib.h>

#include <climits>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in;
    if (!fuzz::parse(data, size, &in))
        return 0;

    // Reference: one inflate over the whole stream, with one byte of room
    // beyond the declared size to tell a longer stream apart.
    fuzz::Reference reference{false, std::vector<uint8_t>(in.total + 1)};
    z_stream s{};
    if (inflateInit2(&s, -MAX_WBITS) != Z_OK)
        return 0;
    s.next_in = const_cast<Bytef*>(in.stream);
    s.avail_in = uInt(in.size);
    s.next_out = reference.bytes.data();
    s.avail_out = uInt(reference.bytes.size());
    reference.ok = inflate(&s, Z_FINISH) == Z_STREAM_END && s.total_out == in.total;
    inflateEnd(&s);

    fuzz::check(
        in,
        [](zu::Reader* input, uint64_t total) { return std::make_unique<zu::ZlibInflateReader>(input, total); },
        {reference});
    return 0;
}
