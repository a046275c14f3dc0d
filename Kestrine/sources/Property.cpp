/*
 * Implements the property classes: binary read and write of property records, tolerant equality, a
 * one-line text form, and typed creation through the class registry. Overloads of equalValue,
 * writeValue, readValue and appendValue pick the behaviour by value type, so the ValueProperty and
 * AnimatedValueProperty templates share one body for float, u32, the osg vectors and strings. Each
 * level reads or writes its own fields after calling its base, which gives the record order class
 * name, name, argument, then value or key list. The macro block gives each concrete class its
 * type, tag and class name, and the create functions look classes up by those same names.
 */
#include "Property.h"

#include "io/BinaryFile.h"

#include <fmt/format.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>

namespace model {

namespace {

// Values within 1e-5 of each other are equal. Both operands are decimal values
// rounded to their storage type, so the difference of two values that lie 1e-5
// apart as typed can exceed 1e-5 by the rounding of the operands (1.00001f - 1.0f
// is 1.0013e-5): the comparison allows one machine epsilon of the larger
// magnitude for it. A NaN equals nothing.
template <class F>
bool nearlyEqual(F a, F b)
{
    // F is float for values and double for key times, so the relative term uses the epsilon of the
    // type that was rounded. At magnitude 1000 a float tolerance is 1e-5 + 1.19e-7 * 1000, about
    // 1.29e-4.
    constexpr double epsilon = sizeof(F) == sizeof(float) ? double(FLT_EPSILON) : DBL_EPSILON;
    const double x = double(a), y = double(b);
    return std::fabs(x - y) <= 1e-5 + epsilon * std::max(std::fabs(x), std::fabs(y));
}

bool equalValue(float a, float b) { return nearlyEqual(a, b); }
// Unsigned values and strings have no rounding, so they must match exactly.
bool equalValue(uint32_t a, uint32_t b) { return a == b; }
bool equalValue(const zu::string& a, const zu::string& b) { return a == b; }

template <class Vec>
bool equalValue(const Vec& a, const Vec& b)
{
    // num_components is the osg vector's component count, and every component must pass
    // nearlyEqual for the vectors to be equal.
    for (int i = 0; i < Vec::num_components; ++i)
        if (!nearlyEqual(a[i], b[i]))
            return false;
    return true;
}

void writeValue(io::IBinaryFileW& file, float value) { io::writeFloat(file, value); }
void writeValue(io::IBinaryFileW& file, uint32_t value) { io::writeU32(file, value); }
void writeValue(io::IBinaryFileW& file, const osg::Vec2f& value) { io::writeVec2f(file, value); }
void writeValue(io::IBinaryFileW& file, const osg::Vec3f& value) { io::writeVec3f(file, value); }
void writeValue(io::IBinaryFileW& file, const osg::Vec4f& value) { io::writeVec4f(file, value); }
void writeValue(io::IBinaryFileW& file, const zu::string& value) { file.writeString(value.c_str()); }

void readValue(io::IBinaryFileR& file, float& value) { value = io::readFloat(file); }
void readValue(io::IBinaryFileR& file, uint32_t& value) { value = io::readU32(file); }
void readValue(io::IBinaryFileR& file, osg::Vec2f& value) { value = io::readVec2f(file); }
void readValue(io::IBinaryFileR& file, osg::Vec3f& value) { value = io::readVec3f(file); }
void readValue(io::IBinaryFileR& file, osg::Vec4f& value) { value = io::readVec4f(file); }
void readValue(io::IBinaryFileR& file, zu::string& value)
{
    const char* text = file.readString();
    // A null from readString leaves an empty value rather than a null pointer in the string.
    value = text ? text : "";
}

// Text forms: "%f" (six decimals) and "%u", with a '.' whatever the locale.
void appendNumber(zu::string& out, double value) { fmt::format_to(std::back_inserter(out), "{:f}", value); }
void appendValue(zu::string& out, float value) { appendNumber(out, value); }
void appendValue(zu::string& out, uint32_t value) { fmt::format_to(std::back_inserter(out), "{}", value); }
void appendValue(zu::string& out, const zu::string& value)
{
    out += '"';
    out += value;
    out += '"';
}

template <class Vec>
void appendValue(zu::string& out, const Vec& value)
{
    // The int cast makes fmt print the enum count as a number: Vec2f(1, 0.5) gives
    // "vec2(1.000000,0.500000)".
    fmt::format_to(std::back_inserter(out), "vec{}(", int(Vec::num_components));
    for (int i = 0; i < Vec::num_components; ++i) {
        if (i > 0)
            out += ',';
        appendNumber(out, value[i]);
    }
    out += ')';
}

zu::string nameEquals(const IProperty& property)
{
    // Gives the prefix shared by every text form, for example "alpha = ".
    zu::string out = property.getName();
    out += " = ";
    return out;
}

// Ascending time, NaN times after all others: a strict weak order even for
// keys read from a damaged file.
template <class Key>
bool earlierKey(const Key& a, const Key& b)
{
    // Traced cases: a NaN and b 1 gives false, a 1 and b NaN gives true, and two NaNs give false
    // both ways, so they count as equivalent.
    return !std::isnan(a.time) && (std::isnan(b.time) || a.time < b.time);
}

} // namespace

// IProperty ------------------------------------------------------------------

void IProperty::read(io::IBinaryFileR& file)
{
    // Reading starts at the name: write emits the class name first, but read does not consume it,
    // so it must already have been read before this call. A null name becomes the empty name
    // through setName.
    const char* name = file.readString();
    setName(name);
}

void IProperty::write(io::IBinaryFileW& file) const
{
    file.writeString(getClassName());
    file.writeString(name_.c_str());
}

bool IProperty::sameNameAndClass(const IProperty& other) const
{
    // Class names are compared as text with strcmp, not by pointer, so two classes match only when
    // their getClassName strings are equal.
    return name_ == other.name_ && std::strcmp(getClassName(), other.getClassName()) == 0;
}

// IAnimatedProperty -------------------------------------------------------------

void IAnimatedProperty::read(io::IBinaryFileR& file)
{
    IProperty::read(file);
    // The argument follows the name, in the same order as write; the two must stay in step or
    // every later field is misread.
    argument_ = io::readU32(file);
}

void IAnimatedProperty::write(io::IBinaryFileW& file) const
{
    IProperty::write(file);
    io::writeU32(file, argument_);
}

bool IAnimatedProperty::equalsArgument(const IProperty* other) const
{
    if (!other || !sameNameAndClass(*other))
        return false;
    // The class names already matched, so this cast fails only if two classes share a class name.
    const auto* animated = dynamic_cast<const IAnimatedProperty*>(other);
    return animated && animated->argument_ == argument_;
}

bool IAnimatedProperty::equals(ObjectPtr<IProperty> other) const
{
    // Compares only name, class and argument; AnimatedValueProperty overrides this to compare keys
    // too.
    return equalsArgument(other.get());
}

zu::string IAnimatedProperty::animationText() const
{
    zu::string out = nameEquals(*this);
    out += "animation(";
    // For name "alpha" and argument 3 this gives "alpha = animation(3, ".
    appendValue(out, argument_);
    out += ", ";
    return out;
}

// ValueProperty ------------------------------------------------------------------

template <class V>
zu::string ValueProperty<V>::toString() const
{
    zu::string out = nameEquals(*this);
    // A FloatProperty "alpha" holding 0.5 gives "alpha = 0.500000;", and a string value is written
    // between double quotes.
    appendValue(out, value_);
    out += ';';
    return out;
}

template <class V>
void ValueProperty<V>::read(io::IBinaryFileR& file)
{
    IProperty::read(file);
    readValue(file, value_);
}

template <class V>
void ValueProperty<V>::write(io::IBinaryFileW& file) const
{
    IProperty::write(file);
    writeValue(file, value_);
}

template <class V>
bool ValueProperty<V>::equals(ObjectPtr<IProperty> other) const
{
    if (!other || !sameNameAndClass(*other))
        return false;
    const auto* same = dynamic_cast<const ValueProperty<V>*>(other.get());
    // Floats and vectors compare within the tolerance of nearlyEqual; u32 and strings compare
    // exactly.
    return same && equalValue(value_, same->value_);
}

// The header declares these instantiations extern, so each value type used by a property class
// must be listed here for its members to be defined.
template class ValueProperty<float>;
template class ValueProperty<uint32_t>;
template class ValueProperty<osg::Vec2f>;
template class ValueProperty<osg::Vec3f>;
template class ValueProperty<osg::Vec4f>;
template class ValueProperty<zu::string>;

// AnimatedValueProperty ----------------------------------------------------------

template <class V>
zu::string AnimatedValueProperty<V>::toString() const
{
    // Each key adds "time,value,"; the last character is then dropped (the
    // trailing comma, or the blank after the argument when there are no keys).
    zu::string out = animationText();
    for (const Key& key : keys_) {
        appendNumber(out, key.time);
        out += ',';
        appendValue(out, key.value);
        out += ',';
    }
    // With argument 2 and one key (0, 1.0) the text "a = animation(2, 0.000000,1.000000," loses
    // its last comma and becomes "a = animation(2, 0.000000,1.000000);". With no keys the result
    // is "a = animation(2,);".
    out.pop_back();
    out += ");";
    return out;
}

template <class V>
void AnimatedValueProperty<V>::read(io::IBinaryFileR& file)
{
    IAnimatedProperty::read(file);
    // The key count is read first and sizes the vector; each key then takes its f64 time and its
    // value.
    keys_.assign(io::readU32(file), Key());
    for (Key& key : keys_) {
        key.time = io::readDouble(file);
        readValue(file, key.value);
    }
    // std::sort is not stable, so keys with equal times may change their relative order.
    std::sort(keys_.begin(), keys_.end(), earlierKey<Key>);
}

template <class V>
void AnimatedValueProperty<V>::write(io::IBinaryFileW& file) const
{
    IAnimatedProperty::write(file);
    // Keys are written in their stored order, which read restores sorted.
    io::writeU32(file, uint32_t(keys_.size()));
    for (const Key& key : keys_) {
        io::writeDouble(file, key.time);
        writeValue(file, key.value);
    }
}

template <class V>
bool AnimatedValueProperty<V>::equals(ObjectPtr<IProperty> other) const
{
    if (!equalsArgument(other.get()))
        return false;
    const auto* same = dynamic_cast<const AnimatedValueProperty<V>*>(other.get());
    if (!same || same->keys_.size() != keys_.size())
        return false;
    // Keys are compared by index, so the same keys in a different order compare unequal; times use
    // the double tolerance.
    for (size_t i = 0; i < keys_.size(); ++i) {
        if (!nearlyEqual(keys_[i].time, same->keys_[i].time) || !equalValue(keys_[i].value, same->keys_[i].value))
            return false;
    }
    return true;
}

template class AnimatedValueProperty<float>;
template class AnimatedValueProperty<osg::Vec2f>;
template class AnimatedValueProperty<osg::Vec3f>;
template class AnimatedValueProperty<osg::Vec4f>;

// The concrete classes ----------------------------------------------------------

#define MODEL_PROPERTY_CLASS(Class, Base, type, tag, className)                     \
    Class::Class() : Base(type, makePropertyTag(tag)) {}                             \
    const char* Class::getClassName() const { return className; }                    \
    void Class::accept(IPropertyVisitor& visitor) { visitor.visit(*this); }

// Each line defines the constructor, passing the value type and the four-character tag, plus
// getClassName and accept. The class-name strings must match those the create functions below pass
// to the registry.
MODEL_PROPERTY_CLASS(FloatProperty, ValueProperty, PROPERTY_FLOAT, "FLT1", "model::Property<float>")
MODEL_PROPERTY_CLASS(UIntProperty, ValueProperty, PROPERTY_UINT, "INT1", "model::Property<unsigned int>")
MODEL_PROPERTY_CLASS(Vec2fProperty, ValueProperty, PROPERTY_VEC2F, "FLT2", "model::Property<osg::Vec2f>")
MODEL_PROPERTY_CLASS(Vec3fProperty, ValueProperty, PROPERTY_VEC3F, "FLT3", "model::Property<osg::Vec3f>")
MODEL_PROPERTY_CLASS(Vec4fProperty, ValueProperty, PROPERTY_VEC4F, "FLT4", "model::Property<osg::Vec4f>")
MODEL_PROPERTY_CLASS(StringProperty, ValueProperty, PROPERTY_STRING, "STRG", "model::Property<const char*>")
MODEL_PROPERTY_CLASS(ArgumentProperty, IAnimatedProperty, PROPERTY_FLOAT, "AARG", "model::ArgumentProperty")
MODEL_PROPERTY_CLASS(AnimatedFloatProperty, AnimatedValueProperty, PROPERTY_FLOAT, "AFL1",
                     "model::AnimatedProperty<float>")
MODEL_PROPERTY_CLASS(AnimatedVec2fProperty, AnimatedValueProperty, PROPERTY_VEC2F, "AFL2",
                     "model::AnimatedProperty<osg::Vec2f>")
MODEL_PROPERTY_CLASS(AnimatedVec3fProperty, AnimatedValueProperty, PROPERTY_VEC3F, "AFL3",
                     "model::AnimatedProperty<osg::Vec3f>")
MODEL_PROPERTY_CLASS(AnimatedVec4fProperty, AnimatedValueProperty, PROPERTY_VEC4F, "AFL4",
                     "model::AnimatedProperty<osg::Vec4f>")

#undef MODEL_PROPERTY_CLASS

zu::string ArgumentProperty::toString() const
{
    zu::string out = nameEquals(*this);
    out += "argument(";
    // An argument property prints only its argument: "alpha = argument(3);".
    appendValue(out, getArgument());
    out += ");";
    return out;
}

// Typed creation ------------------------------------------------------------

namespace {

template <class P>
ObjectPtr<P> createNamed(ClassRegistry& registry, const char* className, const char* name)
{
    ObjectPtr<P> property = createAs<P>(registry, className);
    // The name is set only when the registry produced an object; otherwise the null pointer is
    // returned unchanged.
    if (property)
        property->setName(name);
    return property;
}

template <class P>
ObjectPtr<P> createStatic(ClassRegistry& registry, const char* className, const char* name,
                          const typename P::value_type& value)
{
    ObjectPtr<P> property = createNamed<P>(registry, className, name);
    // Setting a value is skipped when creation failed, so callers only need to test the result for
    // null.
    if (property)
        property->setValue(value);
    return property;
}

template <class P>
ObjectPtr<P> createAnimated(ClassRegistry& registry, const char* className, const char* name, uint32_t argument,
                            const typename P::Keys& keys)
{
    ObjectPtr<P> property = createNamed<P>(registry, className, name);
    if (property) {
        // Argument and keys are copied in as given; unlike read, no sort by time is done here.
        property->setArgument(argument);
        property->setKeys(keys);
    }
    return property;
}

} // namespace

ObjectPtr<FloatProperty> createFloatProperty(ClassRegistry& registry, const char* name, float value)
{
    return createStatic<FloatProperty>(registry, "model::Property<float>", name, value);
}

ObjectPtr<FloatProperty> createFloatPropertyFromInt(ClassRegistry& registry, const char* name, int32_t value)
{
    // Integers beyond 2^24 lose precision in the conversion: 16777217 becomes 16777216.
    return createStatic<FloatProperty>(registry, "model::Property<float>", name, float(value));
}

ObjectPtr<UIntProperty> createUIntProperty(ClassRegistry& registry, const char* name, uint32_t value)
{
    return createStatic<UIntProperty>(registry, "model::Property<unsigned int>", name, value);
}

ObjectPtr<Vec2fProperty> createVec2fProperty(ClassRegistry& registry, const char* name, const osg::Vec2f& value)
{
    return createStatic<Vec2fProperty>(registry, "model::Property<osg::Vec2f>", name, value);
}

ObjectPtr<Vec3fProperty> createVec3fProperty(ClassRegistry& registry, const char* name, const osg::Vec3f& value)
{
    return createStatic<Vec3fProperty>(registry, "model::Property<osg::Vec3f>", name, value);
}

ObjectPtr<AnimatedFloatProperty> createAnimatedFloatProperty(ClassRegistry& registry, const char* name,
                                                             uint32_t argument,
                                                             const AnimatedFloatProperty::Keys& keys)
{
    return createAnimated<AnimatedFloatProperty>(registry, "model::AnimatedProperty<float>", name, argument, keys);
}

ObjectPtr<AnimatedVec2fProperty> createAnimatedVec2fProperty(ClassRegistry& registry, const char* name,
                                                             uint32_t argument,
                                                             const AnimatedVec2fProperty::Keys& keys)
{
    return createAnimated<AnimatedVec2fProperty>(registry, "model::AnimatedProperty<osg::Vec2f>", name, argument,
                                                 keys);
}

ObjectPtr<AnimatedVec3fProperty> createAnimatedVec3fProperty(ClassRegistry& registry, const char* name,
                                                             uint32_t argument,
                                                             const AnimatedVec3fProperty::Keys& keys)
{
    return createAnimated<AnimatedVec3fProperty>(registry, "model::AnimatedProperty<osg::Vec3f>", name, argument,
                                                 keys);
}

} // namespace model
