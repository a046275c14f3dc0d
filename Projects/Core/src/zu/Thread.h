// zu::thread: a joinable thread that is named, prioritised and placed on
// processors when it is created, and that reports its creation and joining to
// the process-wide IThreadPolicy when a host has set one. Also the processor
// count that sizes the thread pools.
#pragma once

#include "zu/Memory.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace zu {

class thread {
public:
    // 0 idle (the thread also runs in background mode), 1 below normal,
    // 2 normal, 3 above normal, 4 time critical. Other values are not applied.
    using Priority = uint32_t;
    static constexpr Priority PRIORITY_IDLE = 0;
    static constexpr Priority PRIORITY_BELOW_NORMAL = 1;
    static constexpr Priority PRIORITY_NORMAL = 2;
    static constexpr Priority PRIORITY_ABOVE_NORMAL = 3;
    static constexpr Priority PRIORITY_TIME_CRITICAL = 4;

    struct ThreadInfo {
        Priority priority = PRIORITY_NORMAL;
        // 0 to 5; a Windows notion with no effect here.
        uint32_t memoryPriority = 5;
        // 0 never throttle, 1 throttle, 2 leave it to the system; a Windows
        // notion with no effect here.
        uint32_t powerThrottling = 2;
        // Processor mask (bit i = processor i); 0 for none. Applied only to
        // named threads.
        uint64_t affinity = 0;
        // -1 for none; a Windows notion with no effect here.
        int8_t idealProcessor = -1;
    };

    using Body = std::function<void()>;

    // No thread, the default info and an empty name.
    thread() noexcept = default;

    // Creates and starts a thread running body. A null name means unnamed.
    // When the thread cannot be created, the failure is logged and the object
    // holds no thread.
    thread(Body body, const ThreadInfo& info, const char* name);
    // Info {priority, 5, 2, affinity, -1}.
    thread(Body body, Priority priority, uint64_t affinity, const char* name);
    // Info {2, 5, 2, affinity, -1}.
    thread(Body body, uint64_t affinity, const char* name);

    thread(thread&& other) noexcept;
    // Joins the thread this object holds, then takes over other's.
    thread& operator=(thread&& other);
    thread(const thread&) = delete;
    thread& operator=(const thread&) = delete;

    // Joins when joinable; a failed join is logged.
    ~thread();

    bool joinable() const noexcept;

    // Waits for the thread to end; nothing when not joinable. Throws
    // std::system_error when the wait fails (joining from the thread itself);
    // the thread then runs on to its end, detached.
    void join();

    const ThreadInfo& info() const noexcept { return m_info; }
    const char* name() const noexcept { return m_name.c_str(); }
    // What the thread policy is told for this thread; 0 when there is none.
    uint64_t id() const noexcept;

private:
    uint64_t m_handle = ~uint64_t(0); // all ones: no thread
    ThreadInfo m_info;
    zu::string m_name;
};

// Number of logical processors the process may run on; 1 when unknown.
uint32_t logical_cpu_count();

// Number of set bits.
uint32_t popcount(uint64_t value);

// This platform has every thread service the library asks for: true.
bool is_windows8_or_later();

// Sleeps the calling thread for 1 ms.
void sleep_briefly();

} // namespace zu

// What a host may set to shape the library's threads. Nothing in the library
// sets one. Operations in slot order.
class IThreadPolicy {
public:
    virtual ~IThreadPolicy() = default;
    // The infos of a pool's threads, or none for the pool's defaults.
    virtual std::optional<zu::vector<zu::thread::ThreadInfo>> thread_infos(uint32_t poolKind,
                                                                           uint32_t threadCount) = 0;
    virtual void thread_created(const char* name, const zu::thread::ThreadInfo& info, uint64_t threadId) = 0;
    virtual void thread_joining(uint64_t threadId) = 0;
    // Never called by the library.
    virtual void unused_operation() {}
    virtual uint32_t cpu_thread_count(uint32_t argument) = 0;
    virtual uint32_t io_thread_count(uint32_t argument) = 0;
};

namespace zu {

using ::IThreadPolicy;

// The process-wide policy; null unless a host set one.
IThreadPolicy* thread_policy() noexcept;

// Sets the policy (null clears it) and returns the previous one, which goes
// back to the caller. A policy still set at unload is deleted there.
IThreadPolicy* set_thread_policy(IThreadPolicy* policy) noexcept;

} // namespace zu
