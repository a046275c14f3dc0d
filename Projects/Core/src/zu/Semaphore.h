// zu::Semaphore: a counting semaphore built on a mutex and a condition
// variable. (libstdc++ 12's std::counting_semaphore can lose wake-ups.)
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zu {

class Semaphore {
public:
    explicit Semaphore(uint64_t count = 0) noexcept : m_count(count) {}

    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Adds n units and wakes up to n waiters.
    void release(uint64_t n = 1);

    // Takes one unit, waiting while there is none.
    void acquire();

    // Takes one unit if there is one; never waits.
    bool try_acquire();

    // Takes one unit, waiting at most until the deadline; false on time-out.
    bool try_acquire_until(std::chrono::steady_clock::time_point deadline);

    template <class Rep, class Period>
    bool try_acquire_for(const std::chrono::duration<Rep, Period>& wait)
    {
        using std::chrono::steady_clock;
        const auto now = steady_clock::now();
        // A wait longer than the clock can count ends at the clock's end.
        if (wait > steady_clock::time_point::max() - now)
            return try_acquire_until(steady_clock::time_point::max());
        return try_acquire_until(now + std::chrono::ceil<steady_clock::duration>(wait));
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_available;
    uint64_t m_count;
    uint64_t m_waiters = 0;
};

} // namespace zu
