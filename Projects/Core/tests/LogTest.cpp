/*
 * Tests the zu log at three levels: what reaches standard error, what reaches file sinks, and the
 * line formatter on its own. Standard error is checked in child processes that rerun this binary
 * with a scenario name, with their output going to a pipe or a pseudo-terminal. The LogSinkTest
 * fixture tests file sinks on memfd files, covering format flags, duplicate skipping, filter
 * rules, the global settings and the alert hook. The fixture owns the sinks and descriptors it
 * adds and resets the process-wide LogSettings in TearDown, because every test shares them. The
 * formatter is called directly through format_log_record, with time_base set to zero so that a
 * record's time is its date.
 */
#include "ChildProcessSupport.h"
#include "zu/Log.h"
#include "zu/LogConfig.h"
#include "zu_private/platform/Thread.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// --- scenarios run in a fresh child process ----------------------------------
//
// Standard error is examined once per process, so every test of what reaches
// it starts this binary again with ZU_LOG_CHILD naming a scenario; the
// scenario runs before main and the process ends with it.

void scenario_lines()
{
    // Level, source and thread fields with no date, so that lines[0] to lines[10] compare exactly.
    zu::log_settings().default_flags = zu::LOG_FORMAT_LEVEL | zu::LOG_FORMAT_SOURCE | zu::LOG_FORMAT_THREAD;
    zu::platform::set_thread_description("LogChild");
    zu::log("ZUCORESTATIC", zu::LOG_INFO, "%d", 5);
    // Level 4 has no name and prints as UNKNOWN; 0x8008 carries a high bit beside ERROR (8) and
    // still prints as ERROR.
    zu::log("ZUCORESTATIC", 4, "odd");
    zu::log("ZUCORESTATIC", 0x8008, "flagged");
    // A message that already ends in '\n' gets no second one (lines[3]).
    zu::log("S", zu::LOG_WARNING, "ends\n");
    zu::log("S", zu::LOG_TRACE, "hidden");
    zu::log("S", zu::LOG_DEBUG, "debug");
    // A null source prints as <NULL> (lines[5]).
    zu::log(nullptr, zu::LOG_ERROR_ONCE, "%s", "once");
    // 255 and 256 characters sit on either side of the record-area edge that the sink test below
    // is named after, and 70000 runs past the 65535-byte line that lines[8] checks.
    zu::log("S", zu::LOG_INFO, "%s", std::string(255, 'a').c_str());
    zu::log("S", zu::LOG_INFO, "%s", std::string(256, 'b').c_str());
    zu::log("S", zu::LOG_INFO, "%s", std::string(70000, 'c').c_str());
    // lines[9] expects only the 63 'n's, so the two-byte character that would straddle the 64-byte
    // cut is dropped whole rather than split.
    std::thread([] {
        // 63 bytes and a two-byte character across the 64-byte cut
        zu::platform::set_thread_description((std::string(63, 'n') + "\xC3\xA9tail").c_str());
        zu::log("S", zu::LOG_INFO, "x");
    }).join();
    // This thread is never named, so lines[10] expects a numeric thread id in its place.
    std::thread([] { zu::log("S", zu::LOG_INFO, "y"); }).join();
    // 0x10F adds the date field to level, source and thread; lines[11] checks the layout.
    zu::log_settings().default_flags = 0x10F;
    zu::log("S", zu::LOG_INFO, "dated");
}

void scenario_colours()
{
    zu::log_settings().default_flags = zu::LOG_FORMAT_LEVEL;
    const uint32_t levels[] = {zu::LOG_ALERT, zu::LOG_ERROR, zu::LOG_WARNING, zu::LOG_ERROR_ONCE,
                               zu::LOG_INFO,  zu::LOG_DEBUG, zu::LOG_TRACE,   4};
    for (uint32_t level : levels)
        zu::log("S", level, "x");
}

