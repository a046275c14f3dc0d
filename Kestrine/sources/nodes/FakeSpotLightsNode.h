// model::FakeSpotLightsNode: a set of spot light sprites with an optional
// direction per light, each light moved by one of the node's parent links,
// and model::AnimatedFakeSpotLightsNode, which adds an animation argument and
// a table of values per light.
#pragma once

#include "nodes/BaseRenderNode.h"
#include "nodes/FakeLights.h"
#include "nodes/Node.h"
#include "zu/Memory.h"

#include <osg/Vec3f>

#include <cstddef>
#include <cstdint>

namespace model {

class ClassRegistry;

// One parent link of a fake spot lights node: the node and the link's vector,
// which the writer stores with the link and the merges compare.
struct FakeSpotLightsParent {
    NodePtr node;
    osg::Vec3f vector{0.0f, 0.0f, 0.0f};
};

using FakeSpotLightsParents = zu::vector<FakeSpotLightsParent>;
using FakeSpotLightDirections = zu::vector<osg::Vec3f>;

class FakeSpotLightsNode : public BaseRenderNode {
public:
    // One empty link, no lights, no directions, version 1.
    FakeSpotLightsNode();
    FakeSpotLightsNode(const FakeSpotLightsNode&);
    ~FakeSpotLightsNode() override;

    uint32_t getType() const override { return FAKE_SPOT_LIGHTS_NODE_ID; }
    void accept(INodeVisitor& visitor) override;
    void accept(INodeVisitor& visitor) const override;
    ObjectPtr<INode> clone() const override;

    // Links are numbered from 0; getParent and setParent throw
    // std::out_of_range "invalid vector subscript" past the last link.
    uint64_t getNumParents() const override { return links_.size(); }
    NodePtr getParent(size_t index) const override;
    // Replaces the node of the link; its vector stays.
    void setParent(size_t index, NodePtr node) override;
    // Moves the lights of link i by m (transformLightPosition) and, when the
    // node has directions, turns each such light's direction by the upper
    // 3x3 of m and normalises it. A light without a direction throws
    // std::out_of_range "invalid vector subscript" before anything moves.
    // Answers true.
    bool applyMatrix(size_t index, const osg::Matrixd& m) override;

    void setDamageArgument(size_t, uint32_t) override {}
    uint32_t getDamageArgument(size_t) const override { return NO_ARGUMENT; }
    uint64_t getNumPrimitives() const override { return 2 * uint64_t(lights_.size()); }
    void getBoundingBox(BoundingBox& box, size_t index) const override;

    // The lights become a copy of the records, and the node keeps exactly one
    // link (the first; an empty one with a zero vector when it had none).
    void setLights(const FakeSpotLights& lights);
    FakeSpotLights& getLights() { return lights_; }
    const FakeSpotLights& getLights() const { return lights_; }

    // The directions become a copy; a non-empty list sets the version to 2
    // and answers true, an empty one answers false and leaves the version.
    bool setDirections(const FakeSpotLightDirections& directions);
    // One per light when present.
    const FakeSpotLightDirections& getDirections() const { return directions_; }

    FakeSpotLightsParents& getLinks() { return links_; }
    const FakeSpotLightsParents& getLinks() const { return links_; }

private:
    FakeSpotLightsParents links_;
    FakeSpotLights lights_;
    FakeSpotLightDirections directions_;
};

class AnimatedFakeSpotLightsNode : public FakeSpotLightsNode, public FakeLightAnimation {
public:
    AnimatedFakeSpotLightsNode() = default;
    AnimatedFakeSpotLightsNode(const AnimatedFakeSpotLightsNode&) = default;
    ~AnimatedFakeSpotLightsNode() override = default;

    uint32_t getType() const override { return ANIMATED_FAKE_SPOT_LIGHTS_NODE_ID; }
    void accept(INodeVisitor& visitor) override;
    void accept(INodeVisitor& visitor) const override;
    ObjectPtr<INode> clone() const override;

    // The fake spot node's arguments, then the animation argument when set.
    void forEachArgument(const ArgumentCallback& f) const override;
};

using FakeSpotLightsNodePtr = ObjectPtr<FakeSpotLightsNode>;
using AnimatedFakeSpotLightsNodePtr = ObjectPtr<AnimatedFakeSpotLightsNode>;

// A new "model::FakeSpotLightsNode" from the registry.
FakeSpotLightsNodePtr createFakeSpotLightsNode(ClassRegistry& registry);

} // namespace model
