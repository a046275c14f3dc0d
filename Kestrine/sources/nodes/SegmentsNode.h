// model::SegmentsNode: a list of line segments moved by its control node.
#pragma once

#include "nodes/BaseShellNode.h"
#include "zu/Memory.h"

#include <utility>

#include <osg/Vec3f>

namespace model {

class SegmentsNode : public BaseShellNode {
public:
    // Start and end point.
    using Segment = std::pair<osg::Vec3f, osg::Vec3f>;
    using Segments = zu::vector<Segment>;

    SegmentsNode() = default;
    // Shares the control node and the properties; duplicates the segments.
    SegmentsNode(const SegmentsNode&) = default;
    ~SegmentsNode() override = default;

    uint32_t getType() const override { return SEGMENTS_NODE_ID; }
    void accept(INodeVisitor& visitor) override;
    void accept(INodeVisitor& visitor) const override;
    ObjectPtr<INode> clone() const override;

    // Moves both points of every segment by m (row vectors, no division, in
    // f64 and stored as f32); answers true.
    bool applyMatrix(size_t index, const osg::Matrixd& m) override;

    // The bounds of all segment points; empty without segments.
    void getBoundingBox(BoundingBox& box) const override;
    // No segments.
    bool isEmpty() const override { return segments_.empty(); }
    // Erases the segments whose points lie within 1e-5 of each other on every
    // axis; answers how many.
    uint32_t removeDegenerateTriangles() override;

    Segments& getSegments() { return segments_; }
    const Segments& getSegments() const { return segments_; }

private:
    Segments segments_;
};

} // namespace model
