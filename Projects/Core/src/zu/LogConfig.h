// The log's settings, its record, the line formatter and file sinks with
// filter rules. Nothing in the system changes the settings; they are here
// for hosts and tests.
#pragma once

#include "zu/FixedString.h"
#include "zu/InlineString.h"
#include "zu/Log.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zu {

// Bits of the default format flags and of a file sink's flags.
enum LogFormatFlags : uint32_t {
    LOG_FORMAT_DATE = 0x01,            // date and time (UTC; local time with LOG_FORMAT_CLOCK)
    LOG_FORMAT_LEVEL = 0x02,           // level name
    LOG_FORMAT_SOURCE = 0x04,          // source tag
    LOG_FORMAT_THREAD = 0x08,          // "(thread name)"
    LOG_FORMAT_CLOCK = 0x80,           // alone: seconds of the log clock, "% 9.3f"
    LOG_FORMAT_SKIP_DUPLICATES = 0x100, // file sinks: suppress repeated messages
    LOG_FORMAT_PREFIX = 0x200,         // the prefix function's text
};

using LogHook = bool (*)(const char* text, const char* caption);
// Writes at most room characters to out and returns how many it wrote. It
// runs while the log formats a line and must not log itself.
using LogPrefix = size_t (*)(char* out, size_t room);

struct LogSettings {
    bool direct = false;        // write to the debugger output only (none here)
    bool blocking = false;      // gates DEBUG and TRACE; enables log_would_write
    bool synchronous = false;   // flush file sinks after each message
    bool debug_enabled = false; // DEBUG messages pass while blocking
    bool trace_enabled = false; // TRACE messages pass while blocking
    uint32_t hook_levels = LOG_ALERT;
    LogHook hook = log_message_box;
    std::atomic<bool> hook_disabled{false}; // set for good when the hook answers true
    uint32_t default_flags = 0x10F;
    double time_base = 0.0; // seconds since 1970 at log clock 0
    LogPrefix prefix = nullptr;
};

LogSettings& log_settings();

// Around fork (zu_private/Statics.cpp): before the copy the forking thread
// waits until no other thread is writing a message and takes the log; after
// it the log is free again in the parent and in the child, where the lock is
// made anew and the thread's name is looked up afresh.
void log_before_fork();
void log_after_fork_in_parent();
void log_after_fork_in_child();

struct LogRecord {
    double time = 0.0; // log clock seconds
    uint32_t level = 0;
    FixedString<64> thread_name;
    FixedString<64> source;
    InlineString<255> message;
};

// One formatted line: at most 65535 characters, always NUL-terminated.
struct LogFormatBuffer {
    uint16_t length = 0;
    char text[65536];
};

// Formats the record as one line: the fields the flags select, each after
// one space, then ": ", the message and a newline.
void format_log_record(LogFormatBuffer& out, const LogRecord& record, uint32_t flags);

enum LogFilterFlags : uint32_t {
    LOG_FILTER_LEVEL = 0x02,
    LOG_FILTER_SOURCE = 0x04,
    LOG_FILTER_THREAD = 0x08,
};

struct LogPattern {
    uint32_t prefix = 0; // non-zero: only the first (end - start) characters count
    uint32_t end = 0;
    uint32_t start = 0;  // 1 when the pattern excludes
};

struct LogFilterRule {
    uint32_t flags = 0;
    char source[129] = {};
    uint32_t levels = 0;
    char thread[129] = {};
    LogPattern source_pattern;
    LogPattern thread_pattern;
};

// A rule for a file sink. levels 0 means any level; a null pattern means any
// source or thread. A pattern that begins with '!' excludes what it matches;
// one that ends with '*' matches by prefix. Patterns hold 128 characters.
LogFilterRule log_filter_rule(uint32_t levels, const char* source, const char* thread);

// A file sink writes the lines its rules accept to fd, which stays the
// caller's. Rules are tried in order: a rule whose level mask misses the
// level is skipped; a source pattern that does not match skips the rule and
// an excluding match rejects the line; then, without a thread pattern, the
// line is accepted, else a plain thread match accepts, an excluding one
// rejects and no match goes on. A line no rule took is rejected.
struct LogFileSink;
LogFileSink* log_add_file_sink(int fd, uint32_t flags, const LogFilterRule* rules, size_t count);
void log_remove_file_sink(LogFileSink* sink);

} // namespace zu
