// Placeholder writer until the log lands: one line to standard error.
#include "zu/Log.h"

#include <cstdio>

namespace zu {

void log(const char* source, uint32_t level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    log_v(source, level, format, args);
    va_end(args);
}

void log_v(const char* source, uint32_t level, const char* format, va_list args)
{
    if (level & LOG_TRACE)
        return;
    std::fprintf(stderr, "%s: ", source ? source : "<NULL>");
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

} // namespace zu
