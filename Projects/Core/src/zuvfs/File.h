// zuvfs::IFile: an open file of the file system, a byte stream with a
// position, a size and two names. Not reference-counted: whoever opened it
// owns it and gives it back with release, exactly once, instead of deleting.
#pragma once

#include "zu/Buffer.h"

#include <cstdint>
#include <memory>

namespace zuvfs {

class IFile {
protected:
    // Pooled files are destroyed by their release, never through delete.
    virtual ~IFile() = default;

public:
    virtual const char* name() const = 0;
    virtual const char* second_name() const = 0;
    // Bytes read (fewer at the end of the file, 0 on failure).
    virtual uint64_t read(void* destination, uint64_t count) = 0;
    // Bytes written.
    virtual uint64_t write(const void* source, uint64_t count) = 0;
    virtual uint64_t tell() = 0;
    // To an absolute position.
    virtual bool seek(uint64_t position) = 0;
    virtual uint64_t size() = 0;
    // The whole content, whatever the position; empty on failure.
    virtual zu::RefPtr<zu::IBuffer> read_all() = 0;
    // Closes the file and gives the object back.
    virtual void release() = 0;
    // Moves by distance from the current position.
    virtual bool skip(int64_t distance) = 0;
};

struct FileRelease {
    void operator()(IFile* file) const noexcept { file->release(); }
};

// The owner of an open file: releases it.
using FilePtr = std::unique_ptr<IFile, FileRelease>;

} // namespace zuvfs
