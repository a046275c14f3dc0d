// zuvfs::FileStat: the status record of a file or folder, filled by the real
// file system's status query, the drivers and the file-system manager.
#pragma once

#include <cstdint>

namespace zuvfs {

// Entry types of FileStat, listings and driver enumerations.
enum : uint32_t {
    FILE_TYPE_FILE = 1,
    FILE_TYPE_FOLDER = 2,
};

struct FileStat {
    uint64_t size;  // bytes; 0 for a folder
    int64_t time;   // last write, seconds since 1970-01-01
    uint32_t type;  // FILE_TYPE_FILE or FILE_TYPE_FOLDER
};

} // namespace zuvfs
