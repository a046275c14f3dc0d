// model::RenderNode: a mesh moved by one or more parent links. The fourth
// float of a 4-component POSITION0 names the link that moves the vertex.
#pragma once

#include "BoundingBox.h"
#include "nodes/BaseRenderNode.h"
#include "nodes/Node.h"
#include "zu/Memory.h"

#include <boost/container/small_vector.hpp>

#include <osg/Vec3f>

#include <cstddef>
#include <cstdint>

namespace model {

class ClassRegistry;

// One parent link of a render node.
struct RenderNodeParent {
    // The control node in the transform tree.
    NodePtr node;
    // The damage argument of the link.
    uint32_t argument = NO_ARGUMENT;
    // Carried with the link and kept by the merges; nothing sets or writes it.
    BoundingBox box;
};

using RenderNodeParents = zu::vector<RenderNodeParent>;

// Points of a mesh that are sorted as transparent; six fit in the node.
using TransparentPivots = boost::container::small_vector<osg::Vec3f, 6, zu::allocator<osg::Vec3f>>;

// Purpose of a render node that masks water.
constexpr uint32_t PURPOSE_WATER_MASK = 1;

class RenderNode : public BaseMeshRenderNode {
public:
    // One link with the defaults, purpose 0, version 0.
    RenderNode();
    RenderNode(const RenderNode&);
    ~RenderNode() override;

    uint32_t getType() const override { return RENDER_NODE_ID; }
    void accept(INodeVisitor& visitor) override;
    void accept(INodeVisitor& visitor) const override;
    ObjectPtr<INode> clone() const override;

    // Links are numbered from 0; a number past the last link throws
    // std::out_of_range "invalid vector subscript".
    uint64_t getNumParents() const override { return links_.size(); }
    NodePtr getParent(size_t index) const override;
    // Replaces the node of the link; its argument and box stay.
    void setParent(size_t index, NodePtr node) override;
    // Transforms the vertices of link i (all of them for 3-component
    // positions) by m; answers true.
    bool applyMatrix(size_t index, const osg::Matrixd& m) override;
    // Properties, material uniforms, then every link argument that is set.
    void forEachArgument(const ArgumentCallback& f) const override;

    void setDamageArgument(size_t index, uint32_t argument) override;
    uint32_t getDamageArgument(size_t index) const override;
    void getBoundingBox(BoundingBox& box, size_t index) const override;

    // With at least one attribute and one index, a material set and the
    // vertices matching its format: the node takes copies of both, keeps
    // only its first link, clears that link's argument and moves every vertex
    // to link 0. Otherwise nothing changes.
    void setGeometry(const Vertices& vertices, const Indices& indices) override;
    // Runs only while the node has a link; answers 0 otherwise.
    uint32_t removeDegenerateTriangles() override;
    // With a material set and the vertices matching its format: copies of
    // the vertices, the indices and the whole link list (empty ones too).
    // Otherwise nothing changes.
    virtual void setGeometryAndParents(const Vertices& vertices, const Indices& indices,
                                       const RenderNodeParents& links);
    // The same, taking the vertices and indices over instead of copying them
    // (when nothing changes, they stay as they were).
    void setGeometryAndParents(Vertices&& vertices, Indices&& indices, const RenderNodeParents& links);

    RenderNodeParents& getLinks() { return links_; }
    const RenderNodeParents& getLinks() const { return links_; }

    uint32_t getPurpose() const { return purpose_; }
    // A purpose other than 0 sets the version to 1; 0 leaves the version.
    void setPurpose(uint32_t purpose);

    TransparentPivots& getTransparentPivots() { return pivots_; }
    const TransparentPivots& getTransparentPivots() const { return pivots_; }

private:
    RenderNodeParents links_;
    uint32_t purpose_ = 0;
    TransparentPivots pivots_;
};

using RenderNodePtr = ObjectPtr<RenderNode>;

// A new "model::RenderNode" from the registry.
RenderNodePtr createRenderNode(ClassRegistry& registry);

} // namespace model
