/*
 * Python-facing wrapper around a model::Connector created by createModelObject at construction.
 * Its methods forward to that connector to name it, attach a control node, and add float or string
 * properties. bindConnector exposes it as Connector, held by shared_ptr.
 */
#include "Connector.h"

#include "Bindings.h"
#include "Script.h"
#include "TreeNodes.h"

#include "Property.h"

namespace py = pybind11;

namespace pyvkm {

Connector::Connector(const std::string& name)
{
    connector_ = createModelObject<model::Connector>("model::Connector");
    connector_->setName(checkedText(name));
}

void Connector::setControlNode(const std::shared_ptr<Node>& node)
{
    // The node becomes parent slot 0 of the connector; requireObject checks the argument named
    // node before its model node is taken.
    connector_->setParent(0, requireObject(node, "node").getModelNode());
}

void Connector::setPropertyFloat(const std::string& name, float value)
{
    auto property = model::createFloatProperty(registry(), checkedText(name), value);
    model::setProperty(connector_->getProperties(), property);
}

void Connector::setPropertyString(const std::string& name, const std::string& value)
{
    auto property = createModelObject<model::StringProperty>("model::Property<const char*>");
    property->setName(checkedText(name));
    property->setValue(checkedText(value));
    model::setProperty(connector_->getProperties(), property);
}

std::string Connector::getName() const
{
    // A null connector reports EMPTY_NODE, which __repr__ then shows.
    return connector_ ? connector_->getName() : "EMPTY_NODE";
}

void bindConnector(py::module_& m)
{
    py::class_<Connector, std::shared_ptr<Connector>>(m, "Connector")
        .def(py::init<const std::string&>())
        .def("setControlNode", &Connector::setControlNode)
        .def("setPropertyFloat", &Connector::setPropertyFloat)
        .def("setPropertyString", &Connector::setPropertyString)
        .def("__repr__", [](const Connector& c) { return "pyvkm::Connector(" + c.getName() + ")"; });
}

} // namespace pyvkm
