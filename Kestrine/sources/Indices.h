// model::Indices: the primitive type and index list of a mesh, and the index
// list record of the model file.
#pragma once

#include "zu/Memory.h"

#include <cstdint>

namespace io {
class IBinaryFileR;
class IBinaryFileW;
} // namespace io

namespace model {

// Primitive types of an index list.
enum PrimitiveType : uint32_t {
    PRIMITIVE_POINTS = 0,
    PRIMITIVE_LINES = 1,
    PRIMITIVE_LINE_STRIP = 2,
    PRIMITIVE_TRIANGLES = 5,
    PRIMITIVE_TRIANGLE_STRIP = 6,
    PRIMITIVE_TRIANGLE_FAN = 7,
};

struct Indices {
    uint32_t primitiveType = PRIMITIVE_TRIANGLES;
    zu::vector<uint32_t> indices;

    Indices() = default;
    Indices(const Indices&) = default;
    Indices(Indices&&) noexcept = default;
    Indices& operator=(const Indices&) = default;
    Indices& operator=(Indices&&) noexcept = default;
    virtual ~Indices() = default;

    // The record: u8 width code (0: every index below 256, 1: below 65536,
    // 2: larger), u32 count, u32 primitive type, then the indices at that
    // width, little-endian.
    virtual void write(io::IBinaryFileW& file) const;
    // Reads the record back. An empty list reads back empty whatever its width
    // code; a non-empty list with a width code above 2 throws
    // zu::ExtException "Invalid index width.".
    virtual void read(io::IBinaryFileR& file);

    // The distinct vertex numbers the list uses, ascending.
    zu::vector<uint32_t> getUsedVertices() const;
    // Replaces every index by the rank of its value among the used vertices,
    // so that the indices address the used vertices packed from 0.
    void renumber();
    // The number of primitives the list holds for its primitive type.
    uint32_t getNumPrimitives() const;
};

} // namespace model
