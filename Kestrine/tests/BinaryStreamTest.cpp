/*
 * Checks the writable byte streams and their helpers. MemBinaryFileW keeps its bytes in a growing
 * buffer, inserts each write at the cursor and writes strings as 4-byte ids into its StringPool;
 * test::VectorFileW shows the inline writeString that IBinaryFileW itself gives. Further tests
 * cover how the StringPool pages and interns strings, and the little-endian write and read
 * functions. The write tests count calls as well as bytes, since each value must go out in one
 * write. The read tests write through a MemBinaryFileW and read the same bytes back through
 * test::PoolReader.
 */
#include "TestStreams.h"
#include "io/BinaryFile.h"
#include "io/MemBinaryFileW.h"
#include "io/StringPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the pool's flattened table (every string with its NUL, in id order) into a std::vector so
// that it compares with Bytes literals.
Bytes tableOf(const io::StringPool& pool)
{
    const zu::vector<uint8_t> table = pool.flatten();
    return Bytes(table.begin(), table.end());
}

// The bytes of a C string without its terminating NUL, the same bytes that write(text, n) puts in
// the buffer.
Bytes bytesOf(const char* text)
{
    return Bytes(text, text + std::strlen(text));
}

// A fresh file is open under the name "buffer", has at least 4096 bytes reserved and has made no
// pool page, since none is needed before the first string.
TEST(MemBinaryFileW, StartsEmptyAndOpen)
{
    model::MemBinaryFileW file;
    EXPECT_TRUE(file.isOpen());
    EXPECT_STREQ(file.getName(), "buffer");
    EXPECT_EQ(file.tell(), 0u);
    EXPECT_TRUE(file.getBuffer().empty());
    EXPECT_GE(file.getBuffer().capacity(), 4096u);
    EXPECT_EQ(file.getStringPool().getNumPages(), 0u);
}

TEST(MemBinaryFileW, WritesInsertAtTheCursor)
{
    model::MemBinaryFileW file;
    EXPECT_EQ(file.write("abc", 3), 3u);
    EXPECT_EQ(file.write("de", 2), 2u);
    EXPECT_EQ(test::bytesOf(file), bytesOf("abcde"));
    EXPECT_EQ(file.tell(), 5u);

    // Seeking back and writing shifts the bytes after the cursor right instead of overwriting
    // them: "abcde" becomes "xabcde", and the cursor stops after the inserted byte.
    file.seek(0);
    file.write("x", 1);
    EXPECT_EQ(test::bytesOf(file), bytesOf("xabcde"));
    EXPECT_EQ(file.tell(), 1u);

    // A further write continues at the cursor, in the middle.
    file.write("yz", 2);
    EXPECT_EQ(test::bytesOf(file), bytesOf("xyzabcde"));
    EXPECT_EQ(file.tell(), 3u);

    // Nothing written, nothing changed.
    EXPECT_EQ(file.write("q", 0), 0u);
    EXPECT_EQ(test::bytesOf(file), bytesOf("xyzabcde"));
    EXPECT_EQ(file.tell(), 3u);
}

TEST(MemBinaryFileW, BackPatchesACount)
{
    model::MemBinaryFileW file;
    io::writeU8(file, 0xAA);
    const uint64_t p = file.tell();
    io::writeU16(file, 0x1111);
    io::writeU16(file, 0x2222);
    io::writeU16(file, 0x3333);
    const uint64_t e = file.tell();
    // Because a write inserts, the 4-byte count written at p = 1 pushes the three 16-bit values
    // right, and the end moves from e = 7 to 11.
    file.seek(p);
    io::writeU32(file, 3);
    // e + 4 is that new end, so 0xBB lands after the last value and not inside it.
    file.seek(e + 4);
    io::writeU8(file, 0xBB);

    const Bytes expected = {0xAA, 0x03, 0x00, 0x00, 0x00, 0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0xBB};
    EXPECT_EQ(test::bytesOf(file), expected);
}

TEST(MemBinaryFileW, RefusesASeekPastTheEnd)
{
    model::MemBinaryFileW file;
    file.write("abc", 3);
    file.seek(3); // the end itself is a valid position
    EXPECT_EQ(file.tell(), 3u);
    // A seek past the last byte throws std::out_of_range and leaves the cursor where it was, so
    // the next write still appends.
    EXPECT_THROW(file.seek(4), std::out_of_range);
    EXPECT_EQ(file.tell(), 3u);
    file.write("d", 1);
    EXPECT_EQ(test::bytesOf(file), bytesOf("abcd"));
}

