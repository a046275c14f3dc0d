// The process-wide log: printf-style messages with a source tag and one level
// bit, written to the file sinks and standard error. Text from outside (a
// script's message, a file name) goes through "%s", never as the format.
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

// Whether some file sink would take a message of this source and level from
// the calling thread (false unless the blocking setting is on).
bool log_would_write(const char* source, uint32_t level);

// The alert hook: asks Abort/Retry/Ignore; true when the user chose Ignore.
bool log_message_box(const char* text, const char* caption);

// The level's name as printed, padded to 7 characters ("INFO   "); bit 15
// is ignored, and a value that is no level gives "UNKNOWN".
const char* log_level_name(uint32_t level);

// Seconds since the first call in the process (0.0 for that call).
double time_seconds();

} // namespace zu
