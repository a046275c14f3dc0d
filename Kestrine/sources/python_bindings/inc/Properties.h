// PropertyFloat, PropertyFloat2 and PropertyFloat3: a float, 2-float or
// 3-float value, constant or animated by an argument, that a script hands to
// the setters of render nodes, blocks and lights.
#pragma once

#include "Property.h"
#include "PropertiesSet.h"

#include <osg/Vec2f>
#include <osg/Vec3f>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace pyvkm {

// The name of every property a script object makes; the setter that receives
// the object names its own copy.
inline constexpr const char* kDummyPropertyName = "_DUMMY_NAME_";

// Tolerance of the key reduction of script properties.
inline constexpr double kPropertyKeyTolerance = 0.001f;

class PropertyFloat {
public:
    using Keys = std::vector<std::pair<float, float>>;

    PropertyFloat();
    explicit PropertyFloat(float value);
    PropertyFloat(long long argument, const Keys& keys, bool reduce);

    void set(float value);
    void setAnim(long long argument, const Keys& keys, bool reduce);

    // The wrapped model property (a new reference to the same object).
    model::ObjectPtr<model::IProperty> getProperty() const { return property_; }

private:
    model::ObjectPtr<model::IProperty> property_;
};

class PropertyFloat2 {
public:
    using Value = std::tuple<float, float>;
    using Keys = std::vector<std::pair<float, Value>>;

    PropertyFloat2();
    explicit PropertyFloat2(const Value& value);
    PropertyFloat2(long long argument, const Keys& keys);

    void set(const Value& value);
    void setAnim(long long argument, const Keys& keys);

    model::ObjectPtr<model::IProperty> getProperty() const { return property_; }

private:
    model::ObjectPtr<model::IProperty> property_;
};

class PropertyFloat3 {
public:
    using Value = std::tuple<float, float, float>;
    using Keys = std::vector<std::pair<float, Value>>;

    PropertyFloat3();
    explicit PropertyFloat3(const Value& value);
    PropertyFloat3(long long argument, const Keys& keys);

    void set(const Value& value);
    void setAnim(long long argument, const Keys& keys);

    model::ObjectPtr<model::IProperty> getProperty() const { return property_; }

private:
    model::ObjectPtr<model::IProperty> property_;
};

// Puts a copy of the script's property, named `name`, into the material's
// uniform list (replacing a uniform of that name). The script's object keeps
// its own property and name, so one object handed to two setters gives two
// uniforms with their own names.
void setNamedProperty(const model::IProperty& property, const char* name, model::BaseMaterial& material);

} // namespace pyvkm

namespace model {

// A new "model::ArgumentProperty" named name that holds the argument.
ObjectPtr<IProperty> createArgumentProperty(const char* name, uint32_t argument);

} // namespace model

namespace pyvkm {

// The wrapped property's text form; "EMPTY_PROPERTY" without property.
std::string propertyText(const model::IProperty* property);

// Float keys: weight and mix in f64, the sample rounded to f32, the test in f32.
struct FloatKeyFamily {
    using Key = model::PropertyKey<float>;
    static double time(const Key& k) { return k.time; }
    static float value(const Key& k) { return k.value; }
    static float mix(const Key& a, const Key& b, double w)
    {
        return static_cast<float>(static_cast<double>(a.value) * (1.0 - w) + static_cast<double>(b.value) * w);
    }
    static bool close(const Key& k, float sample, double tolerance)
    {
        return std::fabs(k.value - sample) <= static_cast<float>(tolerance);
    }
};

// 2- and 3-float keys: weight in f64, mix and test in f32.
template <class V>
struct VecKeyFamily {
    using Key = model::PropertyKey<V>;
    static double time(const Key& k) { return k.time; }
    static V value(const Key& k) { return k.value; }
    static V mix(const Key& a, const Key& b, double w)
    {
        return a.value * static_cast<float>(1.0 - w) + b.value * static_cast<float>(w);
    }
    static bool close(const Key& k, const V& sample, double tolerance)
    {
        const float e = static_cast<float>(tolerance);
        for (int i = 0; i < V::num_components; ++i)
            if (!(std::fabs(k.value[i] - sample[i]) <= e))
                return false;
        return true;
    }
};

} // namespace pyvkm
