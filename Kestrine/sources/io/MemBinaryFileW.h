// model::MemBinaryFileW: the in-memory output stream a model file is built in.
// Every write inserts at the position; strings go to the stream's pool and
// are written as their u32 index.
#pragma once

#include "io/BinaryFile.h"
#include "io/StringPool.h"
#include "zu/Memory.h"

#include <cstdint>

namespace model {

class MemBinaryFileW final : public io::IBinaryFileW {
public:
    MemBinaryFileW();

    bool isOpen() const override { return true; }
    // Inserts the bytes at the position and moves the position past them.
    uint64_t write(const void* data, uint64_t size) override;
    // A position past the end of the buffer is refused (std::out_of_range).
    void seek(uint64_t position) override;
    uint64_t tell() const override { return position_; }
    const char* getName() const override { return "buffer"; }
    // Writes the index of text in the pool (added when absent) as a u32.
    void writeString(const char* text) override;

    io::StringPool& getStringPool() { return pool_; }
    const zu::vector<uint8_t>& getBuffer() const { return buffer_; }

private:
    zu::vector<uint8_t> buffer_;
    uint64_t position_ = 0;
    io::StringPool pool_;
};

} // namespace model
