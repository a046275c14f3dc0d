// Whole-file reads and writes by path, and the real file system's listings
// and status. A path that names a file of the mounted file system is virtual;
// any other path is a real path of the operating system (UTF-8, handed over
// unchanged). Failures are reported by the result and, unless silent, by one
// ERROR line; nothing throws.
#pragma once

#include "zu/Buffer.h"
#include "zu/FixedString.h"
#include "zu/MemBuffer.h"
#include "zuvfs/Driver.h"
#include "zuvfs/File.h"
#include "zuvfs/FileStat.h"

#include <cstdint>
#include <ctime>
#include <string_view>

namespace zuvfs {

// Called once per entry: the folder text as the caller passed it, the entry's
// name and its type.
using ListCallback = void (*)(void* user, const char* folder, const char* name, uint32_t type);

// Modes of open_real_file.
enum : uint32_t {
    OPEN_READ = 0,    // existing file, read access
    OPEN_REWRITE = 1, // created or emptied, write access
    OPEN_APPEND = 2,  // opened or created, write access, positioned at the end
};

// Whether path names a file of the mounted file system: it begins with '/'
// and a mount point prefixes its normalised form.
bool is_virtual_path(std::string_view path);

// The whole file; empty on failure.
zu::RefPtr<zu::IBuffer> read_file(std::string_view path, bool silent);
// The whole real file: below 1 MiB in a memory buffer, from 1 MiB on mapped,
// an empty file as the shared empty buffer.
zu::RefPtr<zu::IBuffer> read_real_file(std::string_view path, bool silent);
// The whole real file in memory, never mapped, in reuse when given (which
// then grows as needed); empty on failure, which leaves reuse with size 0.
zu::RefPtr<zu::IBuffer> read_real_file_to_memory(std::string_view path, const zu::RefPtr<zu::MemBuffer>& reuse,
                                                 bool silent);
// The whole file at the real path (never looked up as virtual) in memory:
// in reuse when given, else in a new memory buffer. Empty on failure; logs
// nothing.
zu::RefPtr<zu::IBuffer> read_real_to_memory(std::string_view path, const zu::RefPtr<zu::MemBuffer>& reuse);
// Replaces the real file's content with size bytes. The bytes go to a new
// file beside the target, which then takes the target's place in one step:
// on any failure the previous file stays as it was. Virtual paths are
// refused without a message. True when every byte was written.
bool write_file(std::string_view path, const void* data, uint64_t size, bool silent);
// A real file opened in one of the OPEN_ modes; null on failure.
IFile* open_real_file(std::string_view path, uint32_t mode, bool silent);
// A real file opened for reading, named path / path and holding owner; null
// on failure, never logged.
IFile* try_open_real_file(std::string_view path, zu::RefPtr<IDriver> owner);
// Lists the visible files and folders of a real folder ("" is the current
// folder); false when it cannot be listed.
bool list_real_directory(std::string_view folder, ListCallback callback, void* user);
// True when the path exists; record filled then, else left as it was.
bool stat_real_file(std::string_view path, FileStat* record);
// A file time of the system as seconds since 1970-01-01.
int64_t file_time_to_time(const timespec& time);
// The source that the file-system manager mounts when none is given: "./".
zu::FixedString<255> default_mount_source();

} // namespace zuvfs
