/*
 * Tests assertions: the report, its handlers, skip rules, the terminal prompt and the dialog
 * layout. Scenarios that abort the process or need a terminal run in a child process. The
 * child_ran initialiser picks the scenario named by ZU_ASSERT_CHILD before main, and exits with 0
 * if the process survives. Parent tests start children through run_child with chosen input and
 * output, type answers, and check the exit status and the text printed. In-process tests install
 * handlers that take every failure, so no window opens. The dialog tests check layout, resizing
 * and commands directly on the dialog object.
 */
#include "ChildProcessSupport.h"
#include "zu/Assert.h"
#include "zu/AssertDialog.h"
#include "zu/LogConfig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// --- scenarios run in a fresh child process ------------------------------------------
//
// Every answer of the assertion window ends or changes the process for good
// (abort, skip rules), and the prompt needs a terminal: these run with
// ZU_ASSERT_CHILD naming the scenario, before main, and exit with 0 when the
// process survives them.

// Two assertions in the same file, on different lines.
void fail_here(int value)
{
    ZU_ASSERT(value < 0, "value %d", value);
}

void fail_elsewhere(int value)
{
    // fail_elsewhere fails at a different location than fail_here. A Location rule made from
    // fail_here's failure must therefore still let this one reach the handlers and the window.
    ZU_ASSERT(value < 0, "value %d", value);
}

void scenario_twice()
{
    // Both failures come from the same line. With no skip rule in place, each one opens the
    // window.
    fail_here(1);
    fail_here(2);
}

// A recording handler before the rule that Ignore adds; the rule takes the
// second failure, so a handler added after it never sees one.
void scenario_skip()
{
    // The counters live on this frame. The handlers capture them by reference, and every call
    // happens before the function returns, because _exit follows the scenario.
    int before = 0;
    int after = 0;
    zu::add_assert_handler([&](const zu::source_location_internal&, std::string_view, std::string_view) {
        ++before;
        // Returning false declines the failure, so it goes on to the next handler, or to the
        // window if none is left.
        return false;
    });
    fail_here(1);
    zu::add_assert_handler([&](const zu::source_location_internal&, std::string_view, std::string_view) {
        ++after;
        return false;
    });
    // value 2 repeats value 1's location, so the rule added by Ignore takes it before the second
    // handler runs. value 3 is elsewhere and reaches both handlers. That gives counts of 3 and 1.
    fail_here(2);
    fail_elsewhere(3);
    std::fprintf(stderr, "handlers saw %d and %d\n", before, after);
}

void scenario_bare()
{
    // There is no message argument, so the report has no Message line and the window has no
    // Message box.
    ZU_ASSERT(1 + 1 == 3);
}

void scenario_abort_setting()
{
    // With abort_on_assertion set, the process aborts after the report and before any handler, so
    // "handler ran" never appears.
    zu::assert_settings().abort_on_assertion = true;
    zu::add_assert_handler([](const zu::source_location_internal&, std::string_view, std::string_view) {
        std::fprintf(stderr, "handler ran\n");
        return true;
    });
    fail_here(1);
}

void scenario_disabled()
{
    // disabled still writes the report but skips the window, so the child returns from the
    // scenario and exits with 0.
    zu::assert_settings().disabled = true;
    fail_here(1);
}

// A fatal assertion let go by each of the answers that let an ordinary one
// go on: the process must still end.
void fail_fatally(int value)
{
    ZU_ASSERT_FATAL(value < 0, "value %d", value);
    // This line prints only if a fatal assertion returned, which the fatal tests require never to
    // happen.
    std::fprintf(stderr, "went on\n");
}

void scenario_fatal()
{
    fail_fatally(1);
}

void scenario_fatal_taken()
{
    // Returning true takes the failure. For an ordinary assertion this would let execution
    // continue.
    zu::add_assert_handler([](const zu::source_location_internal&, std::string_view, std::string_view) {
        return true;
    });
    fail_fatally(1);
}

void scenario_fatal_disabled()
{
    zu::assert_settings().disabled = true;
    fail_fatally(1);
}

// The message cannot grow: the address space ends a little above what the
// process uses now.
void scenario_unformattable()
{
    // The first field of /proc/self/statm is the program's total size in pages. If the file cannot
    // be read, pages stays 0.
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    // The limit is the current size plus 256 MiB. For example, 10,000 pages of 4096 bytes give
    // 40,960,000 + 268,435,456 = 309,395,456 bytes of address space.
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (256u << 20);
    const rlimit space = {limit, limit};
    // The soft and hard limits are equal, so the child cannot raise the limit back.
    setrlimit(RLIMIT_AS, &space);
    zu::add_assert_handler([](const zu::source_location_internal&, std::string_view message, std::string_view) {
        std::fprintf(stderr, "handler got [%.*s]\n", static_cast<int>(message.size()), message.data());
        return true;
    });
    // A field width of one billion asks for a message of about a gigabyte. That cannot fit under
    // the limit, so formatting fails and the fallback text is used.
    ZU_ASSERT(false, "%*d", 1000000000, 1);
}

