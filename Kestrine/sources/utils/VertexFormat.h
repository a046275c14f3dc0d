// model::VertexFormat and model::TextureCoordinatesChannels: which vertex
// attributes a mesh carries (and with how many floats), and which
// texture-coordinate set each texture role of a material reads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>

namespace io {
class IBinaryFileW;
} // namespace io

namespace model {

// Number of vertex attribute ids (model::VertexSemantic 0 to 26).
constexpr size_t NUM_VERTEX_SEMANTICS = 27;
// Number of texture roles of a material.
constexpr size_t NUM_TEXTURE_ROLES = 13;
// A texture role that reads no texture-coordinate set.
constexpr uint32_t UNUSED_CHANNEL = 0xFFFFFFFFu;

// Attribute id to attribute id, in ascending order of the source id.
using AttributeMap = std::map<uint32_t, uint32_t>;

// Bounds check of the fixed-size arrays below.
[[noreturn]] inline void throwArrayIndexOutOfRange()
{
    throw std::out_of_range("zu::array: index out of range");
}

// One u8 component count per attribute id; 0 means the attribute is absent.
struct VertexFormat {
    std::array<uint8_t, NUM_VERTEX_SEMANTICS> counts{};

    // Checked access: an id of 27 or more throws std::out_of_range.
    uint8_t& operator[](size_t id)
    {
        if (id >= counts.size())
            throwArrayIndexOutOfRange();
        return counts[id];
    }
    uint8_t operator[](size_t id) const
    {
        if (id >= counts.size())
            throwArrayIndexOutOfRange();
        return counts[id];
    }

    void clear() { counts.fill(0); }
    // Floats per vertex: the sum of the counts.
    uint64_t getVertexSize() const;
    // u32 27, then the 27 counts as u8 in id order.
    void write(io::IBinaryFileW& file) const;

    bool operator==(const VertexFormat& other) const { return counts == other.counts; }
};

// One slot per texture role: the number of the texture-coordinate set it
// reads (attribute id = value + 4), or UNUSED_CHANNEL.
struct TextureCoordinatesChannels {
    std::array<uint32_t, NUM_TEXTURE_ROLES> slots;

    TextureCoordinatesChannels() { slots.fill(UNUSED_CHANNEL); }

    // Checked access: a role of 13 or more throws std::out_of_range.
    uint32_t& operator[](size_t role)
    {
        if (role >= slots.size())
            throwArrayIndexOutOfRange();
        return slots[role];
    }
    uint32_t operator[](size_t role) const
    {
        if (role >= slots.size())
            throwArrayIndexOutOfRange();
        return slots[role];
    }

    // The first role that holds value, or -1.
    int find(uint32_t value) const;
    // Every used slot whose attribute id (value + 4) is a key of map takes the
    // mapped id - 4.
    void remap(const AttributeMap& map);
    // Renumbers the sets in use 0, 1, 2 ... in the order in which the roles
    // first name them; answers the map from old to new attribute id (identity
    // entries included).
    AttributeMap compact();
    // u32 13, then the 13 slots as u32 in role order.
    void write(io::IBinaryFileW& file) const;

    bool operator==(const TextureCoordinatesChannels& other) const { return slots == other.slots; }
};

} // namespace model
