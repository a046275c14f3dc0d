/*
 * Converts between UTF-8, UTF-16 and single code points. UTF8_getc and UTF8_putc are C-callable
 * one-character steps over a cursor. utf8_encode writes up to 4 bytes and puts '?' for values of
 * 0x200000 and up; encoded_size predicts the same count so that room is checked first. The run
 * converters stop when output room runs out and report units consumed and written. utf16_length
 * runs utf8_to_utf16 into scratch to count units.
 */
#include "zu/Utf8.h"

namespace {

// Continuation bytes that follow a lead byte of 0xC0 or more.
inline int continuation_count(unsigned lead)
{
    // Lead 0xC0..0xDF has 1 continuation byte, 0xE0..0xEF has 2, and so on up to 0xFC..0xFD with
    // 5; 0xFE and 0xFF give 6.
    if (lead < 0xE0)
        return 1;
    if (lead < 0xF0)
        return 2;
    if (lead < 0xF8)
        return 3;
    if (lead < 0xFC)
        return 4;
    if (lead < 0xFE)
        return 5;
    return 6;
}

inline bool is_continuation(unsigned byte) { return (byte & 0xC0) == 0x80; }

inline size_t encoded_size(uint32_t c)
{
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    if (c < 0x10000)
        return 3;
    if (c < 0x200000)
        return 4;
    // Matches utf8_encode, which writes a single '?' for such values.
    return 1;
}

} // namespace

extern "C" uint32_t UTF8_getc(const char** cursor, size_t available)
{
    // Returns 0 for no input, for a NUL, and for a sequence cut off by the end of the buffer.
    if (available == 0)
        return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(*cursor);
    const unsigned char* end = p + available;
    const unsigned lead = *p++;
    if (lead < 0xC0) {
        // ASCII, or a continuation byte where a sequence should begin.
        *cursor = reinterpret_cast<const char*>(p);
        return lead < 0x80 ? lead : '?';
    }
    const int count = continuation_count(lead);
    uint32_t bits = 0;
    for (int i = 0; i < count; ++i) {
        if (p == end) {
            *cursor = reinterpret_cast<const char*>(p);
            return 0;
        }
        const unsigned byte = *p++;
        if (!is_continuation(byte)) {
            *cursor = reinterpret_cast<const char*>(p);
            return byte == 0 ? 0 : '?';
        }
        bits = (bits << 6) | (byte & 0x3F);
    }
    *cursor = reinterpret_cast<const char*>(p);
    // 0xFE and 0xFF carry no payload and would need 36 bits: never valid.
    if (count == 6)
        return '?';
    static const uint32_t payload[] = {0, 0x1F, 0x0F, 0x07, 0x03, 0x01};
    // The lead's payload bits go above 6 bits per continuation byte. For example, 0xC3 0xA9 gives
    // (0x03 << 6) | 0x29 = 0xE9.
    return ((lead & payload[count]) << (6 * count)) | bits;
}

extern "C" size_t UTF8_putc(char** cursor, size_t room, uint32_t c)
{
    if (room < encoded_size(c))
        return 0;
    return zu::utf8_encode(cursor, c);
}

namespace zu {

size_t utf8_encode(char** cursor, uint32_t c) noexcept
{
    unsigned char* p = reinterpret_cast<unsigned char*>(*cursor);
    size_t n;
    if (c < 0x80) {
        p[0] = static_cast<unsigned char>(c);
        n = 1;
    } else if (c < 0x800) {
        p[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
        p[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        p[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
        p[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        p[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        n = 3;
    } else if (c < 0x200000) {
        p[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
        p[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
        p[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        p[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        n = 4;
    } else {
        p[0] = '?';
        n = 1;
    }
    *cursor += n;
    return n;
}

Utf16Conversion utf8_to_utf16(char16_t* begin, char16_t* end, const char* text, size_t length, bool strict) noexcept
{
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    Utf16Conversion r;
    char16_t* out = begin;
    while (r.consumed < length && out < end) {
        const unsigned char* s = in + r.consumed;
        const size_t left = length - r.consumed;
        const unsigned lead = s[0];
        // The defaults describe a bad byte: U+FFFD, one byte consumed, and one error counted. Only
        // the valid cases below overwrite them.
        uint32_t value = 0xFFFD;
        size_t used = 1;
        bool error = true;
        if (lead < 0x80) {
            value = lead;
            error = false;
        } else if (lead >= 0xC0 && lead < 0xF8) {
            const size_t need = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            if (left < need) {
                // In strict mode, a sequence cut off by the end of input stops the conversion with
                // those bytes unconsumed, so the caller can supply the rest. Otherwise the lead
                // alone becomes U+FFFD.
                if (strict)
                    break;
            } else {
                value = lead & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
                size_t k = 1;
                for (; k < need && is_continuation(s[k]); ++k)
                    value = (value << 6) | (s[k] & 0x3F);
                if (k < need) {
                    value = 0xFFFD; // broken off: the bad byte starts the next unit
                    used = k;
                } else {
                    used = need;
                    // A complete sequence still counts as an error when it decodes to U+FFFD
                    // itself or to a value beyond U+10FFFF.
                    error = value == 0xFFFD || value > 0x10FFFF;
                    if (value > 0x10FFFF)
                        value = 0xFFFD;
                }
            }
        }
        // Above 0xFFFF a surrogate pair is written, or the loop stops when only one unit of room
        // is left. For example, U+1F600 becomes 0xD83D 0xDE00.
        if (value > 0xFFFF) {
            if (end - out < 2)
                break;
            value -= 0x10000;
            *out++ = static_cast<char16_t>(0xD800 | (value >> 10));
            *out++ = static_cast<char16_t>(0xDC00 | (value & 0x3FF));
            r.written += 2;
        } else {
            *out++ = static_cast<char16_t>(value);
            r.written += 1;
        }
        r.errors += error;
        r.consumed += used;
    }
    return r;
}

Utf16Conversion utf16_to_utf8(char* begin, char* end, const char16_t* text, size_t units) noexcept
{
    Utf16Conversion r;
    char* out = begin;
    while (r.consumed < units) {
        uint32_t c = text[r.consumed];
        size_t used = 1;
        // A high surrogate joins the next unit only when that unit is a low surrogate; a lone one
        // is encoded as its own 3-byte value. For example, 0xD83D 0xDE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c < 0xDC00 && r.consumed + 1 < units) {
            const uint32_t low = text[r.consumed + 1];
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                used = 2;
            }
        }
        // Stops before a character that would not fit whole; errors is never raised here.
        if (static_cast<size_t>(end - out) < encoded_size(c))
            break;
        r.written += utf8_encode(&out, c);
        r.consumed += used;
    }
    return r;
}

size_t utf16_length(std::string_view text) noexcept
{
    char16_t scratch[32];
    size_t units = 0;
    const char* p = text.data();
    size_t left = text.size();
    while (left) {
        // This runs non-strict, and 32 units always fit the first character, so each pass consumes
        // at least one byte and the loop ends.
        const Utf16Conversion r = utf8_to_utf16(scratch, scratch + 32, p, left, false);
        units += r.written;
        p += r.consumed;
        left -= r.consumed;
    }
    return units;
}

} // namespace zu
