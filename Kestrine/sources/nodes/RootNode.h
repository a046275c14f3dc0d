// model::RootNode: the model. It holds the top of the transform tree, the
// lists of content nodes (connectors, render nodes, shell nodes, lights), the
// bounding, user and light boxes, and the table of the distinct materials
// (properties sets) of the render nodes, and it writes the model file.
#pragma once

#include "BoundingBox.h"
#include "PropertiesSet.h"
#include "nodes/BaseNode.h"
#include "nodes/BaseRenderNode.h"
#include "nodes/BaseShellNode.h"
#include "nodes/Connector.h"
#include "nodes/LightNode.h"
#include "nodes/Node.h"
#include "zu/Memory.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_set>

namespace model {

class ClassRegistry;

// A content node that names a transform node as its parent at the index.
struct NodeUser {
    uint32_t index = 0;
    ObjectPtr<BaseNode> node;
};

using NodeUsers = zu::vector<NodeUser>;

class RootNode : public BaseNode {
public:
    using Connectors = zu::vector<ObjectPtr<Connector>>;
    using RenderNodes = zu::vector<ObjectPtr<BaseRenderNode>>;
    using ShellNodes = zu::vector<ObjectPtr<BaseShellNode>>;
    using Lights = zu::vector<ObjectPtr<LightNode>>;
    using PropertiesSets = zu::vector<PropertiesSetPtr>;

    // Version 3, no transform root, empty lists, three empty boxes.
    RootNode();
    // Copies the boxes and the properties-set table, and refers to the same
    // transform root and content nodes as the source.
    RootNode(const RootNode& other);
    RootNode& operator=(const RootNode&) = delete;
    // Breaks the counted links of the transform tree so that it can be freed
    // (without recursion, whatever its depth), then releases the lists. A
    // tree that a copy of this root still holds is left to the last of them.
    ~RootNode() override;

    uint32_t getType() const override { return ROOT_NODE_ID; }
    void accept(INodeVisitor& visitor) override;
    void accept(INodeVisitor& visitor) const override;
    ObjectPtr<INode> clone() const override;

    // The root has no parents: 0, null, and setParent does nothing.
    uint64_t getNumParents() const override { return 0; }
    NodePtr getParent(size_t) const override { return nullptr; }
    void setParent(size_t, NodePtr) override {}

    const NodePtr& getRootTransform() const { return rootTransform_; }
    void setRootTransform(NodePtr node);

    // The content lists, in the order in which they are written. Connectors
    // and lights are appended directly; their root pointer stays unset.
    Connectors& getConnectors() { return connectors_; }
    const Connectors& getConnectors() const { return connectors_; }
    RenderNodes& getRenderNodes() { return renderNodes_; }
    const RenderNodes& getRenderNodes() const { return renderNodes_; }
    ShellNodes& getShellNodes() { return shellNodes_; }
    const ShellNodes& getShellNodes() const { return shellNodes_; }
    Lights& getLights() { return lights_; }
    const Lights& getLights() const { return lights_; }

    // Sets the node's root to this root and appends it. A null node is
    // ignored.
    void addRenderNode(ObjectPtr<BaseRenderNode> node);
    void addShellNode(ObjectPtr<BaseShellNode> node);
    // Removes every occurrence of the node from the render nodes; the last
    // entry takes the place of a removed one, so the order is not kept.
    void removeRenderNode(const BaseRenderNode* node);

    // The boxes are stored only: the script layer sets them and the save road
    // completes them. A box with min above max holds nothing.
    const BoundingBox& getBoundingBox() const { return boundingBox_; }
    void setBoundingBox(const BoundingBox& box) { boundingBox_ = box; }
    const BoundingBox& getUserBox() const { return userBox_; }
    void setUserBox(const BoundingBox& box) { userBox_ = box; }
    const BoundingBox& getLightBox() const { return lightBox_; }
    void setLightBox(const BoundingBox& box) { lightBox_ = box; }

    // Rebuilds the table: the distinct materials of the render nodes, by
    // identity, in order of first use along the list. A render node without
    // material adds nothing.
    void collectPropertiesSets();
    // Collects, then answers a copy of the table.
    PropertiesSets getPropertiesSets();
    // The position of the material in the table (not rebuilt), or -1.
    int32_t getPropertiesSetIndex(const PropertiesSet* material) const;

    // The number of argument handles the model needs: the largest argument
    // that the transform tree or a content node uses, plus 1; 0 for none.
    uint32_t calcNumHandles() const;

    // Every content node that names node as a parent, with the index of the
    // link, in the order connectors, lights, shell nodes, render nodes.
    NodeUsers getNodeUsers(const Node* node) const;
    // Whether a content node names node as a parent.
    bool isNodeReferenced(const Node* node) const;
    // Points every parent link that names oldNode at newNode; answers whether
    // there was one.
    bool replaceNode(const Node* oldNode, const NodePtr& newNode);

    // Writes the model file of the format version to the real file at path.
    // Throws zu::ExtException "Unsupported version N" for a version without a
    // writer and "Can't write to file P" when the file cannot be written; the
    // writer's errors pass through. Nothing is written on an error.
    void save(const char* path, uint16_t version);

private:
    // Calls f with every content node, in the order connectors, lights, shell
    // nodes, render nodes; stops when f answers false.
    template <class F>
    void forEachContentNode(F&& f) const;

    NodePtr rootTransform_;
    // Shared by this root and its copies while they hold the same transform
    // root: the last of them breaks the tree.
    std::shared_ptr<const void> treeOwners_ = std::make_shared<char>();
    Connectors connectors_;
    RenderNodes renderNodes_;
    ShellNodes shellNodes_;
    Lights lights_;
    BoundingBox boundingBox_;
    BoundingBox userBox_;
    BoundingBox lightBox_;
    PropertiesSets propertiesSets_;
};

using RootNodePtr = ObjectPtr<RootNode>;

// The animation arguments that the subtree under node uses (node included);
// empty for a null node.
std::unordered_set<uint32_t> getArgumentsList(const Node* node);

// A new "model::RootNode" from the registry.
RootNodePtr createRootNode(ClassRegistry& registry);

} // namespace model
