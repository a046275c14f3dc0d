// Streams for the tests: a reader over written bytes whose strings are pool
// indices, and a writer that keeps the interface's own writeString.
#pragma once

#include "io/BinaryFile.h"
#include "io/MemBinaryFileW.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace test {

inline std::vector<uint8_t> bytesOf(const model::MemBinaryFileW& file)
{
    return std::vector<uint8_t>(file.getBuffer().begin(), file.getBuffer().end());
}

// Reads what a model::MemBinaryFileW wrote: each string is a u32 index into
// the writer's pool.
class PoolReader final : public io::IBinaryFileR {
public:
    explicit PoolReader(model::MemBinaryFileW& written)
        : bytes_(bytesOf(written))
    {
        io::StringPool& pool = written.getStringPool();
        for (size_t i = 0; i < pool.size(); ++i)
            strings_.push_back(pool[i]);
    }

    uint64_t read(void* data, uint64_t size) override
    {
        const uint64_t n = std::min<uint64_t>(size, bytes_.size() - position_);
        std::memcpy(data, bytes_.data() + position_, n);
        position_ += n;
        return n;
    }

    const char* readString() override
    {
        const uint32_t index = io::readU32(*this);
        return index < strings_.size() ? strings_[index].c_str() : nullptr;
    }

    bool atEnd() const { return position_ == bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
    std::vector<std::string> strings_;
    uint64_t position_ = 0;
};

// Appends every write and counts the calls; writeString is the interface's.
class VectorFileW final : public io::IBinaryFileW {
public:
    bool isOpen() const override { return true; }
    uint64_t write(const void* data, uint64_t size) override
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
        ++writes;
        return size;
    }
    void seek(uint64_t) override {}
    uint64_t tell() const override { return bytes.size(); }
    const char* getName() const override { return "vector"; }

    std::vector<uint8_t> bytes;
    int writes = 0;
};

} // namespace test
