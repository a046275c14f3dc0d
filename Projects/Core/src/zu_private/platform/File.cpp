/*
 * Wraps POSIX file calls for the rest of the library: opening, whole reads and writes split into
 * calls of at most 1 GiB, mapping, stat and folder listing, temporary files created beside a
 * target so it can be replaced by rename, symbolic-link resolution and error text. open, read,
 * pread, write and fsync are retried when interrupted (EINTR). Failures leave errno for the
 * caller, and some paths set their own value (ENAMETOOLONG, EISDIR, EIO, ELOOP, EEXIST). Paths
 * given as string views are copied by PathZ into a fixed NUL-terminated buffer before any system
 * call.
 */
#include "zu_private/platform/File.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace zu::platform {

// One system call moves at most this much; the loops below go on from there.
constexpr uint64_t MAX_TRANSFER = uint64_t(1) << 30;

PathZ::PathZ(std::string_view path) noexcept
{
    text_[0] = '\0';
    // The path needs room for its NUL, so a path exactly as long as the buffer fails. valid_ stays
    // false and text_ stays empty.
    if (path.size() >= sizeof(text_)) {
        errno = ENAMETOOLONG;
        return;
    }
    // An embedded NUL would make the system call see a shorter path, so such a path is refused
    // with ENOENT.
    if (path.find('\0') != std::string_view::npos) {
        errno = ENOENT;
        return;
    }
    memcpy(text_, path.data(), path.size());
    text_[path.size()] = '\0';
    valid_ = true;
}

