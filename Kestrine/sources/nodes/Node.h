// model::Node: the base of the transform-tree nodes, linked to its parent,
// children and siblings (zu::EmTree: a parent holds its children, nothing
// below a node holds it), with the operations that the transform passes, the
// box computation and the writer call on every tree node.
#pragma once

#include "nodes/INode.h"
#include "nodes/ModelArguments.h"
#include "nodes/PropertyList.h"
#include "zu/EmTree.h"

#include <osg/Matrixd>

#include <cstdint>
#include <string>

namespace model {

class Node;
using NodePtr = ObjectPtr<Node>;

// What the transform passes need to know of a tree node.
class OptimizerTrait {
public:
    // getKind: how a node takes part in moving transforms.
    enum Kind : uint32_t {
        KIND_TRANSFORM = 0, // holds a matrix that can absorb a parent's matrix
        KIND_FIXED = 1,     // keeps its matrix and its place
        KIND_PLAIN = 2,     // holds no matrix
    };

    virtual uint32_t getKind() const = 0;
    // matrix := matrix x m, for the nodes of kind KIND_TRANSFORM that absorb.
    virtual void applyTransform(const osg::Matrixd& m) = 0;
    // No transform is moved out of a pinned node.
    virtual bool isPinned() const = 0;

protected:
    OptimizerTrait() = default;
    OptimizerTrait(const OptimizerTrait&) = default;
    OptimizerTrait& operator=(const OptimizerTrait&) = default;
    ~OptimizerTrait() = default;
};

class Node : public zu::EmTree<Node, NodePtr>, public OptimizerTrait, public INode {
public:
    Node() = default;
    // A copy shares the source's property objects and starts outside any
    // tree: it has no parent, children or siblings.
    Node(const Node&) = default;
    ~Node() override = default;

    uint32_t getType() const override { return NODE_ID; }
    void accept(INodeVisitor& visitor) override;
    void accept(INodeVisitor& visitor) const override;
    ObjectPtr<INode> clone() const override;

    uint32_t getKind() const override { return KIND_PLAIN; }
    void applyTransform(const osg::Matrixd&) override {}
    bool isPinned() const override { return false; }

    // The type id under which the writer stores the node.
    virtual uint32_t getSaveType() const { return getType(); }

    // m := m x the local matrix of this node, then of its parent, and so on up
    // to the top: started with the identity, m becomes the node's world matrix.
    void accumulateMatrix(const IModelArguments& arguments, osg::Matrixd& m) const;

    // Clears visible unless this node and every ancestor show for the given
    // argument values (only visibility nodes hide). Nothing is tested once
    // visible is false; `from` names the node the test came from.
    void checkVisibility(const IModelArguments& arguments, const Node* from, bool& visible) const;

    // Offers the parent's matrix m to this node and answers in out what is
    // left for its children. A plain node takes nothing (out := m).
    virtual osg::Matrixd& pushTransform(osg::Matrixd& out, const osg::Matrixd& m, bool passOwnMatrix);

    // Calls f with each animation argument the node uses: the arguments of
    // its properties, then those of its own animation or visibility lists.
    virtual void forEachArgument(const ArgumentCallback& f) const;

    virtual bool isVisibilityNode() const { return false; }

    const char* getName() const { return name_.c_str(); }
    // A null name sets the empty name.
    void setName(const char* name) { name_ = name ? name : ""; }

    // The node's properties; its version is the UIntProperty "__VERSION__".
    PropertyList& getProperties() { return properties_; }
    const PropertyList& getProperties() const { return properties_; }

    // Sets the "__VERSION__" property to version, replacing the old entry in
    // its place. Setting the version the node has already (0 when it has no
    // such unsigned property) changes nothing.
    void setVersion(uint32_t version);

protected:
    // This node's own step of accumulateMatrix: m := m x local matrix. A node
    // without a matrix leaves m alone.
    virtual void multLocalMatrix(const IModelArguments&, osg::Matrixd&) const {}
    // This node's own step of checkVisibility.
    virtual bool passesVisibility(const IModelArguments&) const { return true; }

private:
    std::string name_;
    PropertyList properties_;
};

} // namespace model
