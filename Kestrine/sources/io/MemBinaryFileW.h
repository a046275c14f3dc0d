// model::MemBinaryFileW: the in-memory output stream a model file is built in.
// Every write inserts at the position; strings go to the stream's pool and
// are written as their u32 index.
//
// The bytes live in one block with free room at both ends. An insertion
// moves the shorter side of the bytes: an insertion near the start (the
// string table after the file's version) moves the few bytes before it into
// the room at the front, so the file is never moved as a whole. The room at
// the front is kept at twice the string table's size whenever the block
// grows.
#pragma once

#include "io/BinaryFile.h"
#include "io/StringPool.h"

#include <cstddef>
#include <cstdint>

namespace model {

class MemBinaryFileW final : public io::IBinaryFileW {
public:
    // A read-only view of the bytes written so far.
    struct Buffer {
        const uint8_t* bytes;
        size_t length;
        // Bytes the stream takes at its end before its block grows.
        size_t room;

        const uint8_t* data() const { return bytes; }
        const uint8_t* begin() const { return bytes; }
        const uint8_t* end() const { return bytes + length; }
        size_t size() const { return length; }
        bool empty() const { return length == 0; }
        size_t capacity() const { return room; }
    };

    MemBinaryFileW();
    MemBinaryFileW(MemBinaryFileW&& other) noexcept;
    MemBinaryFileW& operator=(MemBinaryFileW&& other) noexcept;
    ~MemBinaryFileW() override;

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
    // Valid until the next write.
    Buffer getBuffer() const { return {block_ + front_, size_, capacity_ - front_}; }

private:
    // Makes room for `extra` more bytes at the end.
    void reserveBack(size_t extra);

    uint8_t* block_ = nullptr;
    size_t capacity_ = 0; // bytes of the block
    size_t front_ = 0;    // free bytes before the data
    size_t size_ = 0;     // bytes of data
    uint64_t position_ = 0;
    io::StringPool pool_;
};

} // namespace model