// This runs during static initialisation, so a child starts its scenario before the test
// framework's main. The parent has no such variable, gets false and runs the tests as usual.
const bool child_ran = [] {
    const char* scenario = std::getenv("ZU_ASSERT_CHILD");
    if (!scenario)
        return false;
    // With only the level in the log format, reports begin "ERROR  : ", which the parent's checks
    // match at the start of the output.
    zu::log_settings().default_flags = zu::LOG_FORMAT_LEVEL;
    const struct {
        const char* name;
        void (*run)();
    } scenarios[] = {
        {"twice", scenario_twice},
        {"skip", scenario_skip},
        {"bare", scenario_bare},
        {"abort_setting", scenario_abort_setting},
        {"disabled", scenario_disabled},
        {"unformattable", scenario_unformattable},
        {"fatal", scenario_fatal},
        {"fatal_taken", scenario_fatal_taken},
        {"fatal_disabled", scenario_fatal_disabled},
    };
    for (const auto& s : scenarios) {
        if (!std::strcmp(scenario, s.name)) {
            s.run();
            // _exit skips static destructors and atexit handlers, so a surviving scenario ends
            // with exactly status 0.
            _exit(0);
        }
    }
    // An unknown scenario name ends with status 2, which is neither a clean exit nor an abort.
    _exit(2);
}();

using childtest::Input;
using childtest::Output;

childtest::Run run(const char* scenario, Input input, Output output, const std::string& typed = "")
{
    // typed is what the child reads on its input. The scenario name goes to the child in
    // ZU_ASSERT_CHILD.
    return childtest::run_child("ZU_ASSERT_CHILD", scenario, input, output, typed, 30);
}

size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    // This counts non-overlapping occurrences, since each search resumes after the previous match.
    // For example, "aa" in "aaa" counts 1.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// This is the start of the window as drawn on a terminal: a banner, the release-build note, then
// the report up to the condition's opening bracket.
const std::string kWindow = "\nAssertion failed!\n=================\n"
                            "Assert notifications in Release build can be disabled by setting config variable "
                            "\"disableReleaseAssertNotifications\" to true.\n\nAssertion failed!\n\nCondition: [";

std::string underlined(char c)
{
    // ANSI escapes for underline on and off around one letter, which marks the key that chooses a
    // control.
    return std::string("\x1b[4m") + c + "\x1b[24m";
}

// The control row with all four boxes unchecked, then the prompt line. A checked box would read
// "[x]" instead.
const std::string kControls = "[" + underlined('A') + "bort]  [" + underlined('R') + "etry (Debug break)]  [" +
                              underlined('I') + "gnore]  with same  [ ] " + underlined('L') + "ocation  [ ] " +
                              underlined('F') + "unction  [ ] " + underlined('M') + "essage  [ ] " +
                              underlined('C') + "allstack  [" + underlined('H') + "elp]\n" +
                              "Type the underlined letter and Enter (Enter alone: Abort): ";

// --- the window's answers, through the terminal prompt ------------------------------

TEST(AssertPrompt, IgnoreWithoutABoxAsksAgain)
{
    // Typing "i" for each of the two failures shows the window, the controls and the bell twice
    // each, because Ignore without a box adds no rule.
    const childtest::Run r = run("twice", Input::terminal, Output::terminal, "i\ni\n");
    EXPECT_TRUE(childtest::exited_cleanly(r.status)) << r.status;
    EXPECT_EQ(count(r.output, kWindow + "value < 0]\nMessage: [value "), 2u) << r.output;
    EXPECT_EQ(count(r.output, kControls), 2u) << r.output;
    // \a is the terminal bell, rung once each time a window opens.
    EXPECT_EQ(count(r.output, "\a"), 2u);
}

TEST(AssertPrompt, LocationRuleSkipsTheSameLineOnly)
{
    // l checks Location and shows the boxes again; i then adds the rule.
    const childtest::Run r = run("skip", Input::terminal, Output::terminal, "l\ni\ni\n");
    EXPECT_TRUE(childtest::exited_cleanly(r.status)) << r.status;
    // There are three failures but only two windows, because value 2 is taken by the rule added at
    // the first window.
    EXPECT_EQ(count(r.output, kWindow), 2u) << r.output;
    // The checked box appears once, in the controls redrawn after l. The second window shows
    // fresh, unchecked boxes.
    EXPECT_EQ(count(r.output, "[x] " + underlined('L') + "ocation"), 1u);
    // every failure is still reported
    EXPECT_EQ(count(r.output, "Message: [value 1]"), 2u); // log and window
    EXPECT_EQ(count(r.output, "Message: [value 2]"), 1u); // log only
    EXPECT_EQ(count(r.output, "Message: [value 3]"), 2u);
    EXPECT_NE(r.output.find("handlers saw 3 and 1\n"), std::string::npos) << r.output;
}

TEST(AssertPrompt, SeveralLettersOnOneLine)
{
    const childtest::Run r = run("skip", Input::terminal, Output::terminal, "LfI\ni\n");
    EXPECT_TRUE(childtest::exited_cleanly(r.status)) << r.status;
    EXPECT_EQ(count(r.output, kWindow), 2u) << r.output;
}

