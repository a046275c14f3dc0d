// What the benchmarks share: timing in processor time of the thread, and
// text-like sample bytes.
#pragma once

#include <algorithm>
#include <ctime>
#include <functional>
#include <iterator>
#include <random>
#include <string>

namespace bench {

// The calling thread's processor time: the machine is shared, and wall time
// would count the other processes' turns.
inline double cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The best of several runs.
inline double seconds_of(const std::function<void()>& run, int runs = 5)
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

} // namespace bench
