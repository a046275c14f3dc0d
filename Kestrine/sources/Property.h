// Properties: the named, typed values that nodes and materials carry. Static
// properties hold one value, the argument property the number of an animation
// argument, animated properties an argument and a list of (time, value) keys.
// Each writes itself as a property record of the model file, reads itself
// back, compares itself within 1e-5 and gives a one-line text form.
#pragma once

#include "ClassRegistry.h"
#include "Object.h"
#include "zu/Memory.h"

#include <cstdint>

#include <osg/Vec2f>
#include <osg/Vec3f>
#include <osg/Vec4f>

namespace io {
class IBinaryFileR;
class IBinaryFileW;
} // namespace io

namespace model {

// The value type of a property class (5 is not used).
enum PropertyType : uint32_t {
    PROPERTY_FLOAT = 0,
    PROPERTY_UINT = 1,
    PROPERTY_VEC2F = 2,
    PROPERTY_VEC3F = 3,
    PROPERTY_VEC4F = 4,
    PROPERTY_STRING = 6,
};

// Four ASCII characters as a u32, the first character in the lowest byte.
constexpr uint32_t makePropertyTag(const char (&tag)[5])
{
    return uint32_t(uint8_t(tag[0])) | uint32_t(uint8_t(tag[1])) << 8 | uint32_t(uint8_t(tag[2])) << 16 |
           uint32_t(uint8_t(tag[3])) << 24;
}

// The argument number that means "no argument".
constexpr uint32_t NO_ARGUMENT = 0xFFFFFFFFu;

class IPropertyVisitor;

class IProperty : public IObject {
public:
    ~IProperty() override = default;

    // The class name under which the registry makes the class and the record
    // is written.
    virtual const char* getClassName() const = 0;
    virtual bool isAnimated() const = 0;
    virtual zu::string toString() const = 0;
    virtual void accept(IPropertyVisitor& visitor) = 0;
    // Reads the name and the value: the record without its class name.
    virtual void read(io::IBinaryFileR& file);
    // Writes the property record: class name, name, value.
    virtual void write(io::IBinaryFileW& file) const;
    // Same name, same class and values within 1e-5 (NaN equals nothing).
    virtual bool equals(ObjectPtr<IProperty> other) const = 0;

    PropertyType getType() const { return type_; }
    uint32_t getTag() const { return tag_; }
    const char* getName() const { return name_.c_str(); }
    // A null name sets the empty name.
    void setName(const char* name) { name_ = name ? name : ""; }

protected:
    IProperty(PropertyType type, uint32_t tag) : type_(type), tag_(tag), name_("UnNamed") {}
    IProperty(const IProperty&) = default;
    IProperty& operator=(const IProperty&) = default;

    // Names equal byte for byte and class names equal.
    bool sameNameAndClass(const IProperty& other) const;

private:
    PropertyType type_;
    uint32_t tag_;
    zu::string name_;
};

class IStaticProperty : public IProperty {
public:
    bool isAnimated() const override { return false; }

protected:
    using IProperty::IProperty;
};

// Base of the argument property and the animated properties.
class IAnimatedProperty : public IProperty {
public:
    bool isAnimated() const override { return true; }
    void read(io::IBinaryFileR& file) override;
    void write(io::IBinaryFileW& file) const override;
    bool equals(ObjectPtr<IProperty> other) const override;

    uint32_t getArgument() const { return argument_; }
    void setArgument(uint32_t argument) { argument_ = argument; }

protected:
    using IProperty::IProperty;

    // Name, class and argument equal.
    bool equalsArgument(const IProperty* other) const;
    // The text up to the keys: N " = animation(" argument ", ".
    zu::string animationText() const;

private:
    uint32_t argument_ = NO_ARGUMENT;
};

// A static property holding one V (float, u32, osg::Vec2f/3f/4f, zu::string).
template <class V>
class ValueProperty : public IStaticProperty {
public:
    using value_type = V;

    const V& getValue() const { return value_; }
    void setValue(const V& value) { value_ = value; }

    zu::string toString() const override;
    void read(io::IBinaryFileR& file) override;
    void write(io::IBinaryFileW& file) const override;
    bool equals(ObjectPtr<IProperty> other) const override;

protected:
    using IStaticProperty::IStaticProperty;

private:
    V value_{};
};

// A key of an animated property: an f64 time and a value.
template <class V>
struct PropertyKey {
    double time = 0.0;
    V value{};
};

template <class V>
class AnimatedValueProperty : public IAnimatedProperty {
public:
    using value_type = V;
    using Key = PropertyKey<V>;
    using Keys = zu::vector<Key>;

    // The keys in the order in which they were set or read.
    const Keys& getKeys() const { return keys_; }
    Keys& getKeys() { return keys_; }
    void setKeys(const Keys& keys) { keys_ = keys; }

