/*
 * Implements the vertex operations of VertexUtils.h over the attributes of a Vertices container,
 * most of them keyed on POSITION0. When POSITION0 has four components, its fourth float carries a
 * bone number; toBoneIndex decodes it, and forEachBoneVertex uses it to pick the vertices that a
 * transform or bounds call touches. transformVertices moves points by m itself and directions by
 * the one normal matrix that calcNormalMatrix derives. The index passes check the indices they
 * read before changing the list. The attribute passes end by comparing the format's floats per
 * vertex with the vertices.
 */
#include "utils/VertexUtils.h"

#include "MatrixUtils.h"
#include "zu/Exception.h"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace model {

namespace {

[[noreturn]] void throwInvalidSubscript()
{
    throw std::out_of_range("invalid vector subscript");
}

// The vertices of a POSITION0 that follow bone b: with 3 components every
// vertex, with 4 those whose fourth float names b, with any other count none.
// Only whole vertices are visited.
template <class F>
void forEachBoneVertex(const VertexAttribute& positions, uint32_t b, F&& f)
{
    const size_t components = size_t(positions.components);
    if (components != 3 && components != 4)
        return;
    // Integer division drops a trailing partial vertex: 10 floats of 4 components give 2 vertices.
    const size_t count = positions.data.size() / components;
    for (size_t i = 0; i < count; ++i)
        if (components == 3 || toBoneIndex(positions.data[i * components + 3]) == b)
            f(i);
}

// p := (x, y, z, 1) x m, computed in f64 and stored as f32.
void transformPoint(float* p, const osg::Matrixd& m)
{
    // The inputs are copied first because p[0] is overwritten before p[1] and p[2] are computed
    // from the old x.
    const double x = p[0], y = p[1], z = p[2];
    // This is row-vector times matrix, so the translation comes from row 3: (1, 2, 3) under a pure
    // translation (10, 0, 0) ends at (11, 2, 3).
    p[0] = float(x * m(0, 0) + y * m(1, 0) + z * m(2, 0) + m(3, 0));
    p[1] = float(x * m(0, 1) + y * m(1, 1) + z * m(2, 1) + m(3, 1));
    p[2] = float(x * m(0, 2) + y * m(1, 2) + z * m(2, 2) + m(3, 2));
}

// d := (x, y, z) x the 3x3 of n, divided by its length when that is above 0.
void transformDirection(float* d, const osg::Matrixd& n)
{
    // The copies serve the same purpose as in transformPoint; row 3 is not read, so directions
    // take no translation.
    const double x = d[0], y = d[1], z = d[2];
    double v[3];
    for (int c = 0; c < 3; ++c)
        v[c] = x * n(0, c) + y * n(1, c) + z * n(2, c);
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero-length result, such as a zero normal, stays zero instead of being divided by 0.
    if (length > 0.0)
        for (double& component : v)
            component /= length;
    for (int c = 0; c < 3; ++c)
        d[c] = float(v[c]);
}

// The first three floats of vertex i of attribute, when it holds them.
float* vertexTriple(VertexAttribute* attribute, size_t i)
{
    if (!attribute || attribute->components < 3)
        return nullptr;
    // Vertex i of a 3-component attribute starts at float 3i; the size check skips vertices beyond
    // a shorter attribute instead of reading past it.
    const size_t offset = i * size_t(attribute->components);
    return offset + 3 <= attribute->data.size() ? attribute->data.data() + offset : nullptr;
}

[[noreturn]] void throwWrongVertexSize()
{
    ZU_THROW("Wrong vertex size.");
}

} // namespace

uint32_t toBoneIndex(float value)
{
    // Adding 0.5 and then truncating rounds non-negative values to the nearest integer: 2.6 gives
    // 3.1, which is bone 3. Truncation goes toward zero, so -1.0 gives -0.5, which is bone 0.
    const float rounded = value + 0.5f;
    // 2^63: the first value beyond the 64-bit range. NaN fails both tests.
    constexpr float limit = 9223372036854775808.0f;
    if (!(rounded < limit && rounded > -limit))
        return 0xFFFFFFFFu;
    // Passing through int64_t and then uint64_t keeps the low 32 bits of negatives: -3.0 gives
    // -2.5, then -2, then 0xFFFFFFFE.
    return uint32_t(uint64_t(int64_t(rounded)));
}

