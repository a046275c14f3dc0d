// Byte-identical vertices: an open-addressing hash table over the vertices'
// bytes numbers each distinct vertex once, in order of first occurrence.
//
// The vertices are read in order, a few ahead of the one being numbered: the
// table slot of each vertex is fetched into the cache while the vertices
// before it are numbered, so that the lookups of a big mesh overlap instead of
// waiting on memory one after another.

#include "utils/VertexWeld.h"

#include <cstring>

namespace model {

namespace {

constexpr uint32_t FREE = ~0u;

// How many vertices are read and hashed ahead of the one being numbered.
constexpr size_t LOOKAHEAD = 16;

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
        zu::vector<Slot> old(slots_.size() * 2, Slot{0, FREE});
        old.swap(slots_);
        mask_ = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.index == FREE)
                continue;
            size_t i = slot.hash & mask_;
            while (slots_[i].index != FREE)
                i = (i + 1) & mask_;
            slots_[i] = slot;
        }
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
    // that stay unused are never touched.
    unique.reserve(used * k);

    UniqueTable table;

    // The vertices read ahead, LOOKAHEAD at most, in a ring: their numbers,
    // hashes and floats. Item i of the sequence lies in slot i % LOOKAHEAD.
    zu::vector<float> ahead(LOOKAHEAD * k);
    uint32_t aheadVertex[LOOKAHEAD];
    uint32_t aheadHash[LOOKAHEAD];
    size_t next = 0; // the next vertex to read
    size_t read = 0; // items read
    auto readAhead = [&] {
        while (next < count && number[next] == UNUSED_VERTEX)
            ++next;
        if (next == count)
            return false;
        const size_t slot = read % LOOKAHEAD;
        float* floats = ahead.data() + slot * k;
        reader.read(next, floats);
        aheadVertex[slot] = uint32_t(next++);
        aheadHash[slot] = uint32_t(hashBytes(floats, k));
        __builtin_prefetch(table.slotOf(aheadHash[slot]));
        ++read;
        return true;
    };

    uint32_t distinct = 0;
    for (size_t done = 0;; ++done) {
        while (read - done < LOOKAHEAD && readAhead()) {
        }
        if (done == read)
            break;
        // Halfway through the ring the table slot has arrived: fetch the
        // floats of the vertex it names, which the comparison will read.
        if (done + LOOKAHEAD / 2 < read) {
            const size_t slot = (done + LOOKAHEAD / 2) % LOOKAHEAD;
            const Slot* first = table.slotOf(aheadHash[slot]);
            if (first->index != FREE && first->hash == aheadHash[slot])
                __builtin_prefetch(unique.data() + size_t(first->index) * k);
        }
        const size_t slot = done % LOOKAHEAD;
        const float* floats = ahead.data() + slot * k;
        const uint32_t found = table.findOrAdd(aheadHash[slot], floats, unique.data(), k, distinct);
        if (found == FREE) {
            unique.insert(unique.end(), floats, floats + k);
            number[aheadVertex[slot]] = distinct++;
        } else {
            number[aheadVertex[slot]] = found;
        }
    }
    return distinct;
}

} // namespace model
