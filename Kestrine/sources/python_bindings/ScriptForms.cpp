// The script's number forms turned into the model's: matrices, quaternions,
// vectors, Lod levels, visibility ranges and number controls.
#include "ScriptForms.h"

#include "Numbers.h"

#include <stdexcept>

namespace pyvkm {

// Extra rows are never read; a matrix needs the first four.
void checkMatrixRows(const Rows& rows)
{
    // Checks only the row count, so a list of three rows throws invalid_argument before any
    // element is read.
    if (rows.size() < 4)
        throw std::invalid_argument("a matrix needs four rows of four numbers");
}

osg::Matrixd matrixFromRows(const Rows& rows)
{
    checkMatrixRows(rows);
    // m is filled column by column: m[c*4+r] takes rows[r][c]. Because osg::Matrixd reads its 16
    // values row by row, it gets the transpose of the script's rows. For example, the script's
    // rows[0][3] lands at m[12], which is row 3, column 0 of the osg matrix.
    double m[16];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            m[c * 4 + r] = static_cast<double>(rows[r][c]);
    return osg::Matrixd(m);
}

osg::Quat quaternionFromTuple(const Quaternion& q)
{
    // Script quaternions are ordered (w, x, y, z), while osg::Quat takes (x, y, z, w).
    const auto [w, x, y, z] = q;
    return osg::Quat(x, y, z, w);
}

osg::Vec3d vectorFromTuple(const Vector3& v)
{
    const auto [x, y, z] = v;
    return osg::Vec3d(x, y, z);
}

osg::Quat RotationKeyFamily::mix(const Key& a, const Key& b, double w)
{
    return model::slerpQuat(a.value, b.value, w);
}

model::LodLevels lodLevels(const std::vector<float>& distances)
{
    model::LodLevels levels;
    levels.reserve(distances.size());
    // Each distance is squared and the levels are chained end to start from zero: distances {10,
    // 50} give {0, 100} and {100, 2500}.
    double start = 0.0;
    for (float d : distances) {
        const double end = static_cast<double>(d) * static_cast<double>(d);
        levels.push_back({start, end});
        start = end;
    }
    return levels;
}

zu::vector<model::VisibilityRange> visibilityRanges(const VisibilityKeys& keys)
{
    zu::vector<model::VisibilityRange> ranges;
    if (keys.empty())
        return ranges;
    // A single key means either always visible, given as the range {-1, 1}, or never visible,
    // given as no range.
    if (keys.size() == 1) {
        if (keys[0].second >= 0.5f)
            ranges.push_back({-1.0, 1.0});
        return ranges;
    }
    // Values at or above 0.5 count as visible. Each rise opens a range at that key's time and each
    // fall closes it: keys (0,0), (0.2,1), (0.6,0), (0.8,1) give {0.2, 0.6} and then the open
    // range from 0.8.
    bool visible = false;
    double start = 0.0;
    for (const auto& [time, value] : keys) {
        if (!visible && value >= 0.5f) {
            visible = true;
            start = time;
        } else if (visible && value < 0.5f) {
            ranges.push_back({start, static_cast<double>(time)});
            visible = false;
        }
    }
    // A range still open after the last key is closed at 1.0001, unless it started at or past that
    // value, in which case it is dropped.
    if (visible && start < 1.0001)
        ranges.push_back({start, 1.0001});
    return ranges;
}

model::NumberControl numberControl(const NumberControlTuple& control)
{
    const auto [a, b, c, d] = control;
    return {floatToU32(a), b, floatToU32(c), d};
}

} // namespace pyvkm
