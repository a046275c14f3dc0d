// The classes of the model library that the registry makes, by name, in the
// order of registration. A row that is commented out names a class that is not
// part of the library yet: whoever adds the class includes its header here
// and enables the row. The three ArgAnimationNode aliases each get their own
// factory of the plain class.
#include "ClassRegistry.h"
#include "Property.h"
#include "nodes/ArgAnimationNode.h"
#include "nodes/ArgVisibilityNode.h"
#include "nodes/BillboardNode.h"
#include "nodes/Bone.h"
#include "nodes/Connector.h"
#include "nodes/FakeOmniLightsNode.h"
#include "nodes/FakeSpotLights3Node.h"
#include "nodes/FakeSpotLightsNode.h"
#include "nodes/LightNode.h"
#include "nodes/LodNode.h"
#include "nodes/Node.h"
#include "nodes/NumberNode.h"
#include "nodes/RenderNode.h"
#include "nodes/RootNode.h"
#include "nodes/SegmentsNode.h"
#include "nodes/ShellNode.h"
#include "nodes/ShellSkinNode.h"
#include "nodes/SkinNode.h"
#include "nodes/TmpNumberRoot.h"
#include "nodes/TransformNode.h"

namespace model {

void ClassRegistry::registerModelClasses()
{
    registerClass<FakeOmniLightsNode>("model::FakeOmniLightsNode");
    registerClass<AnimatedFakeOmniLightsNode>("model::AnimatedFakeOmniLightsNode");
    registerClass<AnimatedFakeSpotLightsNode>("model::AnimatedFakeSpotLightsNode");
    registerClass<FakeSpotLightsNode>("model::FakeSpotLightsNode");
    registerClass<FakeSpotLights3Node>("model::FakeSpotLights3Node");
    registerClass<NumberNode>("model::NumberNode");
    registerClass<RootNode>("model::RootNode");
    registerClass<Node>("model::Node");
    registerClass<RenderNode>("model::RenderNode");
    registerClass<LightNode>("model::LightNode");
    registerClass<TransformNode>("model::TransformNode");
    registerClass<BillboardNode>("model::BillboardNode");
    registerClass<SkinNode>("model::SkinNode");
    registerClass<ShellNode>("model::ShellNode");
    registerClass<ShellSkinNode>("model::ShellSkinNode");
    registerClass<SegmentsNode>("model::SegmentsNode");
    registerClass<LodNode>("model::LodNode");
    registerClass<ArgVisibilityNode>("model::ArgVisibilityNode");
    registerClass<ArgAnimationNode>("model::ArgAnimationNode");
    registerClass<ArgAnimationNode>("model::ArgScaleNode");
    registerClass<ArgAnimationNode>("model::ArgRotationNode");
    registerClass<ArgAnimationNode>("model::ArgPositionNode");
    registerClass<Connector>("model::Connector");
    registerClass<Bone>("model::Bone");
    registerClass<ArgAnimatedBone>("model::ArgAnimatedBone");
    registerClass<FloatProperty>("model::Property<float>");
    registerClass<UIntProperty>("model::Property<unsigned int>");
    registerClass<Vec2fProperty>("model::Property<osg::Vec2f>");
    registerClass<Vec3fProperty>("model::Property<osg::Vec3f>");
    registerClass<Vec4fProperty>("model::Property<osg::Vec4f>");
    registerClass<StringProperty>("model::Property<const char*>");
    registerClass<ArgumentProperty>("model::ArgumentProperty");
    registerClass<AnimatedFloatProperty>("model::AnimatedProperty<float>");
    registerClass<AnimatedVec2fProperty>("model::AnimatedProperty<osg::Vec2f>");
    registerClass<AnimatedVec3fProperty>("model::AnimatedProperty<osg::Vec3f>");
    registerClass<AnimatedVec4fProperty>("model::AnimatedProperty<osg::Vec4f>");
    registerClass<TmpNumberRoot>("model::TmpNumberRoot");
}

} // namespace model
