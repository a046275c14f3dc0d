#include "zu/tasks/SharedGroupBarrier.h"

#include "zu/BlockPool.h"
#include "zu_private/Statics.h"

#include <new>
#include <string_view>

namespace zu {

namespace {

// A condition wait longer than a day is split into waits of a day each.
constexpr auto kLongestWait = std::chrono::hours(24);

} // namespace

SharedGroupBarrier::SharedGroupBarrier(const char* name) : m_state(std::make_shared<WaitState>())
{
    std::string_view text = name ? name : "";
    if (text.size() > kMaxNameLength)
        text.remove_prefix(text.size() - kMaxNameLength);
    m_name.assign(text);
}

SharedGroupBarrier::Ptr SharedGroupBarrier::create(const char* name)
{
    void* block = shared_group_barrier_pool.allocate();
    if (!block)
        throw std::bad_alloc();
    try {
        return Ptr(::new (block) SharedGroupBarrier(name));
    } catch (...) {
        shared_group_barrier_pool.release(block);
        throw;
    }
}

void SharedGroupBarrier::Deleter::operator()(SharedGroupBarrier* barrier) const noexcept
{
    barrier->wait();
    barrier->~SharedGroupBarrier();
    shared_group_barrier_pool.release(barrier);
}

void SharedGroupBarrier::join()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    ++m_state->pending;
}

void SharedGroupBarrier::leave()
{
    // Once the count is 0 a waiter may return and destroy the barrier: from
    // there on only this copy of the wait state is touched.
    const std::shared_ptr<WaitState> state = m_state;
    std::lock_guard<std::mutex> lock(state->mutex);
    if (--state->pending == 0)
        state->none_left.notify_all();
}

void SharedGroupBarrier::wait()
{
    WaitState& state = *m_state;
    std::unique_lock<std::mutex> lock(state.mutex);
    state.none_left.wait(lock, [&] { return state.pending == 0; });
}

bool SharedGroupBarrier::wait_until(std::chrono::steady_clock::time_point deadline)
{
    WaitState& state = *m_state;
    std::unique_lock<std::mutex> lock(state.mutex);
    while (state.pending != 0) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        state.none_left.wait_until(lock, deadline - now < kLongestWait ? deadline : now + kLongestWait);
    }
    return state.pending == 0;
}

uint32_t SharedGroupBarrier::pending() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->pending;
}

} // namespace zu
