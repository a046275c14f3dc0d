// Byte-identical vertices: an open-addressing hash table over the vertices'
// bytes numbers each distinct vertex once, in order of first occurrence.
//
// The vertices are read in blocks, ahead of their numbering: the table slots
// of a block are fetched into the cache together, so that the lookups of a
// big mesh overlap instead of waiting on memory one after another.

#include "utils/VertexWeld.h"

#include "utils/ProbeTable.h"

#include <cstring>

namespace model {

namespace {

constexpr uint32_t FREE = ~0u;

// Vertices read and hashed ahead of their numbering.
constexpr size_t BLOCK = 32;

struct Slot {
    uint32_t hash;  // the low 32 bits of the vertex's hash, which place it
    uint32_t index; // the distinct vertex's number; FREE for an empty slot
};

uint64_t hashBytes(const float* floats, size_t count)
{
    uint64_t h = 0x9E3779B97F4A7C15ull ^ count;
    size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        uint64_t word;
        std::memcpy(&word, floats + i, sizeof word);
        h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 29;
    }
    if (i < count) {
        uint32_t word;
        std::memcpy(&word, floats + i, sizeof word);
        h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
    }
    h ^= h >> 32;
    h *= 0x94D049BB133111EBull;
    return h ^ (h >> 29);
}

bool sameBytes(const float* a, const float* b, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        uint32_t x, y;
        std::memcpy(&x, a + i, sizeof x);
        std::memcpy(&y, b + i, sizeof y);
        if (x != y)
            return false;
    }
    return true;
}

// Linear probing; the table doubles when it is half full.
class UniqueTable {
public:
    UniqueTable() : slots_(1024, Slot{0, FREE}), mask_(slots_.size() - 1) {}

    const Slot* slotOf(uint32_t hash) const { return &slots_[hash & mask_]; }

    // The number of the distinct vertex whose k floats (in unique) equal
    // vertex's; or FREE, after adding vertex under the number `next`.
    uint32_t findOrAdd(uint32_t hash, const float* vertex, const float* unique, size_t k, uint32_t next)
    {
        for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
            Slot& slot = slots_[i];
            if (slot.index == FREE) {
                slot = {hash, next};
                if (++size_ * 2 > slots_.size())
                    grow();
                return FREE;
            }
            if (slot.hash == hash && sameBytes(unique + size_t(slot.index) * k, vertex, k))
                return slot.index;
        }
    }

private:
    void grow()
    {
        growProbeTable(slots_, Slot{0, FREE}, [](const Slot& slot) { return slot.index == FREE; },
                       [](const Slot& slot) { return size_t(slot.hash); });
        mask_ = slots_.size() - 1;
    }

    zu::vector<Slot> slots_;
    size_t mask_;
    size_t size_ = 0;
};

} // namespace

uint32_t findUniqueVertices(const InterleavedReader& reader, uint32_t* number, zu::vector<float>& unique)
{
    const size_t count = reader.getVertexCount();
    const size_t k = reader.getVertexSize();
    size_t used = 0;
    for (size_t v = 0; v < count; ++v)
        used += number[v] != UNUSED_VERTEX;
    unique.clear();
    // Room for the worst case, in which no two vertices are alike; the pages
    // that stay unused are never touched. Matches are read in random order.
    unique.reserve(used * k);
    zu::advise_random_access(unique.data(), used * k * sizeof(float));

    UniqueTable table;

    // The vertices go through in blocks: first the whole block is read and
    // hashed, and its table slots are fetched; then the distinct vertices
    // that those slots name are fetched; then the block is numbered in order.
    zu::vector<float> block(BLOCK * k);
    uint32_t blockVertex[BLOCK];
    uint32_t blockHash[BLOCK];
    uint32_t distinct = 0;
    size_t next = 0;
    while (true) {
        size_t filled = 0;
        for (; filled < BLOCK && next < count; ++next) {
            if (number[next] == UNUSED_VERTEX)
                continue;
            float* floats = block.data() + filled * k;
            reader.read(next, floats);
            blockVertex[filled] = uint32_t(next);
            blockHash[filled] = uint32_t(hashBytes(floats, k));
            __builtin_prefetch(table.slotOf(blockHash[filled]));
            ++filled;
        }
        if (filled == 0)
            break;
        for (size_t i = 0; i < filled; ++i) {
            const Slot* first = table.slotOf(blockHash[i]);
            if (first->index != FREE && first->hash == blockHash[i])
                __builtin_prefetch(unique.data() + size_t(first->index) * k);
        }
        for (size_t i = 0; i < filled; ++i) {
            const float* floats = block.data() + i * k;
            const uint32_t found = table.findOrAdd(blockHash[i], floats, unique.data(), k, distinct);
            if (found == FREE) {
                unique.insert(unique.end(), floats, floats + k);
                number[blockVertex[i]] = distinct++;
            } else {
                number[blockVertex[i]] = found;
            }
        }
    }
    return distinct;
}

} // namespace model
