// Helpers of the record tests: expected bytes spelt out field by field, the
// bytes a record wrote into a model stream, and an input stream over bytes.
#pragma once

#include "io/BinaryFile.h"
#include "io/MemBinaryFileW.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace recordtest {

using Bytes = std::vector<uint8_t>;

// Expected bytes, appended field by field in little-endian order.
struct Expect {
    Bytes bytes;

    Expect& raw(std::initializer_list<uint8_t> values)
    {
        bytes.insert(bytes.end(), values);
        return *this;
    }
    Expect& u8(uint8_t v) { return raw({v}); }
    Expect& u16(uint16_t v) { return raw({uint8_t(v), uint8_t(v >> 8)}); }
    Expect& u32(uint32_t v) { return raw({uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
    Expect& repeat(uint8_t v, size_t n)
    {
        bytes.insert(bytes.end(), n, v);
        return *this;
    }
    Expect& append(const Bytes& more)
    {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    operator const Bytes&() const { return bytes; }
};

inline Bytes written(const model::MemBinaryFileW& file)
{
    return Bytes(file.getBuffer().begin(), file.getBuffer().end());
}

// Input stream over a byte vector; bytes past the end are not delivered.
class ByteReader final : public io::IBinaryFileR {
public:
    explicit ByteReader(Bytes bytes) : bytes_(std::move(bytes)) {}

    uint64_t read(void* data, uint64_t size) override
    {
        const uint64_t n = std::min<uint64_t>(size, bytes_.size() - position_);
        if (n)
            std::memcpy(data, bytes_.data() + position_, n);
        position_ += n;
        return n;
    }
    const char* readString() override { return ""; }

    size_t remaining() const { return bytes_.size() - position_; }

private:
    Bytes bytes_;
    size_t position_ = 0;
};

} // namespace recordtest
