/*
 * Implements the triangle shell node: visitor dispatch, cloning through the class registry, and
 * geometry operations that all work on the node's own vertices and indices through the shared
 * vertex utilities. setGeometry is the guarded way in, so vertices, indices and format are
 * replaced together or not at all.
 */
#include "nodes/ShellNode.h"

#include "ClassRegistry.h"
#include "nodes/INodeVisitor.h"
#include "utils/VertexUtils.h"

namespace model {

void ShellNode::accept(INodeVisitor& visitor)
{
    visitor.visitShellNode(*this);
}

void ShellNode::accept(INodeVisitor& visitor) const
{
    visitor.visitShellNode(const_cast<ShellNode&>(*this));
}

ObjectPtr<INode> ShellNode::clone() const
{
    return cloneAs<ShellNode>(ClassRegistry::instance(), this, "model::ShellNode");
}

bool ShellNode::applyMatrix(size_t, const osg::Matrixd& m)
{
    // Bone number 0 is passed because shell positions carry no bone number of their own.
    transformVertices(vertices_, m, 0);
    return true;
}

void ShellNode::getBoundingBox(BoundingBox& box) const
{
    box = calcVerticesBounds(vertices_, 0);
}

bool ShellNode::isEmpty() const
{
    return indices_.indices.empty();
}

uint32_t ShellNode::removeDegenerateTriangles()
{
    return model::removeDegenerateTriangles(indices_, vertices_);
}

void ShellNode::setGeometry(const VertexFormat& format, const Vertices& vertices, const Indices& indices)
{
    // A mismatched format returns before any member is touched.
    if (!vertices.matchesFormat(format))
        return;
    vertices_ = vertices;
    indices_ = indices;
    vertexFormat_ = format;
}

ObjectPtr<ShellNode> createShellNode(ClassRegistry& registry)
{
    return createAs<ShellNode>(registry, "model::ShellNode");
}

} // namespace model