void scenario_prompt()
{
    zu::log_settings().default_flags = zu::LOG_FORMAT_LEVEL;
    zu::log("S", zu::LOG_ALERT, "first");
    zu::log("S", zu::LOG_ALERT, "second");
    zu::log("S", zu::LOG_ALERT, "third");
}

// Runs during static initialisation, before gtest starts. _exit ends the child without running
// static destructors or any test, and the exit status 2 for an unknown scenario fails
// exited_cleanly in the parent.
const bool child_ran = [] {
    const char* scenario = std::getenv("ZU_LOG_CHILD");
    if (!scenario)
        return false;
    if (!std::strcmp(scenario, "lines"))
        scenario_lines();
    else if (!std::strcmp(scenario, "colours"))
        scenario_colours();
    else if (!std::strcmp(scenario, "prompt"))
        scenario_prompt();
    else
        _exit(2);
    _exit(0);
}();

enum class Transport { pipe, terminal, interactive_terminal };

// Runs a scenario with standard error on a pipe or a pseudo-terminal (and,
// for interactive_terminal, standard input on the same terminal, with input
// waiting in it) and returns everything written to standard error.
std::string run_child(const char* scenario, Transport transport, const std::string& input = "")
{
    using childtest::Input;
    using childtest::Output;
    // Only interactive_terminal puts a terminal on standard input; both terminal variants put
    // standard error on the pseudo-terminal.
    const childtest::Run run =
        childtest::run_child("ZU_LOG_CHILD", scenario,
                             transport == Transport::interactive_terminal ? Input::terminal : Input::null,
                             transport == Transport::pipe ? Output::pipe : Output::terminal, input);
    EXPECT_TRUE(childtest::exited_cleanly(run.status)) << scenario << " status " << run.status;
    return run.output;
}

// Compares long texts without printing them whole.
testing::AssertionResult same(const std::string& actual, const std::string& expected)
{
    if (actual == expected)
        return testing::AssertionSuccess();
    // Finds the first differing index and shows up to 40 characters of each text from there.
    size_t i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i])
        ++i;
    return testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                       << ", first difference at " << i << ": "
                                       << testing::PrintToString(actual.substr(i, 40)) << " instead of "
                                       << testing::PrintToString(expected.substr(i, 40));
}

// Splits after every '\n'.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last piece with no '\n' still becomes a line, so a truncated ending shows up as its
        // own element.
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

TEST(LogConsole, LinesOnStandardError)
{
    const std::vector<std::string> lines = lines_of(run_child("lines", Transport::pipe));
    // The scenario makes 13 calls and only the TRACE one is missing from standard error, which
    // gives 12 lines.
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], "INFO    ZUCORESTATIC (LogChild): 5\n");
    EXPECT_EQ(lines[1], "UNKNOWN ZUCORESTATIC (LogChild): odd\n");
    EXPECT_EQ(lines[2], "ERROR   ZUCORESTATIC (LogChild): flagged\n");
    EXPECT_EQ(lines[3], "WARNING S (LogChild): ends\n");
    // the TRACE message reached nothing
    EXPECT_EQ(lines[4], "DEBUG   S (LogChild): debug\n");
    EXPECT_EQ(lines[5], "ERROR_ONCE <NULL> (LogChild): once\n");
    EXPECT_TRUE(same(lines[6], "INFO    S (LogChild): " + std::string(255, 'a') + "\n"));
    EXPECT_TRUE(same(lines[7], "INFO    S (LogChild): " + std::string(256, 'b') + "\n"));
    // 70,000 characters: the line is cut at 65535 and still ends in '\n'
    EXPECT_TRUE(same(lines[8], "INFO    S (LogChild): " + std::string(65535 - 22 - 1, 'c') + "\n"));
    EXPECT_EQ(lines[9], "INFO    S (" + std::string(63, 'n') + "): x\n");

    const std::string numeric = lines[10];
    ASSERT_EQ(numeric.rfind("INFO    S (", 0), 0u) << numeric;
    const size_t close = numeric.find("): y\n");
    ASSERT_NE(close, std::string::npos) << numeric;
    // Offset 11 is just past "INFO    S (", so id holds everything up to the closing parenthesis.
    const std::string id = numeric.substr(11, close - 11);
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos) << numeric;

    // the default layout: date and time in UTC of the wall clock
    const std::string dated = lines[11];
    // The date field "YYYY-MM-DD HH:MM:SS.mmm" has 23 characters, and the remaining " INFO    S
    // (LogChild): dated\n" has 29.
    ASSERT_EQ(dated.size(), 23 + 29u) << dated;
    char today[16];
    const time_t now = time(nullptr);
    tm utc{};
    gmtime_r(&now, &utc);
    strftime(today, sizeof today, "%Y-%m-%d", &utc);
    // Any date is accepted when the hour is 0, because the child may have logged just before
    // midnight UTC and this check run just after it.
    EXPECT_TRUE(dated.substr(0, 10) == today || utc.tm_hour == 0) << dated;
    EXPECT_EQ(dated[10], ' ');
    EXPECT_EQ(dated[16], ':');
    EXPECT_EQ(dated[19], '.');
    EXPECT_EQ(dated.substr(23), " INFO    S (LogChild): dated\n");
}