int open_read(std::string_view path, bool sequential) noexcept
{
    PathZ z(path);
    if (!z.valid())
        return invalid_fd;
    int fd;
    do {
        fd = ::open(z.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return invalid_fd;
    struct stat st;
    int error = 0;
    // A folder opens read-only without error, so it is refused here with EISDIR.
    if (fstat(fd, &st) != 0)
        error = errno;
    else if (S_ISDIR(st.st_mode))
        error = EISDIR;
    // The error is saved before close so that close cannot overwrite errno.
    if (error) {
        ::close(fd);
        errno = error;
        return invalid_fd;
    }
    // The advice only hints at the access pattern; its result is ignored.
    if (sequential)
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

int open_write(std::string_view path, bool truncate) noexcept
{
    PathZ z(path);
    if (!z.valid())
        return invalid_fd;
    // Opened without blocking, so that a FIFO no reader holds open fails at
    // once (ENXIO) instead of waiting for one; afterwards the descriptor
    // blocks again, so that writes wait as on any file.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | (truncate ? O_TRUNC : 0);
    int fd;
    do {
        fd = ::open(z.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return invalid_fd;
    const int status = fcntl(fd, F_GETFL);
    // O_NONBLOCK is cleared again. If either fcntl fails, the descriptor is closed and fcntl's
    // errno is reported.
    if (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return invalid_fd;
    }
    return fd;
}

void close_fd(int fd) noexcept
{
    if (fd != invalid_fd)
        ::close(fd);
}

namespace {

// The loop of a whole read: read(at, n) reads up to n bytes into the
// destination at byte at of the transfer, as the system call does.
template <class Read>
bool read_loop(uint64_t count, uint64_t* done, Read read) noexcept
{
    uint64_t total = 0;
    // Example: a count of 3 GiB takes three reads of 1 GiB each. A read returning 0 ends the loop
    // early with true and done below count, so a short file is not an error.
    while (total < count) {
        const uint64_t chunk = count - total < MAX_TRANSFER ? count - total : MAX_TRANSFER;
        const ssize_t n = read(total, size_t(chunk));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *done = total;
            return false;
        }
        if (n == 0)
            break; // end of the file
        total += uint64_t(n);
    }
    *done = total;
    return true;
}

} // namespace

bool read_full(int fd, void* destination, uint64_t count, uint64_t* done) noexcept
{
    auto* out = static_cast<char*>(destination);
    return read_loop(count, done, [&](uint64_t at, size_t n) { return ::read(fd, out + at, n); });
}

bool read_at(int fd, uint64_t offset, void* destination, uint64_t count, uint64_t* done) noexcept
{
    *done = 0;
    // offset + count must stay within the signed range so that off_t(offset + at) cannot overflow.
    // For example, offset INT64_MAX - 10 with count 20 is refused.
    if (offset > uint64_t(INT64_MAX) || count > uint64_t(INT64_MAX) - offset) {
        errno = EINVAL;
        return false;
    }
    auto* out = static_cast<char*>(destination);
    return read_loop(count, done, [&](uint64_t at, size_t n) { return ::pread(fd, out + at, n, off_t(offset + at)); });
}

bool write_full(int fd, const void* source, uint64_t count, uint64_t* done) noexcept
{
    const auto* in = static_cast<const char*>(source);
    uint64_t total = 0;
    while (total < count) {
        const uint64_t chunk = count - total < MAX_TRANSFER ? count - total : MAX_TRANSFER;
        const ssize_t n = ::write(fd, in + total, size_t(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0 makes no progress, so it is reported as EIO instead of being
        // retried forever.
        if (n <= 0) {
            if (n == 0)
                errno = EIO; // no progress: do not spin
            *done = total;
            return false;
        }
        total += uint64_t(n);
    }
    *done = total;
    return true;
}

bool seek(int fd, int64_t offset, int whence, uint64_t* position) noexcept
{
    const off_t at = ::lseek(fd, off_t(offset), whence);
    if (at < 0)
        return false;
    *position = uint64_t(at);
    return true;
}

bool file_size(int fd, uint64_t* size) noexcept
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    *size = uint64_t(st.st_size);
    return true;
}

void* map_read(int fd, uint64_t size) noexcept
{
    // mmap refuses a length of 0, and a size beyond SIZE_MAX cannot be passed as a length on this
    // platform.
    if (size == 0 || size > SIZE_MAX) {
        errno = size == 0 ? EINVAL : ENOMEM;
        return nullptr;
    }
    void* view = mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE, fd, 0);
    return view == MAP_FAILED ? nullptr : view;
}

void unmap(void* view, uint64_t size) noexcept
{
    if (view)
        munmap(view, size_t(size));
}

static void fill(const struct stat& st, PathStat* out) noexcept
{
    out->folder = S_ISDIR(st.st_mode);
    out->regular = S_ISREG(st.st_mode);
    out->size = uint64_t(st.st_size);
    out->mtime = st.st_mtim;
    // Only the permission bits are kept, including setuid, setgid and sticky; the file-type bits
    // are dropped.
    out->mode = st.st_mode & 07777;
    out->owner = st.st_uid;
    out->group = st.st_gid;
}

bool stat_path(const char* path, PathStat* out) noexcept
{
    struct stat st;
    if (::stat(path, &st) != 0)
        return false;
    fill(st, out);
    return true;
}

bool is_symlink(const char* path) noexcept
{
    struct stat st;
    return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

bool writable(const char* path) noexcept
{
    return faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0;
}

bool list_folder(const char* folder, ListVisit visit, void* user) noexcept
{
    DIR* dir = opendir(folder);
    if (!dir)
        return false;
    const int dirFd = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        // Names starting with a dot are skipped: ".", ".." and hidden entries alike.
        if (entry->d_name[0] == '.')
            continue;
        bool file = entry->d_type == DT_REG;
        bool folderEntry = entry->d_type == DT_DIR;
        // When d_type gives no answer, or the entry is a link, the entry itself is inspected
        // without following links.
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st;
            if (fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            file = S_ISREG(st.st_mode);
            folderEntry = S_ISDIR(st.st_mode);
            // For a link, folderEntry stays false because lstat reported a link. Only the followed
            // target decides whether the entry counts as a file, so a link to a folder is never
            // visited.
            if (S_ISLNK(st.st_mode) && fstatat(dirFd, entry->d_name, &st, 0) == 0)
                file = S_ISREG(st.st_mode); // a link to a folder stays out
        }
        if (file || folderEntry)
            visit(user, entry->d_name, folderEntry);
    }
    closedir(dir);
    return true;
}

// A name nobody else picks at the same moment: process id, a counter and the
// clock, mixed.
static uint64_t fresh_number() noexcept
{
    // The counter keeps two calls in the same process and nanosecond apart.
    static std::atomic<uint64_t> counter{0};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t x = (uint64_t(getpid()) << 32) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull) ^
                 uint64_t(now.tv_nsec) ^ (uint64_t(now.tv_sec) << 20);
    // The shifts and multiplications spread every input bit over the whole result.
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

int create_temp_beside(const char* target, const PathStat* replaced, char* tempPath) noexcept
{
    const char* slash = strrchr(target, '/');
    // folderLength includes the slash. For example, "a/b.txt" gives folder "a/" and base "b.txt",
    // and the temporary name "a/.b.txt." followed by 16 hex digits.
    const size_t folderLength = slash ? size_t(slash - target) + 1 : 0;
    const char* base = target + folderLength;
    const size_t baseLength = strlen(base);
    if (baseLength == 0) {
        errno = EISDIR;
        return invalid_fd;
    }
    // Keep the name within the system's limit for one path component.
    const int keep = int(baseLength < 200 ? baseLength : 200);
    // O_EXCL makes a clash with an existing name fail with EEXIST. Up to 100 fresh names are
    // tried, and then EEXIST is reported.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int n = snprintf(tempPath, PATH_MAX, "%.*s.%.*s.%016llx", int(folderLength), target, keep, base,
                               static_cast<unsigned long long>(fresh_number()));
        if (n < 0 || n >= PATH_MAX) {
            errno = ENAMETOOLONG;
            return invalid_fd;
        }
        int fd;
        do {
            fd = ::open(tempPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            if (replaced) {
                // Best effort: the replacement keeps the old file's mode and owner.
                if (fchown(fd, replaced->owner, replaced->group) != 0) {
                    // not ours to give away: the new file stays ours
                }
                // The result of fchmod is ignored, like that of fchown.
                fchmod(fd, mode_t(replaced->mode));
            }
            return fd;
        }
        if (errno != EEXIST)
            return invalid_fd;
    }
    errno = EEXIST;
    return invalid_fd;
}

bool sync_fd(int fd) noexcept
{
    int r;
    do {
        r = fsync(fd);
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

bool rename_over(const char* from, const char* to) noexcept
{
    return ::rename(from, to) == 0;
}

void remove_file(const char* path) noexcept
{
    ::unlink(path);
}

bool resolve_link(const char* path, char* out) noexcept
{
    // Up to 40 links, as the system follows them.
    constexpr int MAX_LINKS = 40;
    const size_t length = strlen(path);
    if (length >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    char current[PATH_MAX];
    memcpy(current, path, length + 1);
    // The loop follows up to 40 links; meeting a 41st link ends it with ELOOP.
    for (int links = 0; links <= MAX_LINKS; ++links) {
        struct stat st;
        // A path that is not a link, or that lstat cannot reach (one that does not exist, for
        // instance), ends the walk: it is returned as it stands with true.
        if (lstat(current, &st) != 0 || !S_ISLNK(st.st_mode)) {
            memcpy(out, current, strlen(current) + 1);
            return true;
        }
        if (links == MAX_LINKS)
            break;
        char target[PATH_MAX];
        const ssize_t n = readlink(current, target, sizeof target);
        if (n < 0)
            return false;
        // readlink adds no NUL. A result that fills the whole buffer may be cut short, so it is
        // refused.
        if (n == 0 || size_t(n) >= sizeof target) {
            errno = n == 0 ? ENOENT : ENAMETOOLONG;
            return false;
        }
        // A relative target is read from the link's own folder.
        const char* slash = strrchr(current, '/');
        // A relative target replaces the last component. For example, "/x/y/link" pointing to "z"
        // becomes "/x/y/z". An absolute target replaces the whole path.
        const size_t folder = target[0] == '/' || !slash ? 0 : size_t(slash - current) + 1;
        if (folder + size_t(n) >= sizeof current) {
            errno = ENAMETOOLONG;
            return false;
        }
        memcpy(current + folder, target, size_t(n));
        current[folder + size_t(n)] = '\0';
    }
    errno = ELOOP;
    return false;
}

// strerror_r comes in a GNU form (returns the text) and an XSI form (fills
// the buffer and returns 0).
[[maybe_unused]] static const char* error_result(const char* text, char*) noexcept
{
    return text;
}
[[maybe_unused]] static const char* error_result(int result, char* buffer) noexcept
{
    // In the XSI form, 0 means the buffer holds the text.
    return result == 0 ? buffer : "Unknown error";
}

const char* error_text(int error, char* buffer, size_t size) noexcept
{
    // buffer must hold at least one byte; it is emptied first, and an empty result falls back to
    // "Unknown error".
    buffer[0] = '\0';
    const char* text = error_result(strerror_r(error, buffer, size), buffer);
    return text && *text ? text : "Unknown error";
}

} // namespace zu::platform
