#include "zu/Format.h"

#include <climits>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define STB_SPRINTF_IMPLEMENTATION
#define STB_SPRINTF_STATIC
// Copies byte by byte instead of through misaligned 32-bit words (which
// are undefined behaviour in C++).
#define STB_SPRINTF_NOUNALIGNED
#include <stb/stb_sprintf.h>
#pragma GCC diagnostic pop

namespace zu {

int vsnprintf(char* buf, size_t size, const char* format, va_list args)
{
    // stb writes its terminator at buf[-1] when handed a buffer of size 0:
    // measure only.
    if (size == 0 || !buf)
        return stbsp_vsnprintf(nullptr, 0, format, args);
    return stbsp_vsnprintf(buf, size > INT_MAX ? INT_MAX : static_cast<int>(size), format, args);
}

int snprintf(char* buf, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(buf, size, format, args);
    va_end(args);
    return n;
}

string vformat_string(const char* format, va_list args)
{
    char buf[8192];
    int n = vsnprintf(buf, sizeof buf, format, args);
    if (n > static_cast<int>(sizeof buf) - 1)
        n = sizeof buf - 1;
    return string(buf, n < 0 ? 0 : n);
}

string format_string(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    string s = vformat_string(format, args);
    va_end(args);
    return s;
}

} // namespace zu
