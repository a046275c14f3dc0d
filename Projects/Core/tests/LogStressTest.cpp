// The log's one record raced from many threads: messages of every length
// (within the record's area and beyond it, so that the area grows while
// others wait) written in tight loops, and from inside the log itself: the
// hook, which runs while its thread holds the record, logs a message of its
// own. A message that finds the record busy waits for it, so every message
// reaches the file sink exactly once and whole; a lost hand-over of the
// record shows as a hang that the deadline ends.
#include "RaceSupport.h"
#include "StressSupport.h"
#include "TaskTestSupport.h"
#include "zu/LogConfig.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

thread_local bool t_in_hook = false;

// Runs while the caller holds the record: its message takes a record of its
// own.
bool hook_that_logs(const char* text, const char*)
{
    if (t_in_hook)
        return false;
    t_in_hook = true;
    zu::log("HOOK", zu::LOG_TRACE, "from the hook of %.24s", text);
    t_in_hook = false;
    return false;
}

// A text of n characters that names its thread and number.
std::string message_text(int thread, uint64_t n, size_t length)
{
    std::string text = "t" + std::to_string(thread) + " m" + std::to_string(n) + " ";
    text.resize(std::max(length, text.size()), char('a' + n % 26));
    return text;
}

size_t length_of(uint64_t n)
{
    static const size_t lengths[] = {10, 254, 255, 256, 300, 1000, 4000};
    return lengths[n % std::size(lengths)];
}

// Reads the sink's lines from a pipe while they are written and checks them:
// each message right after its hook's message, whole, and each thread's
// messages in the order it wrote them, none missing.
class LineChecker {
public:
    LineChecker(int fd, int threads) : next(static_cast<size_t>(threads)), fd_(fd), reader_([this] { run(); }) {}
    // Call after the write end is closed.
    void finish() { reader_.join(); }

    uint64_t bad = 0;
    uint64_t messages = 0;
    std::vector<uint64_t> next; // each thread's next message number

private:
    void run()
    {
        std::string pending;
        char buf[1 << 16];
        for (;;) {
            const ssize_t r = read(fd_, buf, sizeof buf);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            pending.append(buf, size_t(r));
            size_t pos = 0;
            for (size_t end; (end = pending.find('\n', pos)) != std::string::npos; pos = end + 1)
                line(pending.substr(pos, end - pos));
            pending.erase(0, pos);
        }
        bad += !pending.empty() || !hook_.empty();
    }

    void line(const std::string& text)
    {
        if (hook_.empty()) {
            hook_ = text;
            bad += text.compare(0, 6, "HOOK: ") != 0;
            return;
        }
        const std::string hook = std::move(hook_);
        hook_.clear();
        int thread = -1;
        unsigned long long n = 0;
        const std::string message = text.compare(0, 3, "S: ") == 0 ? text.substr(3) : std::string();
        if (std::sscanf(message.c_str(), "t%d m%llu", &thread, &n) != 2 || thread < 0 ||
            size_t(thread) >= next.size() || n != next[size_t(thread)] ||
            message != message_text(thread, n, length_of(n)) || hook != "HOOK: from the hook of " + message.substr(0, 24)) {
            ++bad;
            return;
        }
        ++next[size_t(thread)];
        ++messages;
    }

    int fd_;
    std::string hook_;
    std::thread reader_;
};

TEST(LogStress, MessagesFromManyThreadsAndFromInsideTheLog)
{
    tasktest::Deadline deadline(std::chrono::seconds(int(stress::seconds()) + 120), "LogStress");
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const int threads = stress::racer_count();
    LineChecker checker(fds[0], threads);
    const zu::LogFilterRule any = zu::log_filter_rule(0, nullptr, nullptr);
    zu::LogFileSink* sink = zu::log_add_file_sink(fds[1], zu::LOG_FORMAT_SOURCE, &any, 1);
    ASSERT_NE(sink, nullptr);
    // TRACE lines reach the file sinks only, not standard error; every
    // message goes through the hook.
    zu::LogSettings& settings = zu::log_settings();
    settings.hook = hook_that_logs;
    settings.hook_levels = zu::LOG_TRACE;

    std::vector<uint64_t> counts(static_cast<size_t>(threads));
    stress::Clock clock;
    stress::race(threads, [&](int t) {
        uint64_t n = 0;
        while (clock.running()) {
            const std::string text = message_text(t, n, length_of(n));
            zu::log("S", zu::LOG_TRACE, "%s", text.c_str());
            ++n;
        }
        counts[size_t(t)] = n;
    });
    zu::log_remove_file_sink(sink);
    settings.hook = nullptr;
    settings.hook_levels = zu::LOG_ALERT;
    close(fds[1]);
    checker.finish();
    close(fds[0]);

    EXPECT_EQ(checker.bad, 0u) << "a message was lost, doubled, cut or mixed with another";
    EXPECT_EQ(checker.next, counts) << "messages were lost";
    stress::report("LogStress", checker.messages, clock.elapsed());
}

} // namespace
