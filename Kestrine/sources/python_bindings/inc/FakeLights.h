// Fake lights: sets of light sprites, each a position, a texture rectangle and
// a size, drawn by one model node. A script fills light records (FakeOmniLight,
// FakeSpotLight), hands the list to a light set (FakeOmniLights,
// FakeSpotLights or their animated forms) and adds the set to the model. Each
// set makes its model node and material when it is constructed and writes
// every setter into them at once; its build does nothing, so the model adds
// the node as it is.
#pragma once

#include "IRenderNode.h"
#include "LightKeys.h"
#include "ScriptForms.h"

#include "PropertiesSet.h"
#include "Property.h"
#include "nodes/FakeOmniLightsNode.h"
#include "nodes/FakeSpotLightsNode.h"

#include <osg/Vec2f>
#include <osg/Vec3f>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace pyvkm {

class Node;
class PropertyFloat;

// A texture corner (u, v) as a script gives it.
using TextureCorner = std::tuple<float, float>;

// The fields every light record has, kept in the model's record.
template <class Record>
class LightRecord {
public:
    // The values widened to f64.
    void setPos(const Vector3& position) { record_.position = vectorFromTuple(position); }
    // Stored as (u1, 1 - v1), (u2, 1 - v2).
    void setUV(const TextureCorner& first, const TextureCorner& second)
    {
        record_.uv1 = flippedCorner(first);
        record_.uv2 = flippedCorner(second);
    }
    void setSize(float size) { record_.size = size; }

    const Record& getRecord() const { return record_; }

protected:
    static osg::Vec2f flippedCorner(const TextureCorner& c) { return {std::get<0>(c), 1.0f - std::get<1>(c)}; }

    Record record_; // every field 0, the link 0
};

// What the four light sets share: the model node, its material, the
// "shiftToCamera" uniform and the control link.
template <class LightsNode>
class FakeLightSet : public IRenderNode {
public:
    // The one model node, as it is now.
    RenderNodeList getModelNodes() const override { return {node_}; }

    // A copy of the property named "luminance" replaces that uniform.
    void setLuminance(const std::shared_ptr<PropertyFloat>& value);
    void setShiftToCamera(float value) { shiftToCamera_->setValue(value); }
    // The node's link 0 moves the lights.
    void setControlNode(const std::shared_ptr<Node>& node);

    const model::ObjectPtr<LightsNode>& getLightsNode() const { return node_; }
    const model::PropertiesSetPtr& getMaterial() const { return material_; }

protected:
    // The node named name, on a new material of the shader materialName
    // with blending 1 and the "shiftToCamera" uniform.
    FakeLightSet(model::ObjectPtr<LightsNode> node, const std::string& name, const char* materialName);

    // Material texture slot 0 := the named texture.
    void setTextureName(const std::string& name);

    model::ObjectPtr<LightsNode> node_;
    model::PropertiesSetPtr material_;
    model::ObjectPtr<model::FloatProperty> shiftToCamera_;
};

class FakeOmniLights : public FakeLightSet<model::FakeOmniLightsNode> {
public:
    class FakeOmniLight : public LightRecord<model::FakeOmniLight> {};
    using Lights = std::vector<std::shared_ptr<FakeOmniLight>>;

    explicit FakeOmniLights(const std::string& name);

    virtual void setTexture(const std::string& name);
    // The node's lights := the records, in list order (an empty list clears
    // them); the node keeps one link. None in the list is refused.
    void set(const Lights& lights);
    // "sizeFactors" := (m, its maximum distance, 0).
    void setMinSizeInPixels(float m);
    // "sizeFactors" := (its minimum size, d, 0).
    void setMaxDistance(float d);

protected:
    // The construction above on the given node.
    FakeOmniLights(model::ObjectPtr<model::FakeOmniLightsNode> node, const std::string& name);

private:
    model::ObjectPtr<model::Vec3fProperty> sizeFactors_;
};

class FakeSpotLights : public FakeLightSet<model::FakeSpotLightsNode> {
public:
    class FakeSpotLight : public LightRecord<model::FakeSpotLight> {
    public:
        // Back rectangle (0, 0)-(0.25, 0.5), direction (0, 1, 0).
        FakeSpotLight();

        // Stored as the front rectangle is.
        void setBackUV(const TextureCorner& first, const TextureCorner& second)
        {
            record_.backUv1 = flippedCorner(first);
            record_.backUv2 = flippedCorner(second);
        }
        void setDirection(const Vector3& direction);
        void setBackSide(bool backSide) { record_.backSide = backSide ? 1 : 0; }

        const osg::Vec3f& getDirection() const { return direction_; }

    private:
        osg::Vec3f direction_{0.0f, 1.0f, 0.0f};
    };
    using Lights = std::vector<std::shared_ptr<FakeSpotLight>>;

    explicit FakeSpotLights(const std::string& name);

    void setTexture(const std::string& name) { setTextureName(name); }
    // An empty list changes nothing. Otherwise the node's lights and
    // directions := the records', in list order (the node becomes version 2,
    // the shader the one with directions); the node keeps one link. None in
    // the list is refused.
    void set(const Lights& lights);
    void setMinSizeInPixels(float value) { minSizeInPixels_->setValue(value); }
    void setMaxDistance(float value) { maxDistance_->setValue(value); }
    void setConeSetup(const Vector3& setup);

protected:
    FakeSpotLights(model::ObjectPtr<model::FakeSpotLightsNode> node, const std::string& name);

private:
    model::ObjectPtr<model::FloatProperty> maxDistance_;
    model::ObjectPtr<model::FloatProperty> minSizeInPixels_;
    model::ObjectPtr<model::Vec3fProperty> coneSetup_;
};

// The animated sets: the uniform "arg", and the node's animation argument and
// table. Base is the plain set, AnimatedNode the model node class.
template <class Base, class AnimatedNode>
class AnimatedLightSet : public Base {
public:
    // "arg" := a; the node's argument := a truncated toward zero (NaN and
    // values outside the u32 range give no argument).
    void setAnimationArg(float a);
    // The node's table := fakeLightAnimationValues of the lists.
    void setLightsAnimation(const std::vector<LightKeyList>& lights);

protected:
    // The plain set's construction on a node of className, then the shader
    // materialName and "arg" -1.
    AnimatedLightSet(const char* className, const std::string& name, const char* materialName);

private:
    model::ObjectPtr<AnimatedNode> animated_; // the set's node
    model::ObjectPtr<model::FloatProperty> arg_;
};

class AnimatedFakeOmniLights : public AnimatedLightSet<FakeOmniLights, model::AnimatedFakeOmniLightsNode> {
public:
    explicit AnimatedFakeOmniLights(const std::string& name);
};

class AnimatedFakeSpotLights : public AnimatedLightSet<FakeSpotLights, model::AnimatedFakeSpotLightsNode> {
public:
    explicit AnimatedFakeSpotLights(const std::string& name);
};

} // namespace pyvkm
