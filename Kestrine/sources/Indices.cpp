/*
 * Writes and reads the index list record at the narrowest byte width that holds the largest index,
 * and derives vertex usage and primitive counts from the list. write computes the width code and
 * read switches on the stored one; both go through the same width-templated block helpers.
 */
#include "Indices.h"

#include "io/BinaryFile.h"
#include "zu/Exception.h"

#include <algorithm>
#include <bit>

namespace model {

namespace {

uint8_t widthCode(const zu::vector<uint32_t>& indices)
{
    // An empty list counts as largest 0, so it takes code 0. Example: {3, 300} has largest 300,
    // which is at least 256 and below 65536, so it gets code 1.
    const uint32_t largest = indices.empty() ? 0 : *std::max_element(indices.begin(), indices.end());
    return largest < 0x100 ? 0 : largest < 0x10000 ? 1 : 2;
}

// The indices at `width` bytes each, little-endian, as one block.
template <size_t Width>
void writeBlock(io::IBinaryFileW& file, const zu::vector<uint32_t>& indices)
{
    // At width 4 on a little-endian host the in-memory layout already matches the record, so the
    // vector goes out as is; readBlock makes the same test to fill the vector in place.
    if constexpr (Width == 4 && std::endian::native == std::endian::little) {
        file.write(indices.data(), uint64_t(indices.size()) * 4);
    } else {
        zu::vector<uint8_t> bytes(indices.size() * Width);
        uint8_t* out = bytes.data();
        // Low byte first; the width code guarantees the higher bytes are zero, so nothing is lost.
        // Example: 0x0102 at width 2 gives bytes 02 01.
        for (uint32_t index : indices)
            for (size_t b = 0; b < Width; ++b)
                *out++ = uint8_t(index >> (8 * b));
        file.write(bytes.data(), bytes.size());
    }
}

template <size_t Width>
void readBlock(io::IBinaryFileR& file, zu::vector<uint32_t>& indices)
{
    if constexpr (Width == 4 && std::endian::native == std::endian::little) {
        file.read(indices.data(), uint64_t(indices.size()) * 4);
    } else {
        zu::vector<uint8_t> bytes(indices.size() * Width);
        file.read(bytes.data(), bytes.size());
        const uint8_t* in = bytes.data();
        for (uint32_t& index : indices) {
            uint32_t value = 0;
            for (size_t b = 0; b < Width; ++b)
                value |= uint32_t(*in++) << (8 * b);
            index = value;
        }
    }
}

} // namespace

void Indices::write(io::IBinaryFileW& file) const
{
    const uint8_t code = widthCode(indices);
    io::writeU8(file, code);
    io::writeU32(file, uint32_t(indices.size()));
    io::writeU32(file, primitiveType);
    if (indices.empty())
        return;
    switch (code) {
    case 0: writeBlock<1>(file, indices); break;
    case 1: writeBlock<2>(file, indices); break;
    default: writeBlock<4>(file, indices); break;
    }
}

void Indices::read(io::IBinaryFileR& file)
{
    const uint8_t code = io::readU8(file);
    const uint32_t count = io::readU32(file);
    primitiveType = io::readU32(file);
    // The list is sized before the block is read, so a failed read leaves
    // zeros rather than the old indices.
    indices.assign(count, 0);
    if (count == 0)
        return;
    switch (code) {
    case 0: readBlock<1>(file, indices); break;
    case 1: readBlock<2>(file, indices); break;
    case 2: readBlock<4>(file, indices); break;
    default: ZU_THROW("Invalid index width.");
    }
}

zu::vector<uint32_t> Indices::getUsedVertices() const
{
    zu::vector<uint32_t> used(indices);
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    return used;
}

void Indices::renumber()
{
    const zu::vector<uint32_t> used = getUsedVertices();
    // lower_bound finds each value's own position in the sorted used list, which is its rank.
    // Example: {7, 3, 7, 9} uses {3, 7, 9} and becomes {1, 0, 1, 2}.
    for (uint32_t& index : indices)
        index = uint32_t(std::lower_bound(used.begin(), used.end(), index) - used.begin());
}

uint32_t Indices::getNumPrimitives() const
{
    const uint32_t n = uint32_t(indices.size());
    switch (primitiveType) {
    case PRIMITIVE_POINTS: return n;
    case PRIMITIVE_LINES: return n / 2;
    // Incomplete leftovers are dropped: 5 line indices give 2 lines, and a 5-index strip or fan
    // gives 3 triangles; too few indices give 0 rather than wrapping below zero.
    case PRIMITIVE_LINE_STRIP: return n > 0 ? n - 1 : 0;
    case PRIMITIVE_TRIANGLES: return n / 3;
    case PRIMITIVE_TRIANGLE_STRIP:
    case PRIMITIVE_TRIANGLE_FAN: return n >= 2 ? n - 2 : 0;
    default: return 0;
    }
}

} // namespace model
