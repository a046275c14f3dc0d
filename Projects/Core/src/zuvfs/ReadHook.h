// The read hook: one process-wide observer of successful reads, empty unless
// a host installs one. After a whole-file read of a real file, or a read,
// open or reader of a mounted file, the hook is told the path, the byte count
// (0 for an opened file or a reader) and the source that holds the file ("" for
// a real file). A non-null token asks for the result, which is then handed
// over with the token. The caller receives the same result in any case.
#pragma once

#include "zu/Buffer.h"
#include "zu/Reader.h"
#include "zuvfs/File.h"

#include <cstdint>
#include <string_view>

namespace zuvfs {

class IReadHook {
public:
    virtual ~IReadHook() = default;

    // A token for the result, or null when the hook does not want it.
    virtual void* on_read(std::string_view path, uint64_t size, std::string_view source) = 0;
    // The result of a whole-file read, a new reference to the caller's buffer.
    virtual void on_buffer(zu::RefPtr<zu::IBuffer> buffer, void* token) = 0;
    // An opened file; it stays the caller's.
    virtual void on_file(IFile* file, void* token) = 0;
    // The caller's reader handle.
    virtual void on_reader(zu::ReaderPtr& reader, void* token) = 0;
};

// Installs the hook (null removes it) and returns the previous one. The hook
// stays the caller's and must outlive every read that may see it.
IReadHook* set_read_hook(IReadHook* hook) noexcept;
IReadHook* read_hook() noexcept;

// Tell the installed hook, if any, about one result.
void notify_read_hook(std::string_view path, std::string_view source, const zu::RefPtr<zu::IBuffer>& buffer);
void notify_read_hook(std::string_view path, std::string_view source, IFile* file);
void notify_read_hook(std::string_view path, std::string_view source, zu::ReaderPtr& reader);

} // namespace zuvfs