TEST(AssertPrompt, EscapeClosesTheWindowAsAbort)
{
    // Escape followed by Enter answers the first window with Abort, so the second failure never
    // opens one.
    const childtest::Run r = run("twice", Input::terminal, Output::terminal, "\x1b\n");
    EXPECT_TRUE(childtest::aborted(r.status)) << r.status;
    EXPECT_EQ(count(r.output, kWindow), 1u);
}

TEST(AssertPrompt, EnterAloneIsAbort)
{
    const childtest::Run r = run("twice", Input::terminal, Output::terminal, "\n");
    EXPECT_TRUE(childtest::aborted(r.status)) << r.status;
}

TEST(AssertPrompt, HelpKeepsTheWindowOpen)
{
    // h opens help, and the empty line answers its Ok, which returns to the window. Then one i
    // answers each failure.
    const childtest::Run r = run("twice", Input::terminal, Output::terminal, "h\n\ni\ni\n");
    EXPECT_TRUE(childtest::exited_cleanly(r.status)) << r.status;
    const size_t help = r.output.find("\nAssertion window help\n=====================\n"
                                      "This is help for the custom Quarvex assertion window.\n");
    ASSERT_NE(help, std::string::npos) << r.output;
    // The help window offers only Ok, and its prompt names Ok as the answer for Enter alone. The
    // search starts at the help text.
    EXPECT_NE(r.output.find("[" + underlined('O') + "k]\nType the underlined letter and Enter (Enter alone: Ok): ",
                            help),
              std::string::npos);
    // the window again after the help, and once more for the second failure
    EXPECT_EQ(count(r.output.substr(help), kWindow), 2u);
}

TEST(AssertPrompt, RetryWithoutADebuggerSaysSoAndAborts)
{
    // r asks for a debug break. With no debugger, a message window explains the failure, the empty
    // line dismisses it, and the process aborts.
    const childtest::Run r = run("twice", Input::terminal, Output::terminal, "r\n\n");
    EXPECT_TRUE(childtest::aborted(r.status)) << r.status;
    // The explanation is a titled window of its own, with its banner, printed to the same output.
    EXPECT_NE(r.output.find("\nDebug break failed!\n===================\n"
                            "Failed to launch debugger. Maybe, vsjitdebugger.exe is missing from system folder.\n"),
              std::string::npos)
        << r.output;
}

