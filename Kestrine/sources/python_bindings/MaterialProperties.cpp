// Properties that the script classes put into a material's uniform list.
#include "Properties.h"

#include "ClassRegistry.h"
#include "nodes/PropertyList.h"

#include <stdexcept>
#include <string>

namespace pyvkm {

// Clones the property through the ClassRegistry by its class name, renames the clone and appends
// it as a uniform; the caller's property keeps its own name.
void setNamedProperty(const model::IProperty& property, const char* name, model::BaseMaterial& material)
{
    auto copy = model::cloneAs<model::IProperty>(model::ClassRegistry::instance(), &property, property.getClassName());
    // A null clone becomes a runtime_error that names the class that could not be copied.
    if (!copy)
        throw std::runtime_error(std::string("cannot copy property of class ") + property.getClassName());
    copy->setName(name);
    model::setProperty(material.getUniforms(), copy);
}

} // namespace pyvkm

namespace model {

ObjectPtr<IProperty> createArgumentProperty(const char* name, uint32_t argument)
{
    // createAs gives null when the class is not registered; that case throws instead of returning
    // null.
    auto property = createAs<ArgumentProperty>(ClassRegistry::instance(), "model::ArgumentProperty");
    if (!property)
        throw std::runtime_error("class not registered: model::ArgumentProperty");
    property->setName(name);
    property->setArgument(argument);
    return property;
}

} // namespace model
