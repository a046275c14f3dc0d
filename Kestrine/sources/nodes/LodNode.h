// model::LodNode: a level-of-detail node. Each level is a range of squared
// distances; the node pins its children in place for the transform passes.
#pragma once

#include "nodes/Node.h"
#include "zu/Memory.h"

namespace model {

struct LodLevel {
    double start = 0.0;
    double end = 0.0;
};

using LodLevels = zu::vector<LodLevel>;

class LodNode : public Node {
public:
    LodNode() = default;
    LodNode(const LodNode&) = default;
    ~LodNode() override = default;

    uint32_t getType() const override { return LOD_NODE_ID; }
    void accept(INodeVisitor& visitor) override;
    void accept(INodeVisitor& visitor) const override;
    ObjectPtr<INode> clone() const override;

    uint32_t getKind() const override { return KIND_FIXED; }
    bool isPinned() const override { return true; }

    // The levels in the order given.
    const LodLevels& getLevels() const { return levels_; }
    void setLevels(const LodLevels& levels) { levels_ = levels; }

private:
    LodLevels levels_;
};

} // namespace model
