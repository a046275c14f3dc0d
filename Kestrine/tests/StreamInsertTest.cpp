// The in-memory stream against a plain byte vector: random sequences of
// seeks and insertions (small and large, at the front, in the middle and at
// the end) give the same bytes, whichever side of the data each insertion
// moves and however the block grows.

#include "io/MemBinaryFileW.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(MemBinaryFileW, InsertionsMatchAPlainVector)
{
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        model::MemBinaryFileW file;
        std::vector<uint8_t> expected;
        size_t position = 0;
        for (int step = 0; step < 300; ++step) {
            const uint32_t kind = random() % 10;
            if (kind < 3 && !expected.empty()) {
                position = random() % (expected.size() + 1);
                file.seek(position);
                continue;
            }
            if (kind == 3) {
                // Strings grow the pool, and with it the room kept in front.
                file.writeString(std::string(random() % 3000, char('a' + random() % 26)).c_str());
                expected.insert(expected.begin() + ptrdiff_t(position), 4, 0);
                std::copy_n(file.getBuffer().begin() + ptrdiff_t(position), 4, expected.begin() + ptrdiff_t(position));
                position += 4;
                continue;
            }
            const size_t size = kind == 4 ? random() % 20000 : random() % 40;
            std::vector<uint8_t> bytes(size);
            for (uint8_t& b : bytes)
                b = uint8_t(random());
            EXPECT_EQ(file.write(bytes.data(), bytes.size()), bytes.size());
            expected.insert(expected.begin() + ptrdiff_t(position), bytes.begin(), bytes.end());
            position += size;
        }
        ASSERT_EQ(file.tell(), position);
        const model::MemBinaryFileW::Buffer buffer = file.getBuffer();
        ASSERT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.end()), expected) << "round " << round;
    }
}

TEST(MemBinaryFileW, AFrontInsertionLargerThanTheRoomInFront)
{
    model::MemBinaryFileW file;
    std::vector<uint8_t> expected(100000);
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = uint8_t(i * 7);
    file.write(expected.data(), expected.size());
    const std::vector<uint8_t> table(50000, 0xAB);
    file.seek(5);
    file.write(table.data(), table.size());
    expected.insert(expected.begin() + 5, table.begin(), table.end());
    const model::MemBinaryFileW::Buffer buffer = file.getBuffer();
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.end()), expected);
    EXPECT_EQ(file.tell(), 5u + table.size());
}

} // namespace