    zu::string toString() const override;
    // Reads name, argument and keys, then sorts the keys by time.
    void read(io::IBinaryFileR& file) override;
    void write(io::IBinaryFileW& file) const override;
    bool equals(ObjectPtr<IProperty> other) const override;

protected:
    using IAnimatedProperty::IAnimatedProperty;

private:
    Keys keys_;
};

extern template class ValueProperty<float>;
extern template class ValueProperty<uint32_t>;
extern template class ValueProperty<osg::Vec2f>;
extern template class ValueProperty<osg::Vec3f>;
extern template class ValueProperty<osg::Vec4f>;
extern template class ValueProperty<zu::string>;
extern template class AnimatedValueProperty<float>;
extern template class AnimatedValueProperty<osg::Vec2f>;
extern template class AnimatedValueProperty<osg::Vec3f>;
extern template class AnimatedValueProperty<osg::Vec4f>;

// The concrete classes, each made by the registry under its class name.

// "model::Property<float>"
class FloatProperty final : public ValueProperty<float> {
public:
    FloatProperty();
    const char* getClassName() const override;
    void accept(IPropertyVisitor& visitor) override;
};

// "model::Property<unsigned int>"
class UIntProperty final : public ValueProperty<uint32_t> {
public:
    UIntProperty();
    const char* getClassName() const override;
    void accept(IPropertyVisitor& visitor) override;
};

// "model::Property<osg::Vec2f>"
class Vec2fProperty final : public ValueProperty<osg::Vec2f> {
public:
    Vec2fProperty();
    const char* getClassName() const override;
    void accept(IPropertyVisitor& visitor) override;
};

// "model::Property<osg::Vec3f>"
class Vec3fProperty final : public ValueProperty<osg::Vec3f> {
public:
    Vec3fProperty();
    const char* getClassName() const override;
    void accept(IPropertyVisitor& visitor) override;
};

// "model::Property<osg::Vec4f>"
class Vec4fProperty final : public ValueProperty<osg::Vec4f> {
public:
    Vec4fProperty();
    const char* getClassName() const override;
    void accept(IPropertyVisitor& visitor) override;
};

// "model::ArgumentProperty"
class ArgumentProperty final : public IAnimatedProperty {
public:
    ArgumentProperty();
    const char* getClassName() const override;
    zu::string toString() const override;
    void accept(IPropertyVisitor& visitor) override;
};

// "model::AnimatedProperty<float>"
class AnimatedFloatProperty final : public AnimatedValueProperty<float> {
public:
    AnimatedFloatProperty();
    const char* getClassName() const override;
    void accept(IPropertyVisitor& visitor) override;
};

// "model::AnimatedProperty<osg::Vec2f>"
class AnimatedVec2fProperty final : public AnimatedValueProperty<osg::Vec2f> {
public:
    AnimatedVec2fProperty();
    const char* getClassName() const override;
    void accept(IPropertyVisitor& visitor) override;
};

// "model::AnimatedProperty<osg::Vec3f>"
class AnimatedVec3fProperty final : public AnimatedValueProperty<osg::Vec3f> {
public:
    AnimatedVec3fProperty();
    const char* getClassName() const override;
    void accept(IPropertyVisitor& visitor) override;
};

// "model::AnimatedProperty<osg::Vec4f>"
class AnimatedVec4fProperty final : public AnimatedValueProperty<osg::Vec4f> {
public:
    AnimatedVec4fProperty();
    const char* getClassName() const override;
    void accept(IPropertyVisitor& visitor) override;
};

// "model::Property<const char*>"
class StringProperty final : public ValueProperty<zu::string> {
public:
    StringProperty();
    const char* getClassName() const override;
    void accept(IPropertyVisitor& visitor) override;

    using ValueProperty::setValue;
    // A null text sets the empty string.
    void setValue(const char* text) { ValueProperty::setValue(zu::string(text ? text : "")); }
};

// One operation per property class. accept calls the one of the property's
// class.
class IPropertyVisitor {
public:
    virtual ~IPropertyVisitor() = default;
    virtual void visit(AnimatedVec4fProperty& property) = 0;
    virtual void visit(AnimatedVec3fProperty& property) = 0;
    virtual void visit(AnimatedVec2fProperty& property) = 0;
    virtual void visit(AnimatedFloatProperty& property) = 0;
    virtual void visit(ArgumentProperty& property) = 0;
    virtual void visit(StringProperty& property) = 0;
    virtual void visit(Vec4fProperty& property) = 0;
    virtual void visit(Vec3fProperty& property) = 0;
    virtual void visit(Vec2fProperty& property) = 0;
    virtual void visit(UIntProperty& property) = 0;
    virtual void visit(FloatProperty& property) = 0;
};

// Typed creation through the registry: the property named name (a
// NUL-terminated string) with the given value; null when the registry answers
// null.
ObjectPtr<FloatProperty> createFloatProperty(ClassRegistry& registry, const char* name, float value);
// The value is the integer converted to f32.
ObjectPtr<FloatProperty> createFloatPropertyFromInt(ClassRegistry& registry, const char* name, int32_t value);
ObjectPtr<UIntProperty> createUIntProperty(ClassRegistry& registry, const char* name, uint32_t value);
ObjectPtr<Vec2fProperty> createVec2fProperty(ClassRegistry& registry, const char* name, const osg::Vec2f& value);
ObjectPtr<Vec3fProperty> createVec3fProperty(ClassRegistry& registry, const char* name, const osg::Vec3f& value);
ObjectPtr<AnimatedFloatProperty> createAnimatedFloatProperty(ClassRegistry& registry, const char* name,
                                                             uint32_t argument,
                                                             const AnimatedFloatProperty::Keys& keys);
ObjectPtr<AnimatedVec2fProperty> createAnimatedVec2fProperty(ClassRegistry& registry, const char* name,
                                                             uint32_t argument,
                                                             const AnimatedVec2fProperty::Keys& keys);
ObjectPtr<AnimatedVec3fProperty> createAnimatedVec3fProperty(ClassRegistry& registry, const char* name,
                                                             uint32_t argument,
                                                             const AnimatedVec3fProperty::Keys& keys);

} // namespace model
