/*
 * Implements the sums, lookups, renumbering and writers of the two tables of VertexFormat.h. A
 * texture-coordinate set number and its attribute id differ by 4, so remap and compact add or
 * subtract that offset between the slots and the AttributeMap.
 */
#include "utils/VertexFormat.h"

#include "io/BinaryFile.h"

#include <numeric>

namespace model {

uint64_t VertexFormat::getVertexSize() const
{
    // The uint64_t start value makes the running sum 64-bit; with a u8 start, the sum of the u8
    // counts would wrap.
    return std::accumulate(counts.begin(), counts.end(), uint64_t(0));
}

void VertexFormat::write(io::IBinaryFileW& file) const
{
    io::writeU32(file, uint32_t(counts.size()));
    for (uint8_t count : counts)
        io::writeU8(file, count);
}

int TextureCoordinatesChannels::find(uint32_t value) const
{
    for (size_t role = 0; role < slots.size(); ++role)
        if (slots[role] == value)
            return int(role);
    return -1;
}

void TextureCoordinatesChannels::remap(const AttributeMap& map)
{
    for (uint32_t& slot : slots) {
        if (slot == UNUSED_CHANNEL)
            continue;
        // Set 1 is attribute id 5, so with map {5: 7} the slot becomes 3.
        const auto it = map.find(slot + 4);
        if (it != map.end())
            slot = it->second - 4;
    }
}

AttributeMap TextureCoordinatesChannels::compact()
{
    // The distinct sets in use, in order of first use: set sets[k] becomes k.
    std::array<uint32_t, NUM_TEXTURE_ROLES> sets;
    size_t numSets = 0;
    for (uint32_t slot : slots) {
        if (slot == UNUSED_CHANNEL)
            continue;
        size_t k = 0;
        while (k < numSets && sets[k] != slot)
            ++k;
        if (k == numSets)
            sets[numSets++] = slot;
    }

    AttributeMap map;
    for (size_t k = 0; k < numSets; ++k)
        map[sets[k] + 4] = uint32_t(k) + 4;
    for (uint32_t& slot : slots) {
        if (slot == UNUSED_CHANNEL)
            continue;
        size_t k = 0;
        // This search always stops, because the first pass recorded every used slot. Slots {2,
        // unused, 0, 2} give map {6: 4, 4: 5} and slots {0, unused, 1, 0}.
        while (sets[k] != slot)
            ++k;
        slot = uint32_t(k);
    }
    return map;
}

void TextureCoordinatesChannels::write(io::IBinaryFileW& file) const
{
    io::writeU32(file, uint32_t(slots.size()));
    for (uint32_t slot : slots)
        io::writeU32(file, slot);
}

} // namespace model
