/*
 * Holds a list of line segments, transformed together by a matrix, bounded by their end points and
 * thinned by dropping segments whose end points coincide within a tolerance.
 */
#include "nodes/SegmentsNode.h"

#include "ClassRegistry.h"
#include "nodes/INodeVisitor.h"

#include <algorithm>
#include <cmath>

namespace model {

namespace {

// Row-vector convention: the point is multiplied from the left, with the translation in row 3; the
// sums are done in double and narrowed back to float.
void transformPoint(osg::Vec3f& p, const osg::Matrixd& m)
{
    const double x = p.x(), y = p.y(), z = p.z();
    p.set(float(x * m(0, 0) + y * m(1, 0) + z * m(2, 0) + m(3, 0)),
          float(x * m(0, 1) + y * m(1, 1) + z * m(2, 1) + m(3, 1)),
          float(x * m(0, 2) + y * m(1, 2) + z * m(2, 2) + m(3, 2)));
}

bool isDegenerate(const SegmentsNode::Segment& segment)
{
    // A difference of NaN fails the <= test, so such a segment is kept; (0,0,0) to (0,0,0.00001)
    // counts as degenerate.
    for (int axis = 0; axis < 3; ++axis)
        if (!(std::fabs(segment.first[axis] - segment.second[axis]) <= 1e-5f))
            return false;
    return true;
}

} // namespace

void SegmentsNode::accept(INodeVisitor& visitor)
{
    visitor.visitSegmentsNode(*this);
}

void SegmentsNode::accept(INodeVisitor& visitor) const
{
    visitor.visitSegmentsNode(const_cast<SegmentsNode&>(*this));
}

ObjectPtr<INode> SegmentsNode::clone() const
{
    return cloneAs<SegmentsNode>(ClassRegistry::instance(), this, "model::SegmentsNode");
}

bool SegmentsNode::applyMatrix(size_t, const osg::Matrixd& m)
{
    // The link index is ignored: every segment moves.
    for (Segment& segment : segments_) {
        transformPoint(segment.first, m);
        transformPoint(segment.second, m);
    }
    return true;
}

void SegmentsNode::getBoundingBox(BoundingBox& box) const
{
    // The box is reset first, so an empty list answers the default empty box.
    box = BoundingBox();
    for (const Segment& segment : segments_) {
        box.expandBy(segment.first);
        box.expandBy(segment.second);
    }
}

uint32_t SegmentsNode::removeDegenerateTriangles()
{
    // Erasing one segment moves the next into its place, which is tested
    // next: the kept segments keep their order.
    const auto kept = std::remove_if(segments_.begin(), segments_.end(), isDegenerate);
    // The answer counts the removed segments.
    const uint32_t removed = uint32_t(segments_.end() - kept);
    segments_.erase(kept, segments_.end());
    return removed;
}

} // namespace model
