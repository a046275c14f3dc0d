/*
 * Encodes numbers, vectors and matrices as little-endian bytes and decodes them again, over the
 * abstract write and read streams. Each writer packs its value into a stack array with putLE or
 * putF32/putF64 and passes the whole array to the stream in one write call. The put helpers can be
 * chained because each one answers the byte after the ones it filled. Each reader clears an array,
 * reads into it and rebuilds the value with getLE. Floats pass through std::bit_cast as bit
 * patterns, never through a numeric conversion.
 */
#include "io/BinaryFile.h"

#include <bit>
#include <cstring>

namespace io {

namespace {

// Stores the low byte first by shifting, so the result does not depend on the host's byte order;
// for the u16 0x1234 it writes 0x34, then 0x12, and answers out + 2.
template <class U>
inline uint8_t* putLE(uint8_t* out, U value)
{
    for (size_t i = 0; i < sizeof(U); ++i)
        out[i] = uint8_t(value >> (8 * i));
    return out + sizeof(U);
}

// Each byte is widened to U before its shift, so shifts of 24 or 56 bits stay inside the type.
template <class U>
inline U getLE(const uint8_t* in)
{
    U value = 0;
    for (size_t i = 0; i < sizeof(U); ++i)
        value |= U(in[i]) << (8 * i);
    return value;
}

inline uint8_t* putF32(uint8_t* out, float value) { return putLE(out, std::bit_cast<uint32_t>(value)); }
inline uint8_t* putF64(uint8_t* out, double value) { return putLE(out, std::bit_cast<uint64_t>(value)); }

template <size_t N>
inline void writeBlock(IBinaryFileW& file, const uint8_t (&bytes)[N])
{
    file.write(bytes, N);
}

// Clearing first keeps the value defined when read delivers fewer than N bytes, because the count
// that read answers is never checked.
template <size_t N>
inline void readBlock(IBinaryFileR& file, uint8_t (&bytes)[N])
{
    std::memset(bytes, 0, N);
    file.read(bytes, N);
}

// V must offer operator[] over N floats; the 4*N bytes come from a single read call.
template <class V, size_t N>
inline V readFloats(IBinaryFileR& file)
{
    uint8_t bytes[4 * N];
    readBlock(file, bytes);
    V value;
    for (size_t i = 0; i < N; ++i)
        value[i] = std::bit_cast<float>(getLE<uint32_t>(bytes + 4 * i));
    return value;
}

} // namespace

// A null text is written as length 0 with no bytes, the same as an empty string.
void IBinaryFileW::writeString(const char* text)
{
    const size_t length = text ? std::strlen(text) : 0;
    writeU32(*this, uint32_t(length));
    write(text, length);
}

void writeU8(IBinaryFileW& file, uint8_t value)
{
    file.write(&value, 1);
}

void writeU16(IBinaryFileW& file, uint16_t value)
{
    uint8_t bytes[2];
    putLE(bytes, value);
    writeBlock(file, bytes);
}

void writeU32(IBinaryFileW& file, uint32_t value)
{
    uint8_t bytes[4];
    putLE(bytes, value);
    writeBlock(file, bytes);
}

void writeU64(IBinaryFileW& file, uint64_t value)
{
    uint8_t bytes[8];
    putLE(bytes, value);
    writeBlock(file, bytes);
}

void writeFloat(IBinaryFileW& file, float value)
{
    uint8_t bytes[4];
    putF32(bytes, value);
    writeBlock(file, bytes);
}

void writeDouble(IBinaryFileW& file, double value)
{
    uint8_t bytes[8];
    putF64(bytes, value);
    writeBlock(file, bytes);
}

void writeVec2f(IBinaryFileW& file, const osg::Vec2f& value)
{
    uint8_t bytes[8];
    putF32(putF32(bytes, value.x()), value.y());
    writeBlock(file, bytes);
}

void writeVec3f(IBinaryFileW& file, const osg::Vec3f& value)
{
    uint8_t bytes[12];
    putF32(putF32(putF32(bytes, value.x()), value.y()), value.z());
    writeBlock(file, bytes);
}

void writeVec4f(IBinaryFileW& file, const osg::Vec4f& value)
{
    uint8_t bytes[16];
    putF32(putF32(putF32(putF32(bytes, value.x()), value.y()), value.z()), value.w());
    writeBlock(file, bytes);
}

void writeVec3d(IBinaryFileW& file, const osg::Vec3d& value)
{
    uint8_t bytes[24];
    putF64(putF64(putF64(bytes, value.x()), value.y()), value.z());
    writeBlock(file, bytes);
}

// 32 bytes: the four components are written as doubles, not floats.
void writeQuat(IBinaryFileW& file, const osg::Quat& value)
{
    uint8_t bytes[32];
    putF64(putF64(putF64(putF64(bytes, value.x()), value.y()), value.z()), value.w());
    writeBlock(file, bytes);
}

void writeMatrixf(IBinaryFileW& file, const osg::Matrixf& value)
{
    uint8_t bytes[64];
    uint8_t* out = bytes;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out = putF32(out, value(r, c));
    writeBlock(file, bytes);
}

void writeMatrixd(IBinaryFileW& file, const osg::Matrixd& value)
{
    uint8_t bytes[128];
    uint8_t* out = bytes;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out = putF64(out, value(r, c));
    writeBlock(file, bytes);
}

uint8_t readU8(IBinaryFileR& file)
{
    uint8_t bytes[1];
    readBlock(file, bytes);
    return bytes[0];
}

uint16_t readU16(IBinaryFileR& file)
{
    uint8_t bytes[2];
    readBlock(file, bytes);
    return getLE<uint16_t>(bytes);
}

uint32_t readU32(IBinaryFileR& file)
{
    uint8_t bytes[4];
    readBlock(file, bytes);
    return getLE<uint32_t>(bytes);
}

// Going through readU32 shares its zero-fill, so a float that is not delivered reads as the bit
// pattern 0, which is 0.0f.
float readFloat(IBinaryFileR& file)
{
    return std::bit_cast<float>(readU32(file));
}

double readDouble(IBinaryFileR& file)
{
    uint8_t bytes[8];
    readBlock(file, bytes);
    return std::bit_cast<double>(getLE<uint64_t>(bytes));
}

osg::Vec2f readVec2f(IBinaryFileR& file)
{
    return readFloats<osg::Vec2f, 2>(file);
}

osg::Vec3f readVec3f(IBinaryFileR& file)
{
    return readFloats<osg::Vec3f, 3>(file);
}

osg::Vec4f readVec4f(IBinaryFileR& file)
{
    return readFloats<osg::Vec4f, 4>(file);
}

} // namespace io
