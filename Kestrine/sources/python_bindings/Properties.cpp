/*
 * Wraps the model's float, Vec2f and Vec3f properties, either constant or keyed to an argument, so
 * Python scripts can build them and hand them to material blocks. Each wrapper holds one model
 * property object in property_. set and setAnim each build a fresh object through makeConstant or
 * makeAnimated and replace the held one, so switching between a constant and an animation swaps
 * the object rather than editing it. Script tuples become osg vectors through toVec2f and toVec3f,
 * and script keys pass through prepareKeys before they are stored. The bind functions expose the
 * three wrappers, and __repr__ prints the model's own text of the property.
 */
#include "Properties.h"

#include "Keys.h"
#include "Script.h"

#include "nodes/PropertyList.h"

#include <pybind11/stl.h>

namespace py = pybind11;

namespace pyvkm {

namespace {

// Builds the model object by its class name, names it kDummyPropertyName and stores the value; P
// must offer setName and setValue taking V.
template <class P, class V>
model::ObjectPtr<model::IProperty> makeConstant(const char* className, const V& value)
{
    auto property = createModelObject<P>(className);
    property->setName(kDummyPropertyName);
    property->setValue(value);
    return property;
}

template <class P, class Family, class Keys, class Convert>
model::ObjectPtr<model::IProperty> makeAnimated(const char* className, long long argument, const Keys& scriptKeys,
                                                bool reduce, Convert convert)
{
    // Each (time, value) pair of the script becomes one Family key with its value passed through
    // convert. prepareKeys then works on the whole list with kPropertyKeyTolerance, and reduce is
    // handed on to it unchanged.
    std::vector<typename Family::Key> keys;
    keys.reserve(scriptKeys.size());
    for (const auto& [time, value] : scriptKeys)
        keys.push_back({time, convert(value)});
    keys = prepareKeys<Family>(std::move(keys), kPropertyKeyTolerance, reduce);

    auto property = createModelObject<P>(className);
    property->setName(kDummyPropertyName);
    property->setArgument(toArgument(argument));
    // The property's own key list is filled from the prepared keys, not from the script's raw
    // ones.
    property->getKeys().assign(keys.begin(), keys.end());
    return property;
}

osg::Vec2f toVec2f(const PropertyFloat2::Value& v)
{
    return {std::get<0>(v), std::get<1>(v)};
}

osg::Vec3f toVec3f(const PropertyFloat3::Value& v)
{
    return {std::get<0>(v), std::get<1>(v), std::get<2>(v)};
}

} // namespace

// A default PropertyFloat is the constant 0.
PropertyFloat::PropertyFloat() : PropertyFloat(0.0f) {}

PropertyFloat::PropertyFloat(float value)
{
    set(value);
}

// Animated from the start, so no constant object is ever made for it.
PropertyFloat::PropertyFloat(long long argument, const Keys& keys, bool reduce)
{
    setAnim(argument, keys, reduce);
}

void PropertyFloat::set(float value)
{
    property_ = makeConstant<model::FloatProperty>("model::Property<float>", value);
}

void PropertyFloat::setAnim(long long argument, const Keys& keys, bool reduce)
{
    // Float values need no conversion, so convert is the identity. Only this type lets the caller
    // choose reduce.
    property_ = makeAnimated<model::AnimatedFloatProperty, FloatKeyFamily>(
        "model::AnimatedProperty<float>", argument, keys, reduce, [](float v) { return v; });
}

PropertyFloat2::PropertyFloat2() : PropertyFloat2(Value{0.0f, 0.0f}) {}

PropertyFloat2::PropertyFloat2(const Value& value)
{
    set(value);
}

PropertyFloat2::PropertyFloat2(long long argument, const Keys& keys)
{
    setAnim(argument, keys);
}

void PropertyFloat2::set(const Value& value)
{
    property_ = makeConstant<model::Vec2fProperty>("model::Property<osg::Vec2f>", toVec2f(value));
}

void PropertyFloat2::setAnim(long long argument, const Keys& keys)
{
    // The vector types always pass reduce as true, and their Python setAnim has no reduce
    // parameter.
    property_ = makeAnimated<model::AnimatedVec2fProperty, VecKeyFamily<osg::Vec2f>>(
        "model::AnimatedProperty<osg::Vec2f>", argument, keys, true, toVec2f);
}

PropertyFloat3::PropertyFloat3() : PropertyFloat3(Value{0.0f, 0.0f, 0.0f}) {}

PropertyFloat3::PropertyFloat3(const Value& value)
{
    set(value);
}

PropertyFloat3::PropertyFloat3(long long argument, const Keys& keys)
{
    setAnim(argument, keys);
}

void PropertyFloat3::set(const Value& value)
{
    property_ = makeConstant<model::Vec3fProperty>("model::Property<osg::Vec3f>", toVec3f(value));
}

void PropertyFloat3::setAnim(long long argument, const Keys& keys)
{
    property_ = makeAnimated<model::AnimatedVec3fProperty, VecKeyFamily<osg::Vec3f>>(
        "model::AnimatedProperty<osg::Vec3f>", argument, keys, true, toVec3f);
}

// A null property prints as EMPTY_PROPERTY. The zu::string is copied by data and size, so the text
// needs no terminator.
std::string propertyText(const model::IProperty* property)
{
    if (!property)
        return "EMPTY_PROPERTY";
    const zu::string text = property->toString();
    return std::string(text.data(), text.size());
}

void bindPropertyFloat(py::module_& m)
{
    // Python gets four constructors: none, a float, (argument, keys) with reduce fixed to true,
    // and (argument, keys, reduce). setAnim is bound through a lambda whose ScriptBool reduce
    // reaches the bool parameter.
    py::class_<PropertyFloat, std::shared_ptr<PropertyFloat>>(m, "PropertyFloat")
        .def(py::init<>())
        .def(py::init<float>())
        .def(py::init([](long long argument, const PropertyFloat::Keys& keys) {
            return std::make_shared<PropertyFloat>(argument, keys, true);
        }))
        .def(py::init<long long, const PropertyFloat::Keys&, ScriptBool>())
        .def("set", &PropertyFloat::set)
        .def("setAnim", [](PropertyFloat& p, long long argument, const PropertyFloat::Keys& keys,
                           ScriptBool reduce) { p.setAnim(argument, keys, reduce); })
        .def("__repr__", [](const PropertyFloat& p) {
            return "pyvkm::PropertyFloat(" + propertyText(p.getProperty().get()) + ")";
        });
}

void bindPropertyFloat2(py::module_& m)
{
    py::class_<PropertyFloat2, std::shared_ptr<PropertyFloat2>>(m, "PropertyFloat2")
        .def(py::init<>())
        .def(py::init<const PropertyFloat2::Value&>())
        .def(py::init<long long, const PropertyFloat2::Keys&>())
        .def("set", &PropertyFloat2::set)
        .def("setAnim", &PropertyFloat2::setAnim)
        .def("__repr__", [](const PropertyFloat2& p) {
            return "pyvkm::PropertyFloat2(" + propertyText(p.getProperty().get()) + ")";
        });
}

void bindPropertyFloat3(py::module_& m)
{
    py::class_<PropertyFloat3, std::shared_ptr<PropertyFloat3>>(m, "PropertyFloat3")
        .def(py::init<>())
        .def(py::init<const PropertyFloat3::Value&>())
        .def(py::init<long long, const PropertyFloat3::Keys&>())
        .def("set", &PropertyFloat3::set)
        .def("setAnim", &PropertyFloat3::setAnim)
        .def("__repr__", [](const PropertyFloat3& p) {
            return "pyvkm::PropertyFloat3(" + propertyText(p.getProperty().get()) + ")";
        });
}

} // namespace pyvkm
