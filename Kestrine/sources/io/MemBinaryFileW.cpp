/*
 * Implements the in-memory stream as one block with free bytes before and after the data, tracked
 * by front_, size_ and capacity_. write inserts at the position and shifts the cheaper side:
 * either the bytes before the position go into the front room, or the bytes after it move back
 * once reserveBack has grown the block. Strings are stored as their u32 index in pool_.
 */
#include "io/MemBinaryFileW.h"

#include "zu/Memory.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace model {

namespace {

// Room reserved at construction, after the data and before it.
constexpr size_t INITIAL_ROOM = 4096;
constexpr size_t INITIAL_FRONT = 4096;

} // namespace

// The pool uses 4096-byte pages.
MemBinaryFileW::MemBinaryFileW() : pool_(4096)
{
    capacity_ = INITIAL_FRONT + INITIAL_ROOM;
    block_ = zu::allocator<uint8_t>().allocate(capacity_);
    front_ = INITIAL_FRONT;
}

MemBinaryFileW::MemBinaryFileW(MemBinaryFileW&& other) noexcept
    : block_(std::exchange(other.block_, nullptr)), capacity_(std::exchange(other.capacity_, 0)),
      front_(std::exchange(other.front_, 0)), size_(std::exchange(other.size_, 0)),
      position_(std::exchange(other.position_, 0)), pool_(std::move(other.pool_))
{
}

MemBinaryFileW& MemBinaryFileW::operator=(MemBinaryFileW&& other) noexcept
{
    if (this != &other) {
        zu::allocator<uint8_t>().deallocate(block_, capacity_);
        block_ = std::exchange(other.block_, nullptr);
        capacity_ = std::exchange(other.capacity_, 0);
        front_ = std::exchange(other.front_, 0);
        size_ = std::exchange(other.size_, 0);
        position_ = std::exchange(other.position_, 0);
        pool_ = std::move(other.pool_);
    }
    return *this;
}

MemBinaryFileW::~MemBinaryFileW()
{
    zu::allocator<uint8_t>().deallocate(block_, capacity_);
}

// Example: capacity 8192, front 4096, size 4000 and extra 200 leave only 96 free bytes, so
// dataRoom becomes max(4200, 8192) = 8192, and the block becomes 4096 + 8192 bytes unless the
// string table needs a larger front.
void MemBinaryFileW::reserveBack(size_t extra)
{
    if (capacity_ - front_ - size_ >= extra)
        return;
    const size_t needed = size_ + extra;
    const size_t dataRoom = std::max(needed, 2 * (capacity_ - front_));
    // The string table goes in at the front at the end of a file; keep room
    // for it there (its u32 size included), with its future growth.
    const size_t front = std::max(front_, size_t(2 * (pool_.getTableSize() + 4)));
    zu::allocator<uint8_t> allocator;
    if (front == front_) {
        block_ = allocator.reallocate(block_, front + dataRoom);
    } else {
        uint8_t* block = allocator.allocate(front + dataRoom);
        if (size_ != 0)
            std::memcpy(block + front, block_ + front_, size_);
        allocator.deallocate(block_, capacity_);
        block_ = block;
        front_ = front;
    }
    capacity_ = front + dataRoom;
}

uint64_t MemBinaryFileW::write(const void* data, uint64_t size)
{
    if (size == 0)
        return 0;
    const size_t n = size_t(size);
    const size_t before = size_t(position_);
    const size_t after = size_ - before;
    // This path is taken only for an insertion that is not at the end, lies in the first half of
    // the data, and fits in the front room; appends always take the back path.
    if (after != 0 && before <= after && front_ >= n) {
        // The bytes before the position move into the room at the front.
        if (before != 0)
            std::memmove(block_ + front_ - n, block_ + front_, before);
        front_ -= n;
    } else {
        reserveBack(n);
        uint8_t* at = block_ + front_ + before;
        if (after != 0)
            std::memmove(at + n, at, after);
    }
    std::memcpy(block_ + front_ + before, data, n);
    size_ += n;
    position_ += size;
    return size;
}

void MemBinaryFileW::seek(uint64_t position)
{
    if (position > size_)
        throw std::out_of_range("MemBinaryFileW: seek past the end of the buffer");
    position_ = position;
}

void MemBinaryFileW::writeString(const char* text)
{
    io::writeU32(*this, uint32_t(pool_.indexOf(text)));
}

} // namespace model