TEST(AssertPrompt, NoMessageNoMessageBox)
{
    const childtest::Run r = run("bare", Input::terminal, Output::terminal, "i\n");
    EXPECT_TRUE(childtest::exited_cleanly(r.status)) << r.status;
    // The condition is followed by an empty line and then Location, with no Message line in
    // between.
    EXPECT_NE(r.output.find(kWindow + "1 + 1 == 3]\n\nLocation: "), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Message"), std::string::npos);
    // In the control row, the Function box is followed directly by the Callstack box, because the
    // Message box is absent.
    EXPECT_NE(r.output.find("[ ] " + underlined('F') + "unction  [ ] " + underlined('C') + "allstack  ["),
              std::string::npos);
    // the program's own functions are named, whatever name it was started with
    EXPECT_NE(r.output.find(" (anonymous namespace)::scenario_bare()+0x"), std::string::npos);
}

// --- without a terminal: the answer at once -----------------------------------------

TEST(AssertPrompt, NeverWaitsWithoutATerminal)
{
    // Each case leaves the prompt without a terminal on at least one side. The report is still
    // written, but no answer can be read, so the process aborts at once.
    const struct {
        const char* what;
        Input input;
        Output output;
    } cases[] = {
        {"no terminal at all", Input::null, Output::pipe},
        {"input open but silent, error on a terminal", Input::silent, Output::terminal},
        {"input on a terminal, error on a pipe", Input::terminal, Output::pipe},
    };
    for (const auto& c : cases) {
        // The elapsed time shows the child answered at once rather than waiting for input.
        const auto start = std::chrono::steady_clock::now();
        const childtest::Run r = run("twice", c.input, c.output);
        // Abort, not the alarm that ends a waiting child
        EXPECT_TRUE(childtest::aborted(r.status)) << c.what << " status " << r.status;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << c.what;
        // No prompt is printed when no answer can be read.
        EXPECT_EQ(r.output.find("Type the underlined"), std::string::npos) << c.what;
        EXPECT_NE(r.output.find("Assertion failed!\n\nCondition: [value < 0]\nMessage: [value 1]"), std::string::npos)
            << c.what << r.output;
    }
}

// --- the report before any action ---------------------------------------------------

TEST(AssertReport, WrittenBeforeTheAbortSetting)
{
    // Output goes to a pipe, so the checks see exactly the log text written before the abort.
    const childtest::Run r = run("abort_setting", Input::null, Output::pipe);
    EXPECT_TRUE(childtest::aborted(r.status)) << r.status;
    // rfind with a start position of 0 tests whether the output begins with the text.
    EXPECT_EQ(r.output.rfind("ERROR  : Assertion failed!\n\nCondition: [value < 0]\nMessage: [value 1]\n\n", 0), 0u)
        << r.output;
    EXPECT_EQ(r.output.find("handler ran"), std::string::npos);
}

TEST(AssertReport, DisabledAssertionsAreStillReported)
{
    const childtest::Run r = run("disabled", Input::null, Output::pipe);
    EXPECT_TRUE(childtest::exited_cleanly(r.status)) << r.status;
    // Even when disabled, the report is the first thing in the output.
    EXPECT_EQ(r.output.rfind("ERROR  : Assertion failed!\n\nCondition: [value < 0]", 0), 0u) << r.output;
}

// A fatal assertion is reported as any other, then ends the process
// whatever would let an ordinary one go on.
TEST(AssertReport, FatalAssertionEndsTheProcessWhateverTheAnswer)
{
    const struct {
        const char* what;
        const char* scenario;
        Input input;
        Output output;
        const char* typed;
    } cases[] = {
        {"a handler takes it", "fatal_taken", Input::null, Output::pipe, ""},
        {"assertions disabled", "fatal_disabled", Input::null, Output::pipe, ""},
        {"the window answers Ignore", "fatal", Input::terminal, Output::terminal, "i\n"},
    };
    for (const auto& c : cases) {
        // Each case lets the assertion go by a different route. All three must still abort without
        // printing "went on".
        const childtest::Run r = run(c.scenario, c.input, c.output, c.typed);
        EXPECT_TRUE(childtest::aborted(r.status)) << c.what << " status " << r.status;
        EXPECT_NE(r.output.find("Assertion failed!\n\nCondition: [value < 0]\nMessage: [value 1]"), std::string::npos)
            << c.what << r.output;
        EXPECT_EQ(r.output.find("went on"), std::string::npos) << c.what << r.output;
    }
}

TEST(AssertReport, MessageThatCannotBeFormatted)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer needs more address space than the limit leaves";
#endif
    // The child runs under the address-space limit it sets itself, so this parent process keeps
    // its own limits.
    const childtest::Run r = run("unformattable", Input::null, Output::pipe);
    EXPECT_TRUE(childtest::exited_cleanly(r.status)) << r.status;
    // When the message cannot be formatted, a fixed text replaces it, both in the report and in
    // what handlers receive. The child still exits cleanly.
    EXPECT_NE(r.output.find("Message: [Failed to create assertion message.]\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("handler got [Failed to create assertion message.]\n"), std::string::npos);
}

// --- in this process (every assertion is taken by a handler) ---------------------------

// Adds a handler for the test's lifetime.
class ScopedHandler {
public:
    // The id returned by add_assert_handler is what remove_assert_handler needs. Copying is
    // deleted so each handler is removed exactly once.
    explicit ScopedHandler(zu::AssertHandler handler) : id_(zu::add_assert_handler(std::move(handler))) {}
    ~ScopedHandler() { zu::remove_assert_handler(id_); }
    ScopedHandler(const ScopedHandler&) = delete;
    ScopedHandler& operator=(const ScopedHandler&) = delete;

private:
    uint64_t id_;
};

struct Seen {
    zu::source_location_internal location{};
    std::string message;
    std::string callstack;
};

// Takes every assertion and keeps what it was given.
ScopedHandler recorder(std::vector<Seen>& seen)
{
    // seen is captured by reference and must outlive the returned handler. Returning true takes
    // every failure, so no window opens in the test process.
    return ScopedHandler([&seen](const zu::source_location_internal& l, std::string_view m, std::string_view c) {
        seen.push_back({l, std::string(m), std::string(c)});
        return true;
    });
}

TEST(AssertReport, Format)
{
    const zu::source_location_internal at{42, 7, "src/zu/Executor.cpp", "void zu::f()"};
    // With an empty message and call stack, there is no Message line and no Callstack section, and
    // the text has no trailing newline.
    EXPECT_EQ(zu::format_assert_report("a == b", at, "", ""),
              "Assertion failed!\n\nCondition: [a == b]\n\nLocation: \"src/zu/Executor.cpp\"(42, 7)\n"
              "Function: [void zu::f()]");
    // A message adds its line before the empty line. A call stack adds a Callstack section, whose
    // text is copied as given.
    EXPECT_EQ(zu::format_assert_report("a == b", at, "3 tasks", " 0: 0x1 f\n"),
              "Assertion failed!\n\nCondition: [a == b]\nMessage: [3 tasks]\n\n"
              "Location: \"src/zu/Executor.cpp\"(42, 7)\nFunction: [void zu::f()]\n\nCallstack:\n 0: 0x1 f\n");
    // a message with a line break gets one more before its bracket
    EXPECT_EQ(zu::format_assert_report("c", at, "two\nlines", ""),
              "Assertion failed!\n\nCondition: [c]\nMessage: [two\nlines\n]\n\n"
              "Location: \"src/zu/Executor.cpp\"(42, 7)\nFunction: [void zu::f()]");
}

// noinline keeps nested_caller as a frame of its own, so the captured stack can name it directly
// below the formatting function.
__attribute__((noinline)) void nested_caller(int v)
{
    ZU_ASSERT(v == 0);
}

TEST(AssertReport, LocationMessageAndCallStack)
{
    std::vector<Seen> seen;
    {
        const ScopedHandler take = recorder(seen);
        const int tasks = 3;
        // __LINE__ + 1 is the line of the next statement, which the first recorded location must
        // equal.
        const unsigned line = __LINE__ + 1;
        ZU_ASSERT(tasks == 0, "%d tasks still inflight", tasks);
        // Built from 5000 copies of 'x', this message is far longer than the short ones above.
        ZU_ASSERT(tasks == 0, "%s", std::string(5000, 'x').c_str());
        nested_caller(1);
        ZU_ASSERT(tasks == 0); // no message

        // There are four failures, each taken by the recorder in the order they happened.
        ASSERT_EQ(seen.size(), 4u);
        EXPECT_EQ(seen[0].location.line, line);
        EXPECT_EQ(seen[0].location.column, 9u); // where the macro is used
        EXPECT_STREQ(seen[0].location.file, __FILE__);
        EXPECT_NE(std::strstr(seen[0].location.function, "AssertReport_LocationMessageAndCallStack_Test::TestBody"),
                  nullptr);
        EXPECT_EQ(seen[0].message, "3 tasks still inflight");
    }
    // seen outlives the handler's scope, so the records stay readable after the handler is
    // removed.
    EXPECT_EQ(seen[1].message, std::string(5000, 'x')); // beyond the inline storage
    EXPECT_EQ(seen[3].message, "");

    // The stack starts at the function that formats the message; the
    // capture and the report's own frame are left out. Functions of the
    // binary are named, also those the dynamic symbol table lacks.
    const std::string& stack = seen[2].callstack;
    // Every frame line begins with its index and an address. Frame 0 must be the formatting
    // function, zu::assert_failed.
    EXPECT_EQ(stack.rfind(" 0: 0x", 0), 0u) << stack;
    const size_t first_end = stack.find('\n');
    EXPECT_NE(stack.substr(0, first_end).find(" zu::assert_failed("), std::string::npos) << stack;
    const size_t second_end = stack.find('\n', first_end + 1);
    // The second line is the frame that made the failing call, here nested_caller.
    EXPECT_NE(stack.substr(first_end, second_end - first_end).find("nested_caller(int)"), std::string::npos)
        << stack;
    EXPECT_NE(stack.find("AssertReport_LocationMessageAndCallStack_Test::TestBody()+0x"), std::string::npos);
    EXPECT_EQ(stack.find("callstack_text"), std::string::npos);
    EXPECT_EQ(stack.find("assertImpl"), std::string::npos);
}

// The log (and with it standard error) has the report when the first
// handler runs.
TEST(AssertReport, InTheLogBeforeTheHandlers)
{
    // An in-memory file collects what the sink writes. pread at offset 0 reads it without moving
    // the sink's write position.
    const int fd = memfd_create("log", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    // A rule built with 0 and two nulls, passed with a count of 1. The test relies on it letting
    // the assertion report through to the sink.
    const zu::LogFilterRule any = zu::log_filter_rule(0, nullptr, nullptr);
    zu::LogFileSink* sink = zu::log_add_file_sink(fd, zu::LOG_FORMAT_LEVEL | zu::LOG_FORMAT_SOURCE, &any, 1);
    std::string logged;
    {
        const ScopedHandler take([&](const zu::source_location_internal&, std::string_view, std::string_view) {
            // The read happens inside the handler, so whatever is in the file now was logged
            // before any handler ran.
            char buf[65536];
            const ssize_t n = pread(fd, buf, sizeof buf, 0);
            logged.assign(buf, n > 0 ? static_cast<size_t>(n) : 0);
            return true;
        });
        ZU_ASSERT(false, "logged first");
    }
    // The sink is removed before the descriptor is closed, so the sink never writes to a closed
    // fd.
    zu::log_remove_file_sink(sink);
    close(fd);
    // LOG_FORMAT_SOURCE adds the log's source name after the level, unlike the child scenarios'
    // format.
    EXPECT_EQ(logged.rfind("ERROR   ZUCORESTATIC: Assertion failed!\n\nCondition: [false]\nMessage: [logged first]\n",
                           0),
              0u)
        << logged;
}

TEST(AssertHandlers, RunInOrderUntilOneTakesTheFailure)
{
    std::string calls;
    auto handler = [&calls](char name, bool takes) {
        return [&calls, name, takes](const zu::source_location_internal&, std::string_view, std::string_view) {
            calls += name;
            return takes;
        };
    };
    // a declines and b takes, so c is not reached and calls is "ab". Once b is removed, a declines
    // again and c takes, which appends "ac".
    const uint64_t a = zu::add_assert_handler(handler('a', false));
    const uint64_t b = zu::add_assert_handler(handler('b', true));
    const uint64_t c = zu::add_assert_handler(handler('c', true));
    ZU_ASSERT(false);
    EXPECT_EQ(calls, "ab");
    zu::remove_assert_handler(b);
    ZU_ASSERT(false);
    EXPECT_EQ(calls, "abac");
    zu::remove_assert_handler(a);
    zu::remove_assert_handler(c);
    // Removing an id that is already gone is a no-op.
    zu::remove_assert_handler(c); // gone already: nothing happens
}

// Failures on two threads at once reach the handlers one after the other.
TEST(AssertHandlers, OneFailureAtATime)
{
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> calls{0};
    const ScopedHandler take([&](const zu::source_location_internal&, std::string_view, std::string_view) {
        // fetch_add returns the previous count. A nonzero value means another thread's failure is
        // inside the handler at the same time.
        if (inside.fetch_add(1) != 0)
            ++overlaps;
        // The sleep widens each call, so failures that were not serialised would be likely to
        // overlap.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        inside.fetch_sub(1);
        ++calls;
        return true;
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 5; ++i)
                ZU_ASSERT(i < 0);
        });
    for (std::thread& t : threads)
        t.join();
    // 4 threads times 5 failures give 20 calls, with no overlap among them.
    EXPECT_EQ(calls.load(), 20);
    EXPECT_EQ(overlaps.load(), 0);
}

// --- skip rules ---------------------------------------------------------------------

TEST(AssertSkipRule, Matching)
{
    // The field flags combine with | into the rule's set of compared fields.
    enum : uint16_t { L = zu::ASSERT_FIELD_LOCATION, F = zu::ASSERT_FIELD_FUNCTION, M = zu::ASSERT_FIELD_MESSAGE,
                      C = zu::ASSERT_FIELD_CALLSTACK };
    const zu::source_location_internal at{10, 5, "a.cpp", "void f()"};
    // The rule is made from `at`, "msg" and "stack"; each case changes the
    // failure it meets.
    const struct {
        const char* what;
        uint16_t fields;
        zu::source_location_internal location;
        const char* message;
        const char* callstack;
        bool matches;
    } cases[] = {
        {"location, same", L, at, "other", "other", true},
        {"location, other line", L, {11, 5, "a.cpp", "void f()"}, "msg", "stack", false},
        {"location, other column", L, {10, 6, "a.cpp", "void f()"}, "msg", "stack", false},
        {"location, other file", L, {10, 5, "b.cpp", "void f()"}, "msg", "stack", false},
        {"location, other function", L, {10, 5, "a.cpp", "void g()"}, "msg", "stack", true},
        {"function, same", F, {99, 1, "b.cpp", "void f()"}, "other", "other", true},
        {"function, other", F, {10, 5, "a.cpp", "void f<int>()"}, "msg", "stack", false},
        {"location and function, both", L | F, at, "other", "other", true},
        {"location and function, other function", L | F, {10, 5, "a.cpp", "void f<int>()"}, "msg", "stack", false},
        {"location and function, other line", L | F, {12, 5, "a.cpp", "void f()"}, "msg", "stack", false},
        {"message, same", M, {1, 1, "x.cpp", "x"}, "msg", "other", true},
        {"message, other", M, at, "msg2", "stack", false},
        {"message, empty against set", M, at, "", "stack", false},
        {"call stack, same", C, {1, 1, "x.cpp", "x"}, "other", "stack", true},
        {"call stack, one byte more", C, at, "msg", "stack\n", false},
        {"all four, same", L | F | M | C, at, "msg", "stack", true},
        {"all four, message differs", L | F | M | C, at, "MSG", "stack", false},
        {"no field: compares nothing", 0, {1, 1, "x.cpp", "x"}, "other", "other", true},
    };
    for (const auto& c : cases) {
        // A fresh rule is made for each case from the same inputs, so the cases do not affect one
        // another.
        const zu::AssertSkipRule rule = zu::make_assert_skip_rule(c.fields, at, "msg", "stack");
        EXPECT_EQ(zu::assert_skip_rule_matches(rule, c.location, c.message, c.callstack), c.matches) << c.what;
    }
    // The rule keeps its own copies.
    std::string file = "a.cpp";
    std::string function = "void f()";
    // file and function are changed after the rule is made. The match against at still succeeds,
    // which shows the rule copied the strings rather than pointing at them.
    zu::AssertSkipRule rule = zu::make_assert_skip_rule(L | F, {10, 5, file.c_str(), function.c_str()}, "", "");
    file = "b.cpp";
    function = "other";
    EXPECT_TRUE(zu::assert_skip_rule_matches(rule, at, "", ""));
}

// --- the dialog ---------------------------------------------------------------------

TEST(AssertDialog, CentredOnTheScreen)
{
    // Half of 640 x 480 is 320 x 240, placed at x (640 - 320) / 2 = 160 and y (480 - 240) / 2 =
    // 120.
    EXPECT_EQ(zu::centred_dialog_rect({640, 480}, 0.5, 0.5), (zu::DialogRect{160, 120, 320, 240}));
    // fractions are truncated, the remainder split with the odd unit on the right
    EXPECT_EQ(zu::centred_dialog_rect({1001, 603}, 0.5, 0.5), (zu::DialogRect{250, 151, 500, 301}));
    // 100 * 0.3 = 30 wide, at x = (100 - 30) / 2 = 35. The full height leaves y at 0.
    EXPECT_EQ(zu::centred_dialog_rect({100, 100}, 0.3, 1.0), (zu::DialogRect{35, 0, 30, 100}));
}

struct Layout {
    uint16_t id;
    zu::DialogRect rect;
};

// Returns the first item of that kind in list order, or null if there is none.
const zu::DialogItem* first_of_kind(const zu::CustomWinDialogBox& d, zu::DialogItemKind kind)
{
    for (const zu::DialogItem& item : d.items)
        if (item.kind == kind)
            return &item;
    return nullptr;
}

TEST(AssertDialog, LayoutAtTwoSizes)
{
    const struct {
        const char* what;
        zu::DialogSize screen;
        zu::DialogRect dialog;
        zu::DialogRect text;
        zu::DialogRect label;
        std::vector<Layout> controls;
    } sizes[] = {
        {"640 x 480 units: a dialog of 320 x 240, W/7 = 45",
         {640, 480},
         {160, 120, 320, 240},
         {7, 7, 306, 205},
         {175, 219, 30, 30},
         {
             {zu::DIALOG_ID_ABORT, {8, 219, 75, 14}},
             {zu::DIALOG_ID_RETRY, {54, 219, 75, 14}},
             {zu::DIALOG_ID_IGNORE, {100, 219, 75, 14}},
             {zu::DIALOG_ID_HELP, {237, 219, 75, 14}},
             {zu::DIALOG_ID_LOCATION, {205, 218, 50, 8}},
             {zu::DIALOG_ID_FUNCTION, {205, 226, 50, 8}},
             {zu::DIALOG_ID_MESSAGE, {255, 218, 50, 8}},
             {zu::DIALOG_ID_CALLSTACK, {255, 226, 50, 8}},
         }},
        {"a terminal of 80 x 24 cells: 320 x 192 units, a dialog of 160 x 96, W/7 = 22",
         {320, 192},
         {80, 48, 160, 96},
         {7, 7, 146, 61},
         {106, 75, 30, 30},
         {
             {zu::DIALOG_ID_ABORT, {-15, 75, 75, 14}},
             {zu::DIALOG_ID_RETRY, {8, 75, 75, 14}},
             {zu::DIALOG_ID_IGNORE, {31, 75, 75, 14}},
             {zu::DIALOG_ID_HELP, {100, 75, 75, 14}},
             {zu::DIALOG_ID_LOCATION, {136, 74, 50, 8}},
             {zu::DIALOG_ID_FUNCTION, {136, 82, 50, 8}},
             {zu::DIALOG_ID_MESSAGE, {186, 74, 50, 8}},
             {zu::DIALOG_ID_CALLSTACK, {186, 82, 50, 8}},
         }},
    };
    for (const auto& size : sizes) {
        bool l = false, f = false, m = false, c = false;
        // The four bools back the Location, Function, Message and Callstack boxes.
        const zu::CustomWinDialogBox d =
            zu::makeAssertDialog(size.screen, "Assertion failed!", "text", &l, &f, &m, &c);
        EXPECT_EQ(d.rect, size.dialog) << size.what;
        for (const Layout& e : size.controls) {
            const zu::DialogItem* item = d.find(e.id);
            // ASSERT stops this test at a missing control, because the next line dereferences it.
            ASSERT_NE(item, nullptr) << size.what << ": " << e.id;
            EXPECT_EQ(item->rect, e.rect) << size.what << ": " << e.id;
        }
        const zu::DialogItem* text = first_of_kind(d, zu::DialogItemKind::text);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->rect, size.text) << size.what;
        EXPECT_EQ(text->text, "text");
        const zu::DialogItem* label = first_of_kind(d, zu::DialogItemKind::label);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->rect, size.label) << size.what;
        EXPECT_EQ(label->text, "with same");
    }

    bool l = false, f = false, m = false, c = false;
    const zu::CustomWinDialogBox d = zu::makeAssertDialog({640, 480}, "Assertion failed!", "text", &l, &f, &m, &c);
    EXPECT_EQ(d.title, "Assertion failed!");
    EXPECT_TRUE(d.beep);
    EXPECT_EQ(d.beep_type, 16u);
    const zu::DialogItem* abort = d.find(zu::DIALOG_ID_ABORT);
    // Abort is the default button, which matches the prompt's answer for Enter alone.
    EXPECT_TRUE(abort->default_button);
    EXPECT_EQ(abort->text, "&Abort");
    EXPECT_EQ(d.find(zu::DIALOG_ID_RETRY)->text, "&Retry (Debug break)");
    EXPECT_FALSE(d.find(zu::DIALOG_ID_RETRY)->default_button);
}

