// zuvfs::FSDriver: a folder of the real file system mounted as it was at
// mount time. The folder is listed once, depth first (a folder's entry comes
// before its content), hidden entries left out; later changes in the folder
// are not seen until the folder is mounted again.
#pragma once

#include "zu/InlineString.h"
#include "zu/Memory.h"
#include "zuvfs/Driver.h"

#include <cstdint>
#include <string_view>

namespace zuvfs {

// One listed file or folder.
struct FSEntry {
    zu::InlineString<255> path;     // virtual: mount point + path below the folder
    zu::InlineString<255> key;      // path lower-cased
    zu::InlineString<255> realPath; // folder + path below the folder
    uint32_t type;                  // FILE_TYPE_FILE or FILE_TYPE_FOLDER
};

class FSDriver final : public zu::RefCountedImpl<IDriver> {
public:
    // Lists the folder named by secondSource.
    FSDriver(uint64_t id, std::string_view firstSource, std::string_view secondSource, std::string_view mountPoint,
             std::string_view tag);

    void enumerate(EnumerateCallback callback, void* user) override;
    bool stat(uint64_t entry, FileStat* record) override;
    IFile* open_file(uint64_t entry) override;
    const char* name() const override { return "FSDriver"; }
    zu::RefPtr<zu::IBuffer> read_file(uint64_t entry) override;
    zu::ReaderPtr open_reader(uint64_t entry) override;

    const zu::vector<FSEntry>& entries() const noexcept { return entries_; }

private:
    struct Listing;
    static void add_entry(void* listing, const char* folder, const char* name, uint32_t type);
    void list(std::string_view realFolder, std::string_view below);

    zu::vector<FSEntry> entries_;
};

// Makes an FSDriver when the source names a folder; never sets stop, so an
// archive of the same name may be mounted beside it.
class FSDriverFactory final : public IDriverFactory {
public:
    zu::RefPtr<IDriver> create_driver(uint64_t id, const char* firstSource, const char* secondSource,
                                      const char* mountPoint, const char* tag, char* errorText, uint64_t errorSize,
                                      bool* stop) override;
};

} // namespace zuvfs
