/*
 * Implements the mesh render node with a list of parent links, each holding a control node and a
 * damage argument. The link accessors go through checkedAt on the index. The geometry setters
 * replace vertices and indices only when fitsMaterial accepts the vertices. applyMatrix and
 * getBoundingBox pass the link index on to the vertex utilities.
 */
#include "nodes/RenderNode.h"

#include "ClassRegistry.h"
#include "nodes/INodeVisitor.h"
#include "utils/VertexUtils.h"

#include <utility>

namespace model {

// A new node starts with one parent link, which setGeometry keeps.
RenderNode::RenderNode() : links_(1) {}
RenderNode::RenderNode(const RenderNode&) = default;
RenderNode::~RenderNode() = default;

void RenderNode::accept(INodeVisitor& visitor)
{
    visitor.visitRenderNode(*this);
}

void RenderNode::accept(INodeVisitor& visitor) const
{
    visitor.visitRenderNode(const_cast<RenderNode&>(*this));
}

ObjectPtr<INode> RenderNode::clone() const
{
    return cloneAs<RenderNode>(ClassRegistry::instance(), this, "model::RenderNode");
}

NodePtr RenderNode::getParent(size_t index) const
{
    return checkedAt(links_, index).node;
}

void RenderNode::setParent(size_t index, NodePtr node)
{
    checkedAt(links_, index).node = std::move(node);
}

bool RenderNode::applyMatrix(size_t index, const osg::Matrixd& m)
{
    // Called only for its check of the index; the result is not used.
    checkedAt(links_, index);
    transformVertices(vertices_, m, uint32_t(index));
    return true;
}

void RenderNode::forEachArgument(const ArgumentCallback& f) const
{
    BaseRenderNode::forEachArgument(f);
    for (const RenderNodeParent& link : links_)
        if (link.argument != NO_ARGUMENT)
            f(link.argument);
}

void RenderNode::setDamageArgument(size_t index, uint32_t argument)
{
    checkedAt(links_, index).argument = argument;
}

uint32_t RenderNode::getDamageArgument(size_t index) const
{
    return checkedAt(links_, index).argument;
}

void RenderNode::getBoundingBox(BoundingBox& box, size_t index) const
{
    checkedAt(links_, index);
    box = calcVerticesBounds(vertices_, int32_t(index));
}

void RenderNode::setGeometry(const Vertices& vertices, const Indices& indices)
{
    // Empty attributes, empty indices, or vertices the material refuses leave the node unchanged.
    if (vertices.getAttributes().empty() || indices.indices.empty() || !fitsMaterial(vertices))
        return;
    vertices_ = vertices;
    indices_ = indices;
    // Goes back to a single link with no damage argument; link 0 keeps its control node.
    links_.resize(1);
    links_[0].argument = NO_ARGUMENT;
    // With four-component positions, every fourth value (the w of each vertex) is set to 0.0.
    if (VertexAttribute* positions = vertices_.findAttribute(POSITION0); positions && positions->components == 4)
        for (size_t i = 3; i < positions->data.size(); i += 4)
            positions->data[i] = 0.0f;
}

uint32_t RenderNode::removeDegenerateTriangles()
{
    // With no links, nothing is removed and 0 is returned.
    return links_.empty() ? 0 : BaseMeshRenderNode::removeDegenerateTriangles();
}

void RenderNode::setGeometryAndParents(const Vertices& vertices, const Indices& indices,
                                       const RenderNodeParents& links)
{
    // Unlike setGeometry, this accepts empty vertices or indices; only fitsMaterial can refuse.
    if (!fitsMaterial(vertices))
        return;
    vertices_ = vertices;
    indices_ = indices;
    links_ = links;
}

void RenderNode::setGeometryAndParents(Vertices&& vertices, Indices&& indices, const RenderNodeParents& links)
{
    if (!fitsMaterial(vertices))
        return;
    vertices_ = std::move(vertices);
    indices_ = std::move(indices);
    links_ = links;
}

void RenderNode::setPurpose(uint32_t purpose)
{
    purpose_ = purpose;
    // Purpose 0 stores the purpose but leaves the version as it is.
    if (purpose != 0)
        setVersion(1);
}

RenderNodePtr createRenderNode(ClassRegistry& registry)
{
    return createAs<RenderNode>(registry, "model::RenderNode");
}

} // namespace model
