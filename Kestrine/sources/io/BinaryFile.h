// The model file's streams: io::IBinaryFileW, through which every record is
// written, io::IBinaryFileR, which the read operations take, and the free
// functions that write and read numbers, vectors and matrices little-endian.
#pragma once

#include <cstdint>

#include <osg/Matrixd>
#include <osg/Matrixf>
#include <osg/Quat>
#include <osg/Vec2f>
#include <osg/Vec3d>
#include <osg/Vec3f>
#include <osg/Vec4f>

namespace io {

class IBinaryFileW {
public:
    virtual ~IBinaryFileW() = default;

    virtual bool isOpen() const = 0;
    // Writes size bytes from data; answers the number of bytes written.
    virtual uint64_t write(const void* data, uint64_t size) = 0;
    virtual void seek(uint64_t position) = 0;
    virtual uint64_t tell() const = 0;
    virtual const char* getName() const = 0;
    // Writes a string. This body writes it inline: its byte length as a u32,
    // then its bytes without the NUL.
    virtual void writeString(const char* text);
};

class IBinaryFileR {
public:
    virtual ~IBinaryFileR() = default;

    // Reads size bytes into data; answers the number of bytes read.
    virtual uint64_t read(void* data, uint64_t size) = 0;
    // Reads one string, the counterpart of IBinaryFileW::writeString.
    virtual const char* readString() = 0;
};

// Each writes its value with one call of IBinaryFileW::write: integers
// little-endian whatever the machine, floats as their IEEE-754 bytes in
// little-endian order.
void writeU8(IBinaryFileW& file, uint8_t value);
void writeU16(IBinaryFileW& file, uint16_t value);
void writeU32(IBinaryFileW& file, uint32_t value);
void writeU64(IBinaryFileW& file, uint64_t value);
void writeFloat(IBinaryFileW& file, float value);
void writeDouble(IBinaryFileW& file, double value);
void writeVec2f(IBinaryFileW& file, const osg::Vec2f& value);
void writeVec3f(IBinaryFileW& file, const osg::Vec3f& value);
void writeVec4f(IBinaryFileW& file, const osg::Vec4f& value);
void writeVec3d(IBinaryFileW& file, const osg::Vec3d& value);
void writeQuat(IBinaryFileW& file, const osg::Quat& value);        // x, y, z, w
void writeMatrixf(IBinaryFileW& file, const osg::Matrixf& value);  // row after row
void writeMatrixd(IBinaryFileW& file, const osg::Matrixd& value);  // row after row

// The mirror reads. They ignore the count the stream reports; bytes it does
// not deliver read as zero.
uint8_t readU8(IBinaryFileR& file);
uint16_t readU16(IBinaryFileR& file);
uint32_t readU32(IBinaryFileR& file);
float readFloat(IBinaryFileR& file);
double readDouble(IBinaryFileR& file);
osg::Vec2f readVec2f(IBinaryFileR& file);
osg::Vec3f readVec3f(IBinaryFileR& file);
osg::Vec4f readVec4f(IBinaryFileR& file);

} // namespace io
