// zu::allocator: the allocator of the system's own containers and strings.
// The raw allocation never throws: a failure is reported through
// zu::report_out_of_memory and no memory is returned. The containers' allocate
// then throws std::bad_alloc, so that nothing writes into a failed block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace zu {

// Reports a failed allocation: the first one in the process as an ALERT, every
// later one as an ERROR (source "ZUCORESTATIC").
void report_out_of_memory(const char* site, long long bytes);

// malloc/realloc/free with the report; null on failure. A failed
// zu_realloc leaves the old block as it was.
void* zu_malloc(size_t bytes) noexcept;
void* zu_realloc(void* block, size_t bytes) noexcept;
inline void zu_free(void* block) noexcept { std::free(block); }

// Advice for a big block that will be read in random order (a hash table,
// say): its whole 2 MiB pages are backed with huge pages where the system
// allows it, which saves most of the address-translation misses of such
// reads. Fresh huge pages cost more to clear than small ones, so arrays read
// in order are better left without. Takes effect on the pages not yet
// written. Blocks under RANDOM_ACCESS_ADVICE_BYTES are left alone.
constexpr size_t RANDOM_ACCESS_ADVICE_BYTES = size_t(4) << 20;
void advise_random_access(void* block, size_t bytes) noexcept;

template <class T>
struct allocator {
    using value_type = T;

    allocator() noexcept = default;
    template <class U>
    allocator(const allocator<U>&) noexcept {}

    T* allocate(size_t n)
    {
        if (n > SIZE_MAX / sizeof(T)) {
            report_out_of_memory("zu_malloc", -1);
            throw std::bad_alloc();
        }
        void* p = zu_malloc(n * sizeof(T));
        if (!p)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    // Resizes a block of allocate to n elements (realloc, so only for
    // trivially copyable T); on failure the old block stays valid and
    // std::bad_alloc is thrown.
    T* reallocate(T* p, size_t n)
    {
        if (n > SIZE_MAX / sizeof(T)) {
            report_out_of_memory("zu_realloc", -1);
            throw std::bad_alloc();
        }
        void* q = zu_realloc(p, n * sizeof(T));
        if (!q)
            throw std::bad_alloc();
        return static_cast<T*>(q);
    }
    void deallocate(T* p, size_t) noexcept { zu_free(p); }

    template <class U>
    bool operator==(const allocator<U>&) const noexcept { return true; }
};

template <class T>
using vector = std::vector<T, allocator<T>>;

// A vector of n copies of value whose block has advise_random_access (given
// before the copies are written).
template <class T>
vector<T> random_access_vector(size_t n, const T& value)
{
    vector<T> out;
    out.reserve(n);
    advise_random_access(out.data(), n * sizeof(T));
    out.resize(n, value);
    return out;
}

template <class C>
using basic_string = std::basic_string<C, std::char_traits<C>, allocator<C>>;
using string = basic_string<char>;

} // namespace zu
