// model::FakeSpotLights3Node: spot light sprites held as vertex data, moved by
// the node's parent links.
#pragma once

#include "Vertices.h"
#include "nodes/BaseRenderNode.h"
#include "nodes/Node.h"
#include "zu/Memory.h"

#include <cstddef>
#include <cstdint>

namespace model {

class FakeSpotLights3Node : public BaseRenderNode {
public:
    // One empty link, no vertices, version 0.
    FakeSpotLights3Node();
    FakeSpotLights3Node(const FakeSpotLights3Node&);
    ~FakeSpotLights3Node() override;

    uint32_t getType() const override { return FAKE_SPOT_LIGHTS3_NODE_ID; }
    void accept(INodeVisitor& visitor) override;
    void accept(INodeVisitor& visitor) const override;
    ObjectPtr<INode> clone() const override;

    // Links are numbered from 0; getParent and setParent throw
    // std::out_of_range "invalid vector subscript" past the last link.
    uint64_t getNumParents() const override { return links_.size(); }
    NodePtr getParent(size_t index) const override;
    void setParent(size_t index, NodePtr node) override;
    // Transforms the vertices of link i (all of them for 3-component
    // positions) by m; answers true.
    bool applyMatrix(size_t index, const osg::Matrixd& m) override;

    void setDamageArgument(size_t, uint32_t) override {}
    uint32_t getDamageArgument(size_t) const override { return NO_ARGUMENT; }
    // Two per vertex.
    uint64_t getNumPrimitives() const override { return 2 * uint64_t(vertices_.getVertexCount()); }
    void getBoundingBox(BoundingBox& box, size_t index) const override;

    Vertices& getVertices() { return vertices_; }
    const Vertices& getVertices() const { return vertices_; }

    zu::vector<NodePtr>& getLinks() { return links_; }
    const zu::vector<NodePtr>& getLinks() const { return links_; }

private:
    zu::vector<NodePtr> links_;
    Vertices vertices_;
};

using FakeSpotLights3NodePtr = ObjectPtr<FakeSpotLights3Node>;

} // namespace model
