// model::FakeOmniLightsNode: a set of omni light sprites, each moved by one
// of the node's parent links, and model::AnimatedFakeOmniLightsNode, which
// adds an animation argument and a table of values per light.
#pragma once

#include "nodes/BaseRenderNode.h"
#include "nodes/FakeLights.h"
#include "nodes/Node.h"
#include "zu/Memory.h"

#include <cstddef>
#include <cstdint>

namespace model {

class ClassRegistry;

class FakeOmniLightsNode : public BaseRenderNode {
public:
    // One empty link, no lights, version 0.
    FakeOmniLightsNode();
    FakeOmniLightsNode(const FakeOmniLightsNode&);
    ~FakeOmniLightsNode() override;

    uint32_t getType() const override { return FAKE_OMNI_LIGHTS_NODE_ID; }
    void accept(INodeVisitor& visitor) override;
    void accept(INodeVisitor& visitor) const override;
    ObjectPtr<INode> clone() const override;

    // Links are numbered from 0; getParent and setParent throw
    // std::out_of_range "invalid vector subscript" past the last link.
    uint64_t getNumParents() const override { return links_.size(); }
    NodePtr getParent(size_t index) const override;
    void setParent(size_t index, NodePtr node) override;
    // Moves the lights of link i by m (transformLightPosition); answers true.
    bool applyMatrix(size_t index, const osg::Matrixd& m) override;

    // Fake lights have no damage argument: the setter does nothing, the
    // getter answers NO_ARGUMENT.
    void setDamageArgument(size_t, uint32_t) override {}
    uint32_t getDamageArgument(size_t) const override { return NO_ARGUMENT; }
    // Two per light.
    uint64_t getNumPrimitives() const override { return 2 * uint64_t(lights_.size()); }
    // The cubes of the lights of link i.
    void getBoundingBox(BoundingBox& box, size_t index) const override;

    // The lights become a copy of the records, and the node keeps exactly one
    // link (the first; an empty one when it had none).
    void setLights(const FakeOmniLights& lights);
    FakeOmniLights& getLights() { return lights_; }
    const FakeOmniLights& getLights() const { return lights_; }

    zu::vector<NodePtr>& getLinks() { return links_; }
    const zu::vector<NodePtr>& getLinks() const { return links_; }

private:
    zu::vector<NodePtr> links_;
    FakeOmniLights lights_;
};

class AnimatedFakeOmniLightsNode : public FakeOmniLightsNode, public FakeLightAnimation {
public:
    AnimatedFakeOmniLightsNode() = default;
    AnimatedFakeOmniLightsNode(const AnimatedFakeOmniLightsNode&) = default;
    ~AnimatedFakeOmniLightsNode() override = default;

    uint32_t getType() const override { return ANIMATED_FAKE_OMNI_LIGHTS_NODE_ID; }
    void accept(INodeVisitor& visitor) override;
    void accept(INodeVisitor& visitor) const override;
    ObjectPtr<INode> clone() const override;

    // The fake omni node's arguments, then the animation argument when set.
    void forEachArgument(const ArgumentCallback& f) const override;
};

using FakeOmniLightsNodePtr = ObjectPtr<FakeOmniLightsNode>;
using AnimatedFakeOmniLightsNodePtr = ObjectPtr<AnimatedFakeOmniLightsNode>;

// A new "model::FakeOmniLightsNode" from the registry.
FakeOmniLightsNodePtr createFakeOmniLightsNode(ClassRegistry& registry);

} // namespace model
