// Connector: a named attachment point with a control node and named float and
// string properties.
#pragma once

#include "nodes/Connector.h"

#include <memory>
#include <string>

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
    model::ObjectPtr<model::Connector> connector_;
};

} // namespace pyvkm
