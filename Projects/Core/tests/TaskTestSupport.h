// Helpers of the task-system tests: assertions caught instead of shown, a
// deadline that ends a test which would hang, and waiting for a condition.
#pragma once

#include "StressSupport.h"
#include "zu/Assert.h"
#include "zu_private/platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tasktest {

// The calling thread's full name, as the log shows it.
inline std::string current_thread_name()
{
    char name[128];
    zu::platform::get_thread_description(name, sizeof(name));
    return name;
}

// Takes every failed assertion while it lives and keeps its message.
class AssertCatcher {
public:
    AssertCatcher()
    {
        id_ = zu::add_assert_handler([this](const zu::source_location_internal&, std::string_view message,
                                            std::string_view) {
            std::lock_guard<std::mutex> lock(mutex_);
            messages_.emplace_back(message);
            return true;
        });
    }
    ~AssertCatcher() { zu::remove_assert_handler(id_); }
    AssertCatcher(const AssertCatcher&) = delete;
    AssertCatcher& operator=(const AssertCatcher&) = delete;

    std::vector<std::string> messages() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }

private:
    uint64_t id_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
};

// Ends the test process with a failure when the test is still running at the
// deadline: a lost wake-up shows as this failure, not as a hang.
class Deadline {
public:
    explicit Deadline(std::chrono::seconds limit, std::string what = "test")
        : what_(std::move(what)), watcher_([this, limit] { watch(limit); })
    {
    }
    ~Deadline()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        watcher_.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

private:
    void watch(std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (changed_.wait_for(lock, limit, [this] { return done_; }))
            return;
        std::fprintf(stderr, "FAILED: %s did not finish within %lld s\n", what_.c_str(),
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::_Exit(3);
    }

    std::string what_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::thread watcher_;
};

// Polls until test() holds or the time is up; answers test().
template <class F>
bool eventually(F&& test, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!test()) {
        if (std::chrono::steady_clock::now() >= end)
            return test();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A gate that test threads wait at until it opens.
class Gate {
public:
    // Wakes under the lock: a waiter may destroy the gate once it is through.
    void open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return open_; });
    }
    bool is_open() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return open_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Lets racing threads use an object that one thread destroys and replaces
// now and then: a user enters before each use and leaves after it, close()
// turns new users away and waits until none is inside, open() lets them in
// again. A user may also leave early, once it no longer touches the object.
class Turnstile {
public:
    // False, after a yield, while the turnstile is closed.
    bool enter()
    {
        users_.fetch_add(1);
        if (!closed_.load())
            return true;
        users_.fetch_sub(1);
        std::this_thread::yield();
        return false;
    }
    void leave() { users_.fetch_sub(1); }
    bool closed() const { return closed_.load(); }
    void close()
    {
        closed_.store(true);
        while (users_.load() != 0)
            std::this_thread::yield();
    }
    void open() { closed_.store(false); }

private:
    std::atomic<int> users_{0};
    std::atomic<bool> closed_{false};
};

// The deadline of a stress test: a minute beyond its run.
inline std::chrono::seconds stress_limit()
{
    return std::chrono::seconds(60 + static_cast<long long>(stress::seconds()));
}

} // namespace tasktest
