#include "zu/Thread.h"

#include "zu/Log.h"
#include "zu_private/Statics.h"
#include "zu_private/platform/Thread.h"

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <system_error>
#include <utility>

namespace zu {

namespace {

constexpr uint64_t kNoThread = platform::no_thread;

// The start record names at most 127 bytes of the thread's name.
constexpr size_t kRecordNameBytes = 127;

// What a new thread needs; it belongs to the new thread, which frees it once
// its body has returned.
struct StartRecord {
    thread::Body body;
    thread::Priority priority;
    uint64_t affinity; // 0: none
    char name[kRecordNameBytes + 1];
};

// Copies at most room - 1 bytes of text, not splitting a UTF-8 sequence.
void copy_name(char* out, size_t room, const char* text)
{
    size_t len = std::strlen(text);
    if (len > room - 1) {
        len = room - 1;
        while (len > 0 && (static_cast<unsigned char>(text[len]) & 0xC0) == 0x80)
            --len;
    }
    std::memcpy(out, text, len);
    out[len] = 0;
}

const char* shown_name(const char* name) { return name[0] ? name : "unnamed"; }

void run_body(StartRecord& record)
{
    try {
        record.body(); // an empty body throws std::bad_function_call
    } catch (abi::__forced_unwind&) {
        throw; // thread cancellation must unwind to its end
    } catch (const std::exception& e) {
        log("ZUCORESTATIC", LOG_ERROR, "Thread '%s' ended by an exception: %s", shown_name(record.name), e.what());
    } catch (...) {
        log("ZUCORESTATIC", LOG_ERROR, "Thread '%s' ended by an exception.", shown_name(record.name));
    }
}

void* thread_entry(void* argument)
{
    std::unique_ptr<StartRecord> record(static_cast<StartRecord*>(argument));
    platform::set_thread_description(record->name);
    platform::set_current_thread_priority(record->priority);
    if (record->affinity)
        platform::set_current_thread_affinity(record->affinity);

    const unsigned long tid = platform::current_thread_id();
    bool background = false;
    int previousIoPriority = 0;
    if (record->priority == thread::PRIORITY_IDLE) {
        int err = platform::enter_background_mode(&previousIoPriority);
        if (err != 0)
            log("ZUCORESTATIC", LOG_WARNING, "THREAD_MODE_BACKGROUND_BEGIN failed (tid=%lu, err=%lu)", tid,
                static_cast<unsigned long>(err));
        background = err == 0;
    }

    run_body(*record);
    record.reset();

    if (background) {
        int err = platform::leave_background_mode(previousIoPriority);
        if (err != 0)
            log("ZUCORESTATIC", LOG_WARNING, "THREAD_MODE_BACKGROUND_END failed (tid=%lu, err=%lu)", tid,
                static_cast<unsigned long>(err));
    }
    return nullptr;
}

} // namespace

thread::thread(Body body, const ThreadInfo& info, const char* name) : m_info(info), m_name(name ? name : "")
{
    const bool named = !m_name.empty();
    auto record = std::make_unique<StartRecord>();
    record->body = std::move(body);
    record->priority = info.priority;
    // A processor mask is applied only to named threads. The thread applies
    // its priority and mask itself, before its body runs.
    record->affinity = named ? info.affinity : 0;
    copy_name(record->name, sizeof(record->name), m_name.c_str());

    platform::ThreadHandle handle = kNoThread;
    int err = platform::start_thread(&thread_entry, record.get(), &handle);
    if (err != 0) {
        log("ZUCORESTATIC", LOG_ERROR, "Thread '%s' cannot be created (error %d).", shown_name(m_name.c_str()), err);
        return; // the record is destroyed here
    }
    record.release(); // the new thread owns it now
    m_handle = handle;
    // Named from here as well, so that the name shows once creation returns.
    platform::set_thread_system_name(handle, m_name.c_str());

    if (IThreadPolicy* policy = thread_policy())
        policy->thread_created(m_name.c_str(), m_info, id());
}

thread::thread(Body body, Priority priority, uint64_t affinity, const char* name)
    : thread(std::move(body), ThreadInfo{priority, 5, 2, affinity, -1}, name)
{
}

thread::thread(Body body, uint64_t affinity, const char* name)
    : thread(std::move(body), ThreadInfo{PRIORITY_NORMAL, 5, 2, affinity, -1}, name)
{
}

thread::thread(thread&& other) noexcept
    : m_handle(std::exchange(other.m_handle, kNoThread)), m_info(other.m_info), m_name(std::move(other.m_name))
{
}

thread& thread::operator=(thread&& other)
{
    if (this != &other) {
        join();
        m_handle = std::exchange(other.m_handle, kNoThread);
        m_info = other.m_info;
        m_name = std::move(other.m_name);
    }
    return *this;
}

thread::~thread()
{
    try {
        join();
    } catch (const std::exception& e) {
        log("ZUCORESTATIC", LOG_ERROR, "%s", e.what());
    }
}

bool thread::joinable() const noexcept { return m_handle != kNoThread; }

uint64_t thread::id() const noexcept { return joinable() ? m_handle : 0; }

void thread::join()
{
    if (!joinable())
        return;
    if (IThreadPolicy* policy = thread_policy())
        policy->thread_joining(id());

    const uint64_t handle = std::exchange(m_handle, kNoThread);
    int err = platform::join_thread(handle);
    if (err == 0)
        return;
    // The thread is never killed. A thread that joins itself runs on to its
    // end on its own; any other failure means the handle is no longer ours.
    if (err == EDEADLK)
        platform::detach_thread(handle);
    char text[96];
    std::snprintf(text, sizeof(text), "Wait for working thread failed with code %llu.",
                  static_cast<unsigned long long>(err));
    throw std::system_error(err, std::generic_category(), text);
}

uint32_t logical_cpu_count()
{
    if (uint32_t n = platform::process_affinity_count())
        return n;
    // Without the mask: the online processors, cached on first success.
    static std::atomic<uint32_t> cached{0};
    uint32_t n = cached.load(std::memory_order_relaxed);
    if (n == 0) {
        n = platform::online_processor_count();
        if (n == 0)
            return 1;
        cached.store(n, std::memory_order_relaxed);
    }
    return n;
}

namespace {

uint32_t popcount_bit_parallel(uint64_t v)
{
    v = v - ((v >> 1) & 0x5555555555555555ull);
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<uint32_t>((v * 0x0101010101010101ull) >> 56);
}

#if defined(__x86_64__)
__attribute__((target("popcnt"))) uint32_t popcount_instruction(uint64_t v)
{
    return static_cast<uint32_t>(__builtin_popcountll(v));
}
#endif

} // namespace

uint32_t popcount(uint64_t value)
{
#if defined(__x86_64__)
    if (__builtin_cpu_supports("popcnt"))
        return popcount_instruction(value);
    return popcount_bit_parallel(value);
#else
    (void)popcount_bit_parallel;
    return static_cast<uint32_t>(std::popcount(value));
#endif
}

bool is_windows8_or_later() { return true; }

void sleep_briefly() { platform::sleep_milliseconds(1); }

IThreadPolicy* thread_policy() noexcept { return thread_policy_hook.policy.load(std::memory_order_acquire); }

IThreadPolicy* set_thread_policy(IThreadPolicy* policy) noexcept
{
    return thread_policy_hook.policy.exchange(policy, std::memory_order_acq_rel);
}

} // namespace zu
