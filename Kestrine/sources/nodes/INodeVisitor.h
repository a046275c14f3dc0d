// model::INodeVisitor: one operation per node class. A node's accept calls the
// operation of its own class with the node; model::TmpNumberRoot has no
// operation of its own and arrives at visitNode.
#pragma once

namespace model {

// Forward declarations are enough here because every operation takes its node by reference.
class RootNode;
class Connector;
class LightNode;
class NumberNode;
class SkinNode;
class RenderNode;
class AnimatedFakeSpotLightsNode;
class FakeSpotLights3Node;
class FakeSpotLightsNode;
class AnimatedFakeOmniLightsNode;
class FakeOmniLightsNode;
class SegmentsNode;
class ShellSkinNode;
class ShellNode;
class LodNode;
class Bone;
class BillboardNode;
class ArgVisibilityNode;
class ArgAnimatedBone;
class ArgAnimationNode;
class TransformNode;
class Node;

// A concrete visitor must implement every operation. Both accept overloads of a node class reach
// the same entry, with the const overload casting away const.
class INodeVisitor {
public:
    // The virtual destructor lets a visitor be destroyed through this interface.
    virtual ~INodeVisitor() = default;

    virtual void visitRootNode(RootNode& node) = 0;
    virtual void visitConnector(Connector& node) = 0;
    virtual void visitLightNode(LightNode& node) = 0;
    virtual void visitNumberNode(NumberNode& node) = 0;
    virtual void visitSkinNode(SkinNode& node) = 0;
    virtual void visitRenderNode(RenderNode& node) = 0;
    // The animated fake light nodes dispatch to their own entries, not to the base fake light
    // entries. A visitor that wants the base handling must forward to visitFakeSpotLightsNode or
    // visitFakeOmniLightsNode itself.
    virtual void visitAnimatedFakeSpotLightsNode(AnimatedFakeSpotLightsNode& node) = 0;
    virtual void visitFakeSpotLights3Node(FakeSpotLights3Node& node) = 0;
    virtual void visitFakeSpotLightsNode(FakeSpotLightsNode& node) = 0;
    virtual void visitAnimatedFakeOmniLightsNode(AnimatedFakeOmniLightsNode& node) = 0;
    virtual void visitFakeOmniLightsNode(FakeOmniLightsNode& node) = 0;
    virtual void visitSegmentsNode(SegmentsNode& node) = 0;
    virtual void visitShellSkinNode(ShellSkinNode& node) = 0;
    virtual void visitShellNode(ShellNode& node) = 0;
    virtual void visitLodNode(LodNode& node) = 0;
    virtual void visitBone(Bone& node) = 0;
    virtual void visitBillboardNode(BillboardNode& node) = 0;
    virtual void visitArgVisibilityNode(ArgVisibilityNode& node) = 0;
    virtual void visitArgAnimatedBone(ArgAnimatedBone& node) = 0;
    virtual void visitArgAnimationNode(ArgAnimationNode& node) = 0;
    virtual void visitTransformNode(TransformNode& node) = 0;
    virtual void visitNode(Node& node) = 0;
};

} // namespace model
