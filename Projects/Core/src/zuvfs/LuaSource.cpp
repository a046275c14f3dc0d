/*
 * Opens scripts by name through read_file, virtual or real, and hands each whole buffer to the
 * loader in one read.
 */
#include "zuvfs/LuaSource.h"

#include "zuvfs/FileIO.h"

namespace zuvfs {

std::unique_ptr<zu::ILuaReader> LuaSource::open(const char* name)
{
    if (!name)
        return nullptr;
    zu::RefPtr<zu::IBuffer> buffer = read_file(name, true);
    if (!buffer)
        return nullptr;
    return std::make_unique<LuaBufferReader>(std::move(buffer));
}

const char* LuaBufferReader::read(void*, uint64_t* size)
{
    if (done_ || !buffer_)
        return nullptr;
    // Set before returning, so every later call gives null.
    done_ = true;
    if (size)
        *size = buffer_->size();
    return reinterpret_cast<const char*>(buffer_->data());
}

} // namespace zuvfs
