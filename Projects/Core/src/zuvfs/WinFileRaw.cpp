/*
 * Wraps an operating-system descriptor in a pooled IFile. Each static open function gets a
 * descriptor from the platform layer and logs any failure through log_file_error. It then hands
 * the descriptor to wrap, which builds the object in a block taken from win_file_raw_pool. release
 * runs the destructor, which closes the descriptor, and gives the block back. Read, write, seek
 * and size log their failures and return partial counts or 0 rather than throwing. read_all reads
 * from offset 0 and then restores the caller's position.
 */
#include "zuvfs/WinFileRaw.h"

#include "zu/BlockPool.h"
#include "zu/Format.h"
#include "zu/Log.h"
#include "zu_private/Statics.h"
#include "zu_private/platform/File.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace zuvfs {

namespace platform = zu::platform;

void log_file_error(std::string_view name, const char* call, ...)
{
    // errno is saved first because formatting and logging may change it, and it is restored at the
    // end so the caller still sees the failed call's error.
    const int error = errno;
    char callText[1024];
    va_list args;
    va_start(args, call);
    zu::vsnprintf(callText, sizeof(callText), call, args);
    va_end(args);
    char message[1024];
    zu::log("ZUCORESTATIC", zu::LOG_ERROR, "[%.*s] %s: %s", int(name.size()), name.data(), callText,
            platform::error_text(error, message, sizeof(message)));
    errno = error;
}

void WinFileRaw::Name::assign(std::string_view value) noexcept
{
    // The name is cut to the array less its terminator. For example, a 300-byte path keeps its
    // first 260 bytes, with length 260 and text[260] set to '\0'.
    length = uint16_t(std::min<size_t>(value.size(), sizeof(text) - 1));
    if (length != 0)
        memcpy(text, value.data(), length);
    text[length] = '\0';
}

WinFileRaw::WinFileRaw(int fd, std::string_view name, std::string_view secondName,
                       zu::RefPtr<IDriver> owner) noexcept
    : fd_(fd), owner_(std::move(owner))
{
    name_.assign(name);
    secondName_.assign(secondName);
}

WinFileRaw::~WinFileRaw()
{
    platform::close_fd(fd_);
}

IFile* WinFileRaw::wrap(int fd, std::string_view name, std::string_view secondName, zu::RefPtr<IDriver> owner)
{
    // When the pool is exhausted the descriptor is closed here. So wrap takes ownership of fd
    // whether it succeeds or not, and callers must not close fd after calling it.
    void* block = win_file_raw_pool.allocate();
    if (!block) {
        platform::close_fd(fd);
        return nullptr;
    }
    return new (block) WinFileRaw(fd, name, secondName, std::move(owner));
}

void WinFileRaw::release()
{
    // This pairs with the placement new in wrap: the destructor is run explicitly and the raw
    // block goes back to the pool. Plain delete would not fit pooled storage. this must not be
    // used after this call.
    this->~WinFileRaw();
    win_file_raw_pool.release(this);
}

IFile* WinFileRaw::open_read(std::string_view path, bool silent, uint32_t flags)
{
    const int fd = platform::open_read(path, (flags & SEQUENTIAL_SCAN) != 0);
    if (fd == platform::invalid_fd) {
        if (!silent)
            log_file_error(path, "CreateFile(RO)");
        return nullptr;
    }
    // A file opened for reading is named after the path twice. The write openers leave the second
    // name empty.
    return wrap(fd, path, path, {});
}

IFile* WinFileRaw::open_rewrite(std::string_view path)
{
    const int fd = platform::open_write(path, true);
    if (fd == platform::invalid_fd) {
        log_file_error(path, "CreateFile(REWRITE)");
        return nullptr;
    }
    return wrap(fd, path, {}, {});
}

