// Lower-casing of UTF-8 text by a fixed table: the result never depends on
// the C locale.
#pragma once

#include "zu/InlineString.h"
#include "zu/Memory.h"

#include <cstdint>
#include <string_view>

namespace zu {

// The lower-case partner of a code point, or the code point itself. Code
// points above U+FFFF are returned unchanged.
uint32_t to_lower(uint32_t c) noexcept;

// The text lower-cased, up to its end or its first NUL. Bytes that are not
// valid UTF-8 come out as '?'.
string utf8_to_lower(std::string_view text);
void utf8_to_lower(std::string_view text, InlineStringBase& out);

} // namespace zu
