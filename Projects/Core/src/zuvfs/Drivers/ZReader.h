// zuvfs::ZReader: the streaming reader of a deflated zip entry. It holds the
// driver and the archive, and inflates the entry's compressed bytes on the
// fly. Objects come from the "ZDriver" block pool.
#pragma once

#include "zu/Reader.h"
#include "zu/ZlibInflateReader.h"
#include "zuvfs/Drivers/ZDriver.h"
#include "zuvfs/File.h"
#include "zuvfs/FileReader.h"

namespace zuvfs {

class ZReader final : public zu::Reader {
public:
    static zu::ReaderPtr create(zu::RefPtr<ZDriver> driver, const ZEntry& entry, FilePtr file);

    // input: the entry's compressed bytes in file.
    ZReader(zu::RefPtr<ZDriver> driver, const ZEntry& entry, FilePtr file, zu::ReaderPtr input)
        : driver_(std::move(driver)),
          input_(std::move(file), std::move(input)),
          entry_(&entry),
          inflater_(&input_, entry.uncompressedSize)
    {
    }
    ~ZReader() override = default;
    void destroy() override;
    uint64_t read(void* destination, uint64_t count) override { return inflater_.read(destination, count); }
    uint64_t skip(uint64_t count) override { return inflater_.skip(count); }
    uint64_t remaining() override { return inflater_.remaining(); }
    const char* name() const override { return entry_->path.c_str(); }
    zu::ReadSpan span() override { return inflater_.span(); }

private:
    zu::RefPtr<ZDriver> driver_;
    FileReader input_; // the compressed bytes, and the archive file
    const ZEntry* entry_;
    zu::ZlibInflateReader inflater_;
};

} // namespace zuvfs
