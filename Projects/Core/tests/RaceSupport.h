// Helpers of the stress tests that race many threads over one structure:
// how many threads, starting them together, and stress::ExclusiveUse.
//
// stress::ExclusiveUse: the objects that the racing threads of a stress test
// hold right now. A cache or queue that hands one object to two threads at
// once shows as a claim of an object that is already claimed. Lock-free (an
// open-addressed table of atomic pointers), and relaxed throughout: it adds
// no lock that would keep the racing steps apart and no ordering between
// threads that ThreadSanitizer would take for the structure's own.
#pragma once

#include "StressSupport.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace stress {

// Twice as many racing threads as processors (4 to 16), so that threads
// also lose their processor in the middle of an operation.
inline int racer_count() { return int(std::clamp(2 * std::thread::hardware_concurrency(), 4u, 16u)); }

// Runs body(0) .. body(threads - 1) on threads of their own, released
// together from a start line, and waits for all of them.
template <class Body>
void race(int threads, Body body)
{
    StartLine line(threads);
    std::vector<std::thread> racers;
    for (int t = 0; t < threads; ++t) {
        racers.emplace_back([&line, &body, t] {
            line.arrive_and_wait();
            body(t);
        });
    }
    for (std::thread& racer : racers)
        racer.join();
}

class ExclusiveUse {
public:
    // Room for `capacity` objects held at once (rounded up to a power of two,
    // twice over, to keep probe runs short).
    explicit ExclusiveUse(size_t capacity)
    {
        while (size_ < 2 * capacity)
            size_ *= 2;
        slots_ = std::make_unique<std::atomic<const void*>[]>(size_);
        for (size_t i = 0; i < size_; ++i)
            slots_[i].store(nullptr, std::memory_order_relaxed);
    }

    // Records that the caller holds `object`; false when some thread already
    // does (or the table is full).
    bool claim(const void* object)
    {
        size_t i = start(object);
        for (size_t probes = 0; probes < size_; ++probes, i = (i + 1) & (size_ - 1)) {
            const void* seen = slots_[i].load(std::memory_order_relaxed);
            if (seen == object)
                return false;
            if (!seen || seen == kGone) {
                // A gone slot may be reused only after the rest of the run
                // is known not to hold the object.
                if (seen == kGone && holds_from(object, (i + 1) & (size_ - 1)))
                    return false;
                if (slots_[i].compare_exchange_strong(seen, object, std::memory_order_relaxed))
                    return true;
                if (seen == object)
                    return false;
            }
        }
        return false;
    }

    // Records that the caller gave `object` up; false when it was not held.
    bool release(const void* object)
    {
        size_t i = start(object);
        for (size_t probes = 0; probes < size_; ++probes, i = (i + 1) & (size_ - 1)) {
            const void* seen = slots_[i].load(std::memory_order_relaxed);
            if (!seen)
                return false;
            if (seen == object)
                return slots_[i].compare_exchange_strong(seen, kGone, std::memory_order_relaxed);
        }
        return false;
    }

private:
    inline static const void* const kGone = reinterpret_cast<const void*>(uintptr_t(1));

    size_t start(const void* object) const
    {
        uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(object)) * 0x9E3779B97F4A7C15ull;
        return size_t(h >> 32) & (size_ - 1);
    }

    bool holds_from(const void* object, size_t i) const
    {
        for (size_t probes = 0; probes < size_; ++probes, i = (i + 1) & (size_ - 1)) {
            const void* seen = slots_[i].load(std::memory_order_relaxed);
            if (!seen)
                return false;
            if (seen == object)
                return true;
        }
        return false;
    }

    size_t size_ = 16;
    std::unique_ptr<std::atomic<const void*>[]> slots_;
};

} // namespace stress
