// Float keys of the light classes, (f64 time, f32 value): resampled at evenly
// spaced times, and turned into the animation table of the animated fake
// lights.
#pragma once

#include "Keys.h"
#include "Properties.h"

#include "nodes/FakeLights.h"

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

} // namespace pyvkm
