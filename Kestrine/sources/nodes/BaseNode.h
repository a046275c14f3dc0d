// model::BaseNode: the base of the content nodes (root, connector, light,
// render and shell nodes). A content node is not linked into the transform
// tree; it names transform nodes as its parents.
#pragma once

#include "nodes/INode.h"
#include "nodes/Node.h"
#include "nodes/PropertyList.h"

#include <osg/Matrixd>

#include <cstddef>
#include <cstdint>
#include <string>

namespace model {

class RootNode;

class BaseNode : public INode {
public:
    ~BaseNode() override = default;

    // The number of parent links.
    virtual uint64_t getNumParents() const = 0;
    // Parent link i (a single-parent node ignores i). An index past the end
    // of a parent list throws std::out_of_range "invalid vector subscript".
    virtual NodePtr getParent(size_t index) const = 0;
    // Replaces parent link i (index rules as getParent).
    virtual void setParent(size_t index, NodePtr node) = 0;
    // Bakes m into the node's own geometry for parent i; answers whether it
    // did. The default does nothing and answers false.
    virtual bool applyMatrix(size_t index, const osg::Matrixd& m);
    // Calls f with each animation argument the node uses; the default reports
    // the arguments of the property list.
    virtual void forEachArgument(const ArgumentCallback& f) const;

    // The root node that lists this node (not counted); null until a root's
    // add operation sets it.
    RootNode* getRoot() const { return root_; }
    void setRoot(RootNode* root) { root_ = root; }

    const char* getName() const { return name_.c_str(); }
    // A null name sets the empty name.
    void setName(const char* name) { name_ = name ? name : ""; }

    // The record version of the node; 0 writes no "__VERSION__" property.
    uint32_t getVersion() const { return version_; }
    void setVersion(uint32_t version) { version_ = version; }

    PropertyList& getProperties() { return properties_; }
    const PropertyList& getProperties() const { return properties_; }

protected:
    BaseNode() = default;
    // Copies root, version and name; the property objects are shared.
    BaseNode(const BaseNode&) = default;
    BaseNode& operator=(const BaseNode&) = default;

private:
    RootNode* root_ = nullptr;
    uint32_t version_ = 0;
    std::string name_;
    PropertyList properties_;
};

} // namespace model
