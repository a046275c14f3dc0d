/*
 * Maps node type ids to the class names that nodes are written under.
 */
#include "nodes/INode.h"

namespace model {

const char* getNodeClassName(uint32_t typeId)
{
    // The entries follow NodeTypeId order, so names[id] is the name of that id. Extra entries past
    // NODE_TYPE_COUNT would not compile, but a missing trailing entry would be null.
    static constexpr const char* names[NODE_TYPE_COUNT] = {
        "model::ArgAnimatedBone",
        "model::ArgAnimationNode",
        "model::ArgRotationNode",
        "model::ArgScaleNode",
        "model::ArgPositionNode",
        "model::ArgVisibilityNode",
        "model::Bone",
        "model::Connector",
        "model::LightNode",
        "model::LodNode",
        "model::Node",
        "model::RenderNode",
        "model::BillboardNode",
        "model::ShellNode",
        "model::TreeShellNode",
        "model::SegmentsNode",
        "model::RootNode",
        "model::SkinNode",
        "model::TransformNode",
        "model::FakeOmniLightsNode",
        "model::FakeSpotLightsNode",
        "model::AnimatedFakeOmniLightsNode",
        "model::AnimatedFakeSpotLightsNode",
        "model::NumberNode",
        "model::ShellSkinNode",
        "model::FakeSpotLights3Node",
        "model::TmpNumberRoot",
    };
    // The comparison is unsigned, so only ids of 27 or more fall back, and no negative case
    // exists.
    return typeId < NODE_TYPE_COUNT ? names[typeId] : "UNKNOWN_NODE_ID";
}

} // namespace model
