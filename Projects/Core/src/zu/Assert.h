// Assertions of the core library. A failed condition builds a report
// (condition, message, source location, call stack), writes it to the log
// and standard error, offers it to the registered handlers and, when none
// takes it, asks the user through the assertion window: Abort, Retry (Debug
// break), Ignore (optionally adding a skip rule) or Help.
//
//     ZU_ASSERT(count == 0);
//     ZU_ASSERT(count == 0, "%u tasks still inflight", count);
//     ZU_ASSERT_FATAL(loans == 0, "%u readers still hold it", loans); // never returns when it fails
#pragma once

#include <boost/container/small_vector.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

namespace zu {

struct source_location_internal {
    uint32_t line;
    uint32_t column;
    const char* file;     // as the compiler's file macro spells it
    const char* function; // the compiler's function signature
};

// The formatted message of a failed assertion (may be empty).
using AssertMessage = boost::container::small_vector<char, 4072>;

// Formats the message (printf style; a null format gives no message) and
// calls assertImpl. A format that cannot be expanded gives the message
// "Failed to create assertion message.".
void assert_failed(const char* condition, const source_location_internal& location, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Without a message.
void assert_failed(const char* condition, const source_location_internal& location);

// The same for a condition whose failure leaves nothing safe to do (memory
// would be freed while still in use): reports it as assert_failed does, then
// ends the process (abort) whatever the handlers or the window answer, and
// also when assertions are disabled.
[[noreturn]] void assert_fatal(const char* condition, const source_location_internal& location, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Reports a failed assertion and acts on it (see above). Returns unless the
// answer is Abort, or Retry without a debugger to break into.
void assertImpl(std::string_view condition, const source_location_internal& location, AssertMessage&& message);

// The report: "Assertion failed!", the condition, the message (when there
// is one), file, line, column and function, and the call stack (when there
// is one).
std::string format_assert_report(std::string_view condition, const source_location_internal& location,
                                 std::string_view message, std::string_view callstack);

// --- handlers -------------------------------------------------------------------

// A handler gets every failed assertion that reaches the handlers, in the
// order the handlers were added; the first that answers true ends the
// assertion (no window opens). Handlers run under the handlers' lock, one
// assertion at a time; a handler may add handlers but must not remove itself.
using AssertHandler =
    std::function<bool(const source_location_internal& location, std::string_view message, std::string_view callstack)>;

// Appends a handler and returns its id (never 0).
uint64_t add_assert_handler(AssertHandler handler);
// Removes the handler with that id, if it is still in the list.
void remove_assert_handler(uint64_t id);

// --- skip rules -------------------------------------------------------------------

// Fields a skip rule compares (also the field flags of the dialog result).
enum AssertField : uint16_t {
    ASSERT_FIELD_LOCATION = 1,  // line, column and file text
    ASSERT_FIELD_FUNCTION = 2,  // function text
    ASSERT_FIELD_MESSAGE = 4,   // message text
    ASSERT_FIELD_CALLSTACK = 8, // call-stack text, byte for byte
};

// The handler that Ignore with checked fields adds: it takes every later
// assertion whose flagged fields all equal its own.
struct AssertSkipRule {
    uint16_t fields = 0;
    uint32_t line = 0;
    uint32_t column = 0;
    std::string file;
    std::string function;
    std::string message;
    std::string callstack;
};

AssertSkipRule make_assert_skip_rule(uint16_t fields, const source_location_internal& location,
                                     std::string_view message, std::string_view callstack);

bool assert_skip_rule_matches(const AssertSkipRule& rule, const source_location_internal& location,
                              std::string_view message, std::string_view callstack);

// --- settings ---------------------------------------------------------------------

// Process-wide; both start false and nothing in the system sets them.
struct AssertSettings {
    std::atomic<bool> abort_on_assertion{false}; // abort right after the report
    std::atomic<bool> disabled{false};           // report only
};

AssertSettings& assert_settings();

// --- the window -------------------------------------------------------------------

enum AssertAction : uint8_t {
    ASSERT_ACTION_ABORT = 0,
    ASSERT_ACTION_RETRY = 1,
    ASSERT_ACTION_IGNORE = 2,
};

struct AssertDialogResult {
    uint8_t action = ASSERT_ACTION_ABORT;
    uint8_t fields = 0; // AssertField bits of the checked boxes
};

// Shows the assertion window for the report. Abort when no window can be
// shown.
AssertDialogResult show_assert_window(std::string_view report, bool hasMessage, bool hasCallstack);

// Breaks into the debugger when one is attached; otherwise tries to launch
// one, tells the user when that fails, and aborts the process unless a
// debugger has attached meanwhile.
void debug_break();

// Starts the just-in-time debugger on this process; false when it cannot.
bool launch_debugger();

} // namespace zu

// The column of the macro's use. clang 14 (the fuzz builds) has no
// std::source_location over this standard library, only the builtin.
#if defined(__cpp_lib_source_location)
#define ZU_SOURCE_COLUMN static_cast<uint32_t>(std::source_location::current().column())
#else
#define ZU_SOURCE_COLUMN static_cast<uint32_t>(__builtin_COLUMN())
#endif

// The source location of the macro's use.
#define ZU_SOURCE_LOCATION                                                                                             \
    ::zu::source_location_internal                                                                                     \
    {                                                                                                                  \
        static_cast<uint32_t>(__LINE__), ZU_SOURCE_COLUMN, __FILE__, __PRETTY_FUNCTION__                              \
    }

// Asserts a condition; an optional printf format and arguments give the
// message.
#define ZU_ASSERT(condition, ...)                                                                                      \
    do {                                                                                                               \
        if (!(condition)) [[unlikely]]                                                                                 \
            ::zu::assert_failed(#condition, ZU_SOURCE_LOCATION __VA_OPT__(, ) __VA_ARGS__);                            \
    } while (0)

// Asserts a condition that the process cannot go on without (see
// assert_fatal); a printf format and arguments give the message.
#define ZU_ASSERT_FATAL(condition, format, ...)                                                                        \
    do {                                                                                                               \
        if (!(condition)) [[unlikely]]                                                                                 \
            ::zu::assert_fatal(#condition, ZU_SOURCE_LOCATION, format __VA_OPT__(, ) __VA_ARGS__);                     \
    } while (0)
