// The core library's POSIX layer for files: descriptors, whole transfers,
// mappings, folder listings, file status and error texts. Nothing above this
// layer includes a system header for these services. Paths are UTF-8 bytes
// handed to the system unchanged. Every function that fails leaves the reason
// in errno.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zu::platform {

inline constexpr int invalid_fd = -1;

// A path as the NUL-terminated text the system takes. A path too long for the
// system, or one holding a NUL byte, is not valid (errno ENAMETOOLONG or
// ENOENT), so that it fails like any other bad path.
class PathZ {
public:
    explicit PathZ(std::string_view path) noexcept;
    bool valid() const noexcept { return valid_; }
    const char* c_str() const noexcept { return text_; }

private:
    bool valid_ = false;
    char text_[PATH_MAX];
};

// Opens an existing file for reading. A folder is refused (EISDIR), so that
// reading a folder fails as reading any other non-file does.
int open_read(std::string_view path, bool sequential) noexcept;
// Opens for writing, creating the file when missing; truncate empties a
// regular file.
int open_write(std::string_view path, bool truncate) noexcept;
void close_fd(int fd) noexcept;

// Whole transfers: loop over short counts and interrupted calls. *done gets
// the bytes moved; a read stops early only at the end of the file. False on a
// system error.
bool read_full(int fd, void* destination, uint64_t count, uint64_t* done) noexcept;
bool write_full(int fd, const void* source, uint64_t count, uint64_t* done) noexcept;
// A whole read at an offset (pread): the file position is not used or moved,
// so that many threads may read one descriptor at once. The same loop and
// results as read_full; an offset beyond the signed 64-bit range fails with
// EINVAL.
bool read_at(int fd, uint64_t offset, void* destination, uint64_t count, uint64_t* done) noexcept;

// lseek; *position gets the new offset.
bool seek(int fd, int64_t offset, int whence, uint64_t* position) noexcept;
bool file_size(int fd, uint64_t* size) noexcept;

// A read-only view of the first size bytes of the file; null on failure.
void* map_read(int fd, uint64_t size) noexcept;
void unmap(void* view, uint64_t size) noexcept;

// Status of a path, symbolic links followed.
struct PathStat {
    bool folder;
    bool regular;
    uint64_t size;
    timespec mtime;    // last write
    uint32_t mode;     // permission bits
    uid_t owner;
    gid_t group;
};
bool stat_path(const char* path, PathStat* out) noexcept;
// Whether path names a symbolic link (not followed).
bool is_symlink(const char* path) noexcept;
// Whether this process may open the existing file for writing.
bool writable(const char* path) noexcept;

// Calls visit(user, name, folder) for every regular file and folder in the
// folder, in the system's order. Names that begin with '.' are hidden and
// skipped; a link to a file counts as a file, a link to a folder is skipped
// so that listings never loop. False when the folder cannot be opened.
using ListVisit = void (*)(void* user, const char* name, bool folder);
bool list_folder(const char* folder, ListVisit visit, void* user) noexcept;

// Replacing a file without losing the old one: create_temp_beside makes a new,
// empty file in the target's folder under a fresh hidden name (written into
// tempPath, PATH_MAX bytes), with the mode and owner of the file it will
// replace when that exists; after the bytes are written and synced,
// rename_over moves it over the target in one step.
int create_temp_beside(const char* target, const PathStat* replaced, char* tempPath) noexcept;
bool sync_fd(int fd) noexcept;
bool rename_over(const char* from, const char* to) noexcept;
void remove_file(const char* path) noexcept;
// The path that a chain of symbolic links at path finally names (into out,
// PATH_MAX bytes), which need not exist: the target of a dangling link. Only
// the last component is followed (the system follows the links of the folder
// part when the path is used); a relative target is read from the link's own
// folder. Fails with ELOOP after 40 links.
bool resolve_link(const char* path, char* out) noexcept;

// The system's text for an error number.
const char* error_text(int error, char* buffer, size_t size) noexcept;

} // namespace zu::platform
