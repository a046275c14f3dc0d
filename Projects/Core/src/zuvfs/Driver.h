// zuvfs::IDriver: one mounted source of the file system (a real folder, a
// zip or a zucz archive). A driver lists its entries once, numbered from 0,
// and afterwards reads, opens and describes an entry by its number. Drivers
// are made by driver factories (zuvfs::IDriverFactory), which the
// file-system manager asks in turn when it mounts a source.
//
// Drivers are reference-counted: the manager's driver list holds one
// reference, and every open file, reader and file reference of the path
// index holds another, so that a driver taken out of the manager lives on
// until the last of them is gone.
#pragma once

#include "zu/Buffer.h"
#include "zu/Memory.h"
#include "zu/Reader.h"
#include "zu/Shared.h"
#include "zuvfs/File.h"
#include "zuvfs/FileStat.h"

#include <atomic>
#include <cstdint>
#include <string_view>

namespace zuvfs {

// Called once per entry of a driver: its number, its virtual path
// lower-cased (the index key), the virtual path as the driver spells it, and
// its type (FILE_TYPE_FILE or FILE_TYPE_FOLDER).
using EnumerateCallback = void (*)(void* user, uint64_t entry, const char* key, const char* path, uint32_t type);

class IDriver : public zu::RefCounted {
public:
    // firstSource: the source as the manager asked for it (normalised);
    // secondSource: the path the driver really reads (the folder, or the
    // archive path after a missing extension was added); mountPoint:
    // lower-cased, ending with '/'.
    IDriver(uint64_t id, std::string_view firstSource, std::string_view secondSource, std::string_view mountPoint,
            std::string_view tag)
        : tag_(tag), secondSource_(secondSource), firstSource_(firstSource), mountPoint_(mountPoint), id_(id)
    {
    }
    IDriver(const IDriver&) = delete;
    IDriver& operator=(const IDriver&) = delete;
    virtual ~IDriver() = default;

    // Every operation that takes an entry number expects one that enumerate
    // reported.

    // Calls the callback once per entry, numbers from 0 in the driver's order.
    virtual void enumerate(EnumerateCallback callback, void* user) = 0;
    // False, with record zeroed, when the entry cannot be described.
    virtual bool stat(uint64_t entry, FileStat* record) = 0;
    // The entry opened for reading, or null; the file holds a reference to
    // the driver when it needs the driver to read.
    virtual IFile* open_file(uint64_t entry) = 0;
    // "FSDriver", "ZipDriver" or "ZUCZDriver".
    virtual const char* name() const = 0;
    // Whether anything besides the manager's driver list holds the driver: an
    // open file, a reader, or a file reference of the path index or of a
    // lookup in progress.
    virtual bool has_open_files() const { return ref_count() > 1; }
    // Called by the manager's update_drivers; nothing to do in these drivers.
    virtual void update() {}
    // Whether results bypass the read hook; false in every driver.
    virtual bool pass_through() const { return false; }
    virtual zu::string info() const { return {}; }
    // The whole entry; empty for a folder or on failure.
    virtual zu::RefPtr<zu::IBuffer> read_file(uint64_t entry) = 0;
    // The entry as a stream; empty for a folder or on failure. The reader
    // holds what it needs of the driver.
    virtual zu::ReaderPtr open_reader(uint64_t entry) = 0;

    const zu::string& tag() const noexcept { return tag_; }
    const zu::string& second_source() const noexcept { return secondSource_; }
    const zu::string& first_source() const noexcept { return firstSource_; }
    const zu::string& mount_point() const noexcept { return mountPoint_; }
    uint64_t id() const noexcept { return id_; }

    // The number of mounts of this (source, mount point) pair, 1 at first:
    // a second mount raises it, an unmount lowers it, and the driver leaves
    // the manager at 0. Both return the new count.
    int64_t mount_count() const noexcept { return mountCount_.load(); }
    int64_t add_mount() noexcept { return mountCount_.fetch_add(1) + 1; }
    int64_t remove_mount() noexcept { return mountCount_.fetch_sub(1) - 1; }

protected:
    // Called by release when the count drops from 1 to 0.
    virtual void destroy() { delete this; }

private:
    zu::string tag_;
    zu::string secondSource_;
    zu::string firstSource_;
    zu::string mountPoint_;
    uint64_t id_;
    std::atomic<int64_t> mountCount_{1};
};

class IDriverFactory {
public:
    virtual ~IDriverFactory() = default;

    // A driver for the source, or empty when this factory cannot serve it.
    // On failure the factory may write a NUL-terminated reason of at most
    // errorSize - 1 characters into errorText. It sets *stop when no later
    // factory may add a driver for the same source. May raise the read
    // errors of zu/ReadError.h (an archive index that ends early).
    virtual zu::RefPtr<IDriver> create_driver(uint64_t id, const char* firstSource, const char* secondSource,
                                              const char* mountPoint, const char* tag, char* errorText,
                                              uint64_t errorSize, bool* stop) = 0;
};

} // namespace zuvfs
