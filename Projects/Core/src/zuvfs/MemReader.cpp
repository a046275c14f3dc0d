/*
 * Implements MemReader, a read cursor over a shared buffer. create builds each object in a block
 * of mem_file_pool, and release destroys it and returns the block, so release must be the object's
 * last use.
 */
#include "zuvfs/MemReader.h"

#include "zu/BlockPool.h"
#include "zu_private/Statics.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zuvfs {

MemReader::MemReader(zu::RefPtr<zu::IBuffer> buffer, std::string_view name, std::string_view secondName)
    : buffer_(std::move(buffer)), name_(name), secondName_(secondName)
{
}

IFile* MemReader::create(zu::RefPtr<zu::IBuffer> buffer, std::string_view name, std::string_view secondName)
{
    void* block = mem_file_pool.allocate();
    if (!block)
        return nullptr;
    try {
        return new (block) MemReader(std::move(buffer), name, secondName);
    } catch (const std::bad_alloc&) {
        // The names could not be copied (already reported as out of memory).
        mem_file_pool.release(block);
        return nullptr;
    }
}

void MemReader::release()
{
    this->~MemReader();
    mem_file_pool.release(this);
}

uint64_t MemReader::size()
{
    // A null buffer reads as size 0.
    return buffer_ ? buffer_->size() : 0;
}

uint64_t MemReader::read(void* destination, uint64_t count)
{
    // Reads at most what is left: with size 10, position 7 and count 5, it copies 3 bytes and
    // moves the position to 10.
    const uint64_t n = std::min(count, size() - position_);
    if (n != 0) {
        memcpy(destination, buffer_->data() + position_, size_t(n));
        position_ += n;
    }
    return n;
}

bool MemReader::seek(uint64_t position)
{
    // The position is clamped, so seeking to 50 in a 10-byte buffer lands at 10 and still returns
    // true.
    position_ = std::min(position, size());
    return true;
}

bool MemReader::skip(int64_t distance)
{
    return skip_within(position_, size(), distance);
}

} // namespace zuvfs
