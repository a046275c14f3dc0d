// The weld through a hash grid over the positions.
//
// Space is cut into cubic cells of 8 reaches (a reach is epsilon with a margin
// for the rounding of the float difference), and each cell keeps, in a hash
// table on its integer coordinates, the kept vertices that lie in it. A vertex
// that welds to another lies within a reach of it on each position axis, so
// its partners lie in the one or two cells per axis that the interval of a
// reach around it touches: on average less than two cells in all. The vertices
// are visited in order; each one merges into the lowest-numbered kept vertex
// that it welds to, or is kept and joins its cell.
//
// Coordinates from exactFrom on (2^26 epsilons and more, infinities included)
// lie farther from any other float than epsilon: there a vertex welds only to
// equal coordinates, and the coordinate's own bits stand for its cell.
//
// Kept vertices never weld to each other. A cell that nevertheless fills
// (vertices that share a position but differ in their other floats) cannot be
// searched well on positions: the grid then gives up, and so it does for
// positions with NaN, which would match every cell.

#include "utils/VertexWeld.h"

#include "utils/ProbeTable.h"

#include <algorithm>
#include <cmath>

namespace model {

namespace {

constexpr uint32_t NONE = ~0u;

// Kept vertices in one cell before the grid gives up on the mesh.
constexpr uint32_t CROWDED = 32;

// The epsilons the grid serves: the cell numbers must fit 32 bits.
constexpr float MIN_EPSILON = 0x1p-60f;
constexpr float MAX_EPSILON = 0x1p60f;

// A cell's key: the codes of its three position coordinates and the bits of
// the float that must be equal (0 without one).
struct Key {
    uint32_t code[4];
    bool operator==(const Key& other) const
    {
        return code[0] == other.code[0] && code[1] == other.code[1] && code[2] == other.code[2] &&
               code[3] == other.code[3];
    }
};

uint64_t hashKey(const Key& key)
{
    const uint64_t a = key.code[0] | uint64_t(key.code[1]) << 32;
    const uint64_t b = key.code[2] | uint64_t(key.code[3]) << 32;
    uint64_t h = a * 0x9E3779B97F4A7C15ull ^ b * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 32;
    h *= 0x94D049BB133111EBull;
    return h ^ (h >> 29);
}

struct Cell {
    Key key;
    uint32_t last;  // the newest kept vertex of the cell; NONE for a free slot
    uint32_t count; // kept vertices in the cell
};

// The cells; linear probing, doubling when half full.
class CellTable {
public:
    CellTable() : slots_(1024, Cell{{}, NONE, 0}), mask_(slots_.size() - 1) {}

    Cell* find(const Key& key, uint64_t hash)
    {
        for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
            Cell& cell = slots_[i];
            if (cell.last == NONE)
                return nullptr;
            if (cell.key == key)
                return &cell;
        }
    }

    Cell& findOrAdd(const Key& key, uint64_t hash)
    {
        if ((size_ + 1) * 2 > slots_.size())
            grow();
        for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
            Cell& cell = slots_[i];
            if (cell.last == NONE) {
                cell.key = key;
                ++size_;
                return cell;
            }
            if (cell.key == key)
                return cell;
        }
    }

private:
    void grow()
    {
        growProbeTable(slots_, Cell{{}, NONE, 0}, [](const Cell& cell) { return cell.last == NONE; },
                       [](const Cell& cell) { return size_t(hashKey(cell.key)); });
        mask_ = slots_.size() - 1;
    }

    zu::vector<Cell> slots_;
    size_t mask_;
    size_t size_ = 0;
};

// Where a coordinate can find its partners on one axis: one or two cell codes.
struct AxisCells {
    uint32_t code[2];
    uint32_t count;
    uint32_t own; // the coordinate's own cell
};

class Grid {
public:
    explicit Grid(float epsilon)
    {
        int exponent = 0;
        std::frexp(epsilon, &exponent); // 2^(exponent - 1) <= epsilon < 2^exponent
        exactFrom_ = std::ldexp(1.0, exponent + 26);
        // |float difference| <= epsilon holds only for real differences within
        // epsilon (1 + 2^-23).
        reach_ = double(epsilon) * (1.0 + 0x1p-20);
        scale_ = 1.0 / (8.0 * reach_);
    }

    // The cells of x (not NaN). Cell numbers lie within +-2^24 + 1 and are
    // coded from 2^25 on; the bits of a coordinate from exactFrom on lie
    // above 2^29 (exactFrom is at least 2^-34) and cannot meet them.
    AxisCells cells(float x) const
    {
        const double value = x;
        if (!(std::fabs(value) < exactFrom_)) {
            uint32_t bits;
            std::memcpy(&bits, &x, sizeof bits);
            return {{bits, bits}, 1, bits};
        }
        const int64_t low = int64_t(std::floor((value - reach_) * scale_));
        const int64_t high = int64_t(std::floor((value + reach_) * scale_));
        const uint32_t own = code(int64_t(std::floor(value * scale_)));
        return {{code(low), code(high)}, high != low ? 2u : 1u, own};
    }

private:
    static uint32_t code(int64_t cell) { return uint32_t(cell + (int64_t(1) << 25)); }

    double exactFrom_;
    double reach_;
    double scale_;
};

} // namespace

bool weldByGrid(const float* vertices, uint32_t count, uint32_t k, float epsilon, uint32_t* target)
{
    if (!(epsilon >= MIN_EPSILON && epsilon <= MAX_EPSILON))
        return false;
    const Grid grid(epsilon);
    CellTable cells;
    // previous[v]: the kept vertex that joined v's cell before v.
    zu::vector<uint32_t> previous = zu::random_access_vector(count, 0u);

    for (uint32_t v = 0; v < count; ++v) {
        const float* vertex = vertices + size_t(v) * k;
        if (std::isnan(vertex[0]) || std::isnan(vertex[1]) || std::isnan(vertex[2]))
            return false;
        const AxisCells x = grid.cells(vertex[0]);
        const AxisCells y = grid.cells(vertex[1]);
        const AxisCells z = grid.cells(vertex[2]);
        uint32_t exact = 0;
        if (k > WELD_EXACT_FLOAT)
            std::memcpy(&exact, vertex + WELD_EXACT_FLOAT, sizeof exact);

        uint32_t first = NONE;
        for (uint32_t i = 0; i < x.count; ++i)
            for (uint32_t j = 0; j < y.count; ++j)
                for (uint32_t l = 0; l < z.count; ++l) {
                    const Key key{{x.code[i], y.code[j], z.code[l], exact}};
                    const Cell* cell = cells.find(key, hashKey(key));
                    if (!cell)
                        continue;
                    // The cell's vertices come newest first: the last one
                    // that welds is the cell's first.
                    for (uint32_t w = cell->last; w != NONE; w = previous[w])
                        if (w < first && weldMatch(vertices + size_t(w) * k, vertex, k, epsilon))
                            first = w;
                }
        if (first != NONE) {
            target[v] = first;
            continue;
        }

        target[v] = v;
        const Key own{{x.own, y.own, z.own, exact}};
        Cell& cell = cells.findOrAdd(own, hashKey(own));
        if (cell.count == CROWDED)
            return false;
        previous[v] = cell.last;
        cell.last = v;
        ++cell.count;
    }
    return true;
}

} // namespace model
