// Float keys of the light classes, (f64 time, f32 value): resampled at evenly
// spaced times, and turned into the animation table of the animated fake
// lights.
#pragma once

#include "Keys.h"
#include "Properties.h"

#include "nodes/FakeLights.h"

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace pyvkm {

using FloatKey = FloatKeyFamily::Key;
using FloatKeys = std::vector<FloatKey>;

// Tolerance of the key reduction of the lights' animation keys.
inline constexpr double kLightKeyTolerance = 0.001;

// The time-sorted keys sampled at n times from t0 to t1, sample i at
// t0 + i * (t1 - t0) / (n - 1) (t0 when n is 1). Before the first key the
// first value holds, after the last key the last value; between two keys of
// equal time the later key's value. Without keys every sample is 0.
inline std::vector<float> resampleFloatKeys(const FloatKeys& keys, size_t n, double t0, double t1)
{
    std::vector<float> samples(n, 0.0f);
    if (keys.empty())
        return samples;
    for (size_t i = 0; i < n; ++i) {
        const double t = n > 1 ? t0 + double(i) * (t1 - t0) / double(n - 1) : t0;
        samples[i] = sampleKeys<FloatKeyFamily>(keys, t);
    }
    return samples;
}

// The keys of one light as a script gives them: (light index, [(time, value)]).
using LightKeyList = std::pair<long long, std::vector<std::pair<float, float>>>;

// The animation table of an animated fake-light set: for entry i, the keys of
// light i sorted by time, reduced and sampled at FAKE_LIGHT_ANIMATION_VALUES
// times from 0 to 1, appended in entry order. An entry whose light index is
// not its position gives an empty table. A NaN time is refused
// (std::invalid_argument).
inline std::vector<float> fakeLightAnimationValues(const std::vector<LightKeyList>& lights)
{
    std::vector<float> values;
    for (size_t i = 0; i < lights.size(); ++i) {
        const auto& [index, scriptKeys] = lights[i];
        if (index < 0 || size_t(index) != i)
            return {};
        FloatKeys keys;
        keys.reserve(scriptKeys.size());
        for (const auto& [time, value] : scriptKeys)
            keys.push_back({static_cast<double>(time), value});
        keys = prepareKeys<FloatKeyFamily>(std::move(keys), kLightKeyTolerance, true);
        const std::vector<float> samples = resampleFloatKeys(keys, model::FAKE_LIGHT_ANIMATION_VALUES, 0.0, 1.0);
        values.insert(values.end(), samples.begin(), samples.end());
    }
    return values;
}

// A float property as a function of time: the value of a constant property,
// or the keys of an animated one sampled at t (0 for an animated property
// without keys).
struct FloatCurve {
    FloatKeys keys;
    float value = 0.0f;
    uint32_t argument = model::NO_ARGUMENT;
    bool animated = false;

    float at(double t) const
    {
        if (!animated)
            return value;
        return keys.empty() ? 0.0f : sampleKeys<FloatKeyFamily>(keys, t);
    }
};

// The curve of a float property (constant or animated); a property of any
// other class counts as the constant 0.
inline FloatCurve floatCurve(const model::IProperty& property)
{
    FloatCurve curve;
    if (const auto* constant = dynamic_cast<const model::FloatProperty*>(&property)) {
        curve.value = constant->getValue();
    } else if (const auto* animated = dynamic_cast<const model::AnimatedFloatProperty*>(&property)) {
        curve.animated = true;
        curve.argument = animated->getArgument();
        curve.keys.assign(animated->getKeys().begin(), animated->getKeys().end());
    }
    return curve;
}

// The inner cone angle of a spot light whose outer angle is phi and whose
// inner cone is narrowed by the fraction s: 2 atan(tan(phi / 2) (1 - s)),
// every step in f32.
inline float innerConeAngle(float phi, float s)
{
    return 2.0f * std::atan(std::tan(phi * 0.5f) * (1.0f - s));
}

// The inner cone angle over time: sampled at t = -1, then every 0.001 (t
// accumulated in f32) while t <= 1, sorted and reduced.
inline FloatKeys innerConeKeys(const FloatCurve& phi, const FloatCurve& s)
{
    FloatKeys keys;
    for (float t = -1.0f; t <= 1.0f; t += 0.001f) {
        const double time = t;
        keys.push_back({time, innerConeAngle(phi.at(time), s.at(time))});
    }
    return prepareKeys<FloatKeyFamily>(std::move(keys), kLightKeyTolerance, true);
}

} // namespace pyvkm
