/*
 * Implements the spot lights node that keeps its sprites as vertex data: visitor dispatch,
 * registry cloning and indexed parent links. Per-link moves and bounds are handed to the vertex
 * helpers, with the link index selecting the vertices.
 */
#include "nodes/FakeSpotLights3Node.h"

#include "ClassRegistry.h"
#include "nodes/INodeVisitor.h"
#include "utils/VertexUtils.h"

#include <utility>

namespace model {

FakeSpotLights3Node::FakeSpotLights3Node() : links_(1) {}
FakeSpotLights3Node::FakeSpotLights3Node(const FakeSpotLights3Node&) = default;
FakeSpotLights3Node::~FakeSpotLights3Node() = default;

void FakeSpotLights3Node::accept(INodeVisitor& visitor)
{
    visitor.visitFakeSpotLights3Node(*this);
}

void FakeSpotLights3Node::accept(INodeVisitor& visitor) const
{
    visitor.visitFakeSpotLights3Node(const_cast<FakeSpotLights3Node&>(*this));
}

ObjectPtr<INode> FakeSpotLights3Node::clone() const
{
    return cloneAs<FakeSpotLights3Node>(ClassRegistry::instance(), this, "model::FakeSpotLights3Node");
}

NodePtr FakeSpotLights3Node::getParent(size_t index) const
{
    return checkedAt(links_, index);
}

void FakeSpotLights3Node::setParent(size_t index, NodePtr node)
{
    checkedAt(links_, index) = std::move(node);
}

bool FakeSpotLights3Node::applyMatrix(size_t index, const osg::Matrixd& m)
{
    // The index is narrowed to the widths the vertex helpers take: uint32_t here, int32_t for the
    // bounds.
    transformVertices(vertices_, m, uint32_t(index));
    return true;
}

void FakeSpotLights3Node::getBoundingBox(BoundingBox& box, size_t index) const
{
    // The helper's result replaces the box outright; it does not expand the box.
    box = calcVerticesBounds(vertices_, int32_t(index));
}

} // namespace model
