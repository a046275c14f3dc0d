// Connector: a named attachment point with a control node and named float and
// string properties.
#pragma once

#include "nodes/Connector.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace pyvkm {

class Node;

class Connector {
public:
    explicit Connector(const std::string& name);

    void setControlNode(const std::shared_ptr<Node>& node);
    void setPropertyFloat(const std::string& name, float value);
    void setPropertyString(const std::string& name, const std::string& value);

    model::ObjectPtr<model::Connector> getModelConnector() const { return connector_; }
    // The connector's name; "EMPTY_NODE" without connector.
    std::string getName() const;

private:
    // Puts the property into the connector's list: it replaces the property
    // of the same name, else it is appended.
    void putProperty(model::ObjectPtr<model::IProperty> property);

    model::ObjectPtr<model::Connector> connector_;
    // Where each name stands in the connector's property list, so that a
    // script setting many properties never searches the list. Rebuilt from
    // the list when the list is not as the index left it.
    std::unordered_map<std::string, size_t> propertyIndex_;
};

} // namespace pyvkm
