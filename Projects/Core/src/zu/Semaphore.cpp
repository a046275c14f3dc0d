/*
 * Counting semaphore over a mutex and condition variable. m_count holds the free units, and
 * m_waiters counts threads inside a wait, so release notifies no more threads than can use the
 * units.
 */
#include "zu/Semaphore.h"

namespace zu {

void Semaphore::release(uint64_t n)
{
    if (n == 0)
        return;
    // Notified under the lock: a waiter that got its unit may destroy the
    // semaphore at once.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_count += n;
    // Wakes min(n, waiters): releasing 3 units to 1 waiter calls notify_one, and releasing them to
    // 2 or more waiters calls notify_all.
    const uint64_t wake = n < m_waiters ? n : m_waiters;
    if (wake > 1)
        m_available.notify_all();
    else if (wake == 1)
        m_available.notify_one();
}

void Semaphore::acquire()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_waiters;
    m_available.wait(lock, [this] { return m_count > 0; });
    --m_waiters;
    --m_count;
}

bool Semaphore::try_acquire()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_count == 0)
        return false;
    --m_count;
    return true;
}

bool Semaphore::try_acquire_until(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_waiters;
    bool got = m_available.wait_until(lock, deadline, [this] { return m_count > 0; });
    --m_waiters;
    if (got)
        --m_count;
    return got;
}

} // namespace zu

