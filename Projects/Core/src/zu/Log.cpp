// The log in its initial mode: every message is formatted into the one
// startup record and written on the caller's thread, to the file sinks and
// standard error, after the alert hook for ALERT messages.
#include "zu/Log.h"

#include "zu/Format.h"
#include "zu/LogConfig.h"
#include "zu/Memory.h"
#include "zu/Mutex.h"
#include "zu_private/platform/Console.h"
#include "zu_private/platform/Thread.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>

namespace zu {

namespace {

constexpr size_t kMaxLine = 65535;
constexpr uint32_t kLevelFlag = 0x8000;

struct LevelInfo {
    uint32_t level;
    const char* name;
    unsigned attribute; // console colour
};

constexpr LevelInfo kLevels[] = {
    {LOG_ALERT, "ALERT  ", 5},           // magenta
    {LOG_ERROR, "ERROR  ", 12},          // bright red
    {LOG_WARNING, "WARNING", 14},        // yellow
    {LOG_ERROR_ONCE, "ERROR_ONCE", 13},  // bright magenta
    {LOG_INFO, "INFO   ", 15},           // bright white
    {LOG_DEBUG, "DEBUG  ", 7},           // grey
    {LOG_TRACE, "TRACE  ", 2},           // green
};
constexpr LevelInfo kUnknownLevel = {0, "UNKNOWN", 15};

const LevelInfo& level_info(uint32_t level)
{
    level &= ~kLevelFlag;
    for (const LevelInfo& info : kLevels)
        if (info.level == level)
            return info;
    return kUnknownLevel;
}

} // namespace

struct LogFileSink {
    LogFileSink* next = nullptr;
    int fd = -1;
    uint32_t flags = 0;
    vector<LogFilterRule> rules;
    uint64_t skipped = 0;
    LogRecord notice;
    bool has_last = false;
    uint16_t last_length = 0;
    char last_message[kMaxLine];
    LogFormatBuffer buffer;
    FixedString<128> notice_text;
};

namespace {

struct LogState {
    LogSettings settings;

    // Serves every message. A message that finds it busy waits; a message
    // raised on the thread that holds it (from the hook, or an out-of-memory
    // report while its text grows) takes a record of its own.
    LogRecord startup;
    std::atomic<uint32_t> startup_in_use{0};

    // Guards the sink list and the shared buffer, in which consecutive sinks
    // with the same flags share one formatting of a record.
    Mutex sinks_lock;
    LogFileSink* sinks = nullptr;
    LogFormatBuffer shared;
    uint32_t shared_flags = 0;
    bool shared_valid = false;

