/*
 * Script lights that each create a model LightNode, set its name and kind, and pass script
 * property objects on to the node's setters. Every setter goes through light(), which raises a
 * Python TypeError when light_ is empty instead of dereferencing it. SpotLight.setAngles derives
 * theta from phi and a second property, either as a constant or as an animated curve. The ILight
 * base class carries only the volume setters; each subclass binds its own color, distance and
 * angle setters and its text form.
 */
#include "Lights.h"

#include "Bindings.h"
#include "LightKeys.h"
#include "Properties.h"
#include "Script.h"
#include "TreeNodes.h"

namespace py = pybind11;

namespace pyvkm {

namespace {

// The name of the inner cone angle that setAngles computes.
constexpr const char* kComputedAngleName = "EMPTY_NAME";

// The script property's own model property.
template <class P>
model::ObjectPtr<model::IProperty> propertyOf(const std::shared_ptr<P>& value)
{
    // requireObject refuses None; the node receives the script property's model object as it is.
    return requireObject(value, "property").getProperty();
}

} // namespace

// ---- ILight -----------------------------------------------------------------

ILight::ILight(const std::string& name, model::LightKind kind)
{
    light_ = createModelObject<model::LightNode>("model::LightNode");
    light_->setName(checkedText(name));
    light_->setLightKind(kind);
}

model::LightNode& ILight::light() const
{
    // This check guards every setter; an empty light_ becomes a Python TypeError.
    if (!light_)
        throw py::type_error("a bare ILight has no light node; make an OmniLight or a SpotLight");
    return *light_;
}

std::string ILight::getName() const
{
    // Unlike light(), this never throws, so __repr__ works even on a bare ILight.
    return light_ ? light_->getName() : "EMPTY_NODE";
}

void ILight::setVolumeRadiusFactor(const std::shared_ptr<PropertyFloat>& value)
{
    light().setVolumeRadiusFactor(propertyOf(value));
}

void ILight::setVolumeDensityFactor(const std::shared_ptr<PropertyFloat>& value)
{
    light().setVolumeDensityFactor(propertyOf(value));
}

void ILight::setVolumeNearDistance(const std::shared_ptr<PropertyFloat>& value)
{
    light().setVolumeNearDistance(propertyOf(value));
}

void ILight::setVolumeType(uint32_t type)
{
    light().setVolumeType(type);
}

void ILight::setColor(const std::shared_ptr<PropertyFloat3>& value)
{
    light().setColor(propertyOf(value));
}

void ILight::setBrightness(const std::shared_ptr<PropertyFloat>& value)
{
    light().setBrightness(propertyOf(value));
}

void ILight::setDistance(const std::shared_ptr<PropertyFloat>& value)
{
    light().setDistance(propertyOf(value));
}

void ILight::setSpecularAmount(const std::shared_ptr<PropertyFloat>& value)
{
    light().setSpecularAmount(propertyOf(value));
}

void ILight::setSoftness(const std::shared_ptr<PropertyFloat>& value)
{
    light().setSoftness(propertyOf(value));
}

void ILight::setControlNode(const std::shared_ptr<Node>& node)
{
    // The control node's model node becomes parent slot 0 of the light.
    light().setParent(0, requireObject(node, "node").getModelNode());
}

// ---- SpotLight --------------------------------------------------------------

void SpotLight::setPhi(const std::shared_ptr<PropertyFloat>& value)
{
    light().setPhi(propertyOf(value));
}

void SpotLight::setTheta(const std::shared_ptr<PropertyFloat>& value)
{
    light().setTheta(propertyOf(value));
}

void SpotLight::setAngles(const std::shared_ptr<PropertyFloat>& phi, const std::shared_ptr<PropertyFloat>& s)
{
    // Left non-const so that it can be moved into setPhi at the end.
    model::ObjectPtr<model::IProperty> phiProperty = propertyOf(phi);
    const model::ObjectPtr<model::IProperty> sProperty = propertyOf(s);
    const FloatCurve phiCurve = floatCurve(*phiProperty);
    const FloatCurve sCurve = floatCurve(*sProperty);

    model::ObjectPtr<model::IProperty> theta;
    // When neither input is animated, theta is a single float property set to innerConeAngle(phi,
    // s).
    if (!phiCurve.animated && !sCurve.animated) {
        theta = model::createFloatProperty(registry(), kComputedAngleName,
                                           innerConeAngle(phiCurve.value, sCurve.value));
    } else {
        const FloatKeys keys = innerConeKeys(phiCurve, sCurve);
        // phi's argument wins when phi is animated. For example, a constant phi and an s animated
        // on argument 7 give a theta animated on argument 7, with keys from innerConeKeys.
        const uint32_t argument = phiCurve.animated ? phiCurve.argument : sCurve.argument;
        theta = model::createAnimatedFloatProperty(registry(), kComputedAngleName, argument,
                                                   model::AnimatedFloatProperty::Keys(keys.begin(), keys.end()));
    }
    // Setting phi together with theta keeps the node's phi equal to the value theta was computed
    // from.
    light().setPhi(std::move(phiProperty));
    light().setTheta(std::move(theta));
}

// ---- Registration -----------------------------------------------------------

namespace {

template <class Light>
using LightClass = py::class_<Light, ILight, std::shared_ptr<Light>>;

// The text form: the prefix, the light node's name, ")".
template <class Light>
void bindText(LightClass<Light>& cls, std::string prefix)
{
    // For example, a light named "sun" with the prefix "pyvkm::OmniLight(" gives
    // "pyvkm::OmniLight(sun)".
    cls.def("__repr__", [prefix](const Light& light) { return prefix + light.getName() + ")"; });
}

} // namespace

void bindILight(py::module_& m)
{
    // Only the volume setters live on the base; setColor and the rest are bound per subclass, and
    // setPhi, setTheta and setAngles only on SpotLight.
    py::class_<ILight, std::shared_ptr<ILight>>(m, "ILight")
        .def(py::init<>())
        .def("setVolumeRadiusFactor", &ILight::setVolumeRadiusFactor)
        .def("setVolumeDensityFactor", &ILight::setVolumeDensityFactor)
        .def("setVolumeNearDistance", &ILight::setVolumeNearDistance)
        .def("setVolumeType", &ILight::setVolumeType);
}

void bindOmniLight(py::module_& m)
{
    LightClass<OmniLight> cls(m, "OmniLight");
    cls.def(py::init<const std::string&>())
        .def("setColor", &OmniLight::setColor)
        .def("setBrightness", &OmniLight::setBrightness)
        .def("setDistance", &OmniLight::setDistance)
        .def("setSpecularAmount", &OmniLight::setSpecularAmount)
        .def("setSoftness", &OmniLight::setSoftness)
        .def("setControlNode", &OmniLight::setControlNode);
    bindText(cls, "pyvkm::OmniLight(");
}

void bindSpotLight(py::module_& m)
{
    LightClass<SpotLight> cls(m, "SpotLight");
    cls.def(py::init<const std::string&>())
        .def("setColor", &SpotLight::setColor)
        .def("setBrightness", &SpotLight::setBrightness)
        .def("setDistance", &SpotLight::setDistance)
        .def("setPhi", &SpotLight::setPhi)
        .def("setTheta", &SpotLight::setTheta)
        .def("setAngles", &SpotLight::setAngles)
        .def("setSpecularAmount", &SpotLight::setSpecularAmount)
        .def("setSoftness", &SpotLight::setSoftness)
        .def("setControlNode", &SpotLight::setControlNode);
    bindText(cls, "pyvkm::SpotLight(");
}

} // namespace pyvkm
