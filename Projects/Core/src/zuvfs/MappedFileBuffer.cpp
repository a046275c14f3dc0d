/*
 * Builds and frees MappedFileBuffer objects in blocks of mapped_file_buffer_pool. create maps the
 * descriptor's file and closes the descriptor whatever happens, and destroy undoes this in reverse
 * order.
 */
#include "zuvfs/MappedFileBuffer.h"

#include "zu/BlockPool.h"
#include "zu_private/Statics.h"
#include "zu_private/platform/File.h"

#include <new>

namespace zuvfs {

namespace platform = zu::platform;

zu::RefPtr<zu::IBuffer> MappedFileBuffer::create(int fd, uint64_t size)
{
    void* block = mapped_file_buffer_pool.allocate();
    if (!block) {
        platform::close_fd(fd);
        return {};
    }
    void* view = size != 0 ? platform::map_read(fd, size) : nullptr;
    platform::close_fd(fd);
    // A failed mapping leaves the view null, and the size is then stored as 0.
    auto* buffer = new (block) MappedFileBuffer(static_cast<const uint8_t*>(view), view ? size : 0);
    return zu::RefPtr<zu::IBuffer>(buffer);
}

void MappedFileBuffer::destroy()
{
    platform::unmap(const_cast<uint8_t*>(view_), size_);
    this->~MappedFileBuffer();
    mapped_file_buffer_pool.release(this);
}

} // namespace zuvfs
