// The light records of the fake-light nodes (sprites drawn as many small
// lights) and the operations both record kinds share.
#pragma once

#include "BoundingBox.h"
#include "zu/Memory.h"

#include <osg/Matrixd>
#include <osg/Vec2f>
#include <osg/Vec3d>

#include <cstdint>

namespace model {

// A fake omni light, written field by field (48 bytes).
struct FakeOmniLight {
    osg::Vec3d position;
    // Corners of the sprite's texture rectangle.
    osg::Vec2f uv1;
    osg::Vec2f uv2;
    float size = 0.0f;
    // The number of the node's parent link that moves the light.
    uint32_t link = 0;
};

// A fake spot light: the omni fields, then the back side's texture rectangle
// and whether the back side is drawn (65 bytes in the file).
struct FakeSpotLight : FakeOmniLight {
    osg::Vec2f backUv1;
    osg::Vec2f backUv2;
    uint8_t backSide = 0;
};

using FakeOmniLights = zu::vector<FakeOmniLight>;
using FakeSpotLights = zu::vector<FakeSpotLight>;

// p := (p x m) / w for a row vector (x, y, z, 1), with
// w = x m03 + y m13 + z m23 + m33; all in f64.
void transformLightPosition(osg::Vec3d& p, const osg::Matrixd& m);

// Takes in the light's cube: position -/+ size / 2 on each axis, computed in
// f64 and stored as f32.
void expandByLightCube(BoundingBox& box, const FakeOmniLight& light);

// The values an animated fake light holds for each light.
constexpr uint32_t FAKE_LIGHT_ANIMATION_VALUES = 128;

// The animation of the animated fake-light nodes: an argument and
// FAKE_LIGHT_ANIMATION_VALUES values per light, in light order.
class FakeLightAnimation {
public:
    uint32_t getArgument() const { return argument_; }
    void setArgument(uint32_t argument) { argument_ = argument; }
    zu::vector<float>& getValues() { return values_; }
    const zu::vector<float>& getValues() const { return values_; }
    void setValues(const zu::vector<float>& values) { values_ = values; }

protected:
    // Calls f with the animation argument when it is set.
    template <class F>
    void forEachAnimationArgument(const F& f) const
    {
        if (argument_ != 0xFFFFFFFFu)
            f(argument_);
    }

private:
    uint32_t argument_ = 0xFFFFFFFFu;
    zu::vector<float> values_;
};

} // namespace model
