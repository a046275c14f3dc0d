// zuvfs::MemReader: a read-only file over a buffer in memory (entries of zip
// archives). Objects come from a block pool.
#pragma once

#include "zu/Memory.h"
#include "zuvfs/File.h"

#include <cstdint>
#include <string_view>

namespace zuvfs {

class MemReader final : public IFile {
public:
    // Null only when no object can be had.
    static IFile* create(zu::RefPtr<zu::IBuffer> buffer, std::string_view name, std::string_view secondName);

    const char* name() const override { return name_.c_str(); }
    const char* second_name() const override { return secondName_.c_str(); }
    uint64_t read(void* destination, uint64_t count) override;
    // The buffer is read-only: nothing is written.
    uint64_t write(const void*, uint64_t) override { return 0; }
    uint64_t tell() override { return position_; }
    // A position beyond the end lands at the end.
    bool seek(uint64_t position) override;
    uint64_t size() override;
    zu::RefPtr<zu::IBuffer> read_all() override { return buffer_; }
    void release() override;
    // False, with the position kept, when the move would leave the buffer.
    bool skip(int64_t distance) override;

private:
    MemReader(zu::RefPtr<zu::IBuffer> buffer, std::string_view name, std::string_view secondName);
    ~MemReader() override = default;

    zu::RefPtr<zu::IBuffer> buffer_;
    uint64_t position_ = 0;
    zu::string name_;
    zu::string secondName_;
};

} // namespace zuvfs
