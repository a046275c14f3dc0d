// UTF-8 decoding and encoding, and conversions between UTF-8 and UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Decodes one code point from *cursor, reading at most `available` bytes, and
// advances the cursor past what it consumed. Answers 0 when nothing is
// available or the input ends (or holds a NUL) inside a sequence, and '?' for
// a sequence that is broken off by a byte that cannot continue it or that
// begins with a continuation byte.
extern "C" __attribute__((visibility("default"))) uint32_t UTF8_getc(const char** cursor, size_t available);

// Encodes c at *cursor when `room` bytes suffice (code points from 0x200000
// on become a single '?') and advances the cursor; answers the bytes written,
// 0 when there was no room.
extern "C" __attribute__((visibility("default"))) size_t UTF8_putc(char** cursor, size_t room, uint32_t c);

namespace zu {

// UTF8_putc without the room test: writes 1 to 4 bytes.
size_t utf8_encode(char** cursor, uint32_t c) noexcept;

struct Utf16Conversion {
    size_t written = 0;  // units (UTF-16) or bytes (UTF-8) written
    size_t consumed = 0; // bytes (UTF-8) or units (UTF-16) read
    size_t errors = 0;   // malformed input replaced by U+FFFD
};

// Converts UTF-8 into [begin, end) until the input or the output runs out.
// Malformed input becomes U+FFFD and counts as an error; with `strict`, a
// sequence cut off by the end of the input stops the conversion before it.
// Code points above U+FFFF become surrogate pairs.
Utf16Conversion utf8_to_utf16(char16_t* begin, char16_t* end, const char* text, size_t length, bool strict) noexcept;

// Converts UTF-16 into [begin, end), stopping before a unit that does not
// fit. A surrogate pair becomes one 4-byte sequence; a lone surrogate is
// encoded as it stands.
Utf16Conversion utf16_to_utf8(char* begin, char* end, const char16_t* text, size_t units) noexcept;

// The number of units utf8_to_utf16 (not strict) makes of the text.
size_t utf16_length(std::string_view text) noexcept;

} // namespace zu
