// Readers over open files: zuvfs::FileReaderImpl streams a file through a
// chunk, zuvfs::FileReader owns a file together with the reader made for it,
// and zuvfs::make_file_reader picks the reader that suits the file's size.
#pragma once

#include "zu/Reader.h"
#include "zuvfs/File.h"

#include <cstdint>

namespace zuvfs {

// A reader over the rest of a file (from its position on), or over its next
// limit bytes (an entry inside an archive). The file is not owned and must
// outlive the reader.
class FileReaderImpl final : public zu::ReaderWithBuffer {
public:
    explicit FileReaderImpl(IFile* file, uint64_t limit = UINT64_MAX) noexcept : file_(file), left_(limit) {}

    const char* name() const override { return file_->name(); }

protected:
    uint64_t refill(uint8_t* destination, uint64_t capacity) override;
    uint64_t raw_remaining() override;
    uint64_t raw_skip(uint64_t count) override;

private:
    IFile* file_;
    uint64_t left_; // bytes the reader may still take from the file
};

// Forwards everything to an inner reader that it owns.
class FileReaderWrapper : public zu::Reader {
public:
    explicit FileReaderWrapper(zu::ReaderPtr inner) noexcept : inner_(std::move(inner)) {}

    uint64_t read(void* destination, uint64_t count) override { return inner_->read(destination, count); }
    uint64_t skip(uint64_t count) override { return inner_->skip(count); }
    uint64_t remaining() override { return inner_->remaining(); }
    const char* name() const override { return inner_->name(); }
    zu::ReadSpan span() override { return inner_->span(); }

protected:
    zu::ReaderPtr inner_;
};

// A reader that owns the file it reads: the file is released with it.
class FileReader final : public FileReaderWrapper {
public:
    FileReader(FilePtr file, zu::ReaderPtr inner) noexcept
        : FileReaderWrapper(std::move(inner)), file_(std::move(file))
    {
    }

private:
    FilePtr file_; // released before the inner reader, which no longer reads it then
};

// The reader for the rest of file, which the caller keeps, or for its next
// limit bytes: up to 1 MiB is read into memory at once and handed out by a
// zu::BufferReader; more is streamed by a FileReaderImpl. Empty when the
// bytes cannot be read whole.
zu::ReaderPtr make_file_reader(IFile* file, uint64_t limit = UINT64_MAX);

// The reader for the rest of file as above, owning the file; empty, and the
// file released, when the bytes cannot be read whole.
zu::ReaderPtr make_owning_file_reader(FilePtr file);

} // namespace zuvfs
