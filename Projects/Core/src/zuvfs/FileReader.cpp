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

uint64_t FileReaderImpl::raw_remaining()
{
    return rest_of(file_);
}

uint64_t FileReaderImpl::raw_skip(uint64_t count)
{
    // Never past the end, so that remaining stays right.
    const uint64_t n = std::min(count, rest_of(file_));
    if (n == 0)
        return 0;
    return file_->seek(file_->tell() + n) ? n : 0;
}

zu::ReaderPtr make_file_reader(IFile* file)
{
    const uint64_t rest = rest_of(file);
    if (rest <= MEMORY_READ_LIMIT) {
        if (zu::RefPtr<zu::MemBuffer> buffer = zu::MemBuffer::create(rest)) {
            // A short read is a failed read: the buffer would hand out bytes
            // the file never gave.
            if (rest != 0 && file->read(buffer->bytes(), rest) != rest)
                return {};
            return zu::ReaderPtr(new zu::BufferReader(std::move(buffer)));
        }
    }
    return zu::ReaderPtr(new FileReaderImpl(file));
}

} // namespace zuvfs