TEST(LogConsole, ColoursOnlyOnATerminal)
{
    // Seven entries against the scenario's eight levels, because the TRACE message never reaches
    // standard error; level 4 prints as UNKNOWN in the same colour as INFO.
    const char* levels[] = {"ALERT  ", "ERROR  ", "WARNING", "ERROR_ONCE", "INFO   ", "DEBUG  ", "UNKNOWN"};
    const char* colours[] = {"35", "91", "93", "95", "97", "37", "97"};
    std::string plain;
    std::string coloured;
    for (size_t i = 0; i < std::size(levels); ++i) {
        plain += std::string(levels[i]) + ": x\n";
        // On a terminal each line is wrapped in an escape sequence, and the reset comes after the
        // newline.
        coloured += std::string("\x1b[") + colours[i] + "m" + levels[i] + ": x\n\x1b[0m";
    }
    EXPECT_EQ(run_child("colours", Transport::pipe), plain);
    EXPECT_EQ(run_child("colours", Transport::terminal), coloured);
}

TEST(LogConsole, AlertPromptsOnATerminalUntilIgnored)
{
    const std::string ask = "[A]bort, [R]etry, [I]gnore? (R) ";
    const std::string expected = "ALERT: first\n" + ask +              // "x" is no answer: asked again
                                 "ALERT: first\n" + ask +              // Retry
                                 "\x1b[35mALERT  : first\n\x1b[0m"     //
                                 "ALERT: second\n" + ask +             // Ignore
                                 "\x1b[35mALERT  : second\n\x1b[0m"    //
                                 "\x1b[35mALERT  : third\n\x1b[0m";    // no box any more
    // The input gives three answers in order, "x", "r" and "i", one per prompt.
    EXPECT_EQ(run_child("prompt", Transport::interactive_terminal, "x\nr\ni\n"), expected);
    // Without a terminal on standard input there is no prompt and no wait.
    EXPECT_EQ(run_child("prompt", Transport::terminal),
              "\x1b[35mALERT  : first\n\x1b[0m\x1b[35mALERT  : second\n\x1b[0m\x1b[35mALERT  : third\n\x1b[0m");
}

// --- in this process -----------------------------------------------------------

// No test of this binary may stop at a prompt when run from a terminal.
class NoAlertBox : public testing::Environment {
public:
    void SetUp() override { zu::log_settings().hook = nullptr; }
};
const auto* no_alert_box = testing::AddGlobalTestEnvironment(new NoAlertBox);

// A file sink on an anonymous file, removed (and the settings restored) at
// the end of the test.
class LogSinkTest : public testing::Test {
protected:
    void TearDown() override
    {
        for (zu::LogFileSink* sink : sinks_)
            zu::log_remove_file_sink(sink);
        for (int fd : fds_)
            close(fd);
        zu::LogSettings& s = zu::log_settings();
        // These are process-wide settings; hook_levels goes back to LOG_ALERT, the same value the
        // stress test restores.
        s.blocking = s.debug_enabled = s.trace_enabled = s.direct = false;
        s.hook = nullptr;
        s.hook_levels = zu::LOG_ALERT;
        s.hook_disabled = false;
        s.prefix = nullptr;
    }