IFile* WinFileRaw::open_append(std::string_view path)
{
    const int fd = platform::open_write(path, false);
    if (fd == platform::invalid_fd) {
        log_file_error(path, "CreateFile(APPEND)");
        return nullptr;
    }
    uint64_t end;
    if (!platform::seek(fd, 0, SEEK_END, &end)) {
        // A file that cannot be positioned at its end would be overwritten.
        log_file_error(path, "SetFilePointerEx(END)");
        platform::close_fd(fd);
        return nullptr;
    }
    return wrap(fd, path, {}, {});
}

IFile* WinFileRaw::open_for_driver(std::string_view realPath, std::string_view source, zu::RefPtr<IDriver> owner)
{
    const int fd = platform::open_read(realPath, true);
    if (fd == platform::invalid_fd) {
        log_file_error(realPath, "CreateFile(RO)");
        return nullptr;
    }
    // The driver reference is held in owner_ for the object's lifetime, so the driver outlives
    // every file it opened.
    return wrap(fd, realPath, source, std::move(owner));
}

uint64_t WinFileRaw::read(void* destination, uint64_t count)
{
    uint64_t done = 0;
    if (!platform::read_full(fd_, destination, count, &done))
        log_file_error(name(), "ReadFile(%d)", int(uint32_t(count)));
    return done;
}

uint64_t WinFileRaw::write(const void* source, uint64_t count)
{
    uint64_t done = 0;
    if (!platform::write_full(fd_, source, count, &done))
        log_file_error(name(), "WriteFile(%d)", int(uint32_t(count)));
    return done;
}

uint64_t WinFileRaw::tell()
{
    uint64_t position = 0;
    if (!platform::seek(fd_, 0, SEEK_CUR, &position)) {
        log_file_error(name(), "SetFilePointerEx(+0)");
        return 0;
    }
    return position;
}

bool WinFileRaw::seek(uint64_t position)
{
    uint64_t at;
    // A position above INT64_MAX cannot be passed as a signed offset. errno is set to EINVAL, so
    // the log line names a meaningful error and nothing is attempted.
    if (position > uint64_t(INT64_MAX)) {
        errno = EINVAL;
    } else if (platform::seek(fd_, int64_t(position), SEEK_SET, &at)) {
        return true;
    }
    log_file_error(name(), "SetFilePointerEx(%lld)", static_cast<long long>(position));
    return false;
}

bool WinFileRaw::skip(int64_t distance)
{
    uint64_t at;
    if (platform::seek(fd_, distance, SEEK_CUR, &at))
        return true;
    log_file_error(name(), "SetFilePointerEx(%lld)", static_cast<long long>(distance));
    return false;
}

uint64_t WinFileRaw::size()
{
    uint64_t bytes = 0;
    if (!platform::file_size(fd_, &bytes)) {
        log_file_error(name(), "GetFileSizeEx()");
        return 0;
    }
    return bytes;
}

zu::RefPtr<zu::IBuffer> WinFileRaw::read_all()
{
    uint64_t bytes = 0;
    if (!platform::file_size(fd_, &bytes)) {
        log_file_error(name(), "GetFileSizeEx()");
        return {};
    }
    // The buffer is sized from the current file size before any read. A failed allocation returns
    // null without logging.
    zu::RefPtr<zu::SharedBuffer> buffer = zu::SharedBuffer::create(bytes);
    if (!buffer)
        return {};
    uint64_t position = 0;
    // The current position is saved so read_all leaves the caller's read position untouched. If
    // the position cannot be read, 0 is restored afterwards instead.
    if (!platform::seek(fd_, 0, SEEK_CUR, &position)) {
        log_file_error(name(), "SetFilePointerEx(+0)");
        position = 0;
    }
    // An empty file needs no read. It returns an empty buffer, which a caller can tell apart from
    // the null returned on failure.
    if (bytes == 0)
        return buffer;
    // Seeking to 0 first makes the result independent of where the caller stood. A short read, for
    // example 90 of 100 bytes, counts as failure, and the buffer is dropped.
    const bool whole = seek(0) && read(buffer->bytes(), bytes) == bytes;
    // The position is restored whether or not the read succeeded.
    seek(position);
    if (!whole)
        return {};
    return buffer;
}

} // namespace zuvfs
