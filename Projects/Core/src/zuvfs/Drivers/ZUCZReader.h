// zuvfs::ZUCZReader: a zucz entry as a stream: the stored bytes as they are,
// or decompressed when they are a zstd frame. Holds the driver, whose archive
// it reads. Objects come from the "ZUCZDriver" block pool.
#pragma once

#include "zu/Reader.h"
#include "zu/ZstdDecompressReader.h"
#include "zuvfs/Drivers/DataProviders/ZUCZArchive.h"
#include "zuvfs/Drivers/ZUCZDriver.h"

#include <optional>

namespace zuvfs {

class ZUCZReader final : public zu::Reader {
public:
    ZUCZReader(zu::RefPtr<ZUCZDriver> driver, uint64_t file)
        : driver_(std::move(driver)),
          entry_(driver_->entry(file)),
          path_(&driver_->file_path(file)),
          stored_(driver_->archive(), entry_.offset, entry_.offset + entry_.stored)
    {
        if (entry_.flags & ZUCZ_ZSTD)
            unpacked_.emplace(&stored_, entry_.unpacked);
    }

    void destroy() override;
    uint64_t read(void* destination, uint64_t count) override { return source().read(destination, count); }
    uint64_t skip(uint64_t count) override { return source().skip(count); }
    uint64_t remaining() override { return source().remaining(); }
    const char* name() const override { return path_->path.c_str(); }
    zu::ReadSpan span() override { return source().span(); }

private:
    zu::Reader& source()
    {
        if (unpacked_)
            return *unpacked_;
        return stored_;
    }

    zu::RefPtr<ZUCZDriver> driver_; // destroyed last: the readers below read its archive
    ZUCZEntry entry_;
    const ZUCZPath* path_;
    OverlappedFileReader stored_;
    std::optional<zu::ZstdDecompressReader> unpacked_;
};

} // namespace zuvfs
