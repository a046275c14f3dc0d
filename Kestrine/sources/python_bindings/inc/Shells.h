// ShellNode and SegmentsNode: the model's geometry that is not drawn, a
// triangle shell (a collision mesh, say) and a list of line segments. Each
// makes its model node when it is constructed; Model.addShellNode and
// Model.addSegmentsNode add them to the model's shell-node list.
#pragma once

#include "Indices.h"
#include "Vertices.h"
#include "nodes/SegmentsNode.h"
#include "nodes/ShellNode.h"
#include "utils/VertexFormat.h"

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace pyvkm {

class Node;

// What Model.addShellNode drives: a build that copies the collected data
// into the model node, and the model node itself.
class IShellNode {
public:
    virtual ~IShellNode() = default;

    // "" on success, else the first problem found; the model node keeps its
    // previous geometry then.
    virtual std::string build() = 0;
    virtual model::ObjectPtr<model::BaseShellNode> getModelNode() const = 0;
};

class ShellNode : public IShellNode {
public:
    // The shell node named name; positions of 3 floats, a triangle list.
    explicit ShellNode(const std::string& name);

    // Replaces the positions (x, y, z per vertex) and the indices.
    void setPositions(std::vector<float> xyz);
    void setIndices(std::vector<uint32_t> indices);
    // The shell node's control node := the node's model node, at once.
    void setControlNode(const std::shared_ptr<Node>& node);

    // Checks the positions and indices and hands copies to the shell node.
    std::string build() override;
    model::ObjectPtr<model::BaseShellNode> getModelNode() const override { return shell_; }

    // The model node's name; "EMPTY_NODE" without model node.
    std::string getName() const;

private:
    model::ObjectPtr<model::ShellNode> shell_;
    model::Indices indices_;
    model::VertexFormat format_;
    model::Vertices vertices_;
};

class SegmentsNode {
public:
    using Point = std::tuple<float, float, float>;
    using Segments = std::vector<std::pair<Point, Point>>;

    explicit SegmentsNode(const std::string& name);

    // The node's segments := the pairs, in list order.
    void set(const Segments& segments);
    void setControlNode(const std::shared_ptr<Node>& node);

    const model::ObjectPtr<model::SegmentsNode>& getModelNode() const { return segments_; }
    std::string getName() const { return segments_->getName(); }

private:
    model::ObjectPtr<model::SegmentsNode> segments_;
};

} // namespace pyvkm