bool calcNormalMatrix(const osg::Matrixd& m, osg::Matrixd& out)
{
    osg::Matrixd a(m);
    orthoNormalizeMatrix(a, m);

    // Cofactors of the upper 3x3.
    double c[3][3];
    // The inverse of a matrix is its transposed cofactor matrix over det. So c itself over det is
    // the inverse transpose.
    c[0][0] = a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1);
    c[0][1] = -(a(1, 0) * a(2, 2) - a(1, 2) * a(2, 0));
    c[0][2] = a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0);
    c[1][0] = -(a(0, 1) * a(2, 2) - a(0, 2) * a(2, 1));
    c[1][1] = a(0, 0) * a(2, 2) - a(0, 2) * a(2, 0);
    c[1][2] = -(a(0, 0) * a(2, 1) - a(0, 1) * a(2, 0));
    c[2][0] = a(0, 1) * a(1, 2) - a(0, 2) * a(1, 1);
    c[2][1] = -(a(0, 0) * a(1, 2) - a(0, 2) * a(1, 0));
    c[2][2] = a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0);
    // det is expanded along row 0, and the same det serves every entry.
    const double det = a(0, 0) * c[0][0] + a(0, 1) * c[0][1] + a(0, 2) * c[0][2];

    // The test is written as a negated >= so that a NaN det, which fails every comparison, also
    // takes the identity path.
    if (!(std::fabs(det) >= 1e-5)) {
        out = identityMatrix();
        return false;
    }
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col)
            out(r, col) = c[r][col] / det;
    return true;
}

void transformVertices(Vertices& vertices, const osg::Matrixd& m, uint32_t boneIndex)
{
    // The returned flag is ignored. For a singular m the normal matrix stays the identity, so
    // directions are only renormalised.
    osg::Matrixd normalMatrix = identityMatrix();
    calcNormalMatrix(m, normalMatrix);

    VertexAttribute* positions = vertices.findAttribute(POSITION0);
    // Without POSITION0 nothing is transformed, not even the directions, since the bone filter
    // reads POSITION0.
    if (!positions)
        return;
    VertexAttribute* positions1 = vertices.findAttribute(POSITION1);
    // Absent attributes come back null and vertexTriple skips them, so a mesh with only NORMAL0 is
    // still handled.
    VertexAttribute* directions[] = {
        vertices.findAttribute(NORMAL0), vertices.findAttribute(TANGENT0), vertices.findAttribute(BINORMAL0),
        vertices.findAttribute(NORMAL1), vertices.findAttribute(TANGENT1), vertices.findAttribute(BINORMAL1),
    };

    forEachBoneVertex(*positions, boneIndex, [&](size_t i) {
        // POSITION1 and the directions of vertex i follow the bone stored in POSITION0's vertex i.
        transformPoint(positions->data.data() + i * size_t(positions->components), m);
        if (float* p = vertexTriple(positions1, i))
            transformPoint(p, m);
        for (VertexAttribute* attribute : directions)
            if (float* d = vertexTriple(attribute, i))
                transformDirection(d, normalMatrix);
    });
}

BoundingBox calcVerticesBounds(const Vertices& vertices, int32_t boneIndex)
{
    BoundingBox box;
    const VertexAttribute* positions = vertices.findAttribute(POSITION0);
    if (!positions)
        return box;
    const size_t components = size_t(positions->components);
    // The signed boneIndex converts to uint32_t, so -1 selects the vertices whose bone value
    // decodes to 0xFFFFFFFF.
    forEachBoneVertex(*positions, uint32_t(boneIndex), [&](size_t i) {
        const float* p = positions->data.data() + i * components;
        box.expandBy(osg::Vec3f(p[0], p[1], p[2]));
    });
    return box;
}

namespace {

bool sharesIndex(uint32_t i0, uint32_t i1, uint32_t i2)
{
    return i0 == i1 || i0 == i2 || i1 == i2;
}

// Whether three vertices, whose positions (components floats apart) are known
// to be in range, agree within tolerance on at least two axes.
bool positionsAgree(uint32_t i0, uint32_t i1, uint32_t i2, const float* positions, size_t components,
                    float tolerance)
{
    // Distances are measured from p0 only, so p1 and p2 may be up to twice the tolerance apart.
    // With tolerance 0.1, x values of 0, 0.1 and -0.1 still agree.
    const float* p0 = positions + i0 * components;
    const float* p1 = positions + i1 * components;
    const float* p2 = positions + i2 * components;
    int agreeing = 0;
    for (int axis = 0; axis < 3; ++axis)
        if (std::fabs(p0[axis] - p1[axis]) <= tolerance && std::fabs(p0[axis] - p2[axis]) <= tolerance)
            ++agreeing;
    // Two agreeing axes put the points nearly on a line parallel to the third axis; three agreeing
    // axes collapse them nearly to one point.
    return agreeing >= 2;
}

} // namespace

