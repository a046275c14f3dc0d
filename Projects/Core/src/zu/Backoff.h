// zu::Backoff: waits politely while another thread finishes a short step of
// a lock-free operation (pops a stack, links a task): a pause instruction for
// the first spins, then a yield, since that thread may have lost its
// processor.
#pragma once

#include <thread>

namespace zu {

struct Backoff {
    unsigned spins = 0;
    void wait()
    {
        if (++spins < 64) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#elif defined(__aarch64__)
            asm volatile("yield");
#endif
        } else {
            std::this_thread::yield();
        }
    }
};

} // namespace zu
