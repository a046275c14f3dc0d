#include "zu_private/platform/Thread.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zu::platform {

namespace {

// A thread description holds at most 256 UTF-16 units; in UTF-8 that is at
// most 768 bytes (three bytes per unit, or four bytes per pair of units).
constexpr size_t kMaxDescriptionUnits = 256;
constexpr size_t kMaxDescriptionBytes = 3 * kMaxDescriptionUnits;

// The system's thread name holds 15 bytes and a NUL.
constexpr size_t kMaxSystemNameBytes = 15;

thread_local char t_description[kMaxDescriptionBytes + 1];

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Largest length <= limit that does not end inside a UTF-8 sequence of text
// (whose length is len >= limit).
size_t boundary_at_or_below(const char* text, size_t len, size_t limit)
{
    if (limit >= len)
        return len;
    size_t n = limit;
    while (n > 0 && is_continuation(static_cast<unsigned char>(text[n])))
        --n;
    return n;
}

// Length of the longest prefix of text that is at most kMaxDescriptionUnits
// UTF-16 units long and ends on a character boundary.
size_t description_prefix(const char* text)
{
    size_t bytes = 0;
    size_t units = 0;
    while (text[bytes] != 0) {
        unsigned char lead = static_cast<unsigned char>(text[bytes]);
        size_t len = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        size_t need = len == 4 ? 2 : 1;
        if (units + need > kMaxDescriptionUnits)
            break;
        size_t i = 1;
        while (i < len && is_continuation(static_cast<unsigned char>(text[bytes + i])))
            ++i;
        bytes += i; // a broken sequence ends where its continuation bytes end
        units += need;
    }
    return bytes;
}

cpu_set_t* allocate_cpu_set(size_t* bytes, int cpus)
{
    cpu_set_t* set = CPU_ALLOC(cpus);
    *bytes = CPU_ALLOC_SIZE(cpus);
    if (set)
        CPU_ZERO_S(*bytes, set);
    return set;
}

// I/O priority classes of ioprio_set(2).
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassShift = 13;
constexpr int kIoprioClassIdle = 3;

} // namespace

namespace {

// Gives the thread the first 15 bytes of the name that end on a character
// boundary.
void set_system_name(pthread_t thread, const char* utf8, size_t len)
{
    char systemName[kMaxSystemNameBytes + 1];
    size_t n = boundary_at_or_below(utf8, len, kMaxSystemNameBytes);
    std::memcpy(systemName, utf8, n);
    systemName[n] = 0;
    pthread_setname_np(thread, systemName);
}

} // namespace

void set_thread_description(const char* utf8)
{
    if (!utf8)
        utf8 = "";
    size_t len = description_prefix(utf8);
    std::memcpy(t_description, utf8, len);
    t_description[len] = 0;
    if (len == 0)
        return;
    set_system_name(pthread_self(), t_description, len);
}

void set_thread_system_name(ThreadHandle handle, const char* utf8)
{
    if (utf8 && utf8[0])
        set_system_name(static_cast<pthread_t>(handle), utf8, std::strlen(utf8));
}

size_t get_thread_description(char* out, size_t room)
{
    if (!out || room == 0)
        return 0;
    size_t len = std::strlen(t_description);
    size_t n = boundary_at_or_below(t_description, len, room - 1);
    std::memcpy(out, t_description, n);
    out[n] = 0;
    return n;
}

uint32_t current_thread_id() { return static_cast<uint32_t>(gettid()); }

bool debugger_attached()
{
    // Read without allocating: this runs on out-of-memory paths.
    int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[4096];
    size_t size = 0;
    while (size < sizeof(text) - 1) {
        ssize_t got = read(fd, text + size, sizeof(text) - 1 - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        size += static_cast<size_t>(got);
    }
    close(fd);
    text[size] = 0;

    static const char kKey[] = "TracerPid:";
    const char* p = std::strstr(text, kKey);
    if (!p)
        return false;
    p += sizeof(kKey) - 1;
    while (*p == ' ' || *p == '\t')
        ++p;
    return *p >= '1' && *p <= '9';
}

void debug_break()
{
    if (debugger_attached())
        raise(SIGTRAP);
}

static_assert(sizeof(pthread_t) <= sizeof(ThreadHandle), "a thread handle holds a pthread_t");

int start_thread(void* (*entry)(void*), void* arg, ThreadHandle* handle)
{
    pthread_t thread;
    int err = pthread_create(&thread, nullptr, entry, arg);
    *handle = err == 0 ? static_cast<ThreadHandle>(thread) : no_thread;
    return err;
}

int join_thread(ThreadHandle handle)
{
    return pthread_join(static_cast<pthread_t>(handle), nullptr);
}

void detach_thread(ThreadHandle handle) { pthread_detach(static_cast<pthread_t>(handle)); }

bool set_current_thread_affinity(uint64_t mask)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int i = 0; i < 64; ++i) {
        if (mask & (uint64_t(1) << i))
            CPU_SET(i, &set);
    }
    return pthread_setaffinity_np(pthread_self(), sizeof(set), &set) == 0;
}

bool set_current_thread_priority(uint32_t priority)
{
    if (priority > 4)
        return false;
    if (priority == 2)
        return true;
    // Linux keeps a nice value per thread; PRIO_PROCESS with a thread id
    // addresses that thread alone.
    id_t self = static_cast<id_t>(gettid());
    int nice = 0;
    switch (priority) {
    case 0: nice = 19; break;
    case 4: nice = -20; break;
    default: {
        errno = 0;
        int current = getpriority(PRIO_PROCESS, self);
        if (current == -1 && errno != 0)
            return false;
        nice = priority == 1 ? current + 1 : current - 1;
        nice = nice < -20 ? -20 : nice > 19 ? 19 : nice;
        break;
    }
    }
    return setpriority(PRIO_PROCESS, self, nice) == 0;
}

int enter_background_mode(int* previousIoPriority)
{
    long tid = gettid();
    long old = syscall(SYS_ioprio_get, kIoprioWhoProcess, tid);
    if (old < 0)
        return errno;
    *previousIoPriority = static_cast<int>(old);
    if (syscall(SYS_ioprio_set, kIoprioWhoProcess, tid, kIoprioClassIdle << kIoprioClassShift) != 0)
        return errno;
    return 0;
}

int leave_background_mode(int previousIoPriority)
{
    if (syscall(SYS_ioprio_set, kIoprioWhoProcess, static_cast<long>(gettid()), previousIoPriority) != 0)
        return errno;
    return 0;
}

uint32_t process_affinity_count()
{
    // The mask of the process (its first thread), sized for the machine.
    for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
        size_t bytes = 0;
        cpu_set_t* set = allocate_cpu_set(&bytes, cpus);
        if (!set)
            return 0;
        int result = sched_getaffinity(getpid(), bytes, set);
        int err = errno;
        uint32_t count = result == 0 ? static_cast<uint32_t>(CPU_COUNT_S(bytes, set)) : 0;
        CPU_FREE(set);
        if (result == 0)
            return count;
        if (err != EINVAL)
            return 0;
    }
    return 0;
}

uint32_t online_processor_count()
{
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<uint32_t>(n) : 0;
}

void sleep_milliseconds(uint32_t ms)
{
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

} // namespace zu::platform