    // Standard error's line. Only the holder of the startup record writes it;
    // a message that the holder raises itself is written out completely
    // before the holder reaches its outputs.
    LogFormatBuffer console;
};

// Built on first use and never destroyed, so that the destructors of other
// static objects can still log.
// Nothing in the system starts the log, which would set its time base: the
// base is taken when the log is first used, so that dates are the wall-clock
// time of each message rather than a count from 1970.
double wall_clock_at_log_clock_zero()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9 - time_seconds();
}

LogState& state()
{
    alignas(LogState) static unsigned char storage[sizeof(LogState)];
    static LogState* s = [] {
        auto* created = new (storage) LogState;
        created->settings.time_base = wall_clock_at_log_clock_zero();
        return created;
    }();
    return *s;
}

thread_local bool t_in_log = false;
thread_local bool t_name_known = false;
thread_local char t_name[129];

// The calling thread's name, looked up once: its description, or its id.
const char* thread_name()
{
    if (!t_name_known) {
        if (platform::get_thread_description(t_name, sizeof t_name) == 0)
            zu::snprintf(t_name, sizeof t_name, "%u", platform::current_thread_id());
        t_name_known = true;
    }
    return t_name;
}

// At most `limit` bytes of text, not ending inside a UTF-8 sequence.
std::string_view cut_at_character(const char* text, size_t limit)
{
    size_t n = std::strlen(text);
    if (n <= limit)
        return {text, n};
    n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return {text, n};
}

void fill_record(LogRecord& record, const char* source, uint32_t level, double time)
{
    record.time = time;
    record.source.assign(source ? cut_at_character(source, 64) : "<NULL>");
    record.level = level;
    if (record.thread_name.empty())
        record.thread_name.assign(cut_at_character(thread_name(), 64));
    record.message.clear();
}

void reset_record(LogRecord& record)
{
    record.time = 0.0;
    record.level = 0;
    record.thread_name.clear();
    record.source.clear();
    record.message.clear();
}

// Name patterns: the text from start to end must equal the name (or begin
// it, for a prefix pattern).
enum class Match { none, plain, excluding };

Match match(const char* pattern, const LogPattern& p, std::string_view name)
{
    const std::string_view text(pattern + p.start, p.end - p.start);
    const bool hit = p.prefix ? name.substr(0, text.size()) == text && name.size() >= text.size() : name == text;
    if (!hit)
        return Match::none;
    return p.start ? Match::excluding : Match::plain;
}

bool accepts(const LogFileSink& sink, std::string_view source, uint32_t level, std::string_view thread)
{
    for (const LogFilterRule& rule : sink.rules) {
        if ((rule.flags & LOG_FILTER_LEVEL) && !(rule.levels & level))
            continue;
        if (rule.flags & LOG_FILTER_SOURCE) {
            const Match m = match(rule.source, rule.source_pattern, source);
            if (m == Match::none)
                continue;
            if (m == Match::excluding)
                return false;
        }
        if (!(rule.flags & LOG_FILTER_THREAD))
            return true;
        const Match m = match(rule.thread, rule.thread_pattern, thread);
        if (m == Match::plain)
            return true;
        if (m == Match::excluding)
            return false;
    }
    return false;
}

void write_line(int fd, const LogFormatBuffer& line)
{
    platform::write_all(fd, line.text, line.length);
}

void write_file_sinks(LogState& s, const LogRecord& record)
{
    int flush[64];
    size_t flush_count = 0;
    {
        std::lock_guard<Mutex> lock(s.sinks_lock);
        const std::string_view message = record.message.view();
        for (LogFileSink* sink = s.sinks; sink; sink = sink->next) {
            if (!accepts(*sink, record.source.view(), record.level, record.thread_name.view()))
                continue;
            if (sink->flags & LOG_FORMAT_SKIP_DUPLICATES) {
                if (sink->has_last && message == std::string_view(sink->last_message, sink->last_length)) {
                    ++sink->skipped;
                    continue;
                }
                sink->last_length = static_cast<uint16_t>(std::min(message.size(), kMaxLine));
                std::memcpy(sink->last_message, message.data(), sink->last_length);
                sink->has_last = true;
                if (sink->skipped) {
                    sink->notice_text.format("%llu duplicate message(s) skipped.",
                                             static_cast<unsigned long long>(sink->skipped));
                    sink->skipped = 0;
                    sink->notice.time = record.time;
                    sink->notice.source.assign("LOG");
                    sink->notice.level = LOG_WARNING;
                    sink->notice.message.assign(sink->notice_text.view());
                    format_log_record(sink->buffer, sink->notice, sink->flags);
                    write_line(sink->fd, sink->buffer);
                }
            }
            if (!s.shared_valid || s.shared_flags != sink->flags) {
                format_log_record(s.shared, record, sink->flags);
                s.shared_flags = sink->flags;
                s.shared_valid = true;
            }
            write_line(sink->fd, s.shared);
            if (s.settings.synchronous) {
                if (flush_count < std::size(flush))
                    flush[flush_count++] = sink->fd;
                else
                    platform::flush_file(sink->fd);
            }
        }
        s.shared_valid = false;
        s.shared.length = 0;
        s.shared.text[0] = '\0';
    }
    for (size_t i = 0; i < flush_count; ++i)
        platform::flush_file(flush[i]);
}

void write_outputs(LogState& s, const LogRecord& record)
{
    write_file_sinks(s, record);
    if (record.level & LOG_TRACE)
        return;
    // The debugger output has no counterpart here; standard error gets the
    // line in the level's colour when it is a terminal.
    format_log_record(s.console, record, s.settings.default_flags);
    platform::write_stderr(s.console.text, s.console.length, level_info(record.level).attribute);
}

// The startup record: waits while another thread holds it.
void take_startup_record(LogState& s)
{
    uint32_t idle = 0;
    while (!s.startup_in_use.compare_exchange_strong(idle, 1, std::memory_order_acquire)) {
        s.startup_in_use.wait(1, std::memory_order_relaxed);
        idle = 0;
    }
    t_in_log = true;
}

void give_startup_record_back(LogState& s)
{
    t_in_log = false;
    s.startup_in_use.store(0, std::memory_order_release);
    s.startup_in_use.notify_one();
}

// Whether the forking thread took the startup record for the fork (not when
// it forked from within the log, holding the record already).
bool fork_took_record = false;

void write_message(LogState& s, LogRecord& record, const char* source, uint32_t level, const char* format,
                   va_list args)
{
    fill_record(record, source, level, time_seconds());

    // Format into the area (capacity + 1 bytes with the NUL, so that a
    // message exactly as long as the capacity fits); when the text is
    // longer, grow the area and format again.
    InlineStringBase& message = record.message;
    va_list again;
    va_copy(again, args);
    int n = zu::vsnprintf(message.data(), message.capacity() + 1, format, args);
    if (n > 0 && static_cast<size_t>(n) > message.capacity()) {
        try {
            message.reserve(static_cast<size_t>(n));
        } catch (const std::bad_alloc&) {
            // Reported by the allocator; the text is cut to what fits.
        }
        zu::vsnprintf(message.data(), message.capacity() + 1, format, again);
    }
    va_end(again);
    message.set_size(std::min(static_cast<size_t>(n < 0 ? 0 : n), message.capacity()));

    LogSettings& settings = s.settings;
    if ((level & settings.hook_levels) && settings.hook && !settings.hook_disabled.load()) {
        if (settings.hook(message.c_str(), log_level_name(level)))
            settings.hook_disabled.exchange(true);
    }
    record.time = time_seconds();
    if (!settings.direct)
        write_outputs(s, record);
}

} // namespace

