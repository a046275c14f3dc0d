/*
 * The constructor lists the mounted folder once: list hands add_entry to list_real_directory
 * together with a Listing that names the driver and the folder's path below the mount point.
 * add_entry appends an entry and, for a folder, lists that folder before returning, so entries are
 * numbered depth first. That position in entries_ is the entry number that enumerate reports and
 * that stat, open_file, read_file and open_reader take.
 */
#include "zuvfs/FSDriver.h"

#include "zu/Path.h"
#include "zuvfs/Drivers/EntryPath.h"
#include "zuvfs/FileIO.h"
#include "zuvfs/FileReader.h"
#include "zuvfs/WinFileRaw.h"

namespace zuvfs {

// What the listing of one folder needs to make its entries.
struct FSDriver::Listing {
    FSDriver* driver;
    std::string_view below; // the folder's path below the mounted folder
};

FSDriver::FSDriver(uint64_t id, std::string_view firstSource, std::string_view secondSource,
                   std::string_view mountPoint, std::string_view tag)
    : RefCountedImpl(id, firstSource, secondSource, mountPoint, tag)
{
    entries_.reserve(64);
    list(second_source(), {});
}

void FSDriver::list(std::string_view realFolder, std::string_view below)
{
    // The Listing lives on the stack only while list_real_directory runs, and add_entry reads it
    // through the user pointer.
    Listing listing{this, below};
    list_real_directory(realFolder, add_entry, &listing);
}

void FSDriver::add_entry(void* user, const char* folder, const char* name, uint32_t type)
{
    const auto* listing = static_cast<const Listing*>(user);
    FSDriver* driver = listing->driver;

    // The virtual path is joined from the listing's path below the mount point, and the real path
    // from the folder being listed, so both gain the same name.
    zu::string below;
    zu::join_path(below, {listing->below, name});
    zu::string real;
    zu::join_path(real, {folder, name});

    FSEntry& entry = driver->entries_.emplace_back();
    entry.type = type;
    normalize_entry_path(real, type, entry.realPath);
    make_virtual_path(driver->mount_point(), below, type, entry.path, entry.key);

    // Depth first: the folder's content follows its entry. The entry may move
    // while the content is added, so its real path is copied first.
    if (type == FILE_TYPE_FOLDER) {
        const zu::string realFolder(entry.realPath.view());
        // below stays alive for the whole nested listing, which keeps the view in the nested
        // Listing valid.
        driver->list(realFolder, below);
    }
}

void FSDriver::enumerate(EnumerateCallback callback, void* user)
{
    for (uint64_t i = 0; i < entries_.size(); ++i) {
        const FSEntry& entry = entries_[i];
        callback(user, i, entry.key.c_str(), entry.path.c_str(), entry.type);
    }
}

bool FSDriver::stat(uint64_t entry, FileStat* record)
{
    // On failure the record is zeroed, so a caller never sees stale values.
    if (stat_real_file(entries_[entry].realPath.view(), record))
        return true;
    *record = {0, 0, 0};
    return false;
}

IFile* FSDriver::open_file(uint64_t entry)
{
    // The driver passes a reference to itself along with the real path.
    return WinFileRaw::open_for_driver(entries_[entry].realPath.view(), second_source(), zu::RefPtr<IDriver>(this));
}

zu::RefPtr<zu::IBuffer> FSDriver::read_file(uint64_t entry)
{
    const FSEntry& e = entries_[entry];
    // A folder gives an empty buffer instead of a read of the folder.
    if (e.type == FILE_TYPE_FOLDER)
        return {};
    return read_real_to_memory(e.realPath.view(), {});
}

zu::ReaderPtr FSDriver::open_reader(uint64_t entry)
{
    if (entries_[entry].type == FILE_TYPE_FOLDER)
        return {};
    FilePtr file(open_file(entry));
    if (!file)
        return {};
    // The reader takes ownership of the file and releases it when done.
    return make_owning_file_reader(std::move(file));
}

zu::RefPtr<IDriver> FSDriverFactory::create_driver(uint64_t id, const char* firstSource, const char* secondSource,
                                                   const char* mountPoint, const char* tag, char*, uint64_t,
                                                   bool* stop)
{
    *stop = false;
    FileStat record;
    // A missing source, or one that names a file such as an archive, gives no driver and no error
    // text.
    if (!stat_real_file(secondSource, &record) || record.type != FILE_TYPE_FOLDER)
        return {};
    return zu::RefPtr<IDriver>(new FSDriver(id, firstSource, secondSource, mountPoint, tag));
}

} // namespace zuvfs
