// Helpers of the stress tests (suites named "...Stress"): how long a race is
// run, and a start line that lets the racing threads go at the same moment.
//
// A stress test runs for stress::seconds() (a fraction of a second by default,
// so that the plain, sanitizer and ThreadSanitizer runs of the suite stay
// short); ZU_STRESS_SECONDS=N runs each one for N seconds, and its figures
// (iterations, time) are printed on standard output.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace stress {

// Seconds a stress test runs: ZU_STRESS_SECONDS when set, else the default.
inline double seconds(double fallback = 0.5)
{
    if (const char* text = std::getenv("ZU_STRESS_SECONDS")) {
        char* end = nullptr;
        const double value = std::strtod(text, &end);
        if (end != text && value > 0)
            return value;
    }
    return fallback;
}

// Whether a longer run was asked for.
inline bool long_run() { return std::getenv("ZU_STRESS_SECONDS") != nullptr; }

// The time a stress test ends, measured from now.
class Clock {
public:
    explicit Clock(double fallback = 0.5)
        : start_(std::chrono::steady_clock::now()),
          end_(start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds(fallback))))
    {
    }
    bool running() const { return std::chrono::steady_clock::now() < end_; }
    double elapsed() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point end_;
};

// Threads spin at the line until every one of them has arrived, so that the
// racing steps begin together instead of one thread after another.
class StartLine {
public:
    explicit StartLine(int threads) : waiting_(threads) {}
    void arrive_and_wait()
    {
        waiting_.fetch_sub(1, std::memory_order_acq_rel);
        while (waiting_.load(std::memory_order_acquire) > 0)
            std::this_thread::yield();
    }

private:
    std::atomic<int> waiting_;
};

// Prints the figures of a run: what was raced, how many rounds, how long.
inline void report(const std::string& what, unsigned long long iterations, double elapsed)
{
    std::printf("[stress] %s: %llu iterations in %.2f s\n", what.c_str(), iterations, elapsed);
    std::fflush(stdout);
}

} // namespace stress