// Each writeString puts out the string's pool id as a little-endian uint32. Ids are given in order
// of first use (0, 1, 0, 2, 1 here), and the empty string takes an id of its own.
TEST(MemBinaryFileW, WritesStringIdsInFirstUseOrder)
{
    model::MemBinaryFileW file;
    file.writeString("model::RootNode");
    file.writeString("name");
    file.writeString("model::RootNode");
    file.writeString("");
    file.writeString("name");

    const Bytes expected = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(test::bytesOf(file), expected);

    io::StringPool& pool = file.getStringPool();
    ASSERT_EQ(pool.size(), 3u);
    EXPECT_STREQ(pool[0], "model::RootNode");
    EXPECT_STREQ(pool[1], "name");
    EXPECT_STREQ(pool[2], "");

    // The table ends in two zeros: the NUL of "name" and the empty string, which is its NUL alone.
    const Bytes table = {'m', 'o', 'd', 'e', 'l', ':', ':', 'R', 'o', 'o', 't', 'N', 'o', 'd', 'e', 0,
                         'n', 'a', 'm', 'e', 0, 0};
    EXPECT_EQ(tableOf(pool), table);
}

TEST(MemBinaryFileW, WriteStringStopsAtTheFirstNul)
{
    model::MemBinaryFileW file;
    const char text[] = "ab\0cd";
    // The string ends at its first NUL, so "ab\0cd" is pooled as "ab" and the later "ab" reuses id
    // 0.
    file.writeString(text);
    file.writeString("ab");
    EXPECT_EQ(file.getStringPool().size(), 1u);
    EXPECT_EQ(test::bytesOf(file), (Bytes{0, 0, 0, 0, 0, 0, 0, 0}));
}

