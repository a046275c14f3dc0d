/*
 * Lets scripts build a shell mesh and a set of line segments, each a model node that can be
 * attached to a control node. ShellNode collects positions and indices in its own vertex and index
 * buffers. It hands them to the model node only when build finds them consistent, returning an
 * error text otherwise and an empty string on success. SegmentsNode writes straight into the model
 * node's segment list on each set.
 */
#include "Shells.h"

#include "Arrays.h"
#include "Bindings.h"
#include "MeshData.h"
#include "Script.h"
#include "TreeNodes.h"

#include <pybind11/stl.h>

namespace py = pybind11;

namespace pyvkm {

// ---- ShellNode --------------------------------------------------------------

ShellNode::ShellNode(const std::string& name)
{
    // The shell starts with a three-component POSITION0, recorded both in format_ and in the
    // vertex buffer that setPositions later fills.
    shell_ = createModelObject<model::ShellNode>("model::ShellNode");
    shell_->setName(checkedText(name));
    format_[model::POSITION0] = 3;
    vertices_.addAttribute(model::POSITION0, 3);
}

void ShellNode::setPositions(std::vector<float> xyz)
{
    // Each call replaces the stored positions; nothing is checked until build.
    vertices_.getAttribute(model::POSITION0).data.assign(xyz.begin(), xyz.end());
}

void ShellNode::setIndices(std::vector<uint32_t> indices)
{
    indices_.indices.assign(indices.begin(), indices.end());
}

// The control node becomes parent slot 0 of the model shell node.
void ShellNode::setControlNode(const std::shared_ptr<Node>& node)
{
    shell_->setParent(0, requireObject(node, "node").getModelNode());
}

std::string ShellNode::build()
{
    // Checks run in order and the first failure is returned: attributes first, then missing
    // indices, then data that doesn't match. setGeometry is reached only after all of them pass.
    std::string text = checkAttributes(vertices_, {model::POSITION0});
    if (!text.empty())
        return text;
    if (indices_.indices.empty())
        return "Indices aren't set.";
    // Positions that end in a partial vertex, or an index past the last
    // vertex, never reach the model.
    text = checkMeshData(vertices_, indices_.indices);
    if (!text.empty())
        return text;
    shell_->setGeometry(format_, vertices_, indices_);
    return {};
}

std::string ShellNode::getName() const
{
    const model::ObjectPtr<model::BaseShellNode> node = getModelNode();
    // Falls back to EMPTY_NODE when there is no model node to ask.
    return node ? node->getName() : "EMPTY_NODE";
}

// ---- SegmentsNode -----------------------------------------------------------

SegmentsNode::SegmentsNode(const std::string& name)
{
    segments_ = createModelObject<model::SegmentsNode>("model::SegmentsNode");
    segments_->setName(checkedText(name));
}

void SegmentsNode::set(const Segments& segments)
{
    auto point = [](const Point& p) { return osg::Vec3f(std::get<0>(p), std::get<1>(p), std::get<2>(p)); };
    // The list is cleared first, so each call replaces the segments, and an empty argument leaves
    // none.
    model::SegmentsNode::Segments& list = segments_->getSegments();
    list.clear();
    for (const auto& [start, end] : segments)
        list.emplace_back(point(start), point(end));
}

void SegmentsNode::setControlNode(const std::shared_ptr<Node>& node)
{
    segments_->setParent(0, requireObject(node, "node").getModelNode());
}

// ---- Registration -----------------------------------------------------------

void bindSegmentsNode(py::module_& m)
{
    py::class_<SegmentsNode, std::shared_ptr<SegmentsNode>>(m, "SegmentsNode")
        .def(py::init<const std::string&>())
        .def("set", &SegmentsNode::set)
        .def("setControlNode", &SegmentsNode::setControlNode)
        .def("__repr__", [](const SegmentsNode& n) { return "pyvkm::SegmentsNode(" + n.getName() + ")"; });
}

void bindShellNode(py::module_& m)
{
    // The index and position setters copy the script arrays into vectors before the ShellNode
    // methods take them.
    py::class_<ShellNode, std::shared_ptr<ShellNode>>(m, "ShellNode")
        .def(py::init<const std::string&>())
        .def("setIndices", [](ShellNode& n, const UInt32Array& a) { n.setIndices(toUInt32Vector(a)); })
        .def("setPositions", [](ShellNode& n, const Float32Array& a) { n.setPositions(toFloatVector(a)); })
        .def("setControlNode", &ShellNode::setControlNode)
        .def("__repr__", [](const ShellNode& n) { return "pyvkm::ShellNode(" + n.getName() + ")"; });
}

} // namespace pyvkm
