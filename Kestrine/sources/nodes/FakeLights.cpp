/*
 * Helpers for fake lights: moving a light position by a matrix and bounding a light's cube.
 */
#include "nodes/FakeLights.h"

namespace model {

void transformLightPosition(osg::Vec3d& p, const osg::Matrixd& m)
{
    const double x = p.x(), y = p.y(), z = p.z();
    // The point is a row vector multiplied by the matrix and then divided by w: with m as the
    // identity, w = 1 and p is unchanged.
    const double w = x * m(0, 3) + y * m(1, 3) + z * m(2, 3) + m(3, 3);
    for (int c = 0; c < 3; ++c)
        p[c] = (x * m(0, c) + y * m(1, c) + z * m(2, c) + m(3, c)) / w;
}

void expandByLightCube(BoundingBox& box, const FakeOmniLight& light)
{
    // A light of size 4 at (1, 1, 1) adds the corners (-1, -1, -1) and (3, 3, 3).
    const double half = double(light.size) / 2.0;
    const osg::Vec3d& p = light.position;
    box.expandBy(osg::Vec3f(float(p.x() - half), float(p.y() - half), float(p.z() - half)));
    box.expandBy(osg::Vec3f(float(p.x() + half), float(p.y() + half), float(p.z() + half)));
}

} // namespace model
