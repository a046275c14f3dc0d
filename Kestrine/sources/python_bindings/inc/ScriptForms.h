// The script's number forms and their conversions into the model's.
#pragma once

#include "nodes/ArgAnimationNode.h"
#include "nodes/ArgVisibilityNode.h"
#include "nodes/LodNode.h"
#include "nodes/TmpNumberRoot.h"

#include <osg/Matrixd>
#include <osg/Quat>
#include <osg/Vec3d>

#include <array>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

namespace pyvkm {

// A matrix as a script gives it: rows in the column-vector layout (the
// translation in the fourth value of the first three rows).
using Rows = std::vector<std::array<float, 4>>;
using Quaternion = std::tuple<float, float, float, float>; // (w, x, y, z)
using Vector3 = std::tuple<float, float, float>;

// The model matrix of the first four rows, transposed: element [c][r] is
// value c of row r. Fewer than four rows are refused (ValueError).
osg::Matrixd matrixFromRows(const Rows& rows);
// (w, x, y, z) to the model's (x, y, z, w).
osg::Quat quaternionFromTuple(const Quaternion& q);
osg::Vec3d vectorFromTuple(const Vector3& v);

// A matrix needs at least four rows (further rows are never read); fewer are
// refused with std::invalid_argument.
void checkMatrixRows(const Rows& rows);

// The Lod levels of the distances: consecutive ranges of squared distances.
model::LodLevels lodLevels(const std::vector<float>& distances);

// The visibility ranges of one argument's keys (time, value), taken in the
// order given.
using VisibilityKeys = std::vector<std::pair<float, float>>;
zu::vector<model::VisibilityRange> visibilityRanges(const VisibilityKeys& keys);

// A number control (a, b, c, d): a and c become u32 (NaN, negative and
// out-of-range values give 0xFFFFFFFF), b and d stay f32.
using NumberControlTuple = std::tuple<float, float, float, float>;
model::NumberControl numberControl(const NumberControlTuple& control);

// Position and scale keys: three f64 mixed linearly in f64.
struct PositionKeyFamily {
    using Key = model::PositionKey;
    static double time(const Key& k) { return k.time; }
    static osg::Vec3d value(const Key& k) { return k.value; }
    static osg::Vec3d mix(const Key& a, const Key& b, double w) { return a.value * (1.0 - w) + b.value * w; }
    static bool close(const Key& k, const osg::Vec3d& s, double e)
    {
        for (int i = 0; i < 3; ++i)
            if (!(std::fabs(k.value[i] - s[i]) <= e))
                return false;
        return true;
    }
};

// Rotation keys: the spherical mix, not normalised.
struct RotationKeyFamily {
    using Key = model::RotationKey;
    static double time(const Key& k) { return k.time; }
    static osg::Quat value(const Key& k) { return k.value; }
    static osg::Quat mix(const Key& a, const Key& b, double w);
    static bool close(const Key& k, const osg::Quat& s, double e)
    {
        for (int i = 0; i < 4; ++i)
            if (!(std::fabs(k.value[i] - s[i]) <= e))
                return false;
        return true;
    }
};

} // namespace pyvkm
