#include "zu/Assert.h"

#include "zu/AssertDialog.h"

#include "zu/Format.h"
#include "zu/Log.h"
#include "zu/LogConfig.h"
#include "zu/Memory.h"
#include "zu/Mutex.h"
#include "zu_private/platform/Backtrace.h"
#include "zu_private/platform/Console.h"
#include "zu_private/platform/Thread.h"

#include <fmt/format.h>

#include <cstdarg>
#include <cstdlib>
#include <list>
#include <mutex>
#include <new>

namespace zu {

namespace {

struct HandlerEntry {
    uint64_t id;
    AssertHandler handler;
};

// A list, so that a handler (or a skip rule that a nested assertion adds)
// appended while the handlers run leaves the running one in place.
struct Handlers {
    Mutex lock;
    std::list<HandlerEntry, allocator<HandlerEntry>> list;
    uint64_t next_id = 1;
};

// Made at first use and never destroyed: the tear-down of the library's
// static objects (an executor destroyed with tasks in flight) may still
// assert, and a host's handlers must then still be there.
Handlers& handlers()
{
    alignas(Handlers) static unsigned char storage[sizeof(Handlers)];
    static Handlers* const h = new (storage) Handlers;
    return *h;
}

// The just-in-time debugger named when no debugger could be launched.
constexpr const char* kJitDebugger = "vsjitdebugger.exe";

constexpr unsigned kErrorColour = 12; // bright red, as the log's ERROR lines

// The report goes to the log, and through it to standard error; in the
// log's direct mode (no standard error) it is written there here.
void write_report(std::string_view report)
{
    log("ZUCORESTATIC", LOG_ERROR, "%.*s", static_cast<int>(report.size()), report.data());
    if (log_settings().direct)
        platform::write_stderr(report.data(), report.size(), kErrorColour);
}

[[noreturn]] void abort_process()
{
    std::abort();
}

// The message of a failed assertion from its printf format (none when the
// format is null).
AssertMessage format_message(const char* format, va_list args)
{
    AssertMessage message;
    if (!format)
        return message;
    static const char kFailed[] = "Failed to create assertion message.";
    va_list again;
    va_copy(again, args);
    message.resize(message.capacity());
    int n = zu::vsnprintf(message.data(), message.size(), format, args);
    if (n >= 0 && static_cast<size_t>(n) >= message.size()) {
        try {
            message.resize(static_cast<size_t>(n) + 1);
            n = zu::vsnprintf(message.data(), message.size(), format, again);
        } catch (const std::bad_alloc&) {
            n = -1;
        }
    }
    va_end(again);
    if (n < 0)
        message.assign(kFailed, kFailed + sizeof kFailed - 1);
    else
        message.resize(static_cast<size_t>(n));
    return message;
}

} // namespace

void assert_failed(const char* condition, const source_location_internal& location, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    AssertMessage message = format_message(format, args);
    va_end(args);
    assertImpl(condition ? condition : "", location, std::move(message));
}

void assert_fatal(const char* condition, const source_location_internal& location, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    AssertMessage message = format_message(format, args);
    va_end(args);
    assertImpl(condition ? condition : "", location, std::move(message));
    abort_process();
}

void assert_failed(const char* condition, const source_location_internal& location)
{
    assertImpl(condition ? condition : "", location, AssertMessage());
}

std::string format_assert_report(std::string_view condition, const source_location_internal& location,
                                 std::string_view message, std::string_view callstack)
{
    std::string report = fmt::format("Assertion failed!\n\nCondition: [{}]", condition);
    if (!message.empty())
        report += fmt::format("\nMessage: [{}{}]", message, message.find('\n') != message.npos ? "\n" : "");
    report += fmt::format("\n\nLocation: \"{}\"({}, {})\nFunction: [{}]", location.file ? location.file : "",
                          location.line, location.column, location.function ? location.function : "");
    if (!callstack.empty())
        report += fmt::format("\n\nCallstack:\n{}", callstack);
    return report;
}

__attribute__((noinline)) void assertImpl(std::string_view condition, const source_location_internal& location,
                                          AssertMessage&& message)
{
    const std::string_view text(message.data(), message.size());
    // This function's frame and the capture's own are left out.
    const std::string callstack = platform::callstack_text(1);
    const std::string report = format_assert_report(condition, location, text, callstack);

    // Written before anything else happens, whatever the answer will be.
    write_report(report);

    AssertSettings& settings = assert_settings();
    if (settings.abort_on_assertion.load())
        abort_process();
    if (settings.disabled.load())
        return;

    Handlers& h = handlers();
    std::lock_guard<Mutex> lock(h.lock);
    for (const HandlerEntry& entry : h.list) {
        if (entry.handler(location, text, callstack))
            return;
    }

    const AssertDialogResult result = show_assert_window(report, !text.empty(), !callstack.empty());
    switch (result.action) {
    case ASSERT_ACTION_RETRY:
        debug_break();
        return;
    case ASSERT_ACTION_IGNORE:
        if (result.fields) {
            h.list.push_back({h.next_id++, [rule = make_assert_skip_rule(result.fields, location, text, callstack)](
                                               const source_location_internal& l, std::string_view m,
                                               std::string_view c) { return assert_skip_rule_matches(rule, l, m, c); }});
        }
        return;
    default: abort_process();
    }
}

uint64_t add_assert_handler(AssertHandler handler)
{
    Handlers& h = handlers();
    std::lock_guard<Mutex> lock(h.lock);
    h.list.push_back({h.next_id++, std::move(handler)});
    return h.list.back().id;
}

void remove_assert_handler(uint64_t id)
{
    Handlers& h = handlers();
    std::lock_guard<Mutex> lock(h.lock);
    h.list.remove_if([id](const HandlerEntry& e) { return e.id == id; });
}

AssertSkipRule make_assert_skip_rule(uint16_t fields, const source_location_internal& location,
                                     std::string_view message, std::string_view callstack)
{
    AssertSkipRule rule;
    rule.fields = fields;
    rule.line = location.line;
    rule.column = location.column;
    rule.file = location.file ? location.file : "";
    rule.function = location.function ? location.function : "";
    rule.message = message;
    rule.callstack = callstack;
    return rule;
}

bool assert_skip_rule_matches(const AssertSkipRule& rule, const source_location_internal& location,
                              std::string_view message, std::string_view callstack)
{
    auto text = [](const char* s) { return std::string_view(s ? s : ""); };
    if ((rule.fields & ASSERT_FIELD_LOCATION) &&
        (rule.line != location.line || rule.column != location.column || rule.file != text(location.file)))
        return false;
    if ((rule.fields & ASSERT_FIELD_FUNCTION) && rule.function != text(location.function))
        return false;
    if ((rule.fields & ASSERT_FIELD_MESSAGE) && rule.message != message)
        return false;
    if ((rule.fields & ASSERT_FIELD_CALLSTACK) && rule.callstack != callstack)
        return false;
    return true;
}

AssertSettings& assert_settings()
{
    static AssertSettings settings;
    return settings;
}

AssertDialogResult show_assert_window(std::string_view report, bool hasMessage, bool hasCallstack)
{
    // The system reads no such variable; the notice is part of the window.
    std::string text = "Assert notifications in Release build can be disabled by setting config variable \"";
    text += "disableReleaseAssertNotifications";
    text += "\" to true.\n\n";
    text += report;

    bool location = false;
    bool function = false;
    bool message = false;
    bool callstack = false;
    std::optional<CustomWinDialogBox> dialog = makeAssertDialog(
        "Assertion failed!", text.c_str(), &location, &function, hasMessage ? &message : nullptr,
        hasCallstack ? &callstack : nullptr);
    AssertDialogResult result;
    if (!dialog)
        return result;
    const std::optional<uint16_t> end = show_dialog(*dialog);
    result.action = end == DIALOG_ID_RETRY    ? ASSERT_ACTION_RETRY
                    : end == DIALOG_ID_IGNORE ? ASSERT_ACTION_IGNORE
                                              : ASSERT_ACTION_ABORT;
    result.fields = (location ? ASSERT_FIELD_LOCATION : 0) | (function ? ASSERT_FIELD_FUNCTION : 0) |
                    (message ? ASSERT_FIELD_MESSAGE : 0) | (callstack ? ASSERT_FIELD_CALLSTACK : 0);
    return result;
}

void debug_break()
{
    if (!platform::debugger_attached() && !launch_debugger()) {
        if (const std::optional<DialogSize> screen = screen_dialog_units()) {
            std::string text = "Failed to launch debugger. Maybe, ";
            text += kJitDebugger;
            text += " is missing from system folder.";
            CustomWinDialogBox failed = make_message_dialog(*screen, "Debug break failed!", text.c_str(), "&Ok");
            show_dialog(failed);
        }
    }
    if (!platform::debugger_attached())
        abort_process();
    platform::debug_break();
}

// No just-in-time debugger can be started on this system: a debugger is
// attached to the running process by the user.
bool launch_debugger()
{
    return false;
}

} // namespace zu
