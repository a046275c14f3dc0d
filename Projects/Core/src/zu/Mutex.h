// zu::Mutex: the core library's lock. Recursive for the thread that holds it
// (the class registry's constructors create further objects under it); it
// satisfies the standard lockable requirements, so std::unique_lock and
// std::lock_guard work on it.
#pragma once

#include <cstdint>
#include <mutex>
#include <new>

namespace zu {

class Mutex {
public:
    // A non-zero spin count tries the lock that many times before blocking.
    explicit Mutex(uint32_t spinCount = 0) noexcept : m_spinCount(spinCount) {}

    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Throws std::system_error when the lock cannot be taken.
    void lock()
    {
        for (uint32_t i = 0; i < m_spinCount; ++i) {
            if (m_mutex.try_lock())
                return;
        }
        m_mutex.lock();
    }

    bool try_lock() { return m_mutex.try_lock(); }
    void unlock() { m_mutex.unlock(); }

    // In a child process just after fork: makes the lock anew, free. The
    // thread that held it in the parent is not in the child, and a lock the
    // forking thread took before the fork cannot be unlocked there (it names
    // the parent's thread as its owner). The old lock is not destroyed.
    void remake_after_fork() noexcept { ::new (&m_mutex) std::recursive_mutex(); }

private:
    std::recursive_mutex m_mutex;
    uint32_t m_spinCount;
};

} // namespace zu
