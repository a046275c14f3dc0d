// model::INode: the interface common to every node of a model, the node type
// ids and their class names.
//
// Two families derive from it: the transform-tree nodes (model::Node and its
// subclasses), linked into one tree of parents and children, and the content
// nodes (model::BaseNode and its subclasses), which name transform nodes as
// their parents and are listed by the root node.
#pragma once

#include "Object.h"

#include <cstdint>

namespace model {

class INodeVisitor;

// The type id of a node class. The name of each id is the class name under
// which a node is written; ids 2, 3 and 4 are only save types of
// model::ArgAnimationNode, and id 14 names no class.
enum NodeTypeId : uint32_t {
    ARG_ANIMATED_BONE_ID = 0,
    ARG_ANIMATION_NODE_ID = 1,
    ARG_ROTATION_NODE_ID = 2,
    ARG_SCALE_NODE_ID = 3,
    ARG_POSITION_NODE_ID = 4,
    ARG_VISIBILITY_NODE_ID = 5,
    BONE_ID = 6,
    CONNECTOR_ID = 7,
    LIGHT_NODE_ID = 8,
    LOD_NODE_ID = 9,
    NODE_ID = 10,
    RENDER_NODE_ID = 11,
    BILLBOARD_NODE_ID = 12,
    SHELL_NODE_ID = 13,
    TREE_SHELL_NODE_ID = 14,
    SEGMENTS_NODE_ID = 15,
    ROOT_NODE_ID = 16,
    SKIN_NODE_ID = 17,
    TRANSFORM_NODE_ID = 18,
    FAKE_OMNI_LIGHTS_NODE_ID = 19,
    FAKE_SPOT_LIGHTS_NODE_ID = 20,
    ANIMATED_FAKE_OMNI_LIGHTS_NODE_ID = 21,
    ANIMATED_FAKE_SPOT_LIGHTS_NODE_ID = 22,
    NUMBER_NODE_ID = 23,
    SHELL_SKIN_NODE_ID = 24,
    FAKE_SPOT_LIGHTS3_NODE_ID = 25,
    TMP_NUMBER_ROOT_ID = 26,
    NODE_TYPE_COUNT = 27,
};

// The class name of a type id ("model::RenderNode" for 11); "UNKNOWN_NODE_ID"
// for any id without a name.
const char* getNodeClassName(uint32_t typeId);

class INode : public IObject {
public:
    ~INode() override = default;

    // The NodeTypeId of the object's class.
    virtual uint32_t getType() const = 0;
    // Calls the visitor's operation for the node's class with the node.
    virtual void accept(INodeVisitor& visitor) = 0;
    // The same for a read-only node: the visitor gets the same operation, and
    // must only read the node.
    virtual void accept(INodeVisitor& visitor) const = 0;
    // A copy made by the class registry under the class's own name.
    virtual ObjectPtr<INode> clone() const = 0;

protected:
    INode() = default;
    INode(const INode&) = default;
    INode& operator=(const INode&) = default;
};

} // namespace model
