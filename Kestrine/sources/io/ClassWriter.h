// model::IClassWriter: the writer of one model-file format version, and the
// factory that picks the writer of a version.
#pragma once

#include "zu/Memory.h"

#include <cstdint>
#include <memory>

namespace model {

class RootNode;

class IClassWriter {
public:
    virtual ~IClassWriter() = default;

    // Builds the whole file of the model in memory and replaces the contents
    // of bytes with it. The model changes only where the format requires it
    // (its properties-set table is rebuilt). On an error bytes keeps its old
    // contents.
    virtual void write(RootNode& root, zu::vector<uint8_t>& bytes) = 0;
    // The format version written into the file.
    virtual uint16_t getVersion() const = 0;
};

// The writer of the format version; null for a version that has none (only
// version 10 exists).
std::unique_ptr<IClassWriter> createClassWriter(uint16_t version);

} // namespace model