    // The default single rule with level 0 and no names accepts every message.
    int add_sink(uint32_t flags, std::vector<zu::LogFilterRule> rules = {zu::log_filter_rule(0, nullptr, nullptr)})
    {
        // An anonymous in-memory file; contents reads it with pread from offset 0, so the sink's
        // own write position is never moved.
        const int fd = memfd_create("log", MFD_CLOEXEC);
        EXPECT_GE(fd, 0);
        fds_.push_back(fd);
        zu::LogFileSink* sink = zu::log_add_file_sink(fd, flags, rules.data(), rules.size());
        EXPECT_NE(sink, nullptr);
        sinks_.push_back(sink);
        return fd;
    }

    static std::string contents(int fd)
    {
        std::string out;
        char buf[65536];
        off_t at = 0;
        for (ssize_t n; (n = pread(fd, buf, sizeof buf, at)) > 0; at += n)
            out.append(buf, static_cast<size_t>(n));
        return out;
    }

    std::vector<zu::LogFileSink*> sinks_;
    std::vector<int> fds_;
};

TEST_F(LogSinkTest, MessagesUpToAndBeyondTheRecordArea)
{
    const int fd = add_sink(0);
    const std::string a(255, 'a'), b(256, 'b'), c(70000, 'c'), d(1000, 'd');
    for (const std::string* text : {&a, &b, &c, &d})
        zu::log("T", zu::LOG_TRACE, "%s", text->c_str());
    // With flags 0 the line is only the message, so 70000 characters are cut to 65534 plus '\n'.
    EXPECT_TRUE(same(contents(fd), a + "\n" + b + "\n" + c.substr(0, 65534) + "\n" + d + "\n"));
}

TEST_F(LogSinkTest, DuplicatesAreCountedAndReported)
{
    const int fd = add_sink(zu::LOG_FORMAT_LEVEL | zu::LOG_FORMAT_SOURCE | zu::LOG_FORMAT_SKIP_DUPLICATES);
    const int all = add_sink(zu::LOG_FORMAT_SOURCE);
    for (const char* text : {"", "same", "same", "same", "other", "other", "same"})
        zu::log("T", zu::LOG_TRACE, "%s", text);
    // Only repeats that follow each other count. Two repeats of "same" are reported once "other"
    // arrives, and the warning precedes "other". The last "same" follows "other" and is written
    // again. The second sink has no skip flag and receives all seven messages, so the duplicate
    // count is kept per sink.
    EXPECT_EQ(contents(fd), "TRACE   T: \n"
                            "TRACE   T: same\n"
                            "WARNING LOG: 2 duplicate message(s) skipped.\n"
                            "TRACE   T: other\n"
                            "WARNING LOG: 1 duplicate message(s) skipped.\n"
                            "TRACE   T: same\n");
    EXPECT_EQ(contents(all), "T: \nT: same\nT: same\nT: same\nT: other\nT: other\nT: same\n");
}

TEST_F(LogSinkTest, SinksWithTheSameOrOtherFlags)
{
    const int first = add_sink(zu::LOG_FORMAT_SOURCE);
    const int second = add_sink(zu::LOG_FORMAT_LEVEL);
    const int third = add_sink(zu::LOG_FORMAT_SOURCE);
    zu::log("T", zu::LOG_TRACE, "one");
    zu::log("U", zu::LOG_TRACE, "two");
    EXPECT_EQ(contents(first), "T: one\nU: two\n");
    // The level flag alone pads TRACE to seven characters before ": ", and the source is left out.
    EXPECT_EQ(contents(second), "TRACE  : one\nTRACE  : two\n");
    EXPECT_EQ(contents(third), "T: one\nU: two\n");
}

