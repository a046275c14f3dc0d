// Per-vertex tangents of a triangle list from its positions, normals and one
// set of texture coordinates.
#include "utils/ModelUtils.h"

#include "zu/Exception.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace model {

namespace {

// Texture roles whose coordinates the two tangent sets follow.
constexpr size_t TANGENT0_ROLE = 1;
constexpr size_t TANGENT1_ROLE = 10;

struct Vec3 {
    float x, y, z;
};

Vec3 read3(const VertexAttribute& a, uint32_t vertex)
{
    const float* p = a.data.data() + size_t(vertex) * size_t(a.components);
    return {p[0], p[1], p[2]};
}

// The attribute, holding at least `components` floats per vertex.
const VertexAttribute& attributeWith(const Vertices& vertices, VertexSemantic id, int32_t components)
{
    const VertexAttribute& a = vertices.getAttribute(id);
    if (a.components < components)
        ZU_THROW("Vertex data is invalid.");
    return a;
}

// The attributes that one tangent attribute is computed from.
struct TangentSources {
    VertexSemantic tangents;
    VertexSemantic texCoords;
};

// Refuses data the computation cannot read: a missing attribute, too few
// components, attributes that disagree on the vertex count, an index past the
// vertices that an attribute holds.
void checkSources(const Vertices& vertices, const TangentSources& sources, const Indices& indices)
{
    const VertexAttribute* read[] = {&attributeWith(vertices, POSITION0, 3), &attributeWith(vertices, NORMAL0, 3),
                                     &attributeWith(vertices, sources.texCoords, 2),
                                     &vertices.getAttribute(sources.tangents)};
    if (!vertices.isValid())
        ZU_THROW("Vertex data is invalid.");
    uint32_t limit = read[0]->getVertexCount();
    for (const VertexAttribute* a : read)
        limit = std::min(limit, a->getVertexCount());
    const size_t count = indices.indices.size() / 3 * 3;
    for (size_t i = 0; i < count; ++i)
        if (indices.indices[i] >= limit)
            throw std::out_of_range("invalid vector subscript");
}

// Computes one tangent attribute (4 components: direction and handedness),
// triangle after triangle; a vertex keeps the tangent of the last triangle
// that names it.
void generateTriangleTangents(Vertices& vertices, const TangentSources& sources, const Indices& indices)
{
    const VertexAttribute& positions = vertices.getAttribute(POSITION0);
    const VertexAttribute& normals = vertices.getAttribute(NORMAL0);
    const VertexAttribute& texCoords = vertices.getAttribute(sources.texCoords);
    VertexAttribute& tangents = vertices.getAttribute(sources.tangents);

    const size_t count = indices.indices.size() / 3 * 3;
    for (size_t t = 0; t < count; t += 3) {
        const uint32_t v[3] = {indices.indices[t], indices.indices[t + 1], indices.indices[t + 2]};
        const float* uv[3];
        for (int k = 0; k < 3; ++k)
            uv[k] = texCoords.data.data() + size_t(v[k]) * size_t(texCoords.components);
        const float du1 = uv[1][0] - uv[0][0], dv1 = uv[1][1] - uv[0][1];
        const float du2 = uv[2][0] - uv[0][0], dv2 = uv[2][1] - uv[0][1];
        const float det = du1 * dv2 - dv1 * du2;
        const float r = 1.0f / det;
        // Coordinates that do not span an area give no direction.
        if (!std::isfinite(r))
            continue;

        const Vec3 p0 = read3(positions, v[0]), p1 = read3(positions, v[1]), p2 = read3(positions, v[2]);
        const Vec3 e1{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
        const Vec3 e2{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
        const Vec3 d{(e1.x * dv2 - e2.x * dv1) * r, (e1.y * dv2 - e2.y * dv1) * r, (e1.z * dv2 - e2.z * dv1) * r};
        const float handedness = det > 0.0f ? -1.0f : 1.0f;

        for (int k = 0; k < 3; ++k) {
            // The direction made perpendicular to the vertex's normal.
            const Vec3 n = read3(normals, v[k]);
            const float along = n.x * d.x + n.y * d.y + n.z * d.z;
            Vec3 tangent{d.x - n.x * along, d.y - n.y * along, d.z - n.z * along};
            const float length = std::sqrt(tangent.x * tangent.x + tangent.y * tangent.y + tangent.z * tangent.z);
            if (length > 0.0f)
                tangent = {tangent.x / length, tangent.y / length, tangent.z / length};
            float* out = tangents.data.data() + size_t(v[k]) * 4;
            out[0] = tangent.x;
            out[1] = tangent.y;
            out[2] = tangent.z;
            out[3] = handedness;
        }
    }
}

// The texture coordinates of a role, or false when the role reads none.
bool texCoordsOfRole(const TextureCoordinatesChannels& channels, size_t role, VertexSemantic& id)
{
    const uint32_t set = channels[role];
    if (set > TEXCOORD15 - TEXCOORD0)
        return false;
    id = VertexSemantic(TEXCOORD0 + set);
    return true;
}

} // namespace

void generateTangents(const TextureCoordinatesChannels& channels, const Indices& indices, Vertices& vertices)
{
    const struct {
        VertexSemantic tangents;
        size_t role;
    } sets[] = {{TANGENT0, TANGENT0_ROLE}, {TANGENT1, TANGENT1_ROLE}};

    TangentSources jobs[2];
    size_t jobCount = 0;
    for (const auto& set : sets) {
        const VertexAttribute* tangents = vertices.findAttribute(set.tangents);
        VertexSemantic texCoords;
        if (tangents && tangents->components == 4 && texCoordsOfRole(channels, set.role, texCoords))
            jobs[jobCount++] = {set.tangents, texCoords};
    }
    // Both sets are checked before either changes.
    for (size_t j = 0; j < jobCount; ++j)
        checkSources(vertices, jobs[j], indices);
    for (size_t j = 0; j < jobCount; ++j)
        generateTriangleTangents(vertices, jobs[j], indices);
}

} // namespace model
