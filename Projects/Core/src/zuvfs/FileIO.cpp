/*
 * Reads, writes, opens, lists and stats files by path, sending paths under a mount point to the
 * Manager and handing the rest to the platform layer. Whole-file reads use one of two helpers.
 * read_whole picks a memory buffer or a mapping by size, and read_to_memory can fill a caller's
 * reusable buffer. read_real_file and read_real_file_to_memory log unless silent and pass their
 * result, failed or not, to the read hook. Writes go to a temporary file beside the target, which
 * is synced and then renamed over it; targets that are not regular files are rewritten in place
 * instead.
 */
#include "zuvfs/FileIO.h"

#include "zu/Log.h"
#include "zu_private/platform/File.h"
#include "zuvfs/Manager.h"
#include "zuvfs/MappedFileBuffer.h"
#include "zuvfs/ReadHook.h"
#include "zuvfs/WinFileRaw.h"

#include <cerrno>

namespace zuvfs {

namespace platform = zu::platform;

namespace {

// Files of this size and more are mapped instead of read.
constexpr uint64_t MAP_THRESHOLD = 0x100000;

// The one message shared by the open and read paths that report a real file they could not open.
void log_open_failure(std::string_view path)
{
    zu::log("ZUCORESTATIC", zu::LOG_ERROR, "Can't open file '%.*s' from real path fs.", int(path.size()),
            path.data());
}

// Size decides the result. A 0-byte file gives the shared empty buffer, a 4096-byte file a
// MemBuffer read in one go, and a file of exactly 0x100000 bytes or more a mapping, since the test
// below is strictly less than.
zu::RefPtr<zu::IBuffer> read_whole(std::string_view path)
{
    const int fd = platform::open_read(path, false);
    if (fd == platform::invalid_fd)
        return {};
    uint64_t size = 0;
    if (!platform::file_size(fd, &size)) {
        platform::close_fd(fd);
        return {};
    }
    if (size == 0) {
        platform::close_fd(fd);
        return zu::EmptyBuffer::instance();
    }
    if (size < MAP_THRESHOLD) {
        zu::RefPtr<zu::MemBuffer> buffer = zu::MemBuffer::create(size);
        uint64_t done = 0;
        // A short read (done below size) or a buffer that could not be made both count as failure,
        // so a partly filled buffer is never returned.
        const bool whole = buffer && platform::read_full(fd, buffer->bytes(), size, &done) && done == size;
        platform::close_fd(fd);
        if (!whole)
            return {};
        return buffer;
    }
    // The buffer takes the descriptor over. A mapping that failed reads as
    // empty: that is a failed read, not an empty file.
    zu::RefPtr<zu::IBuffer> mapped = MappedFileBuffer::create(fd, size);
    // The descriptor already belongs to the mapping here, so it is not closed on this path.
    if (!mapped || mapped->size() != size)
        return {};
    return mapped;
}

// reuse is used only when its capacity already covers the file or it can grow to it; otherwise
// buffer stays empty and the call fails. An empty file gives a buffer of size 0, not the shared
// empty buffer.
zu::RefPtr<zu::IBuffer> read_to_memory(std::string_view path, const zu::RefPtr<zu::MemBuffer>& reuse)
{
    const int fd = platform::open_read(path, true);
    if (fd == platform::invalid_fd)
        return {};
    uint64_t size = 0;
    zu::RefPtr<zu::MemBuffer> buffer;
    if (platform::file_size(fd, &size)) {
        if (!reuse)
            buffer = zu::MemBuffer::create(size);
        else if (reuse->capacity() >= size || reuse->grow(size))
            buffer = reuse;
    }
    if (buffer) {
        // The size is set before the read, so a failed read leaves reuse with the file's size;
        // read_real_file_to_memory sets it back to 0.
        buffer->set_size(size);
        uint64_t done = 0;
        if (size != 0 && !(platform::read_full(fd, buffer->bytes(), size, &done) && done == size))
            buffer.reset();
    }
    platform::close_fd(fd);
    return buffer;
}

// The target is a device or another file that is not a regular one: there is
// no previous content to keep, so the bytes go straight to it.
bool write_in_place(std::string_view path, const void* data, uint64_t size, bool silent)
{
    // OPEN_REWRITE goes through open_real_file, which also logs its own open failure unless
    // silent.
    IFile* file = open_real_file(path, OPEN_REWRITE, silent);
    if (!file)
        return false;
    const bool whole = file->write(data, size) == size;
    file->release();
    return whole;
}

// Logs the system error under the operation's name, adds the open message unless silent, and
// always returns false so callers can return it directly.
bool rewrite_failed(std::string_view path, bool silent)
{
    log_file_error(path, "CreateFile(REWRITE)");
    if (!silent)
        log_open_failure(path);
    return false;
}

} // namespace

// No virtual-path check, no log and no read hook: the path is always taken as real.
zu::RefPtr<zu::IBuffer> read_real_to_memory(std::string_view path, const zu::RefPtr<zu::MemBuffer>& reuse)
{
    return read_to_memory(path, reuse);
}

bool is_virtual_path(std::string_view path)
{
    // A path that begins with '/' and lies under no mount point is a real
    // absolute path.
    if (path.empty() || path[0] != '/')
        return false;
    // For example, with "/data/" mounted, "/data/a.txt" is virtual and "/tmp/a.txt" is real.
    return Manager::instance().has_mount_for(path);
}

zu::RefPtr<zu::IBuffer> read_file(std::string_view path, bool silent)
{
    if (is_virtual_path(path))
        return Manager::instance().read_file(path, silent);
    return read_real_file(path, silent);
}

zu::RefPtr<zu::IBuffer> read_real_file(std::string_view path, bool silent)
{
    // A failed read is also passed on, with an empty result.
    zu::RefPtr<zu::IBuffer> result = read_whole(path);
    if (!result && !silent)
        zu::log("ZUCORESTATIC", zu::LOG_ERROR, "Can't open file '%.*s' from fs", int(path.size()), path.data());
    notify_read_hook(path, {}, result);
    return result;
}

zu::RefPtr<zu::IBuffer> read_real_file_to_memory(std::string_view path, const zu::RefPtr<zu::MemBuffer>& reuse,
                                                 bool silent)
{
    zu::RefPtr<zu::IBuffer> result;
    // A virtual path is not read at all: the result stays empty, nothing is logged, and reuse is
    // set to size 0.
    if (!is_virtual_path(path)) {
        result = read_to_memory(path, reuse);
        if (!result && !silent)
            log_open_failure(path);
    }
    if (!result && reuse)
        reuse->set_size(0);
    notify_read_hook(path, {}, result);
    return result;
}

bool write_file(std::string_view path, const void* data, uint64_t size, bool silent)
{
    // The mounted file system is read-only.
    if (is_virtual_path(path))
        return false;
    const platform::PathZ target(path);
    if (!target.valid())
        return rewrite_failed(path, silent);

    // A link keeps linking: the file it names is the one replaced, or made
    // when the link dangles.
    char linked[PATH_MAX];
    const char* replaced = target.c_str();
    // Only one level of link is resolved, and the file it names is replaced, so the link itself
    // survives the rename.
    if (platform::is_symlink(replaced)) {
        if (!platform::resolve_link(replaced, linked))
            return rewrite_failed(path, silent);
        replaced = linked;
    }

    platform::PathStat old{};
    const bool exists = platform::stat_path(replaced, &old);
    if (exists) {
        if (old.folder) {
            // errno is set by hand because no system call failed here, and the error logged next
            // is taken from it.
            errno = EISDIR;
            return rewrite_failed(path, silent);
        }
        // A device or pipe cannot be swapped by a rename, so its bytes are written straight into
        // it.
        if (!old.regular)
            return write_in_place(path, data, size, silent);
        // A file this process may not write stays as it is.
        if (!platform::writable(replaced))
            return rewrite_failed(path, silent);
    }

    char temp[PATH_MAX];
    // The temporary file is made in the target's folder so that the rename below stays within one
    // file system; it also gets the old status when the target exists.
    const int fd = platform::create_temp_beside(replaced, exists ? &old : nullptr, temp);
    if (fd == platform::invalid_fd)
        return rewrite_failed(path, silent);
    uint64_t done = 0;
    // Write, sync, close, then rename, each step only after the previous one succeeded. Syncing
    // first means the new content is on disk before it takes the old file's place, and any failure
    // removes the temporary file and leaves the target untouched.
    bool ok = platform::write_full(fd, data, size, &done);
    if (!ok)
        log_file_error(path, "WriteFile(%d)", int(uint32_t(size)));
    else if (!(ok = platform::sync_fd(fd)))
        log_file_error(path, "FlushFileBuffers()");
    platform::close_fd(fd);
    if (ok && !(ok = platform::rename_over(temp, replaced)))
        log_file_error(path, "MoveFileEx()");
    if (!ok)
        platform::remove_file(temp);
    return ok;
}

IFile* open_real_file(std::string_view path, uint32_t mode, bool silent)
{
    IFile* file = nullptr;
    // A virtual path or an unknown mode leaves file null, which is then logged unless silent.
    if (!is_virtual_path(path)) {
        switch (mode) {
        case OPEN_READ:
            file = WinFileRaw::open_read(path, silent, WinFileRaw::SEQUENTIAL_SCAN);
            break;
        case OPEN_REWRITE:
            file = WinFileRaw::open_rewrite(path);
            break;
        case OPEN_APPEND:
            file = WinFileRaw::open_append(path);
            break;
        default:
            break;
        }
    }
    if (!file && !silent)
        log_open_failure(path);
    return file;
}

IFile* try_open_real_file(std::string_view path, zu::RefPtr<IDriver> owner)
{
    const int fd = platform::open_read(path, true);
    if (fd == platform::invalid_fd)
        return nullptr;
    // The path serves as both of the file's names, and owner is handed over to the file.
    return WinFileRaw::wrap(fd, path, path, std::move(owner));
}

namespace {

// Carries the caller's callback and the folder text through list_folder's narrower callback.
struct Listing {
    const char* folder;
    ListCallback callback;
    void* user;
};

void visit_entry(void* user, const char* name, bool folder)
{
    const auto* listing = static_cast<const Listing*>(user);
    listing->callback(listing->user, listing->folder, name, folder ? FILE_TYPE_FOLDER : FILE_TYPE_FILE);
}

} // namespace

bool list_real_directory(std::string_view folder, ListCallback callback, void* user)
{
    const platform::PathZ text(folder);
    if (!text.valid())
        return false;
    Listing listing{text.c_str(), callback, user};
    // An empty folder is listed as ".", while the callback still receives the text as passed, here
    // "".
    return platform::list_folder(folder.empty() ? "." : text.c_str(), visit_entry, &listing);
}

bool stat_real_file(std::string_view path, FileStat* record)
{
    const platform::PathZ text(path);
    platform::PathStat st;
    if (!text.valid() || !platform::stat_path(text.c_str(), &st))
        return false;
    // A folder's size is reported as 0 whatever the system gives.
    record->size = st.folder ? 0 : st.size;
    record->time = file_time_to_time(st.mtime);
    record->type = st.folder ? FILE_TYPE_FOLDER : FILE_TYPE_FILE;
    return true;
}

int64_t file_time_to_time(const timespec& time)
{
    // The system keeps file times as seconds since 1970 already.
    return int64_t(time.tv_sec);
}

zu::FixedString<255> default_mount_source()
{
    return zu::FixedString<255>("./");
}

} // namespace zuvfs