LogSettings& log_settings()
{
    return state().settings;
}

void log(const char* source, uint32_t level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    log_v(source, level, format, args);
    va_end(args);
}

void log_v(const char* source, uint32_t level, const char* format, va_list args)
{
    LogState& s = state();
    if (s.settings.blocking) {
        if ((level & LOG_DEBUG) && !s.settings.debug_enabled)
            return;
        if ((level & LOG_TRACE) && !s.settings.trace_enabled)
            return;
    }
    if (t_in_log) {
        LogRecord own;
        write_message(s, own, source, level, format, args);
        return;
    }
    take_startup_record(s);
    write_message(s, s.startup, source, level, format, args);
    reset_record(s.startup);
    give_startup_record_back(s);
}

void log_before_fork()
{
    // In the order a message takes them: the record, then the sinks lock.
    LogState& s = state();
    fork_took_record = !t_in_log;
    if (fork_took_record)
        take_startup_record(s);
    s.sinks_lock.lock();
}

void log_after_fork_in_parent()
{
    LogState& s = state();
    s.sinks_lock.unlock();
    if (fork_took_record)
        give_startup_record_back(s);
}

void log_after_fork_in_child()
{
    LogState& s = state();
    s.sinks_lock.remake_after_fork();
    if (fork_took_record)
        give_startup_record_back(s);
    // A thread without a description is named by its id, which the child's
    // thread does not share with the parent's.
    t_name_known = false;
}

bool log_would_write(const char* source, uint32_t level)
{
    LogState& s = state();
    if (!s.settings.blocking)
        return false;
    const std::string_view name = source ? cut_at_character(source, 64) : "<NULL>";
    const std::string_view thread = cut_at_character(thread_name(), 64);
    std::lock_guard<Mutex> lock(s.sinks_lock);
    for (const LogFileSink* sink = s.sinks; sink; sink = sink->next)
        if (accepts(*sink, name, level, thread))
            return true;
    return false;
}

bool log_message_box(const char* text, const char* caption)
{
    return platform::ask_abort_retry_ignore(text, caption) == platform::BoxAnswer::ignore;
}

const char* log_level_name(uint32_t level)
{
    return level_info(level).name;
}

double time_seconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const int64_t now = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    static const int64_t start = now; // the first caller's reading
    return now > start ? static_cast<double>(now - start) * 1e-9 : 0.0;
}

namespace {

struct LineWriter {
    char* text;
    size_t length = 0;

    size_t room() const { return kMaxLine - length; }
    void put(const char* s, size_t n)
    {
        n = std::min(n, room());
        std::memcpy(text + length, s, n);
        length += n;
    }
    void put(std::string_view s) { put(s.data(), s.size()); }
    void putf(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        const int n = zu::vsnprintf(text + length, room() + 1, format, args);
        va_end(args);
        length += std::min(static_cast<size_t>(n < 0 ? 0 : n), room());
    }
    // Every field after the first is preceded by one space.
    void field()
    {
        if (length)
            put(" ", 1);
    }
};

} // namespace

