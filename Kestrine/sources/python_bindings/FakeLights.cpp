/*
 * Wraps the model's fake omni and spot light nodes for Python scripts and registers their classes
 * with pybind11. Each set creates a PropertiesSet material in its constructor, attaches it to its
 * model node and fills it with uniforms. It keeps pointers to some of those uniforms so that later
 * setters change their values in place. Script light records become model records through
 * lightRecords and reach the node in a single setLights call. The animated sets wrap the plain
 * ones: they swap the material name and add an "arg" uniform that mirrors the node's animation
 * argument. Each Python set class is built from shared helpers and ends with setControlNode and
 * __repr__.
 */
#include "FakeLights.h"

#include "Bindings.h"
#include "Numbers.h"
#include "Properties.h"
#include "Script.h"
#include "TreeNodes.h"

#include "nodes/PropertyList.h"

#include <pybind11/stl.h>

namespace py = pybind11;

namespace pyvkm {

namespace {

// Appends a new uniform to the material and answers it, so that the set's
// setters can change its value later.
template <class P>
model::ObjectPtr<P> addUniform(model::PropertiesSet& material, model::ObjectPtr<P> property)
{
    // The pointer that goes into the uniform list is the one returned, so a later setValue through
    // it changes the material's uniform.
    model::setProperty(material.getUniforms(), property);
    return property;
}

// Creates the float property through the registry under the given name and value, then appends it
// as a uniform.
model::ObjectPtr<model::FloatProperty> addFloatUniform(model::PropertiesSet& material, const char* name, float value)
{
    return addUniform(material, model::createFloatProperty(registry(), name, value));
}

model::ObjectPtr<model::Vec3fProperty> addVec3fUniform(model::PropertiesSet& material, const char* name,
                                                       const osg::Vec3f& value)
{
    return addUniform(material, model::createVec3fProperty(registry(), name, value));
}

osg::Vec3f toVec3f(const Vector3& v)
{
    // The script vector is read component by component, so the tuple (1, 2, 3) becomes
    // osg::Vec3f(1, 2, 3).
    return {std::get<0>(v), std::get<1>(v), std::get<2>(v)};
}

// The model records of the script's records, in list order; None is refused
// before anything changes.
template <class Record, class ScriptRecord>
zu::vector<Record> lightRecords(const std::vector<std::shared_ptr<ScriptRecord>>& lights)
{
    zu::vector<Record> records;
    records.reserve(lights.size());
    for (const auto& light : lights)
        records.push_back(requireObject(light, "light").getRecord());
    return records;
}

} // namespace

// ---- What every set shares ----------------------------------------------------

template <class LightsNode>
FakeLightSet<LightsNode>::FakeLightSet(model::ObjectPtr<LightsNode> node, const std::string& name,
                                       const char* materialName)
    : node_(std::move(node)), material_(new model::PropertiesSet())
{
    node_->setName(checkedText(name));
    // The node gets the material through a PropertiesSetPtr, while material_ stays as the set's
    // handle for adding and changing uniforms.
    node_->setMaterial(model::PropertiesSetPtr(material_));
    material_->setMaterialName(materialName);
    material_->setBlending(1);
    // Starts at 0 and is kept in shiftToCamera_ so that it can be changed after construction.
    shiftToCamera_ = addFloatUniform(*material_, "shiftToCamera", 0.0f);
}

template <class LightsNode>
void FakeLightSet<LightsNode>::setLuminance(const std::shared_ptr<PropertyFloat>& value)
{
    // A copy of the script property, renamed "luminance", goes into the uniform list through
    // setNamedProperty. A null model property leaves the material unchanged.
    if (auto property = requireObject(value, "luminance").getProperty())
        setNamedProperty(*property, "luminance", *material_);
}

template <class LightsNode>
void FakeLightSet<LightsNode>::setControlNode(const std::shared_ptr<Node>& node)
{
    // Makes the control node's model node parent slot 0 of this node; requireObject refuses None.
    node_->setParent(0, requireObject(node, "node").getModelNode());
}

template <class LightsNode>
void FakeLightSet<LightsNode>::setTextureName(const std::string& name)
{
    // The texture always goes to slot 0 of the material.
    material_->setTexture(0, model::Texture(checkedText(name)));
}

// The member templates are defined only in this file, so these explicit instantiations are what
// other files link against.
template class FakeLightSet<model::FakeOmniLightsNode>;
template class FakeLightSet<model::FakeSpotLightsNode>;

// ---- FakeOmniLights -------------------------------------------------------------

FakeOmniLights::FakeOmniLights(const std::string& name)
    : FakeOmniLights(createModelObject<model::FakeOmniLightsNode>("model::FakeOmniLightsNode"), name)
{
}

// Takes a ready node so that AnimatedLightSet can pass in an animated node and still get the omni
// material setup.
FakeOmniLights::FakeOmniLights(model::ObjectPtr<model::FakeOmniLightsNode> node, const std::string& name)
    : FakeLightSet(std::move(node), name, "fake_omni_lights2")
{
    // x is the minimum size in pixels and y the maximum distance (see the two setters below); z is
    // always written as 0.
    sizeFactors_ = addVec3fUniform(*material_, "sizeFactors", {20.0f, 1000.0f, 0.0f});
    addFloatUniform(*material_, "luminance", 1.0f);
}

void FakeOmniLights::setTexture(const std::string& name)
{
    setTextureName(name);
}

void FakeOmniLights::set(const Lights& lights)
{
    // Replaces the node's lights in list order. An empty list is passed through too, which clears
    // the lights, unlike the spot sets.
    node_->setLights(lightRecords<model::FakeOmniLight>(lights));
}

void FakeOmniLights::setMinSizeInPixels(float m)
{
    // Only x changes. With sizeFactors at (20, 1000, 0), setMinSizeInPixels(5) gives (5, 1000, 0).
    sizeFactors_->setValue({m, sizeFactors_->getValue().y(), 0.0f});
}

void FakeOmniLights::setMaxDistance(float d)
{
    sizeFactors_->setValue({sizeFactors_->getValue().x(), d, 0.0f});
}

// ---- FakeSpotLights -------------------------------------------------------------

FakeSpotLights::FakeSpotLight::FakeSpotLight()
{
    // The back UV rectangle defaults to (0, 0)–(0.25, 0.5) until setBackUV changes it.
    record_.backUv1.set(0.0f, 0.0f);
    record_.backUv2.set(0.25f, 0.5f);
}

void FakeSpotLights::FakeSpotLight::setDirection(const Vector3& direction)
{
    // The direction is stored outside record_; set later collects it through getDirection into the
    // node's separate direction list.
    direction_ = toVec3f(direction);
}

FakeSpotLights::FakeSpotLights(const std::string& name)
    : FakeSpotLights(createModelObject<model::FakeSpotLightsNode>("model::FakeSpotLightsNode"), name)
{
}

FakeSpotLights::FakeSpotLights(model::ObjectPtr<model::FakeSpotLightsNode> node, const std::string& name)
    : FakeLightSet(std::move(node), name, "fake_spot_lights2")
{
    // Unlike the omni set, the spot material holds maxDistance and minSizeInPixels as two separate
    // float uniforms.
    maxDistance_ = addFloatUniform(*material_, "maxDistance", 1000.0f);
    minSizeInPixels_ = addFloatUniform(*material_, "minSizeInPixels", 20.0f);
    coneSetup_ = addVec3fUniform(*material_, "coneSetup", {1.0f, 0.8f, 0.05f});
    addFloatUniform(*material_, "luminance", 1.0f);
}

void FakeSpotLights::set(const Lights& lights)
{
    // An empty list returns early and keeps the previous lights, directions and material name.
    if (lights.empty())
        return;
    // The records are built first, so a None entry throws before the directions or the material
    // name change. It also means every light is non-null by the time getDirection is called below.
    const zu::vector<model::FakeSpotLight> records = lightRecords<model::FakeSpotLight>(lights);
    model::FakeSpotLightDirections directions;
    directions.reserve(lights.size());
    for (const auto& light : lights)
        directions.push_back(light->getDirection());
    node_->setDirections(directions);
    // Once directions are given, the material switches to the shader variant that reads them.
    material_->setMaterialName("fake_spot_lights2_wdir");
    node_->setLights(records);
}

void FakeSpotLights::setConeSetup(const Vector3& setup)
{
    // The new vector replaces all three components of coneSetup at once.
    coneSetup_->setValue(toVec3f(setup));
}

// ---- Animated sets --------------------------------------------------------------

template <class Base, class AnimatedNode>
AnimatedLightSet<Base, AnimatedNode>::AnimatedLightSet(const char* className, const std::string& name,
                                                       const char* materialName)
    : Base(createModelObject<AnimatedNode>(className), name)
{
    // The cast holds because the node given to Base was created as AnimatedNode just above;
    // animated_ is a second pointer to that same node.
    animated_ = static_cast<AnimatedNode*>(this->node_.get());
    // Overrides the material name that Base's constructor set.
    this->material_->setMaterialName(materialName);
    arg_ = addFloatUniform(*this->material_, "arg", -1.0f);
}

template <class Base, class AnimatedNode>
void AnimatedLightSet<Base, AnimatedNode>::setAnimationArg(float a)
{
    // The uniform and the node's argument are updated together; the node stores the value that
    // floatToU32 gives for a.
    arg_->setValue(a);
    animated_->setArgument(floatToU32(a));
}

template <class Base, class AnimatedNode>
void AnimatedLightSet<Base, AnimatedNode>::setLightsAnimation(const std::vector<LightKeyList>& lights)
{
    // The node's value list is replaced wholesale by the flattened values of the key lists.
    const std::vector<float> values = fakeLightAnimationValues(lights);
    animated_->getValues().assign(values.begin(), values.end());
}

template class AnimatedLightSet<FakeOmniLights, model::AnimatedFakeOmniLightsNode>;
template class AnimatedLightSet<FakeSpotLights, model::AnimatedFakeSpotLightsNode>;

// The class-name string passed down to createModelObject must name the node type given as the
// template argument.
AnimatedFakeOmniLights::AnimatedFakeOmniLights(const std::string& name)
    : AnimatedLightSet("model::AnimatedFakeOmniLightsNode", name, "animated_fake_omni_lights2")
{
}

AnimatedFakeSpotLights::AnimatedFakeSpotLights(const std::string& name)
    : AnimatedLightSet("model::AnimatedFakeSpotLightsNode", name, "animated_fake_spot_lights2")
{
}

// ---- Registration ---------------------------------------------------------------

namespace {

template <class Light>
using RecordClass = py::class_<Light, std::shared_ptr<Light>>;

// Base is the pybind11 base class, so Python sees the base's methods on Set, and the base must be
// registered before Set.
template <class Set, class Base>
using SetClass = py::class_<Set, Base, std::shared_ptr<Set>>;

// A record class with the setters both records have.
template <class Light>
RecordClass<Light> bindLightRecord(py::module_& m, const char* name)
{
    RecordClass<Light> cls(m, name);
    // Only the setters that both record types share are bound here; the spot record's extra
    // setters are added in bindFakeSpotLight.
    cls.def(py::init<>()).def("setPos", &Light::setPos).def("setUV", &Light::setUV).def("setSize", &Light::setSize);
    return cls;
}

// A plain set class with the methods that both register first.
template <class Set>
SetClass<Set, IRenderNode> bindLightSet(py::module_& m, const char* name)
{
    SetClass<Set, IRenderNode> cls(m, name);
    cls.def(py::init<const std::string&>())
        .def("set", &Set::set)
        .def("setTexture", &Set::setTexture) // a virtual call for the omni sets
        .def("setMinSizeInPixels", &Set::setMinSizeInPixels)
        .def("setMaxDistance", &Set::setMaxDistance)
        .def("setLuminance", &Set::setLuminance)
        .def("setShiftToCamera", &Set::setShiftToCamera);
    return cls;
}

// The methods every set class ends with: the control node and the text form
// (prefix, the model node's name, ")").
template <class Set, class Class>
void bindControlAndText(Class& cls, std::string prefix)
{
    // prefix is captured by value. With the prefix "pyvkm::FakeOmniLights(" and the name "lamps",
    // the text is "pyvkm::FakeOmniLights(lamps)".
    cls.def("setControlNode", &Set::setControlNode).def("__repr__", [prefix](const Set& s) {
        return prefix + s.getName() + ")";
    });
}

template <class Animated, class Base>
void bindAnimatedLightSet(py::module_& m, const char* name, const char* prefix)
{
    // Because the plain set is the pybind11 base, the animated class inherits set, setTexture and
    // the rest. bindFakeOmniLights or bindFakeSpotLights must therefore run first.
    SetClass<Animated, Base> cls(m, name);
    cls.def(py::init<const std::string&>())
        .def("setAnimationArg", &Animated::setAnimationArg)
        .def("setLightsAnimation", &Animated::setLightsAnimation);
    bindControlAndText<Animated>(cls, prefix);
}

} // namespace

void bindFakeOmniLight(py::module_& m)
{
    bindLightRecord<FakeOmniLights::FakeOmniLight>(m, "FakeOmniLight");
}

void bindFakeOmniLights(py::module_& m)
{
    auto cls = bindLightSet<FakeOmniLights>(m, "FakeOmniLights");
    bindControlAndText<FakeOmniLights>(cls, "pyvkm::FakeOmniLights(");
}

void bindAnimatedFakeOmniLight(py::module_& m)
{
    // The text names the wrapped class, whose name ends in "s".
    bindAnimatedLightSet<AnimatedFakeOmniLights, FakeOmniLights>(m, "AnimatedFakeOmniLight",
                                                                 "pyvkm::AnimatedFakeOmniLights(");
}

void bindFakeSpotLight(py::module_& m)
{
    using Light = FakeSpotLights::FakeSpotLight;
    // bindLightRecord returns the class, so the spot-only setters can be chained onto it.
    bindLightRecord<Light>(m, "FakeSpotLight")
        .def("setBackUV", &Light::setBackUV)
        .def("setDirection", &Light::setDirection)
        .def("setBackSide", [](Light& light, ScriptBool back) { light.setBackSide(back); });
}

void bindFakeSpotLights(py::module_& m)
{
    auto cls = bindLightSet<FakeSpotLights>(m, "FakeSpotLights");
    // Only the spot set has setConeSetup, so it is added between the shared methods and the
    // closing ones.
    cls.def("setConeSetup", &FakeSpotLights::setConeSetup);
    bindControlAndText<FakeSpotLights>(cls, "pyvkm::FakeSpotLights(");
}

void bindAnimatedFakeSpotLight(py::module_& m)
{
    bindAnimatedLightSet<AnimatedFakeSpotLights, FakeSpotLights>(m, "AnimatedFakeSpotLight",
                                                                 "pyvkm::AnimatedFakeSpotLights(");
}

} // namespace pyvkm
