// Helpers of the benchmarks: processor time, best-of timing, and the
// text-like bytes and raw deflate streams the file-system benchmarks decode.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <iterator>
#include <random>
#include <string>

namespace bench {

constexpr int RUNS = 5;

// The calling thread's processor time: the machine is shared, and wall time
// would count the other processes' turns.
inline double cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The best of several runs.
inline double seconds_of(const std::function<void()>& run, int runs = RUNS)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const double start = cpu_seconds();
        run();
        best = std::min(best, cpu_seconds() - start);
    }
    return best;
}

// Text-like bytes: words, numbers and short runs of random bytes, compressing
// to about a quarter with deflate.
inline std::string text_sample(size_t n, std::mt19937& rng)
{
    static const char* words[] = {"vertex ", "normal ", "texture ", "render ", "node ", "shell ", "light ",
                                  "material ", "0.25 ", "-1.5 ", "\n", "\t"};
    std::string out;
    out.reserve(n + 64);
    while (out.size() < n) {
        if (rng() % 16 == 0) {
            for (int i = 0; i < 8; ++i)
                out.push_back(char(rng()));
        } else {
            out += words[rng() % std::size(words)];
        }
    }
    out.resize(n);
    return out;
}

// The same from a fixed seed.
inline std::string sample(size_t n)
{
    std::mt19937 rng(1);
    return text_sample(n, rng);
}

inline std::string deflate_raw(const std::string& bytes)
{
    z_stream s{};
    deflateInit2(&s, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&s, uLong(bytes.size())), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    s.avail_in = uInt(bytes.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = uInt(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

} // namespace bench
