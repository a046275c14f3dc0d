/*
 * Checks the zu allocator layer: containers and the allocator keep their contents through growth,
 * zero-byte requests return a real pointer, and failed requests throw std::bad_alloc after being
 * reported. The out-of-memory test runs in a child process and makes exactly four failing
 * requests: two allocates, one reallocate and one reserve. The expected output has to match that
 * order: the first failure is an ALERT and each later one is an ERROR saying "More out of memory".
 */
#include "zu/Memory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kImpossible = size_t(1) << 62; // 4611686018427387904 bytes

TEST(Allocator, ContainersWork)
{
    zu::vector<int> v;
    for (int i = 0; i < 1000; ++i)
        v.push_back(i);
    EXPECT_EQ(v[999], 999);
    const zu::string text("a string long enough to leave the inline buffer of the string");
    zu::string s = text;
    s += text;
    EXPECT_EQ(s.size(), 2 * text.size());
    EXPECT_EQ(s.substr(text.size()), text);

    zu::allocator<uint32_t> a;
    uint32_t* p = a.allocate(4);
    for (uint32_t i = 0; i < 4; ++i)
        p[i] = i;
    // Growing from 4 to 1000 elements must carry over the old values; p[3] is the last value
    // written before the move.
    p = a.reallocate(p, 1000);
    EXPECT_EQ(p[3], 3u);
    a.deallocate(p, 1000);
}

TEST(Allocator, ZeroBytesIsNotAFailure)
{
    // Only null signals failure, so a zero-byte request must still give a pointer that realloc and
    // free accept.
    void* p = zu::zu_malloc(0);
    ASSERT_NE(p, nullptr);
    p = zu::zu_realloc(p, 0);
    ASSERT_NE(p, nullptr);
    zu::zu_free(p);
}

// The out-of-memory state lives for the whole process, so the reports are
// checked in a fresh process (the threadsafe style runs only this test there).
TEST(AllocatorDeathTest, OutOfMemoryIsReportedThenThrown)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [] {
        bool ok = true;
        zu::allocator<char> a;
        // The loop runs twice so the first failure produces the ALERT line and the second one the
        // "More out of memory" ERROR line.
        for (int i = 0; i < 2; ++i) {
            try {
                a.allocate(kImpossible);
                ok = false;
            } catch (const std::bad_alloc&) {
            }
        }

        // A failed reallocation keeps the old block and its bytes.
        char* p = a.allocate(16);
        std::memcpy(p, "kept", 5);
        try {
            p = a.reallocate(p, kImpossible);
            ok = false;
        } catch (const std::bad_alloc&) {
        }
        // reallocate threw before its result was assigned, so p still names the 16-byte block, and
        // its bytes must be unchanged.
        ok = ok && std::strcmp(p, "kept") == 0;
        a.deallocate(p, 16);

        // A container that gets no memory stays as it was.
        zu::vector<char> v(3, 'x');
        try {
            // This is the fourth failing request, and it goes through zu_malloc, which gives the
            // last expected line.
            v.reserve(kImpossible);
            ok = false;
        } catch (const std::bad_alloc&) {
        }
        ok = ok && v.size() == 3 && v[2] == 'x';

        std::fflush(stderr);
        // _Exit skips destructors and atexit handlers, so stderr is flushed first. Exit code 1
        // reports a failed check that the exit-code matcher catches.
        std::_Exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0),
                "ALERT +ZUCORESTATIC[^\n]*: Out of memory in zu_malloc for 4611686018427387904 bytes\\."
                "(.|\n)*ERROR +ZUCORESTATIC[^\n]*: More out of memory in zu_malloc for 4611686018427387904 bytes\\."
                "(.|\n)*ERROR +ZUCORESTATIC[^\n]*: More out of memory in zu_realloc for 4611686018427387904 bytes\\."
                "(.|\n)*ERROR +ZUCORESTATIC[^\n]*: More out of memory in zu_malloc for 4611686018427387904 bytes\\.");
}

} // namespace
