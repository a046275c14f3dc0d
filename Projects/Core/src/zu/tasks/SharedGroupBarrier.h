// zu::SharedGroupBarrier: counts the members of a group of tasks that are
// still pending and lets other threads wait until none is left. Tasks join
// when they are created and leave when they are released; every lane
// executor keeps one to count its tasks in flight.
//
// Barriers are counted and come from the "SharedGroupBarrier" block pool:
//
//     zu::SharedGroupBarrier::Ptr group = zu::SharedGroupBarrier::create("loading");
//     executor.enqueue(body, 2, group, "load");
//     group->wait();
#pragma once

#include "zu/FixedString.h"
#include "zu/Ptr.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace zu {

class SharedGroupBarrier : public SharedLite {
public:
    // Waits until no member is left, destroys the barrier and gives its block
    // back to the pool.
    struct Deleter {
        void operator()(SharedGroupBarrier* barrier) const noexcept;
    };
    using Ptr = zu::Ptr<SharedGroupBarrier, Deleter>;

    // A longer name keeps its last 62 characters.
    static constexpr size_t kMaxNameLength = 62;

    // A new barrier with no member; the Ptr holds its only reference. Throws
    // std::bad_alloc when the pool cannot grow.
    static Ptr create(const char* name);

    SharedGroupBarrier(const SharedGroupBarrier&) = delete;
    SharedGroupBarrier& operator=(const SharedGroupBarrier&) = delete;

    // One more member.
    void join();

    // One member less; at none left every waiter wakes. A waiter that
    // returns may destroy the barrier at once: the leave keeps what it still
    // touches alive until its wake-up is done.
    void leave();

    // Returns once no member is left.
    void wait();

    // Waits until no member is left or the deadline passes; true when none is
    // left.
    bool wait_until(std::chrono::steady_clock::time_point deadline);

    uint32_t pending() const;
    const char* name() const noexcept { return m_name.c_str(); }

private:
    explicit SharedGroupBarrier(const char* name);
    ~SharedGroupBarrier() = default;

    // The count and what waiters wait on, shared with every leave in
    // progress.
    struct WaitState {
        std::mutex mutex; // guards pending
        std::condition_variable none_left;
        uint32_t pending = 0;
    };

    std::shared_ptr<WaitState> m_state;
    FixedString<kMaxNameLength> m_name;
};

using SharedGroupBarrierPtr = SharedGroupBarrier::Ptr;

} // namespace zu