// With no pool, writeString writes a 4-byte length and then the characters without a NUL; the
// empty string is the length 0 alone.
TEST(IBinaryFileW, OwnWriteStringIsInline)
{
    test::VectorFileW file;
    file.writeString("abc");
    EXPECT_EQ(file.bytes, (Bytes{0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'}));
    file.bytes.clear();
    file.writeString("");
    EXPECT_EQ(file.bytes, (Bytes{0, 0, 0, 0}));
}

// indexOf interns a string the first time it sees it and returns the same id for a repeat; both
// short strings share the first 4096-byte page.
TEST(StringPool, FlattensPagesInOrder)
{
    io::StringPool pool(4096);
    EXPECT_EQ(pool.indexOf("a"), 0);
    EXPECT_EQ(pool.indexOf("bc"), 1);
    EXPECT_EQ(pool.indexOf("a"), 0);
    EXPECT_EQ(tableOf(pool), (Bytes{'a', 0, 'b', 'c', 0}));
    EXPECT_EQ(pool.getNumPages(), 1u);
}

// intern returns the pool's own copy and not the caller's pointer, and the same pointer again for
// an equal string.
TEST(StringPool, InternReturnsOneCopyPerString)
{
    io::StringPool pool(4096);
    std::string text = "texture";
    const char* first = pool.intern(text.c_str());
    EXPECT_NE(first, text.c_str());
    EXPECT_EQ(pool.intern("texture"), first);
    EXPECT_EQ(pool.size(), 1u);
}

// A string longer than the page size gets a page sized to it exactly (5000 characters and the
// NUL), and the next string opens a page of the standard size instead of sharing that one.
TEST(StringPool, LongStringGetsAPageOfItsOwn)
{
    io::StringPool pool(4096);
    const std::string longText(5000, 'x');
    EXPECT_EQ(pool.indexOf(longText.c_str()), 0);
    ASSERT_EQ(pool.getNumPages(), 1u);
    EXPECT_EQ(pool.getPageCapacity(0), 5001u);

    EXPECT_EQ(pool.indexOf("short"), 1);
    ASSERT_EQ(pool.getNumPages(), 2u);
    EXPECT_EQ(pool.getPageCapacity(1), 4096u);

    // Exactly one page: 4095 characters and the NUL.
    const std::string pageText(4095, 'y');
    // "short" leaves 4090 bytes free in page 1, fewer than the 4096 this string needs, so it fills
    // page 2 by itself.
    EXPECT_EQ(pool.indexOf(pageText.c_str()), 2);
    ASSERT_EQ(pool.getNumPages(), 3u);
    EXPECT_EQ(pool.getPageCapacity(2), 4096u);

    const zu::vector<uint8_t> table = pool.flatten();
    std::string expected = longText + '\0' + "short" + '\0' + pageText + '\0';
    EXPECT_EQ(std::string(table.begin(), table.end()), expected);
}

// Only the newest page is tried: a string that does not fit there opens a new page even when an
// earlier one has room. The flattened table still lists the strings in id order.
TEST(StringPool, NewStringsNeverGoToAnEarlierPage)
{
    io::StringPool pool(4096);
    const std::string a(4000, 'a'); // page 0: 4001 used, 95 free
    const std::string b(200, 'b');  // does not fit: page 1, 201 used
    const std::string c(3900, 'c'); // does not fit: page 2, 3901 used, 195 free
    const std::string d(196, 'd');  // 197 bytes: page 1 has room, page 2 has not: page 3
    const std::string e(50, 'e');   // fits pages 0, 1 and 3: goes to the last page
    for (const std::string* s : {&a, &b, &c, &d, &e})
        pool.indexOf(s->c_str());

    ASSERT_EQ(pool.getNumPages(), 4u);
    const zu::vector<uint8_t> table = pool.flatten();
    std::string expected;
    for (const std::string* s : {&a, &b, &c, &d, &e})
        expected += *s + '\0';
    EXPECT_EQ(std::string(table.begin(), table.end()), expected);
    // pool[i] looks a string up by its id; the first character of each string tells the five
    // apart.
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(pool[i][0], "abcde"[i]);
}

// With 64-byte pages, the 5000 strings fill many pages. Every pointer handed out earlier must
// still read its text, so filled pages are never moved, and the ids follow the order of insertion.
TEST(StringPool, PointersStayValidAsThePoolGrows)
{
    io::StringPool pool(64);
    std::vector<const char*> handed;
    std::vector<std::string> texts;
    for (int i = 0; i < 5000; ++i) {
        texts.push_back("string-" + std::to_string(i));
        handed.push_back(pool.intern(texts.back().c_str()));
    }
    for (int i = 0; i < 5000; ++i) {
        EXPECT_STREQ(handed[i], texts[i].c_str());
        EXPECT_EQ(pool.indexOf(texts[i].c_str()), i);
    }
}

// One call of write per value, the bytes worked out by hand.
TEST(WriteFunctions, WriteLittleEndianInOneCall)
{
    struct Case {
        const char* what;
        void (*write)(io::IBinaryFileW&);
        Bytes expected;
    };
    // Each row names the value, writes it with one helper call and gives the expected
    // little-endian IEEE 754 bytes. A quat goes out as its x, y, z and w, each as a double.
    const Case cases[] = {
        {"u8", [](io::IBinaryFileW& f) { io::writeU8(f, 0xFE); }, {0xFE}},
        {"u16", [](io::IBinaryFileW& f) { io::writeU16(f, 10); }, {0x0A, 0x00}},
        {"u32", [](io::IBinaryFileW& f) { io::writeU32(f, 0x01020304); }, {0x04, 0x03, 0x02, 0x01}},
        {"u64", [](io::IBinaryFileW& f) { io::writeU64(f, 0x0102030405060708ull); },
         {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
        {"float", [](io::IBinaryFileW& f) { io::writeFloat(f, 1.0f); }, {0x00, 0x00, 0x80, 0x3F}},
        {"negative float", [](io::IBinaryFileW& f) { io::writeFloat(f, -2.5f); }, {0x00, 0x00, 0x20, 0xC0}},
        {"double", [](io::IBinaryFileW& f) { io::writeDouble(f, 1.0); }, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {"vec2f", [](io::IBinaryFileW& f) { io::writeVec2f(f, osg::Vec2f(1.0f, 2.0f)); },
         {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40}},
        {"vec3f", [](io::IBinaryFileW& f) { io::writeVec3f(f, osg::Vec3f(0.5f, -1.0f, 0.0f)); },
         {0, 0, 0, 0x3F, 0, 0, 0x80, 0xBF, 0, 0, 0, 0}},
        {"vec4f", [](io::IBinaryFileW& f) { io::writeVec4f(f, osg::Vec4f(0.0f, 0.0f, 0.0f, 3.0f)); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x40}},
        {"vec3d", [](io::IBinaryFileW& f) { io::writeVec3d(f, osg::Vec3d(2.0, 0.0, -1.0)); },
         {0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0xBF}},
        {"quat", [](io::IBinaryFileW& f) { io::writeQuat(f, osg::Quat(0.0, 0.0, 0.5, 1.0)); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
          0, 0, 0, 0, 0, 0, 0xE0, 0x3F, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
    };
    for (const Case& c : cases) {
        test::VectorFileW file;
        c.write(file);
        EXPECT_EQ(file.bytes, c.expected) << c.what;
        // writes counts the calls to write, so a helper that split a value over several calls
        // fails here even with the right bytes.
        EXPECT_EQ(file.writes, 1) << c.what;
    }
}

TEST(WriteFunctions, MatricesRowAfterRow)
{
    // Only element (3, 0), the x of the translation, is 2; the rest is zero
    // except the diagonal ones.
    double elements[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 0, 0, 1};
    const osg::Matrixd md(elements);
    test::VectorFileW fd;
    io::writeMatrixd(fd, md);
    ASSERT_EQ(fd.bytes.size(), 128u);
    EXPECT_EQ(fd.writes, 1);
    const Bytes one = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    const Bytes two = {0, 0, 0, 0, 0, 0, 0, 0x40};
    const Bytes zero(8, 0);
    for (int i = 0; i < 16; ++i) {
        const Bytes element(fd.bytes.begin() + 8 * i, fd.bytes.begin() + 8 * i + 8);
        // In the row-major array, index 12 is element (3, 0). Indices 0, 5, 10 and 15, the
        // multiples of 5, are the diagonal ones.
        EXPECT_EQ(element, i == 12 ? two : (i % 5 == 0 ? one : zero)) << i;
    }

    float elementsf[16] = {0};
    elementsf[1] = 1.0f; // row 0, column 1
    const osg::Matrixf mf(elementsf);
    test::VectorFileW ff;
    io::writeMatrixf(ff, mf);
    ASSERT_EQ(ff.bytes.size(), 64u);
    EXPECT_EQ(ff.writes, 1);
    Bytes expected(64, 0);
    // Element 1 is the second float, bytes 4 to 7. Since 1.0f is 00 00 80 3F, only bytes 6 and 7
    // are nonzero.
    expected[6] = 0x80;
    expected[7] = 0x3F;
    EXPECT_EQ(ff.bytes, expected);
}

TEST(ReadFunctions, MirrorTheWrites)
{
    model::MemBinaryFileW file;
    io::writeU8(file, 0x7F);
    io::writeU16(file, 0xBEEF);
    io::writeU32(file, 0xDEADBEEF);
    io::writeFloat(file, -0.75f);
    io::writeDouble(file, 1.0 / 3.0);
    io::writeVec2f(file, osg::Vec2f(1, 2));
    io::writeVec3f(file, osg::Vec3f(3, 4, 5));
    io::writeVec4f(file, osg::Vec4f(6, 7, 8, 9));

    // PoolReader reads the bytes the file holds. The values must come back equal, in the order
    // written, with nothing left over.
    test::PoolReader in(file);
    EXPECT_EQ(io::readU8(in), 0x7F);
    EXPECT_EQ(io::readU16(in), 0xBEEF);
    EXPECT_EQ(io::readU32(in), 0xDEADBEEFu);
    EXPECT_EQ(io::readFloat(in), -0.75f);
    EXPECT_EQ(io::readDouble(in), 1.0 / 3.0);
    EXPECT_EQ(io::readVec2f(in), osg::Vec2f(1, 2));
    EXPECT_EQ(io::readVec3f(in), osg::Vec3f(3, 4, 5));
    EXPECT_EQ(io::readVec4f(in), osg::Vec4f(6, 7, 8, 9));
    EXPECT_TRUE(in.atEnd());
}

TEST(ReadFunctions, BytesNotDeliveredReadAsZero)
{
    model::MemBinaryFileW file;
    io::writeFloat(file, 1.0f); // only the first of three components
    test::PoolReader in(file);
    // Only 4 bytes exist. The vector's y and z, and the readU32 after them, find no bytes and read
    // as zero.
    EXPECT_EQ(io::readVec3f(in), osg::Vec3f(1, 0, 0));
    EXPECT_EQ(io::readU32(in), 0u);
}

TEST(ReadFunctions, AssembleLittleEndian)
{
    model::MemBinaryFileW file;
    const uint8_t bytes[] = {0x04, 0x03, 0x02, 0x01, 0x0A, 0x00};
    file.write(bytes, sizeof bytes);
    test::PoolReader in(file);
    // The hand-given bytes are read least significant first: 04 03 02 01 is 0x01020304, and 0A 00
    // is 10.
    EXPECT_EQ(io::readU32(in), 0x01020304u);
    EXPECT_EQ(io::readU16(in), 10);
}

} // namespace
