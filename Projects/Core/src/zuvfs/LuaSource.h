// zuvfs::LuaSource: the file system as a source of scripts. A script is read
// whole (virtual or real path) and handed to the loader as one chunk.
#pragma once

#include "zu/Buffer.h"
#include "zu/LuaSource.h"

namespace zuvfs {

class LuaSource final : public zu::ILuaSourceImpl {
public:
    constexpr LuaSource() noexcept = default;
    // Reads the file silently: a file that cannot be read gives an empty
    // result and no message.
    std::unique_ptr<zu::ILuaReader> open(const char* name) override;
};

// Hands out its buffer in the first read, then nothing.
class LuaBufferReader final : public zu::ILuaReader {
public:
    explicit LuaBufferReader(zu::RefPtr<zu::IBuffer> buffer) noexcept : buffer_(std::move(buffer)) {}

    // The buffer's bytes and size the first time (null and 0 for an empty
    // file's shared empty buffer), null afterwards.
    const char* read(void* context, uint64_t* size) override;
    // True only when the reader holds no buffer.
    bool at_end() const override { return !buffer_; }

private:
    zu::RefPtr<zu::IBuffer> buffer_;
    bool done_ = false;
};

// The file system's script source.
extern LuaSource lua_source;

} // namespace zuvfs
