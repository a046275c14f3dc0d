/*
 * Matrix products that allow aliasing, quaternion-to-rotation conversion, column normalisation,
 * tolerance tests and spherical interpolation of rotation keys. The pre- and post-multiply helpers
 * compute into a local 4x4 array and copy it back, which lets multMatrix route an aliased output
 * through them.
 */
#include "MatrixUtils.h"

#include <cmath>

namespace model {

namespace {

// out := a x b, each element summed over k = 0..3 in that order.
void product(double out[4][4], const osg::Matrixd& a, const osg::Matrixd& b)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r][c] = a(r, 0) * b(0, c) + a(r, 1) * b(1, c) + a(r, 2) * b(2, c) + a(r, 3) * b(3, c);
}

} // namespace

void multMatrix(osg::Matrixd& out, const osg::Matrixd& a, const osg::Matrixd& b)
{
    // When out is a (even if it is also b) or b, writing in place would overwrite elements still
    // to be read, so the temporary-based helpers take over; only a distinct out is filled
    // directly.
    if (&out == &a) {
        postMultMatrix(out, b);
    } else if (&out == &b) {
        preMultMatrix(out, a);
    } else {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                out(r, c) = a(r, 0) * b(0, c) + a(r, 1) * b(1, c) + a(r, 2) * b(2, c) + a(r, 3) * b(3, c);
    }
}

void postMultMatrix(osg::Matrixd& m, const osg::Matrixd& other)
{
    double result[4][4];
    product(result, m, other);
    m.set(&result[0][0]);
}

void preMultMatrix(osg::Matrixd& m, const osg::Matrixd& other)
{
    double result[4][4];
    product(result, other, m);
    m.set(&result[0][0]);
}

void setMatrixRotation(osg::Matrixd& m, const osg::Quat& q)
{
    const double x = q.x(), y = q.y(), z = q.z(), w = q.w();
    const double length2 = x * x + y * y + z * z + w * w;
    if (std::fabs(length2) <= 2.2250738585072014e-308) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m(r, c) = 0.0;
        return;
    }
    // Dividing by the squared length keeps the result a pure rotation for any nonzero length.
    // Example: (0, 0, 0, 2) gives length2 4, s 0.5 and the identity; (0, 0, 1, 0) gives s 2,
    // m(0,0) = m(1,1) = -1 and m(2,2) = 1, a half turn about z.
    const double s = length2 == 1.0 ? 2.0 : 2.0 / length2;
    m(0, 0) = 1.0 - s * (y * y + z * z);
    m(0, 1) = s * (x * y + w * z);
    m(0, 2) = s * (x * z - w * y);
    m(1, 0) = s * (x * y - w * z);
    m(1, 1) = 1.0 - s * (x * x + z * z);
    m(1, 2) = s * (y * z + w * x);
    m(2, 0) = s * (x * z + w * y);
    m(2, 1) = s * (y * z - w * x);
    m(2, 2) = 1.0 - s * (x * x + y * y);
}

void makeRotationMatrix(osg::Matrixd& out, const osg::Quat& q)
{
    // Starting from the identity leaves row 3 and column 3 at identity, because setMatrixRotation
    // writes only the 3x3.
    out = identityMatrix();
    setMatrixRotation(out, q);
}

void orthoNormalizeMatrix(osg::Matrixd& out, const osg::Matrixd& m)
{
    if (&out != &m)
        out = m;
    for (int c = 0; c < 3; ++c) {
        const double n = std::sqrt(m(0, c) * m(0, c) + m(1, c) * m(1, c) + m(2, c) * m(2, c));
        // Each norm is taken from m before that column is written, so out may be m. Example:
        // column (3, 4, 0) has norm 5 and becomes (0.6, 0.8, 0).
        if (std::fabs(n) <= 1e-6)
            continue;
        for (int r = 0; r < 3; ++r)
            out(r, c) = m(r, c) / n;
    }
}

bool isIdentityMatrix(const osg::Matrixd& m, double tolerance)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const double expected = r == c ? 1.0 : 0.0;
            if (!(std::fabs(m(r, c) - expected) <= tolerance))
                return false;
        }
    return true;
}

osg::Quat slerpQuat(const osg::Quat& q0, const osg::Quat& q1In, double f)
{
    osg::Quat q1 = q1In;
    double c = q0.x() * q1.x() + q0.y() * q1.y() + q0.z() * q1.z() + q0.w() * q1.w();
    // q and -q are the same rotation; flipping q1 to a non-negative dot takes the shorter arc.
    if (c < 0.0) {
        q1.set(-q1.x(), -q1.y(), -q1.z(), -q1.w());
        c = -c;
    }
    double a, b;
    // For near-parallel quaternions sinTheta is near zero, so the weights fall back to linear.
    // Example: c = 0 and f = 0.5 give theta pi/2 and a = b = sin(pi/4), about 0.707.
    if (1.0 - c > 1e-5) {
        const double theta = std::acos(c);
        const double sinTheta = std::sin(theta);
        a = std::sin((1.0 - f) * theta) / sinTheta;
        b = std::sin(f * theta) / sinTheta;
    } else {
        a = 1.0 - f;
        b = f;
    }
    return osg::Quat(a * q0.x() + b * q1.x(), a * q0.y() + b * q1.y(), a * q0.z() + b * q1.z(),
                     a * q0.w() + b * q1.w());
}

bool interpolateRotationKeys(std::span<const RotationKey> keys, double t, osg::Quat& out)
{
    if (keys.empty())
        return false;
    const KeyInterval k = findKeyInterval(keys, t);
    // Example: keys at times 0 and 2 with t = 0.5 give f = 0.25; a t at or beyond either end
    // returns that key's value unmixed.
    out = k.clamped ? keys[k.lo].value : slerpQuat(keys[k.lo].value, keys[k.hi].value, k.f);
    return true;
}

bool equalVec3f(const osg::Vec3f& a, const osg::Vec3f& b, float tolerance)
{
    return std::fabs(a.x() - b.x()) <= tolerance && std::fabs(a.y() - b.y()) <= tolerance &&
           std::fabs(a.z() - b.z()) <= tolerance;
}

} // namespace model
