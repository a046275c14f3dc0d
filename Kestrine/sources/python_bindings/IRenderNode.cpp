/*
 * Gives every render-node wrapper a name built from its model nodes, and exposes the base class to
 * Python with a hasBlock method.
 */
#include "IRenderNode.h"

#include "Bindings.h"
#include "Script.h"

#include <memory>

namespace py = pybind11;

namespace pyvkm {

std::string IRenderNode::getName() const
{
    RenderNodeList nodes = getModelNodes();
    // Null entries are dropped first; if none remain, the name is "EMPTY_NODE".
    std::erase(nodes, nullptr);
    if (nodes.empty())
        return "EMPTY_NODE";
    if (nodes.size() == 1)
        return nodes.front()->getName();
    std::string names;
    for (const RenderNodePtr& node : nodes) {
        names += node->getName();
        // Each name is followed by a comma, so the nodes "a" and "b" give "a,b,".
        names += ',';
    }
    return names;
}

void bindIRenderNode(py::module_& m)
{
    py::class_<IRenderNode, std::shared_ptr<IRenderNode>>(m, "IRenderNode")
        .def(py::init<>())
        // The virtual call: a subclass's own hasBlock answers.
        .def("hasBlock", [](const IRenderNode& node, const std::string& name) {
            return node.hasBlock(checkedText(name));
        });
}

} // namespace pyvkm
