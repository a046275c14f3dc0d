/*
 * Holds a light's ten properties, created with default names and values, along with its volume
 * settings, control node, kind and texture. The volume setters go through setVolumeProperty, which
 * moves the node to version 3 only when a setting leaves its default. The seven light setters only
 * swap the property object and never touch the version. forEachArgument reports the light
 * properties only, so the three volume properties add no arguments.
 */
#include "nodes/LightNode.h"

#include "ClassRegistry.h"
#include "nodes/INodeVisitor.h"

#include <utility>

namespace model {

namespace {

// Creates a float property through the global class registry; every float default of the
// constructor comes from here.
ObjectPtr<IProperty> makeFloat(const char* name, float value)
{
    return createFloatProperty(ClassRegistry::instance(), name, value);
}

// A float property holding value.
bool holdsFloat(const IProperty* property, float value)
{
    const auto* p = dynamic_cast<const FloatProperty*>(property);
    return p && p->getValue() == value;
}

// A property of another class, null included, or an animated one without an argument reports
// nothing.
void reportArgument(const IProperty* property, const ArgumentCallback& f)
{
    const auto* animated = dynamic_cast<const IAnimatedProperty*>(property);
    if (animated && animated->getArgument() != NO_ARGUMENT)
        f(animated->getArgument());
}

void replaceUnlessNull(ObjectPtr<IProperty>& slot, ObjectPtr<IProperty>&& property)
{
    if (property)
        slot = std::move(property);
}

} // namespace

// The volume defaults here (0.0, 1.0, 0.0) are the values the volume setters pass to
// setVolumeProperty, so a fresh light counts as having no volume settings.
LightNode::LightNode()
    : radiusFactor_(makeFloat("radiusFactor", 0.0f)),
      densityFactor_(makeFloat("densityFactor", 1.0f)),
      nearDistance_(makeFloat("nearDistance", 0.0f)),
      color_(createVec3fProperty(ClassRegistry::instance(), "color", osg::Vec3f(0.0f, 0.0f, 0.0f))),
      brightness_(makeFloat("brightness", 0.0f)),
      phi_(makeFloat("phi", 0.0f)),
      theta_(makeFloat("theta", 0.0f)),
      distance_(makeFloat("distance", 0.0f)),
      specularAmount_(makeFloat("specularAmount", 1.0f)),
      softness_(makeFloat("softness", 0.0f))
{
    // Adds the "__VERSION__" property with value 2; a volume setting can later raise it to 3.
    setVersion(2);
}

LightNode::LightNode(const LightNode&) = default;
LightNode::~LightNode() = default;

void LightNode::accept(INodeVisitor& visitor)
{
    visitor.visitLightNode(*this);
}

void LightNode::accept(INodeVisitor& visitor) const
{
    visitor.visitLightNode(const_cast<LightNode&>(*this));
}

ObjectPtr<INode> LightNode::clone() const
{
    return cloneAs<LightNode>(ClassRegistry::instance(), this, "model::LightNode");
}

// Every index gives the single control node, and setParent below overwrites it whatever the index.
NodePtr LightNode::getParent(size_t) const
{
    return controlNode_;
}

void LightNode::setParent(size_t, NodePtr node)
{
    controlNode_ = std::move(node);
}

void LightNode::forEachArgument(const ArgumentCallback& f) const
{
    BaseNode::forEachArgument(f);
    for (const IProperty* property : {color_.get(), brightness_.get(), phi_.get(), theta_.get(), distance_.get(),
                                      specularAmount_.get(), softness_.get()})
        reportArgument(property, f);
}

void LightNode::setVolumeProperty(ObjectPtr<IProperty>& slot, ObjectPtr<IProperty> property, float defaultValue)
{
    // Rejects null too, since dynamic_cast of a null pointer gives null.
    if (!dynamic_cast<const FloatProperty*>(property.get()))
        return;
    // Example: the radius slot holds 0.0 and 0.0 comes in, so nothing changes and the version
    // stays 2. Then 0.5 comes in and is stored, with version 3. Then 0.0 comes in again; the slot
    // holds 0.5, so 0.0 is stored and the version stays 3.
    if (holdsFloat(property.get(), defaultValue) && holdsFloat(slot.get(), defaultValue))
        return;
    slot = std::move(property);
    setVersion(3);
}

void LightNode::setVolumeRadiusFactor(ObjectPtr<IProperty> property)
{
    setVolumeProperty(radiusFactor_, std::move(property), 0.0f);
}

void LightNode::setVolumeDensityFactor(ObjectPtr<IProperty> property)
{
    setVolumeProperty(densityFactor_, std::move(property), 1.0f);
}

void LightNode::setVolumeNearDistance(ObjectPtr<IProperty> property)
{
    setVolumeProperty(nearDistance_, std::move(property), 0.0f);
}

void LightNode::setVolumeType(uint32_t type)
{
    // Same rule as setVolumeProperty: type 4 on a light still at 4 changes nothing, and any other
    // call stores the type and sets version 3.
    if (type == DEFAULT_LIGHT_VOLUME_TYPE && volumeType_ == DEFAULT_LIGHT_VOLUME_TYPE)
        return;
    volumeType_ = type;
    setVersion(3);
}

void LightNode::setColor(ObjectPtr<IProperty> property)
{
    replaceUnlessNull(color_, std::move(property));
}

void LightNode::setBrightness(ObjectPtr<IProperty> property)
{
    replaceUnlessNull(brightness_, std::move(property));
}

void LightNode::setPhi(ObjectPtr<IProperty> property)
{
    replaceUnlessNull(phi_, std::move(property));
}

void LightNode::setTheta(ObjectPtr<IProperty> property)
{
    replaceUnlessNull(theta_, std::move(property));
}

void LightNode::setDistance(ObjectPtr<IProperty> property)
{
    replaceUnlessNull(distance_, std::move(property));
}

void LightNode::setSpecularAmount(ObjectPtr<IProperty> property)
{
    replaceUnlessNull(specularAmount_, std::move(property));
}

void LightNode::setSoftness(ObjectPtr<IProperty> property)
{
    replaceUnlessNull(softness_, std::move(property));
}

} // namespace model
