// model::ShellNode: a triangle shell, such as a collision mesh, moved by its
// control node.
#pragma once

#include "Indices.h"
#include "Vertices.h"
#include "nodes/BaseShellNode.h"
#include "utils/VertexFormat.h"

namespace model {

class ClassRegistry;

class ShellNode : public BaseShellNode {
public:
    ShellNode() = default;
    // Shares the control node and the properties; duplicates the geometry.
    ShellNode(const ShellNode&) = default;
    ~ShellNode() override = default;

    uint32_t getType() const override { return SHELL_NODE_ID; }
    void accept(INodeVisitor& visitor) override;
    void accept(INodeVisitor& visitor) const override;
    ObjectPtr<INode> clone() const override;

    // Moves the vertices by m (all of them: shell positions have 3 floats);
    // answers true.
    bool applyMatrix(size_t index, const osg::Matrixd& m) override;

    void getBoundingBox(BoundingBox& box) const override;
    // No indices.
    bool isEmpty() const override;
    // Degenerate triangles of a triangle list, at the tolerance 0.0001.
    uint32_t removeDegenerateTriangles() override;

    // When vertices match format, the node takes copies of the vertices and
    // indices and the format; otherwise nothing changes.
    void setGeometry(const VertexFormat& format, const Vertices& vertices, const Indices& indices);

    Vertices& getVertices() { return vertices_; }
    const Vertices& getVertices() const { return vertices_; }
    Indices& getIndices() { return indices_; }
    const Indices& getIndices() const { return indices_; }
    VertexFormat& getVertexFormat() { return vertexFormat_; }
    const VertexFormat& getVertexFormat() const { return vertexFormat_; }

private:
    Vertices vertices_;
    Indices indices_;
    VertexFormat vertexFormat_;
};

// A new shell node made by the registry ("model::ShellNode"); null when the
// registry answers null.
ObjectPtr<ShellNode> createShellNode(ClassRegistry& registry);

} // namespace model
