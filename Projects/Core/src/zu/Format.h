// printf-style formatting on stb_sprintf, the one formatter of the system.
// Its output does not depend on the C locale ("%f" always uses '.').
#pragma once

#include "zu/Memory.h"

#include <cstdarg>
#include <cstddef>

namespace zu {

// Formats into buf (size bytes, always NUL-terminated when size > 0) and
// returns the length the full result has, as C99 snprintf does.
int snprintf(char* buf, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int vsnprintf(char* buf, size_t size, const char* format, va_list args);

// A new string holding the formatted text, at most 8191 characters.
string format_string(const char* format, ...) __attribute__((format(printf, 1, 2)));
string vformat_string(const char* format, va_list args);

} // namespace zu