TEST_F(LogSinkTest, SettingsThatSilenceMessages)
{
    const int fd = add_sink(zu::LOG_FORMAT_SOURCE);
    zu::LogSettings& s = zu::log_settings();
    s.blocking = true;
    // With blocking on, TRACE is dropped until trace_enabled is set, and DEBUG with an extra flag
    // bit is dropped because debug_enabled stays false.
    zu::log("A", zu::LOG_TRACE, "gated");
    zu::log("A", zu::LOG_DEBUG | 0x8000, "gated");
    s.trace_enabled = true;
    zu::log("B", zu::LOG_TRACE, "passes");
    s.blocking = false;
    s.direct = true; // debugger output only, which does not exist here
    zu::log("C", zu::LOG_TRACE, "nowhere");
    s.direct = false;
    EXPECT_EQ(contents(fd), "B: passes\n");
}

struct FilterCase {
    const char* what;
    std::vector<zu::LogFilterRule> rules;
    const char* source;
    uint32_t level;
    bool accepted;
};

// Every case runs on a thread named "Worker-1", at TRACE level (which keeps
// the console quiet), and is asked both ways: the query and a real message.
TEST_F(LogSinkTest, FilterRules)
{
    using zu::log_filter_rule;
    const uint32_t T = zu::LOG_TRACE;
    const zu::LogFilterRule any = log_filter_rule(0, nullptr, nullptr);
    // Rules are tried in order and the first one that matches decides. A leading '!' makes a
    // matching rule reject the message, and a trailing '*' matches any name with that prefix. Rule
    // level 0 matches every level, and otherwise a bit must be shared, so extra flag bits in the
    // message do not matter. A rule whose level, source or thread misses is skipped, even an
    // excluding one, and the next rule is tried. With no matching rule the message is refused.
    const FilterCase cases[] = {
        {"no rules", {}, "ZU", T, false},
        {"any", {any}, "ZU", T, true},
        {"level miss", {log_filter_rule(zu::LOG_ERROR, nullptr, nullptr)}, "ZU", T, false},
        {"level hit", {log_filter_rule(zu::LOG_ERROR | T, nullptr, nullptr)}, "ZU", T, true},
        {"level hit, flag bit", {log_filter_rule(T, nullptr, nullptr)}, "ZU", T | 0x8000, true},
        {"exact source", {log_filter_rule(0, "ZUCORESTATIC", nullptr)}, "ZUCORESTATIC", T, true},
        {"exact source, longer name", {log_filter_rule(0, "ZUCORESTATIC", nullptr)}, "ZUCORESTATICX", T, false},
        {"exact source, shorter name", {log_filter_rule(0, "ZUCORESTATIC", nullptr)}, "ZUCORE", T, false},
        {"source prefix", {log_filter_rule(0, "ZU*", nullptr)}, "ZUCORESTATIC", T, true},
        {"source prefix, short name", {log_filter_rule(0, "ZUC*", nullptr)}, "ZU", T, false},
        {"source prefix miss", {log_filter_rule(0, "ZU*", nullptr)}, "LOG", T, false},
        {"excluded source", {log_filter_rule(0, "!LOG", nullptr), any}, "LOG", T, false},
        {"excluding rule misses", {log_filter_rule(0, "!LOG", nullptr), any}, "ZU", T, true},
        {"excluded prefix", {log_filter_rule(0, "!PYVKM*", nullptr), any}, "PYVKM_313", T, false},
        {"thread prefix", {log_filter_rule(0, nullptr, "Worker*")}, "ZU", T, true},
        {"thread exact miss", {log_filter_rule(0, nullptr, "Worker")}, "ZU", T, false},
        {"excluded thread", {log_filter_rule(0, nullptr, "!Worker-1"), any}, "ZU", T, false},
        {"source hit, thread miss", {log_filter_rule(0, "ZU", "Other")}, "ZU", T, false},
        {"source hit, thread miss, next rule", {log_filter_rule(0, "ZU", "Other"), any}, "ZU", T, true},
        {"level skips the excluding rule", {log_filter_rule(zu::LOG_ERROR, "!ZU*", nullptr), any}, "ZUX", T, true},
        {"level meets the excluding rule", {log_filter_rule(T, "!ZU*", nullptr), any}, "ZUX", T, false},
        {"all three", {log_filter_rule(zu::LOG_ERROR | T, "ZU*", "Worker-*")}, "ZUCORESTATIC", T, true},
    };
    // log_would_write reports false unless blocking is set, and trace_enabled keeps TRACE messages
    // from being gated, so only the rules decide.
    zu::log_settings().blocking = true;
    zu::log_settings().trace_enabled = true;
    // A separate thread, so that naming it "Worker-1" leaves the test's main thread unchanged and
    // the thread rules see that name.
    std::thread([&] {
        zu::platform::set_thread_description("Worker-1");
        for (const FilterCase& c : cases) {
            const int fd = add_sink(0, c.rules);
            EXPECT_EQ(zu::log_would_write(c.source, c.level), c.accepted) << c.what;
            zu::log(c.source, c.level, "m");
            EXPECT_EQ(contents(fd), c.accepted ? "m\n" : "") << c.what;
            // Removing the sink before the next case keeps each memfd limited to its own case's
            // message.
            zu::log_remove_file_sink(sinks_.back());
            sinks_.pop_back();
        }
    }).join();
}

