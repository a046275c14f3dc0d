// model::BoundingBox: an axis-aligned box of 6 f32 (min x, y, z, max x, y, z).
#pragma once

#include <cfloat>

#include <osg/Vec3f>

namespace model {

struct BoundingBox {
    // The empty box: min above max on every axis.
    osg::Vec3f min{FLT_MAX, FLT_MAX, FLT_MAX};
    osg::Vec3f max{-FLT_MAX, -FLT_MAX, -FLT_MAX};

    // max >= min on every axis.
    bool isValid() const { return max.x() >= min.x() && max.y() >= min.y() && max.z() >= min.z(); }

    // Takes in the point, each axis on its own.
    void expandBy(const osg::Vec3f& p)
    {
        for (int axis = 0; axis < 3; ++axis) {
            if (p[axis] < min[axis])
                min[axis] = p[axis];
            if (p[axis] > max[axis])
                max[axis] = p[axis];
        }
    }
};

static_assert(sizeof(BoundingBox) == 6 * sizeof(float), "a box is 6 packed floats");

} // namespace model
