// The process-wide log: printf-style messages with a source tag and one level bit.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace zu {

enum LogLevel : uint32_t {
    LOG_ALERT = 2,
    LOG_ERROR = 8,
    LOG_WARNING = 16,
    LOG_ERROR_ONCE = 32,
    LOG_INFO = 64,
    LOG_DEBUG = 128,
    LOG_TRACE = 256,
};

void log(const char* source, uint32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
void log_v(const char* source, uint32_t level, const char* format, va_list args);

} // namespace zu
