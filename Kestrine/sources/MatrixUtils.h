// Numeric helpers on 4x4 f64 matrices, quaternions and float vectors.
//
// Matrices are row-major and used with row vectors (p' = p x M), the
// translation in row 3; in a product a x b, a applies first. Quaternions are
// (x, y, z, w). Only the inline parts of the osg headers are used: osg::Matrixd's
// default constructor is not one of them, so make identity matrices with
// identityMatrix().
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <osg/Matrixd>
#include <osg/Quat>
#include <osg/Vec3f>

namespace model {

// A key of a rotation channel.
struct RotationKey {
    double time = 0.0;
    osg::Quat value;
};

inline osg::Matrixd identityMatrix()
{
    static constexpr double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return osg::Matrixd(identity);
}

// out := a x b; out may be a or b.
void multMatrix(osg::Matrixd& out, const osg::Matrixd& a, const osg::Matrixd& b);
// m := m x other.
void postMultMatrix(osg::Matrixd& m, const osg::Matrixd& other);
// m := other x m.
void preMultMatrix(osg::Matrixd& m, const osg::Matrixd& other);
// Replaces the upper-left 3x3 of m by the rotation of q; the rest of m stays.
// A quaternion of (near) zero length gives a zero 3x3.
void setMatrixRotation(osg::Matrixd& m, const osg::Quat& q);
// out := the identity with the rotation of q.
void makeRotationMatrix(osg::Matrixd& out, const osg::Quat& q);
// out := m with each of its first three columns (rows 0 to 2) normalised; a
// column shorter than 1e-6 is copied unchanged.
void orthoNormalizeMatrix(osg::Matrixd& out, const osg::Matrixd& m);
// Every element within tolerance of the identity (a NaN is not).
bool isIdentityMatrix(const osg::Matrixd& m, double tolerance);
// Where time t falls among keys sorted by time (not empty).
struct KeyInterval {
    size_t lo = 0;
    size_t hi = 0;
    double f = 0.0;       // t's place from time(lo) (0) to time(hi) (1)
    bool clamped = false; // t at or beyond the first or last key: lo = hi is that key
};

// time(lo) <= t < time(hi) holds throughout the search, so the two keys found
// are always a real interval: keys with equal times never divide by zero (the
// later one is taken when t equals their time, and f is 0).
template <class Keys>
KeyInterval findKeyInterval(const Keys& keys, double t)
{
    if (t <= keys.front().time)
        return {0, 0, 0.0, true};
    if (t >= keys.back().time)
        return {keys.size() - 1, keys.size() - 1, 0.0, true};
    size_t lo = 0, hi = keys.size() - 1;
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        if (keys[mid].time <= t)
            lo = mid;
        else
            hi = mid;
    }
    return {lo, hi, (t - keys[lo].time) / (keys[hi].time - keys[lo].time), false};
}

// The shortest-path spherical mix of q0 and q1 at weight f (1 - f of q0, f of
// q1; a linear mix when they are nearly parallel), not normalised.
osg::Quat slerpQuat(const osg::Quat& q0, const osg::Quat& q1, double f);
// Samples the keys at time t by shortest-path spherical interpolation (the
// result is not normalised). Answers false, leaving out alone, when there are
// no keys.
bool interpolateRotationKeys(std::span<const RotationKey> keys, double t, osg::Quat& out);
// |a - b| <= tolerance for each component.
bool equalVec3f(const osg::Vec3f& a, const osg::Vec3f& b, float tolerance);

// Per-vertex tangent and bitangent (3 floats each) from positions (x, y, z at
// every positionStride floats), normals (3 floats), texture coordinates (2
// floats) and a triangle list (3 indices per triangle). The arrays' lengths and
// every index are checked against vertexCount first: on a mismatch it answers
// false and writes nothing.
bool calcTangentBasis(size_t vertexCount, size_t positionStride, size_t triangleCount,
                      std::span<const float> positions, std::span<const float> normals,
                      std::span<const float> texCoords, std::span<const uint32_t> indices,
                      std::span<float> tangents, std::span<float> bitangents);

} // namespace model