bool isDegenerateTriangle(uint32_t i0, uint32_t i1, uint32_t i2, const Vertices& vertices, float tolerance)
{
    if (sharesIndex(i0, i1, i2))
        return true;
    const VertexAttribute* positions = vertices.findAttribute(POSITION0);
    if (!positions)
        return false;
    const size_t components = size_t(positions->components);
    const size_t count = positions->getVertexCount();
    // This check is done here because positionsAgree reads without bounds checks.
    if (components < 3 || i0 >= count || i1 >= count || i2 >= count)
        throwInvalidSubscript();
    return positionsAgree(i0, i1, i2, positions->data.data(), components, tolerance);
}

uint32_t removeDegenerateTriangles(Indices& indices, const Vertices& vertices, float tolerance)
{
    if (indices.primitiveType != PRIMITIVE_TRIANGLES)
        return 0;
    zu::vector<uint32_t>& list = indices.indices;
    // A trailing 1 or 2 indices form no triangle: 11 indices give end 9, and indices 9 and 10 are
    // neither tested nor moved.
    const size_t end = list.size() - list.size() % 3;

    const VertexAttribute* positions = vertices.findAttribute(POSITION0);
    if (positions) {
        // A POSITION0 of fewer than 3 components counts as holding no vertices, so any index then
        // throws; positionsAgree would otherwise read three floats.
        const uint32_t count = positions->components >= 3 ? positions->getVertexCount() : 0;
        for (size_t i = 0; i < end; ++i)
            if (list[i] >= count)
                throwInvalidSubscript();
    }

    // Kept triangles move down over the erased ones; a trailing incomplete
    // triangle stays at the end.
    size_t kept = 0;
    for (size_t i = 0; i < end; i += 3) {
        if (sharesIndex(list[i], list[i + 1], list[i + 2]) ||
            (positions && positionsAgree(list[i], list[i + 1], list[i + 2], positions->data.data(),
                                         size_t(positions->components), tolerance)))
            continue;
        if (kept != i) {
            list[kept] = list[i];
            list[kept + 1] = list[i + 1];
            list[kept + 2] = list[i + 2];
        }
        kept += 3;
    }
    // Take 12 indices where triangle 1 is degenerate. Triangles 2 and 3 move down, kept ends at 9
    // and removed is 1. The erase of [9, 12) drops the stale copy of triangle 3.
    const uint32_t removed = uint32_t((end - kept) / 3);
    list.erase(list.begin() + ptrdiff_t(kept), list.begin() + ptrdiff_t(end));
    return removed;
}

bool removeUnusedTexCoords(Vertices& vertices, VertexFormat& format, const TextureCoordinatesChannels& channels)
{
    // Only sets 0 to 15 are scanned, which are attribute ids 4 to 19.
    uint32_t unused[16];
    size_t numUnused = 0;
    for (uint32_t set = 0; set < 16; ++set)
        if (format[set + 4] != 0 && channels.find(set) == -1)
            unused[numUnused++] = set + 4;

    for (size_t k = 0; k < numUnused; ++k) {
        vertices.removeAttribute(VertexSemantic(unused[k]));
        format[unused[k]] = 0;
    }

    // The check runs after the removals, so when it throws, the attributes are already gone.
    if (format.getVertexSize() != vertices.getVertexSize())
        throwWrongVertexSize();
    return false;
}

void remapVertexAttributes(const AttributeMap& map, Vertices& vertices, VertexFormat& format)
{
    // The new format is built on a copy, which also refuses bad ids before
    // anything has changed.
    VertexFormat newFormat = format;
    // All targets and sources are zeroed before any target is filled, so map {4: 5, 5: 4} swaps
    // the two counts instead of copying one over the other. A source that is no target ends at 0.
    for (const auto& [from, to] : map) {
        newFormat[to] = 0;
        newFormat[from] = 0;
    }
    for (const auto& [from, to] : map)
        newFormat[to] = format[from];

    // Every source is taken out before any target is filled, so that a
    // permutation never overwrites an attribute that has still to move.
    Vertices::Attributes& attributes = vertices.getAttributes();
    zu::vector<std::pair<uint32_t, VertexAttribute>> moved;
    moved.reserve(map.size());
    for (const auto& [from, to] : map) {
        // A source id absent from the container gives an empty node and is skipped.
        auto node = attributes.extract(VertexSemantic(from));
        if (node)
            moved.emplace_back(to, std::move(node.mapped()));
    }
    // Targets are erased only after all sources are out, so a target that is also a source has
    // already been saved. A target whose source was absent ends with no attribute.
    for (const auto& [from, to] : map)
        attributes.erase(VertexSemantic(to));
    for (auto& [to, attribute] : moved)
        attributes[VertexSemantic(to)] = std::move(attribute);

    format = newFormat;
    if (format.getVertexSize() != vertices.getVertexSize())
        throwWrongVertexSize();
}

