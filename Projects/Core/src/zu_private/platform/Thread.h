// The core library's POSIX layer for threads and the debugger: pthreads,
// thread names, scheduling and the tracer test. Nothing above this layer
// includes a system header for these services.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zu::platform {

// --- thread names -----------------------------------------------------------

// Names the calling thread. The full name (up to 256 UTF-16 units' worth of
// UTF-8, cut at a character boundary) is kept for the log; the system's
// thread name gets as much of its first 15 bytes as ends on a character
// boundary. Null or "" clears the kept name.
void set_thread_description(const char* utf8);

// Copies the calling thread's full name into out (NUL-terminated, cut at a
// character boundary to fit) and returns its length; 0 when the thread has no
// name or room is 0.
size_t get_thread_description(char* out, size_t room);

// The calling thread's kernel id (what tools and the log show for it).
uint32_t current_thread_id();

// --- debugger ---------------------------------------------------------------

// True when a tracer is attached: a non-zero TracerPid in /proc/self/status.
bool debugger_attached();

// Raises SIGTRAP when a debugger is attached; otherwise does nothing.
void debug_break();

// --- threads ----------------------------------------------------------------

using ThreadHandle = uint64_t;
inline constexpr ThreadHandle no_thread = ~ThreadHandle(0);

// Starts a joinable thread with the default stack size running entry(arg).
// Returns 0 and the handle, or the error code (no thread then).
int start_thread(void* (*entry)(void*), void* arg, ThreadHandle* handle);

// Gives a running thread the system name that set_thread_description would
// give it (the first 15 bytes), so that the name shows before the thread
// itself has run.
void set_thread_system_name(ThreadHandle handle, const char* utf8);

// Waits for the thread; returns 0 or the error code. On success the handle is
// spent.
int join_thread(ThreadHandle handle);

// Lets the thread's resources go when it ends; the handle is spent.
void detach_thread(ThreadHandle handle);

// Restricts the calling thread to the processors of mask (bit i =
// processor i); returns false when the system refuses it.
bool set_current_thread_affinity(uint64_t mask);

// Sets the calling thread's scheduling priority from a thread priority
// 0 (idle) to 4 (time critical), as nice values: 0 -> 19, 1 -> one above
// the thread's current value, 2 -> unchanged, 3 -> one below, 4 -> -20.
// Best effort: raising a priority needs a privilege the process may lack.
// Returns false for a value outside 0-4 or when the system refuses it.
bool set_current_thread_priority(uint32_t priority);

// Background mode of the calling thread: the idle I/O scheduling class, so
// that its disk work yields to every other thread's. Enter returns 0 or the
// error code and stores the I/O priority that leave restores.
int enter_background_mode(int* previousIoPriority);
int leave_background_mode(int previousIoPriority);

// Number of processors the process may run on (its affinity mask); 0 when
// the mask cannot be read.
uint32_t process_affinity_count();

// Number of online processors; 0 when unknown.
uint32_t online_processor_count();

// Sleeps the calling thread for the given number of milliseconds.
void sleep_milliseconds(uint32_t ms);

} // namespace zu::platform
