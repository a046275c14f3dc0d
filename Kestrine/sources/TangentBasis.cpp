// Per-vertex tangent frames: texture-space directions summed over the
// triangles of each vertex, made orthogonal to the normal (Gram-Schmidt), with
// an axis fallback for vertices whose sum vanishes.
#include "MatrixUtils.h"

#include "zu/Memory.h"

#include <cmath>

namespace model {

namespace {

bool inputsValid(size_t vertexCount, size_t positionStride, size_t triangleCount, std::span<const float> positions,
                 std::span<const float> normals, std::span<const float> texCoords,
                 std::span<const uint32_t> indices, std::span<float> tangents, std::span<float> bitangents)
{
    // Bounding both counts by SIZE_MAX / 3 keeps the 3 * count products below from wrapping.
    if (vertexCount > SIZE_MAX / 3 || triangleCount > SIZE_MAX / 3)
        return false;
    if (vertexCount > 0) {
        const size_t last = vertexCount - 1;
        // Ensures last * positionStride + 3 cannot overflow. A stride of 0 is accepted and makes
        // every vertex read the first three floats.
        if (positionStride != 0 && last > (SIZE_MAX - 3) / positionStride)
            return false;
        // With stride 8 and 4 vertices the last position starts at 24, so at least 27 floats are
        // needed.
        if (positions.size() < last * positionStride + 3)
            return false;
    }
    if (normals.size() < 3 * vertexCount || texCoords.size() < 2 * vertexCount || tangents.size() < 3 * vertexCount ||
        bitangents.size() < 3 * vertexCount || indices.size() < 3 * triangleCount)
        return false;
    // Every index must name an existing vertex, so the unchecked indexing in calcTangentBasis
    // stays in bounds.
    for (size_t i = 0; i < 3 * triangleCount; ++i)
        if (indices[i] >= vertexCount)
            return false;
    return true;
}

} // namespace

bool calcTangentBasis(size_t vertexCount, size_t positionStride, size_t triangleCount,
                      std::span<const float> positions, std::span<const float> normals,
                      std::span<const float> texCoords, std::span<const uint32_t> indices,
                      std::span<float> tangents, std::span<float> bitangents)
{
    if (!inputsValid(vertexCount, positionStride, triangleCount, positions, normals, texCoords, indices, tangents,
                     bitangents))
        return false;

    auto position = [&](size_t i) {
        const float* p = &positions[i * positionStride];
        return osg::Vec3f(p[0], p[1], p[2]);
    };

    // Both accumulators start at zero, so a vertex with no usable triangle keeps a zero sum and
    // uses the fallback axis.
    zu::vector<osg::Vec3f> sdirs(vertexCount), tdirs(vertexCount);
    for (size_t t = 0; t < triangleCount; ++t) {
        const uint32_t i0 = indices[3 * t], i1 = indices[3 * t + 1], i2 = indices[3 * t + 2];
        const float s1 = texCoords[2 * i1] - texCoords[2 * i0];
        const float t1 = texCoords[2 * i1 + 1] - texCoords[2 * i0 + 1];
        const float s2 = texCoords[2 * i2] - texCoords[2 * i0];
        const float t2 = texCoords[2 * i2 + 1] - texCoords[2 * i0 + 1];
        // d is the determinant of the texture-coordinate edges; near zero, the mapping is
        // degenerate and the triangle adds nothing. For UVs (0,0), (1,0), (0,1), d is 1, sdir is
        // e1 and tdir is e2.
        const float d = s1 * t2 - s2 * t1;
        if (std::fabs(d) < 1e-5f)
            continue;
        const osg::Vec3f p0 = position(i0);
        const osg::Vec3f e1 = position(i1) - p0;
        const osg::Vec3f e2 = position(i2) - p0;
        const osg::Vec3f sdir = (e1 * t2 - e2 * t1) / d;
        const osg::Vec3f tdir = (e2 * s1 - e1 * s2) / d;
        // Each corner of the triangle gets the same directions, so a vertex's sum covers all
        // triangles that use it.
        for (uint32_t i : {i0, i1, i2}) {
            sdirs[i] += sdir;
            tdirs[i] += tdir;
        }
    }

    for (size_t a = 0; a < vertexCount; ++a) {
        const osg::Vec3f n(normals[3 * a], normals[3 * a + 1], normals[3 * a + 2]);
        const osg::Vec3f& s = sdirs[a];
        // Removes the part of s along the normal.
        osg::Vec3f g = s - n * (n * s);
        // A sum too short to give a direction, or one parallel to the normal, is replaced by the
        // longer of two cross products; when n is along z, alongZ is zero and alongY is chosen.
        if (g.length() < 0.01f) {
            const osg::Vec3f alongZ(n.y(), -n.x(), 0.0f); // n x (0, 0, 1)
            const osg::Vec3f alongY(-n.z(), 0.0f, n.x()); // n x (0, 1, 0)
            g = alongZ.length() > alongY.length() ? alongZ : alongY;
        }
        g.normalize();
        osg::Vec3f b = n ^ g;
        b.normalize();
        // The bitangent is flipped to lie on the side of the summed t direction, keeping mirrored
        // UVs; a zero sum gives a dot of 0 and no flip.
        if (b * tdirs[a] < 0.0f)
            b = -b;
        for (int k = 0; k < 3; ++k) {
            tangents[3 * a + k] = g[k];
            bitangents[3 * a + k] = b[k];
        }
    }
    return true;
}

} // namespace model
