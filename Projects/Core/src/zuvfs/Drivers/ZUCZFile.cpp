/*
 * Each object lives in a block of zucz_file_pool, built in place by create and destroyed by
 * release. The first read or read_all has the driver extract the whole entry into content_, which
 * later reads copy from at position_. Size, seek and skip go by the unpacked size from the copied
 * index entry, so they never cause extraction.
 */
#include "zuvfs/Drivers/ZUCZFile.h"

#include "zu/BlockPool.h"
#include "zu_private/Statics.h"
#include "zuvfs/Drivers/ZUCZDriver.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zuvfs {

// driver_ is declared before entry_, so it is set first and entry_ reads through it rather than
// through the moved-from parameter.
ZUCZFile::ZUCZFile(zu::RefPtr<ZUCZDriver> driver, uint64_t file) noexcept
    : driver_(std::move(driver)), entry_(driver_->entry(file)), file_(file)
{
}

ZUCZFile::~ZUCZFile() = default;

IFile* ZUCZFile::create(zu::RefPtr<ZUCZDriver> driver, uint64_t file)
{
    void* block = zucz_file_pool.allocate();
    if (!block)
        return nullptr;
    return new (block) ZUCZFile(std::move(driver), file);
}

void ZUCZFile::release()
{
    // The pool hands out raw blocks, so the destructor runs by hand first; after the block goes
    // back, no member may be touched.
    this->~ZUCZFile();
    zucz_file_pool.release(this);
}

const char* ZUCZFile::name() const
{
    return driver_->file_path(file_).path.c_str();
}

const char* ZUCZFile::second_name() const
{
    return driver_->file_name(file_);
}

const zu::RefPtr<zu::IBuffer>& ZUCZFile::content()
{
    if (!content_)
        content_ = driver_->extract(file_);
    return content_;
}

uint64_t ZUCZFile::read(void* destination, uint64_t count)
{
    const zu::RefPtr<zu::IBuffer>& bytes = content();
    if (!bytes || position_ >= bytes->size())
        return 0;
    const uint64_t n = std::min(count, bytes->size() - position_);
    memcpy(destination, bytes->data() + position_, n);
    position_ += n;
    return n;
}

bool ZUCZFile::seek(uint64_t position)
{
    // Moving to exactly the unpacked size is allowed and puts the file at its end, where read
    // returns 0.
    if (position > entry_.unpacked)
        return false;
    position_ = position;
    return true;
}

zu::RefPtr<zu::IBuffer> ZUCZFile::read_all()
{
    return content();
}

} // namespace zuvfs
