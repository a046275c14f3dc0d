#include "zuvfs/FileReader.h"

#include "zu/MemBuffer.h"

#include <algorithm>

namespace zuvfs {

namespace {

// Rests up to this size are read into memory at once.
constexpr uint64_t MEMORY_READ_LIMIT = 0x100000;

uint64_t rest_of(IFile* file)
{
    const uint64_t size = file->size();
    const uint64_t position = file->tell();
    return size > position ? size - position : 0;
}

} // namespace

uint64_t FileReaderImpl::refill(uint8_t* destination, uint64_t capacity)
{
    const uint64_t n = file_->read(destination, std::min(capacity, left_));
    left_ -= n;
    return n;
}

uint64_t FileReaderImpl::raw_remaining()
{
    return std::min(left_, rest_of(file_));
}

uint64_t FileReaderImpl::raw_skip(uint64_t count)
{
    // Never past the end, so that remaining stays right.
    const uint64_t n = std::min(count, raw_remaining());
    if (n == 0 || !file_->seek(file_->tell() + n))
        return 0;
    left_ -= n;
    return n;
}

zu::ReaderPtr make_file_reader(IFile* file, uint64_t limit)
{
    const uint64_t rest = std::min(rest_of(file), limit);
    if (rest <= MEMORY_READ_LIMIT) {
        if (zu::RefPtr<zu::MemBuffer> buffer = zu::MemBuffer::create(rest)) {
            // A short read is a failed read: the buffer would hand out bytes
            // the file never gave.
            if (rest != 0 && file->read(buffer->bytes(), rest) != rest)
                return {};
            return zu::ReaderPtr(new zu::BufferReader(std::move(buffer)));
        }
    }
    return zu::ReaderPtr(new FileReaderImpl(file, limit));
}

zu::ReaderPtr make_owning_file_reader(FilePtr file)
{
    zu::ReaderPtr inner = make_file_reader(file.get());
    if (!inner)
        return {};
    return zu::ReaderPtr(new FileReader(std::move(file), std::move(inner)));
}

} // namespace zuvfs
