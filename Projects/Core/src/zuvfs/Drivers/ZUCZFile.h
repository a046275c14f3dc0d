// zuvfs::ZUCZFile: a file of a zucz archive opened for reading. The entry is
// extracted whole on the first read (and kept); the file holds its driver,
// so that it stays readable after the archive is unmounted.
#pragma once

#include "zu/Buffer.h"
#include "zu/Shared.h"
#include "zuvfs/Drivers/DataProviders/ZUCZArchive.h"
#include "zuvfs/File.h"

#include <cstdint>

namespace zuvfs {

class ZUCZDriver;

class ZUCZFile final : public IFile {
public:
    // The driver's file number file, at position 0; null when no object can
    // be had.
    static IFile* create(zu::RefPtr<ZUCZDriver> driver, uint64_t file);

    // The entry's virtual path.
    const char* name() const override;
    // The entry's name as the archive spells it.
    const char* second_name() const override;
    // 0 while the entry cannot be extracted (the next read tries again).
    uint64_t read(void* destination, uint64_t count) override;
    uint64_t write(const void*, uint64_t) override { return 0; }
    uint64_t tell() override { return position_; }
    // False beyond the end.
    bool seek(uint64_t position) override;
    uint64_t size() override { return entry_.unpacked; }
    zu::RefPtr<zu::IBuffer> read_all() override;
    void release() override;
    bool skip(int64_t distance) override { return skip_within(position_, entry_.unpacked, distance); }

private:
    ZUCZFile(zu::RefPtr<ZUCZDriver> driver, uint64_t file) noexcept;
    ~ZUCZFile() override;

    // The extracted entry, made on first use.
    const zu::RefPtr<zu::IBuffer>& content();

    zu::RefPtr<ZUCZDriver> driver_;
    ZUCZEntry entry_;
    uint64_t file_;
    uint64_t position_ = 0;
    zu::RefPtr<zu::IBuffer> content_;
};

} // namespace zuvfs