TEST(AssertDialog, ResizeKeepsProportionsAndSizes)
{
    bool l = false, f = false, m = false, c = false;
    zu::CustomWinDialogBox d = zu::makeAssertDialog({640, 480}, "t", "text", &l, &f, &m, &c);
    const std::vector<zu::DialogItem> before = d.items;
    // open records the item positions that every later resize scales from.
    d.open();
    // From 320 x 240, the width doubles and the height stays the same. So each x doubles, each y
    // is unchanged, and no item changes its size.
    d.resize({640, 240}); // twice the width
    for (size_t i = 0; i < d.items.size(); ++i) {
        EXPECT_EQ(d.items[i].rect.x, 2 * before[i].rect.x) << i;
        EXPECT_EQ(d.items[i].rect.y, before[i].rect.y) << i;
        EXPECT_EQ(d.items[i].rect.width, before[i].rect.width) << i;
        EXPECT_EQ(d.items[i].rect.height, before[i].rect.height) << i;
    }
    // Always from the positions recorded at opening, so nothing drifts.
    d.resize({480, 360});
    EXPECT_EQ(d.find(zu::DIALOG_ID_ABORT)->rect, (zu::DialogRect{12, 328, 75, 14}));
    EXPECT_EQ(d.find(zu::DIALOG_ID_HELP)->rect, (zu::DialogRect{355, 328, 75, 14}));
    // Back at the opening size, every rect equals its original exactly, because scaling always
    // starts from the recorded positions.
    d.resize({320, 240});
    for (size_t i = 0; i < d.items.size(); ++i)
        EXPECT_EQ(d.items[i].rect, before[i].rect) << i;
}