TEST_F(LogSinkTest, WouldWriteNeedsTheBlockingSetting)
{
    add_sink(0);
    // Even with a sink that accepts everything, the query answers false while blocking is off.
    EXPECT_FALSE(zu::log_would_write("ZU", zu::LOG_ERROR));
    zu::log_settings().blocking = true;
    EXPECT_TRUE(zu::log_would_write("ZU", zu::LOG_ERROR));
}

TEST_F(LogSinkTest, ConcurrentMessagesAllArrive)
{
    const int fd = add_sink(zu::LOG_FORMAT_SOURCE);
    constexpr int threads = 4, messages = 500;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([t] {
            for (int m = 0; m < messages; ++m)
                zu::log("R", zu::LOG_TRACE, "t%d m%d", t, m);
        });
    for (std::thread& th : pool)
        th.join();
    std::set<std::string> expected;
    for (int t = 0; t < threads; ++t)
        for (int m = 0; m < messages; ++m)
            expected.insert("R: t" + std::to_string(t) + " m" + std::to_string(m) + "\n");
    const std::vector<std::string> lines = lines_of(contents(fd));
    EXPECT_EQ(lines.size(), expected.size());
    // Threads interleave, so the lines are compared as a set; the size check catches doubled lines
    // that the set would hide.
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected);
}

int g_hook_calls = 0;

TEST_F(LogSinkTest, AMessageFromInsideTheLogIsWrittenToo)
{
    const int fd = add_sink(zu::LOG_FORMAT_SOURCE);
    zu::LogSettings& s = zu::log_settings();
    s.hook_levels = zu::LOG_ERROR_ONCE;
    // The lambda captures nothing, so it converts to the plain function pointer the hook setting
    // holds; its own log call runs from inside the outer one.
    s.hook = [](const char* text, const char* caption) {
        ++g_hook_calls;
        zu::log("HOOK", zu::LOG_TRACE, "box '%s' '%s'", text, caption);
        return false;
    };
    g_hook_calls = 0;
    zu::log("T", zu::LOG_ERROR_ONCE, "outer");
    EXPECT_EQ(g_hook_calls, 1);
    // The hook runs before the outputs, so its own message comes first.
    EXPECT_EQ(contents(fd), "HOOK: box 'outer' 'ERROR_ONCE'\nT: outer\n");
}

