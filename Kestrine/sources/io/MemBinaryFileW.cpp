#include "io/MemBinaryFileW.h"

#include <stdexcept>

namespace model {

MemBinaryFileW::MemBinaryFileW() : pool_(4096)
{
    buffer_.reserve(4096);
}

uint64_t MemBinaryFileW::write(const void* data, uint64_t size)
{
    if (size == 0)
        return 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    buffer_.insert(buffer_.begin() + ptrdiff_t(position_), bytes, bytes + size);
    position_ += size;
    return size;
}

void MemBinaryFileW::seek(uint64_t position)
{
    if (position > buffer_.size())
        throw std::out_of_range("MemBinaryFileW: seek past the end of the buffer");
    position_ = position;
}

void MemBinaryFileW::writeString(const char* text)
{
    io::writeU32(*this, uint32_t(pool_.indexOf(text)));
}

} // namespace model
