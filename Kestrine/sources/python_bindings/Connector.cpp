/*
 * Wraps a model::Connector that is created with a checked name when the object is constructed, so
 * every later call has a connector to work on. Scripts can attach a control node and set float or
 * string properties on it. Both kinds of property go through putProperty, which keeps a
 * name-to-position index of the connector's property list. The index is checked against the list
 * on every call and rebuilt when they disagree, so a name already present is replaced in place
 * rather than added again.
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
    // The control node becomes the connector's parent in slot 0, and a later call replaces it.
    connector_->setParent(0, requireObject(node, "node").getModelNode());
}

void Connector::setPropertyFloat(const std::string& name, float value)
{
    putProperty(model::createFloatProperty(registry(), checkedText(name), value));
}

void Connector::setPropertyString(const std::string& name, const std::string& value)
{
    auto property = createModelObject<model::StringProperty>("model::Property<const char*>");
    property->setName(checkedText(name));
    property->setValue(checkedText(value));
    putProperty(std::move(property));
}

// What model::setProperty does, with the list's places looked up by name.
void Connector::putProperty(model::ObjectPtr<model::IProperty> property)
{
    model::PropertyList& list = connector_->getProperties();
    const std::string name = property->getName();
    auto it = propertyIndex_.find(name);
    // With the name indexed, its slot must still exist and hold that name. Without it, the index
    // must cover the whole list: for example, index size 2 with list size 3 means an entry was
    // added behind the index, so the index is rebuilt before the name is judged new.
    const bool current = it != propertyIndex_.end()
                             ? it->second < list.size() && name == list[it->second]->getName()
                             : propertyIndex_.size() == list.size();
    if (!current) {
        // The list changed behind the index: the first property of each name
        // is the one that setProperty replaces.
        propertyIndex_.clear();
        // try_emplace keeps the first position of a duplicate name, so for a list holding "a" at 0
        // and 2, "a" maps to 0.
        for (size_t i = 0; i < list.size(); ++i)
            propertyIndex_.try_emplace(list[i]->getName(), i);
        it = propertyIndex_.find(name);
    }
    if (it != propertyIndex_.end()) {
        list[it->second] = std::move(property);
        return;
    }
    // A new name goes at the end, so its position is the list's size before the push.
    propertyIndex_.emplace(name, list.size());
    list.push_back(std::move(property));
}

std::string Connector::getName() const
{
    // With no connector the text is "EMPTY_NODE", and the repr then shows that.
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
