/*
 * Checks zu::platform's thread naming and its debugger calls against what the system itself
 * reports. Each test names only threads it creates, then compares two things. One is the full
 * description read back through get_thread_description. The other is the name pthread_getname_np
 * sees, which the cases expect to be cut to at most 15 bytes, always on a whole UTF-8 character.
 * The description keeps up to 256 UTF-16 units, again cut at a character boundary.
 */
#include "zu_private/platform/Thread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstring>

#include <string>
#include <thread>

namespace {

// Runs f on a fresh thread, so that names given there do not stick to the
// test's own thread.
template <class F>
void on_new_thread(F f)
{
    // Joining before returning keeps every failure raised inside f within the calling test.
    std::thread t(f);
    t.join();
}

std::string description()
{
    char text[1024];
    size_t n = zu::platform::get_thread_description(text, sizeof(text));
    // The returned count must match the position of the terminator, so a count that disagrees with
    // the text written fails here.
    EXPECT_EQ(n, std::strlen(text));
    return std::string(text, n);
}

std::string system_name()
{
    char text[64];
    // A non-zero result means pthread_getname_np itself failed; 64 bytes is more room than the
    // system name needs.
    EXPECT_EQ(pthread_getname_np(pthread_self(), text, sizeof(text)), 0);
    return text;
}

std::string repeat(const char* piece, int times)
{
    std::string s;
    for (int i = 0; i < times; ++i)
        s += piece;
    return s;
}

TEST(PlatformThread, FullNameKeptSystemNameCut)
{
    on_new_thread([] {
        // A fresh thread starts with an empty description.
        EXPECT_EQ(description(), "");
        zu::platform::set_thread_description("AsyncBootPipeline-0");
        EXPECT_EQ(description(), "AsyncBootPipeline-0");
        // The 19-byte name keeps its full text in the description, but only its first 15 bytes in
        // the system name.
        EXPECT_EQ(system_name(), "AsyncBootPipeli");

        // Only the calling thread is named.
        on_new_thread([] { EXPECT_EQ(description(), ""); });

        // An empty string and a null pointer both clear the description.
        zu::platform::set_thread_description("");
        EXPECT_EQ(description(), "");
        zu::platform::set_thread_description("TaskQueueTimer0");
        // Exactly 15 bytes fit into the system name whole.
        EXPECT_EQ(system_name(), "TaskQueueTimer0");
        zu::platform::set_thread_description(nullptr);
        EXPECT_EQ(description(), "");
    });
}

TEST(PlatformThread, NamesAreCutAtCharacterBoundaries)
{
    struct Case {
        std::string name;
        std::string kept;       // what the log sees
        std::string systemName; // at most 15 bytes
    };
    const std::string e = "\xC3\xA9";            // é: 2 bytes, 1 UTF-16 unit
    const std::string euro = "\xE2\x82\xAC";     // €: 3 bytes, 1 unit
    const std::string face = "\xF0\x9F\x98\x80"; // U+1F600: 4 bytes, 2 units
    // Traced: 14 letters plus é make 16 bytes, so é is dropped whole from the system name, while
    // 13 plus é make 15 and fit. 300 euro signs keep 256 (256 units) in the description and 5 (15
    // bytes) in the system name. 128 faces make 256 units, but "a" plus 128 faces would make 257,
    // so a whole pair goes rather than half of one.
    const Case cases[] = {
        {"ABCDEFGHIJKLMN" + e, "ABCDEFGHIJKLMN" + e, "ABCDEFGHIJKLMN"},
        {"ABCDEFGHIJKLM" + e, "ABCDEFGHIJKLM" + e, "ABCDEFGHIJKLM" + e},
        {repeat("a", 300), repeat("a", 256), repeat("a", 15)},
        {repeat(euro.c_str(), 300), repeat(euro.c_str(), 256), repeat(euro.c_str(), 5)},
        {repeat(face.c_str(), 200), repeat(face.c_str(), 128), repeat(face.c_str(), 3)},
        {"a" + repeat(face.c_str(), 128), "a" + repeat(face.c_str(), 127), "a" + repeat(face.c_str(), 3)},
    };
    for (const Case& c : cases) {
        // Each case gets its own thread, so no name carries over from one case to the next.
        on_new_thread([&] {
            zu::platform::set_thread_description(c.name.c_str());
            EXPECT_EQ(description(), c.kept) << c.name;
            EXPECT_EQ(system_name(), c.systemName) << c.name;
        });
    }
}

TEST(PlatformThread, DescriptionIntoSmallRoom)
{
    on_new_thread([] {
        zu::platform::set_thread_description("Async\xC3\xA9");
        char text[8];
        // Filling with 'x' makes a missing terminator show up as extra characters in EXPECT_STREQ.
        std::memset(text, 'x', sizeof(text));
        // Room for 5 bytes holds 4 characters and the terminator; the count leaves the terminator
        // out.
        EXPECT_EQ(zu::platform::get_thread_description(text, 5), 4u);
        EXPECT_STREQ(text, "Asyn");
        // Room for 7 leaves 6 bytes of text, one short of "Async" plus é's 2 bytes, so only the 5
        // ASCII characters come back.
        EXPECT_EQ(zu::platform::get_thread_description(text, 7), 5u); // é does not fit whole
        EXPECT_STREQ(text, "Async");
        EXPECT_EQ(zu::platform::get_thread_description(text, 8), 7u);
        EXPECT_STREQ(text, "Async\xC3\xA9");
        // No room, or no buffer at all, writes nothing and returns 0.
        EXPECT_EQ(zu::platform::get_thread_description(text, 0), 0u);
        EXPECT_EQ(zu::platform::get_thread_description(nullptr, 8), 0u);
    });
}

TEST(PlatformThread, BreakWithoutDebuggerDoesNothing)
{
    // Under a debugger the break would stop the run, so the check is only made without one.
    if (zu::platform::debugger_attached())
        GTEST_SKIP() << "running under a debugger";
    zu::platform::debug_break(); // would end the process with SIGTRAP otherwise
    SUCCEED();
}

} // namespace
