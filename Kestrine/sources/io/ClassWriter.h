// model::IClassWriter: the writer of one model-file format version, and the
// factory that picks the writer of a version.
#pragma once

#include "zu/Memory.h"

#include <cstdint>
#include <memory>
#include <span>

namespace model {

class RootNode;

class IClassWriter {
public:
    virtual ~IClassWriter() = default;

    // Builds the whole file of the model in memory and replaces the contents
    // of bytes with it. The model changes only where the format requires it
    // (its properties-set table is rebuilt). On an error bytes keeps its old
    // contents.
    virtual void write(RootNode& root, zu::vector<uint8_t>& bytes)
    {
        const std::span<const uint8_t> file = build(root);
        bytes.assign(file.begin(), file.end());
    }
    // Builds the file as write does and answers its bytes where the writer
    // holds them, without a copy; they stay valid until the writer builds
    // again or is destroyed.
    virtual std::span<const uint8_t> build(RootNode& root) = 0;
    // The format version written into the file.
    virtual uint16_t getVersion() const = 0;
};

// The writer of the format version; null for a version that has none (only
// version 10 exists).
std::unique_ptr<IClassWriter> createClassWriter(uint16_t version);

} // namespace model