TEST_F(LogSinkTest, IgnoreStopsTheHookForGood)
{
    const int fd = add_sink(zu::LOG_FORMAT_LEVEL);
    zu::LogSettings& s = zu::log_settings();
    s.hook = [](const char*, const char*) {
        ++g_hook_calls;
        // The first call returns false (Retry) and the second returns true (Ignore). After that
        // hook_disabled is set, and a2 and a3 never reach the hook.
        return g_hook_calls == 2; // Retry, then Ignore
    };
    g_hook_calls = 0;
    for (int i = 0; i < 4; ++i)
        zu::log("T", zu::LOG_ALERT | zu::LOG_TRACE, "a%d", i); // TRACE keeps it off the console
    zu::log("T", zu::LOG_TRACE, "not a hook level");
    EXPECT_EQ(g_hook_calls, 2);
    EXPECT_TRUE(s.hook_disabled);
    // ALERT|TRACE combines two levels and has no name, so it prints as UNKNOWN.
    EXPECT_EQ(contents(fd), "UNKNOWN: a0\nUNKNOWN: a1\nUNKNOWN: a2\nUNKNOWN: a3\nTRACE  : not a hook level\n");
}

// --- the line formatter ----------------------------------------------------------

zu::LogRecord record(double time, uint32_t level, const char* message, const char* thread = "Main")
{
    zu::LogRecord r;
    r.time = time;
    r.level = level;
    r.source.assign("ZUCORESTATIC");
    r.thread_name.assign(thread);
    r.message.assign(message);
    return r;
}

// Formats with the time base as it is set.
std::string formatted(const zu::LogRecord& r, uint32_t flags)
{
    // One buffer is reused across calls; the formatter must leave a NUL at text[length].
    static zu::LogFormatBuffer buffer;
    zu::format_log_record(buffer, r, flags);
    EXPECT_EQ(buffer.text[buffer.length], '\0');
    return std::string(buffer.text, buffer.length);
}

// Formats with the time base at 1970 (log clock 0 = the epoch), so that the
// dates below are the record times themselves.
std::string line(const zu::LogRecord& r, uint32_t flags)
{
    // time_base is global, so it is restored after formatting.
    double& base = zu::log_settings().time_base;
    const double saved = base;
    base = 0.0;
    std::string text = formatted(r, flags);
    base = saved;
    return text;
}

TEST(LogFormat, FieldsAndSeparators)
{
    const zu::LogRecord r = record(3723.25, zu::LOG_INFO, "5");
    // Bits as shown: 0x001 gives the date, 0x002 the level, 0x004 the source, 0x008 the thread,
    // and 0x080 the seconds since the base. 0x100 changes nothing in these cases, and 0x200 adds
    // nothing without a prefix function.
    const std::pair<uint32_t, const char*> cases[] = {
        {0x10F, "1970-01-01 01:02:03.250 INFO    ZUCORESTATIC (Main): 5\n"},
        {0x00F, "1970-01-01 01:02:03.250 INFO    ZUCORESTATIC (Main): 5\n"},
        {0x00E, "INFO    ZUCORESTATIC (Main): 5\n"},
        {0x002, "INFO   : 5\n"},
        {0x004, "ZUCORESTATIC: 5\n"},
        {0x008, "(Main): 5\n"},
        {0x000, "5\n"},
        {0x080, " 3723.250: 5\n"},
        {0x082, " 3723.250 INFO   : 5\n"},
        {0x200, "5\n"}, // no prefix function
    };
    for (const auto& [flags, expected] : cases)
        EXPECT_EQ(line(r, flags), expected) << std::hex << flags;

    // Seconds are right-aligned in nine characters with three decimals.
    EXPECT_EQ(line(record(5.5, zu::LOG_INFO, "m"), 0x80), "    5.500: m\n");
    EXPECT_EQ(line(record(0.0, zu::LOG_INFO, "m"), 0x01), "1970-01-01 00:00:00.000: m\n");
    // milliseconds are cut, not rounded
    EXPECT_EQ(line(record(86399.9995, zu::LOG_INFO, "m"), 0x01), "1970-01-01 23:59:59.999: m\n");
    // 59.0625 becomes .062, because the 62.5 ms are cut rather than rounded.
    EXPECT_EQ(line(record(59.0625, zu::LOG_INFO, "m"), 0x01), "1970-01-01 00:00:59.062: m\n");
    EXPECT_EQ(line(record(1.0, zu::LOG_INFO, "m", ""), 0x08), "(): m\n");
}

