// zuvfs::WinFileRaw: a file of the operating system, held by its descriptor.
// Real files, files of the folder driver and archive files are all opened as
// one. Objects come from a block pool; names are stored inline, so opening
// allocates nothing beyond the pooled object.
#pragma once

#include "zu/Shared.h"
#include "zuvfs/Driver.h"
#include "zuvfs/File.h"

#include <cstdint>
#include <string_view>

namespace zuvfs {

class WinFileRaw final : public IFile {
public:
    // Extra flag of open_read: the file will be read from start to end.
    static constexpr uint32_t SEQUENTIAL_SCAN = 1;

    // Existing file, read access; named path / path. A failure logs
    // "CreateFile(RO)" unless silent.
    static IFile* open_read(std::string_view path, bool silent, uint32_t flags);
    // Created or emptied, write access; named path / "". Failures are logged.
    static IFile* open_rewrite(std::string_view path);
    // Opened or created, write access, positioned at the end; named path / "".
    // Failures are logged.
    static IFile* open_append(std::string_view path);
    // A file of a mounted folder: named real path / the driver's source, and
    // holding a reference to the driver. Failures are logged.
    static IFile* open_for_driver(std::string_view realPath, std::string_view source, zu::RefPtr<IDriver> owner);
    // Takes over an open descriptor (closed when no object can be had).
    static IFile* wrap(int fd, std::string_view name, std::string_view secondName, zu::RefPtr<IDriver> owner);

    const char* name() const override { return name_.text; }
    const char* second_name() const override { return secondName_.text; }
    uint64_t read(void* destination, uint64_t count) override;
    uint64_t write(const void* source, uint64_t count) override;
    uint64_t tell() override;
    bool seek(uint64_t position) override;
    uint64_t size() override;
    zu::RefPtr<zu::IBuffer> read_all() override;
    void release() override;
    bool skip(int64_t distance) override;

private:
    // A name cut to 260 bytes.
    struct Name {
        uint16_t length = 0;
        char text[261] = {};
        void assign(std::string_view value) noexcept;
    };

    WinFileRaw(int fd, std::string_view name, std::string_view secondName, zu::RefPtr<IDriver> owner) noexcept;
    ~WinFileRaw() override;

    int fd_;
    zu::RefPtr<IDriver> owner_;
    Name name_;
    Name secondName_;
};

// Logs the failure of a system call on a file, with the thread's last system
// error: ERROR "[name] call: system message". call is a printf format.
void log_file_error(std::string_view name, const char* call, ...) __attribute__((format(printf, 2, 3)));

} // namespace zuvfs