void format_log_record(LogFormatBuffer& out, const LogRecord& record, uint32_t flags)
{
    const LogSettings& settings = state().settings;
    LineWriter w{out.text};
    if (flags & (LOG_FORMAT_DATE | LOG_FORMAT_CLOCK)) {
        w.field();
        if (flags & LOG_FORMAT_DATE) {
            const double t = settings.time_base + record.time;
            const double seconds = std::floor(t);
            const unsigned ms = static_cast<unsigned>((t - seconds) * 1000.0);
            const time_t whole = static_cast<time_t>(seconds);
            tm parts{};
            if (flags & LOG_FORMAT_CLOCK)
                localtime_r(&whole, &parts);
            else
                gmtime_r(&whole, &parts);
            w.putf("%04d-%02d-%02d %02d:%02d:%02d.%03u", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                   parts.tm_hour, parts.tm_min, parts.tm_sec, ms);
        } else {
            w.putf("% 9.3f", record.time);
        }
    }
    if ((flags & LOG_FORMAT_PREFIX) && settings.prefix) {
        w.field();
        w.length += std::min(settings.prefix(w.text + w.length, w.room()), w.room());
    }
    if (flags & LOG_FORMAT_LEVEL) {
        w.field();
        w.put(log_level_name(record.level), std::strlen(log_level_name(record.level)));
    }
    if (flags & LOG_FORMAT_SOURCE) {
        w.field();
        w.put(record.source.view());
    }
    if (flags & LOG_FORMAT_THREAD) {
        w.field();
        w.put("(", 1);
        w.put(record.thread_name.view());
        w.put(")", 1);
    }
    if ((flags & LOG_FORMAT_THREAD) || w.length)
        w.put(": ", 2);
    w.put(record.message.view());
    if (w.length && w.text[w.length - 1] != '\n') {
        if (w.room())
            w.text[w.length++] = '\n';
        else
            w.text[w.length - 1] = '\n';
    }
    w.text[w.length] = '\0';
    out.length = static_cast<uint16_t>(w.length);
}

LogFilterRule log_filter_rule(uint32_t levels, const char* source, const char* thread)
{
    LogFilterRule rule;
    auto set = [](char* text, LogPattern& p, const char* pattern) {
        const size_t n = std::min<size_t>(std::strlen(pattern), 128);
        std::memcpy(text, pattern, n);
        text[n] = '\0';
        p.start = n > 0 && text[0] == '!' ? 1 : 0;
        p.end = static_cast<uint32_t>(n);
        if (p.end > p.start && text[p.end - 1] == '*') {
            p.prefix = 1;
            --p.end;
        }
    };
    if (levels) {
        rule.flags |= LOG_FILTER_LEVEL;
        rule.levels = levels;
    }
    if (source) {
        rule.flags |= LOG_FILTER_SOURCE;
        set(rule.source, rule.source_pattern, source);
    }
    if (thread) {
        rule.flags |= LOG_FILTER_THREAD;
        set(rule.thread, rule.thread_pattern, thread);
    }
    return rule;
}

LogFileSink* log_add_file_sink(int fd, uint32_t flags, const LogFilterRule* rules, size_t count)
{
    void* block = zu_malloc(sizeof(LogFileSink));
    if (!block)
        return nullptr;
    LogFileSink* sink = new (block) LogFileSink;
    sink->fd = fd;
    sink->flags = flags;
    try {
        sink->rules.assign(rules, rules + count);
    } catch (const std::bad_alloc&) {
        sink->~LogFileSink();
        zu_free(block);
        return nullptr;
    }
    LogState& s = state();
    std::lock_guard<Mutex> lock(s.sinks_lock);
    LogFileSink** tail = &s.sinks;
    while (*tail)
        tail = &(*tail)->next;
    *tail = sink;
    return sink;
}

void log_remove_file_sink(LogFileSink* sink)
{
    if (!sink)
        return;
    LogState& s = state();
    {
        std::lock_guard<Mutex> lock(s.sinks_lock);
        for (LogFileSink** link = &s.sinks; *link; link = &(*link)->next) {
            if (*link == sink) {
                *link = sink->next;
                break;
            }
        }
    }
    sink->~LogFileSink();
    zu_free(sink);
}

} // namespace zu
