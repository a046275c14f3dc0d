#include "zu/LowerCase.h"

#include "zu/Utf8.h"

#include <algorithm>

namespace zu {

namespace {

// Upper-case letters and their lower-case partners, as runs: every
// stride-th code point from first to last maps to itself plus delta.
// These are Unicode's simple lower-case mappings of the basic Latin,
// Latin-1, Latin Extended-A/B, Greek, Cyrillic, Armenian, Latin Extended
// Additional, Greek Extended, circled and full-width capitals that file-name
// lookups fold, with two differences: U+018E maps to U+0258, and the
// Georgian capitals U+10A0-U+10C5 map to U+10D0-U+10F5. 665 code points.
struct LowerRun {
    uint16_t first;
    uint16_t last;
    int16_t delta;
    uint16_t stride;
};

constexpr LowerRun lower_runs[] = {
    {0x0041, 0x005A, 32, 1},
    {0x00C0, 0x00D6, 32, 1},
    {0x00D8, 0x00DE, 32, 1},
    {0x0100, 0x012E, 1, 2},
    {0x0132, 0x0136, 1, 2},
    {0x0139, 0x0147, 1, 2},
    {0x014A, 0x0176, 1, 2},
    {0x0178, 0x0178, -121, 1},
    {0x0179, 0x017D, 1, 2},
    {0x0181, 0x0181, 210, 1},
    {0x0182, 0x0184, 1, 2},
    {0x0186, 0x0186, 206, 1},
    {0x0187, 0x0187, 1, 1},
    {0x018A, 0x018A, 205, 1},
    {0x018B, 0x018B, 1, 1},
    {0x018E, 0x018F, 202, 1},
    {0x0190, 0x0190, 203, 1},
    {0x0191, 0x0191, 1, 1},
    {0x0193, 0x0193, 205, 1},
    {0x0194, 0x0194, 207, 1},
    {0x0196, 0x0196, 211, 1},
    {0x0197, 0x0197, 209, 1},
    {0x0198, 0x0198, 1, 1},
    {0x019C, 0x019C, 211, 1},
    {0x019D, 0x019D, 213, 1},
    {0x019F, 0x019F, 214, 1},
    {0x01A0, 0x01A4, 1, 2},
    {0x01A7, 0x01A7, 1, 1},
    {0x01A9, 0x01A9, 218, 1},
    {0x01AC, 0x01AC, 1, 1},
    {0x01AE, 0x01AE, 218, 1},
    {0x01AF, 0x01AF, 1, 1},
    {0x01B1, 0x01B2, 217, 1},
    {0x01B3, 0x01B5, 1, 2},
    {0x01B7, 0x01B7, 219, 1},
    {0x01B8, 0x01B8, 1, 1},
    {0x01BC, 0x01BC, 1, 1},
    {0x01C4, 0x01C4, 2, 1},
    {0x01C7, 0x01C7, 2, 1},
    {0x01CA, 0x01CA, 2, 1},
    {0x01CD, 0x01DB, 1, 2},
    {0x01DE, 0x01EE, 1, 2},
    {0x01F1, 0x01F1, 2, 1},
    {0x01F4, 0x01F4, 1, 1},
    {0x01FA, 0x0216, 1, 2},
    {0x0386, 0x0386, 38, 1},
    {0x0388, 0x038A, 37, 1},
    {0x038C, 0x038C, 64, 1},
    {0x038E, 0x038F, 63, 1},
    {0x0391, 0x03A1, 32, 1},
    {0x03A3, 0x03AB, 32, 1},
    {0x03E2, 0x03EE, 1, 2},
    {0x0401, 0x040C, 80, 1},
    {0x040E, 0x040F, 80, 1},
    {0x0410, 0x042F, 32, 1},
    {0x0460, 0x0480, 1, 2},
    {0x0490, 0x04BE, 1, 2},
    {0x04C1, 0x04C3, 1, 2},
    {0x04C7, 0x04C7, 1, 1},
    {0x04CB, 0x04CB, 1, 1},
    {0x04D0, 0x04EA, 1, 2},
    {0x04EE, 0x04F4, 1, 2},
    {0x04F8, 0x04F8, 1, 1},
    {0x0531, 0x0556, 48, 1},
    {0x10A0, 0x10C5, 48, 1},
    {0x1E00, 0x1E94, 1, 2},
    {0x1EA0, 0x1EF8, 1, 2},
    {0x1F08, 0x1F0F, -8, 1},
    {0x1F18, 0x1F1D, -8, 1},
    {0x1F28, 0x1F2F, -8, 1},
    {0x1F38, 0x1F3F, -8, 1},
    {0x1F48, 0x1F4D, -8, 1},
    {0x1F59, 0x1F5F, -8, 2},
    {0x1F68, 0x1F6F, -8, 1},
    {0x1F88, 0x1F8F, -8, 1},
    {0x1F98, 0x1F9F, -8, 1},
    {0x1FA8, 0x1FAF, -8, 1},
    {0x1FB8, 0x1FB9, -8, 1},
    {0x1FD8, 0x1FD9, -8, 1},
    {0x1FE8, 0x1FE9, -8, 1},
    {0x24B6, 0x24CF, 26, 1},
    {0xFF21, 0xFF3A, 32, 1},
};

} // namespace

uint32_t to_lower(uint32_t c) noexcept
{
    if (c < 0x80)
        return c - 'A' < 26u ? c + 32 : c;
    if (c > 0xFFFF)
        return c;
    // The last run that starts at or before c.
    const LowerRun* run = std::upper_bound(std::begin(lower_runs), std::end(lower_runs), c,
                                           [](uint32_t v, const LowerRun& r) { return v < r.first; });
    if (run == std::begin(lower_runs))
        return c;
    --run;
    if (c > run->last || (c - run->first) % run->stride != 0)
        return c;
    return static_cast<uint32_t>(static_cast<int32_t>(c) + run->delta);
}

namespace {

template <class Out>
void lower_into(std::string_view text, Out& out)
{
    out.clear();
    out.reserve(text.size());
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const size_t left = static_cast<size_t>(end - p);
        const uint32_t c = UTF8_getc(&p, left < 6 ? left : 6);
        if (c == 0)
            break;
        char bytes[4];
        char* q = bytes;
        const size_t n = utf8_encode(&q, to_lower(c));
        out.append(bytes, n);
    }
}

} // namespace

string utf8_to_lower(std::string_view text)
{
    string out;
    lower_into(text, out);
    return out;
}

void utf8_to_lower(std::string_view text, InlineStringBase& out)
{
    lower_into(text, out);
}

} // namespace zu