TEST(LogFormat, LevelNames)
{
    const std::pair<uint32_t, const char*> cases[] = {
        {2, "ALERT  "}, {8, "ERROR  "},  {16, "WARNING"},   {32, "ERROR_ONCE"}, {64, "INFO   "},
        {128, "DEBUG  "}, {256, "TRACE  "}, {0x8008, "ERROR  "}, {4, "UNKNOWN"},   {0, "UNKNOWN"},
        {0x8000, "UNKNOWN"}, {10, "UNKNOWN"}, {512, "UNKNOWN"},
    };
    for (const auto& [level, name] : cases) {
        EXPECT_STREQ(zu::log_level_name(level), name) << level;
        EXPECT_EQ(line(record(0, level, "m"), 0x02), std::string(name) + ": m\n");
    }
}

TEST(LogFormat, Newlines)
{
    EXPECT_EQ(line(record(0, zu::LOG_INFO, "ends\n"), 0x02), "INFO   : ends\n");
    EXPECT_EQ(line(record(0, zu::LOG_INFO, "two\n\n"), 0x00), "two\n\n");
    EXPECT_EQ(line(record(0, zu::LOG_INFO, ""), 0x00), "");
    EXPECT_EQ(line(record(0, zu::LOG_INFO, ""), 0x02), "INFO   : \n");

    // 9 characters of fields, then the message: the line holds 65535.
    const std::string fits(65535 - 9 - 1, 'f');
    EXPECT_TRUE(same(line(record(0, zu::LOG_INFO, fits.c_str()), 0x02), "INFO   : " + fits + "\n"));
    const std::string full(65535 - 9, 'f');
    // One character too many: the line keeps 65525 message characters, the same length as fits
    // above.
    EXPECT_TRUE(same(line(record(0, zu::LOG_INFO, full.c_str()), 0x02), "INFO   : " + full.substr(1) + "\n"));
    const std::string over(70000, 'o');
    EXPECT_TRUE(same(line(record(0, zu::LOG_INFO, over.c_str()), 0x02), "INFO   : " + over.substr(0, 65525) + "\n"));
}

TEST(LogFormat, TimeBaseLocalTimeAndPrefix)
{
    zu::LogSettings& s = zu::log_settings();
    const zu::LogRecord r = record(3723.25, zu::LOG_INFO, "m");

    // A base of 365 days moves the printed date to 1971.
    s.time_base = 365 * 86400.0;
    EXPECT_EQ(formatted(r, 0x01), "1971-01-01 01:02:03.250: m\n");
    s.time_base = 0;

    const char* tz = std::getenv("TZ");
    const std::string saved = tz ? tz : "";
    // In a POSIX TZ string a negative offset means east of UTC; with 0x080 beside 0x001 the date
    // is shown in local time, 01:02 becoming 04:02.
    setenv("TZ", "XYZ-3", 1); // three hours east of UTC
    tzset();
    EXPECT_EQ(line(r, 0x81), "1970-01-01 04:02:03.250: m\n");
    if (tz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();

    // Writes at most room bytes and returns the count; it is used only with 0x200, and a space
    // follows it.
    s.prefix = [](char* out, size_t room) -> size_t {
        const size_t n = room < 5 ? room : 5;
        std::memcpy(out, "[pfx]", n);
        return n;
    };
    EXPECT_EQ(line(r, 0x202), "[pfx] INFO   : m\n");
    EXPECT_EQ(line(r, 0x002), "INFO   : m\n");
    s.prefix = nullptr;
}

TEST(Log, TimeSecondsNeverGoesBack)
{
    // Two successive readings must be non-negative and must not decrease.
    const double a = zu::time_seconds();
    const double b = zu::time_seconds();
    EXPECT_GE(a, 0.0);
    EXPECT_GE(b, a);
}

} // namespace
