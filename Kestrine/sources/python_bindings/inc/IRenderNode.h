// IRenderNode: everything that Model.addRenderNode accepts. The model asks
// the object to build its model render nodes and, when the build answers the
// empty text, adds every node of getModelNodes to the root node.
#pragma once

#include "nodes/BaseRenderNode.h"

#include <string>
#include <vector>

namespace pyvkm {

using RenderNodePtr = model::ObjectPtr<model::BaseRenderNode>;
using RenderNodeList = std::vector<RenderNodePtr>;

class IRenderNode {
public:
    virtual ~IRenderNode() = default;

    // Turns the collected data into model nodes. "" on success, else the
    // message of the first problem found; what was done before that stays.
    virtual std::string build() { return {}; }
    // Whether the object holds a material block of the named type.
    virtual bool hasBlock(const std::string& /*blockTypeName*/) const { return false; }
    // The model nodes the last build made, in the order the model adds them.
    virtual RenderNodeList getModelNodes() const { return {}; }

    // The names of the model nodes: "EMPTY_NODE" without any, the name of
    // the only one, or every name followed by ","; null entries are passed
    // over.
    std::string getName() const;
};

} // namespace pyvkm