void replaceBoneIndex(Vertices& vertices, uint32_t oldIndex, uint32_t newIndex, uint32_t firstVertex)
{
    VertexAttribute* positions = vertices.findAttribute(POSITION0);
    if (!positions || positions->components != 4)
        return;
    // Going through int32_t means newIndex 0xFFFFFFFF is stored as -1.0f.
    const float value = float(int32_t(newIndex));
    // The loop starts at the fourth float of vertex firstVertex: firstVertex 2 gives float 11,
    // then 15, 19 and so on.
    for (size_t i = size_t(firstVertex) * 4 + 3; i < positions->data.size(); i += 4)
        if (toBoneIndex(positions->data[i]) == oldIndex)
            positions->data[i] = value;
}

Vertices& copyVertices(const Vertices& source, Vertices& target, std::span<const uint32_t> list)
{
    // The target gets every attribute of the source, so that an empty list
    // still gives a container of the source's format.
    Vertices::Attributes& out = target.getAttributes();
    // Clearing drops every attribute that target held, including ones the source lacks.
    out.clear();
    for (const auto& [id, attribute] : source.getAttributes()) {
        VertexAttribute& copy = out[id];
        copy.components = attribute.components;
        if (attribute.components > 0)
            copy.data.reserve(list.size() * size_t(attribute.components));
    }

    for (uint32_t v : list) {
        // The walk pairs the n-th attribute of out with the n-th of source. This relies on out
        // having been filled with exactly the source's ids above.
        auto it = out.begin();
        for (const auto& [id, attribute] : source.getAttributes()) {
            VertexAttribute& copy = (it++)->second;
            // An attribute of 0 or fewer components gets no data, but the iterator was already
            // advanced, so the pairing holds.
            if (attribute.components <= 0)
                continue;
            const size_t components = size_t(attribute.components);
            const size_t offset = size_t(v) * components;
            // For a 3-component attribute of 30 floats, vertex 10 needs floats 30 to 32 and
            // throws. A throw leaves target partly filled.
            if (offset + components > attribute.data.size())
                throwInvalidSubscript();
            const float* vertex = attribute.data.data() + offset;
            copy.data.insert(copy.data.end(), vertex, vertex + components);
        }
    }
    return target;
}

Vertices compactVertices(Indices& indices, const Vertices& vertices)
{
    // The used list is taken before the indices are renumbered, so it still names vertices in the
    // old numbering.
    const zu::vector<uint32_t> used = indices.getUsedVertices();
    Vertices result;
    copyVertices(vertices, result, used);
    indices.renumber();
    return result;
}

int32_t removeUnusedVertices(Vertices& vertices, Indices& indices)
{
    const uint32_t count = vertices.getVertexCount();
    if (count == 0)
        return 0;

    zu::vector<uint8_t> used(count, 0);
    for (uint32_t index : indices.indices) {
        if (index >= count)
            throw std::out_of_range("invalid vector<bool> subscript");
        used[index] = 1;
    }

    // newNumber[v]: v less the unused vertices before it.
    const zu::vector<float> interleaved = vertices.getInterleaved();
    // The interleaved data is handled as count vertices of vertexSize floats each, so a whole
    // vertex copies as one range.
    const size_t vertexSize = interleaved.size() / count;
    zu::vector<float> kept;
    kept.reserve(interleaved.size());
    zu::vector<uint32_t> newNumber(count);
    uint32_t removed = 0;
    for (uint32_t v = 0; v < count; ++v) {
        // Used flags {1, 0, 1, 1} give newNumber {0, 1, 1, 2}. The unused vertex 1 gets a number
        // too, but no index names it.
        newNumber[v] = v - removed;
        if (used[v]) {
            const float* vertex = interleaved.data() + size_t(v) * vertexSize;
            kept.insert(kept.end(), vertex, vertex + vertexSize);
        } else {
            ++removed;
        }
    }

    vertices.setInterleaved(kept, count - removed);
    // Every index was range-checked above, so newNumber[index] is always in range.
    for (uint32_t& index : indices.indices)
        index = newNumber[index];
    return int32_t(removed);
}

} // namespace model
