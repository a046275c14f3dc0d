// zuvfs::MappedFileBuffer: the bytes of a file through a read-only mapping of
// the whole file, so that reading a large file copies nothing.
#pragma once

#include "zu/Buffer.h"

#include <cstdint>

namespace zuvfs {

class MappedFileBuffer final : public zu::RefCountedImpl<zu::IBuffer> {
public:
    // Maps the first size bytes of the open file fd and takes the descriptor
    // over (the mapping outlives it, so it is closed at once). When nothing
    // can be mapped, or size is 0, the buffer is still returned and reads as
    // empty. Empty only when no object could be had.
    static zu::RefPtr<zu::IBuffer> create(int fd, uint64_t size);

    const uint8_t* data() const override { return view_; }
    uint64_t size() const override { return size_; }

private:
    MappedFileBuffer(const uint8_t* view, uint64_t size) noexcept : view_(view), size_(size) {}
    ~MappedFileBuffer() override = default;
    void destroy() override;

    const uint8_t* view_;
    uint64_t size_;
};

} // namespace zuvfs
