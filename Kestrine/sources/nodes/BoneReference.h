// model::BoneReference: a skin's entry for one bone. It holds a counted
// reference to the bone's node, so that a bone stays alive as long as a skin
// names it, even when it has left the transform tree.
#pragma once

#include "nodes/Bone.h"
#include "nodes/Node.h"

namespace model {

class BoneReference {
public:
    // An empty entry.
    BoneReference() = default;
    BoneReference(IBone* bone) : bone_(bone), node_(bone ? bone->getNode() : nullptr) {}

    IBone* get() const { return bone_; }
    IBone* operator->() const { return bone_; }
    explicit operator bool() const { return bone_ != nullptr; }

    // The bone's node; null for an empty entry.
    const NodePtr& getNode() const { return node_; }

private:
    IBone* bone_ = nullptr;
    NodePtr node_;
};

} // namespace model
