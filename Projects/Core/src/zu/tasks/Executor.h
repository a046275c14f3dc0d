// zu::Executor: holds queued tasks and runs one when a worker asks for it.
// Executors are counted; the execution hub asks its executors lane by lane
// for work, the task system posts into them.
#pragma once

#include "zu/Ptr.h"

#include <cstdint>
#include <functional>

namespace zu {

// What a task runs.
using TaskBody = std::function<void()>;

// The lane a task is queued on; lane 0 is served first.
enum AsyncTaskPriority : uint8_t {
    ASYNC_PRIORITY_CRITICAL = 0,
    ASYNC_PRIORITY_HIGH = 1,
    ASYNC_PRIORITY_NORMAL = 2,
    ASYNC_PRIORITY_LOW = 3,
    ASYNC_PRIORITY_BACKGROUND = 4,
};

inline constexpr uint32_t kExecutorLaneCount = 5;

class Executor : public SharedLite {
public:
    virtual ~Executor() = default;

    // Takes every queued task off without running it, then waits until the
    // running ones are done.
    virtual void cancel_pending() = 0;

    // Returns once no task is queued or running.
    virtual void wait_idle() = 0;

    // Waits at most the given number of microseconds; true when idle.
    virtual bool wait_idle_for(uint64_t microseconds) = 0;

    // Runs one task of the first lane that has one; false when none had one.
    virtual bool run_one(const char* tag) = 0;

    // Takes one task of the lane (above 4: lane 4) and runs it; false when the
    // lane had none. The tag names the caller and is not used.
    virtual bool run_one_from_lane(uint32_t lane, const char* tag) = 0;
};

// Executors whose tasks are queued in priority bands.
class BandedExecutor : public Executor {};

using ExecutorPtr = Ptr<Executor, DefaultDeleter>;

} // namespace zu