TEST(AssertDialog, CheckboxesOnlyForWhatTheReportHas)
{
    bool l = false, f = false;
    // Null pointers for Message and Callstack leave those two boxes out of the dialog.
    const zu::CustomWinDialogBox d = zu::makeAssertDialog({640, 480}, "t", "text", &l, &f, nullptr, nullptr);
    EXPECT_NE(d.find(zu::DIALOG_ID_LOCATION), nullptr);
    EXPECT_NE(d.find(zu::DIALOG_ID_FUNCTION), nullptr);
    EXPECT_EQ(d.find(zu::DIALOG_ID_MESSAGE), nullptr);
    EXPECT_EQ(d.find(zu::DIALOG_ID_CALLSTACK), nullptr);
}

TEST(AssertDialog, Commands)
{
    bool l = true, f = false, m = false, c = false;
    zu::CustomWinDialogBox d = zu::makeAssertDialog({640, 480}, "t", "text", &l, &f, &m, &c);
    d.open();
    // open sets each box from its bool, so Location starts checked.
    EXPECT_TRUE(d.checked(zu::DIALOG_ID_LOCATION)); // from its boolean
    // A box command toggles both the box and its bool, and returns no result, so the dialog stays
    // open. After these two commands, f is true and l is false.
    EXPECT_EQ(d.command(zu::DIALOG_ID_FUNCTION), std::nullopt);
    EXPECT_EQ(d.command(zu::DIALOG_ID_LOCATION), std::nullopt);
    EXPECT_FALSE(l);
    EXPECT_TRUE(f);
    // Cancel and the three answer buttons end the dialog, each returning its own id.
    EXPECT_EQ(d.command(zu::DIALOG_ID_CANCEL), zu::DIALOG_ID_CANCEL);
    EXPECT_EQ(d.command(zu::DIALOG_ID_ABORT), zu::DIALOG_ID_ABORT);
    EXPECT_EQ(d.command(zu::DIALOG_ID_RETRY), zu::DIALOG_ID_RETRY);
    EXPECT_EQ(d.command(zu::DIALOG_ID_IGNORE), zu::DIALOG_ID_IGNORE);
    EXPECT_EQ(d.command(0), std::nullopt); // the text is no command

    // A handler decides whether its button ends the dialog.
    zu::CustomWinDialogBox h;
    bool ends = false;
    int clicks = 0;
    // The handler's return value decides whether the click ends the dialog. It runs on every
    // click, so clicks reaches 2.
    h.add_button(7, "&Go", {}, [&] {
        ++clicks;
        return ends;
    });
    EXPECT_EQ(h.command(7), std::nullopt);
    ends = true;
    EXPECT_EQ(h.command(7), 7);
    EXPECT_EQ(clicks, 2);
}

TEST(AssertDialog, MessageWindow)
{
    const zu::CustomWinDialogBox d = zu::make_message_dialog({640, 480}, "Debug break failed!", "why", "&Ok");
    EXPECT_EQ(d.rect, (zu::DialogRect{160, 120, 320, 240}));
    EXPECT_FALSE(d.beep);
    ASSERT_EQ(d.items.size(), 2u);
    // Items follow their order of creation: the text first, then the single button.
    EXPECT_EQ(d.items[0].text, "why");
    EXPECT_EQ(d.items[1].text, "&Ok");
    EXPECT_EQ(d.items[1].rect, (zu::DialogRect{123, 219, 75, 14}));
    EXPECT_TRUE(d.items[1].default_button);
}

} // namespace
