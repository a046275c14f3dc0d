/*
 * Writes the record of each node kind into one binary stream as a visitor. Each visit method
 * writes the node's head and then its own fields in a fixed order, and some first call the method
 * of the kind they extend. Links into the transform tree are written as indices looked up in a map
 * that the owner fills before writing, and a node outside that map throws. Render-type nodes refer
 * to materials by the index that visitRootNode assigns while it writes the material list, so the
 * root record must be written before any of them. Many checks throw partway through a record,
 * leaving what was written so far in the stream.
 */
#include "io/10/NodeWriter10.h"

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
#include "nodes/NumberNode.h"
#include "nodes/RenderNode.h"
#include "nodes/RootNode.h"
#include "nodes/SegmentsNode.h"
#include "nodes/ShellNode.h"
#include "nodes/ShellSkinNode.h"
#include "nodes/SkinNode.h"
#include "nodes/TransformNode.h"
#include "zu/Exception.h"

#include <fmt/format.h>

#include <bit>
#include <cstring>
#include <stdexcept>

namespace model {

namespace {

// A render or skin node holds at most this many transparent pivots.
constexpr size_t MAX_TRANSPARENT_PIVOTS = 6;

// A node name: u32 length and the bytes, not pooled.
void writeName(io::IBinaryFileW& file, const char* name)
{
    // The name must be a non-null, zero-terminated string; the terminator is not written.
    const size_t length = std::strlen(name);
    io::writeU32(file, uint32_t(length));
    file.write(name, length);
}

void writeFloats(io::IBinaryFileW& file, const zu::vector<float>& values)
{
    // On a little-endian host the array goes out as one block of bytes; otherwise each value goes
    // through io::writeFloat.
    if constexpr (std::endian::native == std::endian::little) {
        file.write(values.data(), values.size() * sizeof(float));
    } else {
        for (float v : values)
            io::writeFloat(file, v);
    }
}

void writeBox(io::IBinaryFileW& file, const BoundingBox& box)
{
    // Min then max, each as three floats, unlike the root record's boxes, which are written as
    // doubles.
    io::writeVec3f(file, box.min);
    io::writeVec3f(file, box.max);
}

// A node that has transparent pivots is written with version 2 at least; the
// node keeps the version.
template <class MeshNode>
void raiseVersionForPivots(MeshNode& node)
{
    // Called before the head is written, so the raised version reaches both the version property
    // and the checks that decide whether pivots are written.
    if (!node.getTransparentPivots().empty() && node.getVersion() < 2)
        node.setVersion(2);
}

void writePivots(io::IBinaryFileW& file, const TransparentPivots& pivots)
{
    // The check comes before the count, so nothing of the pivot list is written when it fails.
    if (pivots.size() > MAX_TRANSPARENT_PIVOTS)
        ZU_THROW("Too much transparent pivots.");
    io::writeU32(file, uint32_t(pivots.size()));
    for (const osg::Vec3f& p : pivots)
        io::writeVec3f(file, p);
}

// Takes any key list whose keys have a time and a three-double value; the scale keys of scale
// channels use it too.
template <class Keys>
void writePositionKeys(io::IBinaryFileW& file, const Keys& keys)
{
    io::writeU32(file, uint32_t(keys.size()));
    for (const auto& key : keys) {
        io::writeDouble(file, key.time);
        io::writeVec3d(file, key.value);
    }
}

void writeRotationKeys(io::IBinaryFileW& file, const zu::vector<RotationKey>& keys)
{
    // Each key is a double time followed by a quaternion.
    io::writeU32(file, uint32_t(keys.size()));
    for (const RotationKey& key : keys) {
        io::writeDouble(file, key.time);
        io::writeQuat(file, key.value);
    }
}

} // namespace

NodeWriter10::NodeWriter10(io::IBinaryFileW& file, const TransformIndexMap& transformIndices)
    : file_(file), transformIndices_(transformIndices)
{
}

uint32_t NodeWriter10::getTransformIndex(const Node* node) const
{
    // A null node and a node outside the transform tree both throw std::out_of_range.
    const auto it = transformIndices_.find(node);
    if (!node || it == transformIndices_.end())
        throw std::out_of_range("invalid unordered_map<K, T> key");
    return uint32_t(it->second);
}

// --- heads -------------------------------------------------------------------

void NodeWriter10::writeBaseNodeHeader(const BaseNode& node)
{
    // The class name comes from the node's type, whereas transform-tree heads use the save type.
    file_.writeString(getNodeClassName(node.getType()));
    writeName(file_, node.getName());
    io::writeU32(file_, 0);

    const PropertyList& properties = node.getProperties();
    const uint32_t version = node.getVersion();
    // With version 0 the list goes out as it is and no version property is added.
    if (version == 0) {
        writeProperties(properties, file_);
        return;
    }
    // The version goes into the file as one more property, made for the write
    // only: the node's own list stays as it is.
    const ObjectPtr<UIntProperty> versionProperty =
        createUIntProperty(ClassRegistry::instance(), "__VERSION__", version);
    // Example: a node with 3 properties and version 2 writes a count of 4, then its 3 properties,
    // then __VERSION__ = 2.
    io::writeU32(file_, uint32_t(properties.size() + 1));
    for (const ObjectPtr<IProperty>& property : properties)
        property->write(file_);
    versionProperty->write(file_);
}

void NodeWriter10::writeRenderNodeHeader(const BaseRenderNode& node)
{
    writeBaseNodeHeader(node);
    io::writeU32(file_, 0);
    // The index comes from the map that visitRootNode fills; a null material, or one not in the
    // root's list, throws with the node's name.
    const auto index = materialIndices_.find(node.getMaterial());
    if (!node.getMaterial() || index == materialIndices_.end())
        ZU_THROW(fmt::format("Unknown properties set. Node: {}.", node.getName()));
    io::writeU32(file_, index->second);
}

void NodeWriter10::writeShellNodeHeader(const BaseShellNode& node)
{
    writeBaseNodeHeader(node);
    const Node* control = node.getControlNode().get();
    if (!control)
        ZU_THROW(fmt::format("Control node isn't set. BaseShellNode: {}.", node.getName()));
    // The control node must also be in the transform tree, or getTransformIndex throws.
    io::writeU32(file_, getTransformIndex(control));
}

void NodeWriter10::writeNodeHeader(const Node& node)
{
    // Uses the save type, which may name a different class from the node's own type; no version
    // property is written here.
    file_.writeString(getNodeClassName(node.getSaveType()));
    writeName(file_, node.getName());
    io::writeU32(file_, 0);
    writeProperties(node.getProperties(), file_);
}

// --- root record -------------------------------------------------------------

void NodeWriter10::visitRootNode(RootNode& node)
{
    writeBaseNodeHeader(node);
    // The bounding, user and light boxes, in that order, each as min and max of three doubles.
    for (const BoundingBox* box : {&node.getBoundingBox(), &node.getUserBox(), &node.getLightBox()}) {
        io::writeVec3d(file_, osg::Vec3d(box->min));
        io::writeVec3d(file_, osg::Vec3d(box->max));
    }

    // A copy of the root's list; its order fixes the material indices.
    const RootNode::PropertiesSets materials = node.getPropertiesSets();
    // A render node without material has no entry to refer to: refuse it
    // before any material is written.
    for (const ObjectPtr<BaseRenderNode>& renderNode : node.getRenderNodes())
        if (!renderNode->getMaterial())
            ZU_THROW(fmt::format("Unknown properties set. Node: {}.", renderNode->getName()));
    // Cleared so that indices from an earlier root don't carry over.
    materialIndices_.clear();
    io::writeU32(file_, uint32_t(materials.size()));
    for (const PropertiesSetPtr& material : materials) {
        // Each material's index is the map's size before the insert, so they run 0, 1, 2 ... in
        // list order.
        materialIndices_.emplace(material.get(), uint32_t(materialIndices_.size()));
        material->write(file_);
    }

    io::writeU32(file_, 0);
    io::writeU32(file_, node.calcNumHandles());
}

// --- transform tree ------------------------------------------------------------

void NodeWriter10::visitNode(Node& node)
{
    writeNodeHeader(node);
}

void NodeWriter10::visitTransformNode(TransformNode& node)
{
    writeNodeHeader(node);
    io::writeMatrixd(file_, node.getMatrix());
}

void NodeWriter10::visitBone(Bone& node)
{
    // A bone is a transform record followed by its inverted base bone matrix.
    visitTransformNode(node);
    io::writeMatrixd(file_, node.getInvertedBaseBoneMatrix());
}

void NodeWriter10::visitBillboardNode(BillboardNode& node)
{
    writeNodeHeader(node);
    // The two settings are cut down to one byte each.
    io::writeU8(file_, uint8_t(node.getFirstSetting()));
    io::writeU8(file_, uint8_t(node.getSecondSetting()));
    io::writeMatrixd(file_, node.getMatrix());
    io::writeVec3d(file_, node.getBillboardVector());
}

void NodeWriter10::visitArgVisibilityNode(ArgVisibilityNode& node)
{
    writeNodeHeader(node);
    const VisibilityArguments& arguments = node.getArguments();
    // Each argument is followed by its range count and then the start and end of each range as
    // doubles.
    io::writeU32(file_, uint32_t(arguments.size()));
    for (const VisibilityArgument& entry : arguments) {
        io::writeU32(file_, entry.argument);
        io::writeU32(file_, uint32_t(entry.ranges.size()));
        for (const VisibilityRange& range : entry.ranges) {
            io::writeDouble(file_, range.start);
            io::writeDouble(file_, range.end);
        }
    }
}

void NodeWriter10::visitLodNode(LodNode& node)
{
    writeNodeHeader(node);
    const LodLevels& levels = node.getLevels();
    io::writeU32(file_, uint32_t(levels.size()));
    for (const LodLevel& level : levels) {
        io::writeDouble(file_, level.start);
        io::writeDouble(file_, level.end);
    }
}

void NodeWriter10::visitArgAnimationNode(ArgAnimationNode& node)
{
    // An animated node begins with the full transform record, followed by its animation.
    visitTransformNode(node);
    writeAnimation(node);
}

void NodeWriter10::visitArgAnimatedBone(ArgAnimatedBone& node)
{
    // The inverted base matrix comes after the animation, so it sits in a different place than in
    // Bone, where it follows the matrix directly.
    visitArgAnimationNode(node);
    io::writeMatrixd(file_, node.getInvertedBaseBoneMatrix());
}

void NodeWriter10::writeAnimation(const ArgAnimationNode& node)
{
    // Base position, rotation, scale orientation and scale come before the three channel lists.
    io::writeVec3d(file_, node.getBasePosition());
    io::writeQuat(file_, node.getBaseRotation());
    io::writeQuat(file_, node.getBaseScaleOrientation());
    io::writeVec3d(file_, node.getBaseScale());

    // Every channel needs an argument: a channel without one could never be
    // driven.
    const PositionAnimation& positions = node.getPositionAnimation();
    io::writeU32(file_, uint32_t(positions.size()));
    for (const PositionChannel& channel : positions) {
        // The check runs per channel after the count is written, so a channel without an argument
        // leaves a partial list in the stream.
        if (channel.argument == NO_ARGUMENT)
            ZU_THROW(fmt::format("Node '{}' has invalid position handle.", node.getName()));
        io::writeU32(file_, channel.argument);
        writePositionKeys(file_, channel.keys);
    }

    const RotationAnimation& rotations = node.getRotationAnimation();
    io::writeU32(file_, uint32_t(rotations.size()));
    for (const RotationChannel& channel : rotations) {
        if (channel.argument == NO_ARGUMENT)
            ZU_THROW(fmt::format("Node '{}' has invalid rotation handle.", node.getName()));
        io::writeU32(file_, channel.argument);
        writeRotationKeys(file_, channel.keys);
    }

    const ScaleAnimation& scales = node.getScaleAnimation();
    io::writeU32(file_, uint32_t(scales.size()));
    for (const ScaleChannel& channel : scales) {
        if (channel.argument == NO_ARGUMENT)
            ZU_THROW(fmt::format("Node '{}' has invalid scale handle.", node.getName()));
        io::writeU32(file_, channel.argument);
        // A scale channel writes its orientation keys before its scale keys.
        writeRotationKeys(file_, channel.orientationKeys);
        writePositionKeys(file_, channel.scaleKeys);
    }
}

// --- connectors and lights -------------------------------------------------------

void NodeWriter10::visitConnector(Connector& node)
{
    writeBaseNodeHeader(node);
    // A null control node throws std::out_of_range through getTransformIndex.
    io::writeU32(file_, getTransformIndex(node.getControlNode().get()));
    io::writeU32(file_, 0);
}

void NodeWriter10::visitLightNode(LightNode& node)
{
    writeBaseNodeHeader(node);
    // The first parent must be in the transform tree.
    io::writeU32(file_, getTransformIndex(node.getParent(0).get()));
    io::writeU8(file_, uint8_t(node.getLightKind()));

    // Version 3 carries the volume settings.
    const bool volume = node.getVersion() == 3;
    // Example: version 3 writes 10, the seven common properties plus the radius, density and
    // near-distance properties; the volume type byte that follows them is not counted.
    io::writeU32(file_, volume ? 10 : 7);
    for (const IProperty* property : {node.getColor(), node.getBrightness(), node.getPhi(), node.getTheta(),
                                      node.getDistance(), node.getSpecularAmount(), node.getSoftness()})
        property->write(file_);
    if (volume) {
        node.getRadiusFactor()->write(file_);
        node.getDensityFactor()->write(file_);
        node.getNearDistance()->write(file_);
        io::writeU8(file_, uint8_t(node.getVolumeType()));
    }

    const Texture& texture = node.getTexture();
    // A one-byte flag tells whether a texture record follows.
    io::writeU8(file_, texture.isSet() ? 1 : 0);
    if (texture.isSet())
        texture.write(file_);
}

// --- render, number and skin nodes ---------------------------------------------

void NodeWriter10::visitRenderNode(RenderNode& node)
{
    // Raised before the head, so the version property and the purpose and pivot fields below
    // agree.
    raiseVersionForPivots(node);
    writeRenderNodeHeader(node);

    // One link takes 8 bytes; with any other count each link takes 12.
    const RenderNodeParents& links = node.getLinks();
    io::writeU32(file_, uint32_t(links.size()));
    // Example: one link writes its index and argument; two links each write index, 0, argument; no
    // links write only the count 0.
    if (links.size() == 1) {
        io::writeU32(file_, getTransformIndex(links[0].node.get()));
        io::writeU32(file_, links[0].argument);
    } else {
        for (const RenderNodeParent& link : links) {
            io::writeU32(file_, getTransformIndex(link.node.get()));
            io::writeU32(file_, 0);
            io::writeU32(file_, link.argument);
        }
    }

    // The vertices throw on invalid data before any of their own record is written.
    node.getVertices().write(file_);
    node.getIndices().write(file_);
    // Version 1 adds the purpose, and version 2 adds the pivots after it.
    if (node.getVersion() >= 1)
        io::writeU32(file_, node.getPurpose());
    if (node.getVersion() >= 2)
        writePivots(file_, node.getTransparentPivots());
}

void NodeWriter10::visitNumberNode(NumberNode& node)
{
    visitRenderNode(node);
    // One number list per link.
    const NumberLists& lists = node.getNumberLists();
    // The lists are walked by link count, so any list past the number of links is not written.
    for (size_t i = 0; i < node.getLinks().size(); ++i) {
        const NumberList& list = checkedAt(lists, i);
        io::writeU32(file_, uint32_t(list.size()));
        for (const NumberEntry& entry : list) {
            io::writeU32(file_, entry.firstArgument);
            io::writeFloat(file_, entry.firstValue);
            io::writeU32(file_, entry.secondArgument);
            io::writeFloat(file_, entry.secondValue);
        }
    }
}

void NodeWriter10::visitSkinNode(SkinNode& node)
{
    // Raised before the head, as for render nodes, so the version property and the fields below
    // agree.
    raiseVersionForPivots(node);
    writeRenderNodeHeader(node);

    const SkinNode::Bones& bones = node.getBones();
    io::writeU32(file_, uint32_t(bones.size()));
    for (const BoneReference& bone : bones)
        io::writeU32(file_, getTransformIndex(bone.getNode().get()));
    // Only the damage argument at index 0 is written.
    io::writeU32(file_, node.getDamageArgument(0));
    // From version 1 on, the skin box is written as floats.
    if (node.getVersion() >= 1)
        writeBox(file_, node.getSkinBox());
    // Here the pivots stand before the mesh.
    if (node.getVersion() >= 2)
        writePivots(file_, node.getTransparentPivots());
    node.getVertices().write(file_);
    node.getIndices().write(file_);
}

// --- fake lights -------------------------------------------------------------------

void writeFakeOmniLight(const FakeOmniLight& light, io::IBinaryFileW& file)
{
    // Position as three doubles, both uv pairs as floats, the size, then the link number.
    io::writeVec3d(file, light.position);
    io::writeVec2f(file, light.uv1);
    io::writeVec2f(file, light.uv2);
    io::writeFloat(file, light.size);
    io::writeU32(file, light.link);
}

void writeFakeSpotLight(const FakeSpotLight& light, io::IBinaryFileW& file)
{
    // A spot light is an omni light record followed by the back-side uv pairs and a one-byte flag.
    writeFakeOmniLight(light, file);
    io::writeVec2f(file, light.backUv1);
    io::writeVec2f(file, light.backUv2);
    io::writeU8(file, light.backSide ? 1 : 0);
}

void NodeWriter10::writeLightAnimation(const BaseRenderNode& node, uint32_t argument,
                                       const zu::vector<float>& values, size_t lightCount)
{
    // The same text for the omni and the spot lights.
    if (argument == NO_ARGUMENT)
        ZU_THROW(fmt::format("Argument of animated fake omni lights must be valid. Node id: {}.",
                             getNodeClassName(node.getType())));
    // The argument and the fixed per-light value count go out before the size check, so a failing
    // check leaves them in the stream.
    io::writeU32(file_, argument);
    io::writeU32(file_, FAKE_LIGHT_ANIMATION_VALUES);
    // 128 values per light, the last light's table possibly cut short by less
    // than one light's worth; a node without lights has no values.
    const bool sizeFits = lightCount ? values.size() / lightCount == FAKE_LIGHT_ANIMATION_VALUES : values.empty();
    if (!sizeFits)
        ZU_THROW(fmt::format("Invalid data size. Node id: {}.", getNodeClassName(node.getType())));
    // The actual value count is written, not the lights times the per-light count.
    io::writeU32(file_, uint32_t(values.size()));
    writeFloats(file_, values);
}

void NodeWriter10::visitFakeOmniLightsNode(FakeOmniLightsNode& node)
{
    writeRenderNodeHeader(node);
    const zu::vector<NodePtr>& links = node.getLinks();
    io::writeU32(file_, uint32_t(links.size()));
    for (const NodePtr& link : links) {
        // Each link is its tree index followed by a zero word.
        io::writeU32(file_, getTransformIndex(link.get()));
        io::writeU32(file_, 0);
    }
    const FakeOmniLights& lights = node.getLights();
    io::writeU32(file_, uint32_t(lights.size()));
    for (const FakeOmniLight& light : lights)
        writeFakeOmniLight(light, file_);
}

void NodeWriter10::visitAnimatedFakeOmniLightsNode(AnimatedFakeOmniLightsNode& node)
{
    visitFakeOmniLightsNode(node);
    // The animation follows the whole plain omni-light record.
    writeLightAnimation(node, node.getArgument(), node.getValues(), node.getLights().size());
}

void NodeWriter10::visitFakeSpotLightsNode(FakeSpotLightsNode& node)
{
    writeRenderNodeHeader(node);
    const FakeSpotLightsParents& links = node.getLinks();
    io::writeU32(file_, uint32_t(links.size()));
    for (const FakeSpotLightsParent& link : links) {
        // Each link is its tree index, a zero word and a three-float vector.
        io::writeU32(file_, getTransformIndex(link.node.get()));
        io::writeU32(file_, 0);
        io::writeVec3f(file_, link.vector);
    }
    const FakeSpotLights& lights = node.getLights();
    io::writeU32(file_, uint32_t(lights.size()));
    for (const FakeSpotLight& light : lights)
        writeFakeSpotLight(light, file_);

    // Version 2 adds one direction per light, without a count of its own.
    if (node.getVersion() == 2) {
        const FakeSpotLightDirections& directions = node.getDirections();
        // Only version 2 writes directions, and it needs exactly one per light; otherwise it
        // throws after the lights have been written.
        if (directions.size() != lights.size())
            ZU_THROW(fmt::format("FakeSpotLightsNode's directions array != the number of lights. Node id: {}.",
                                 getNodeClassName(node.getType())));
        for (const osg::Vec3f& direction : directions)
            io::writeVec3f(file_, direction);
    }
}

void NodeWriter10::visitAnimatedFakeSpotLightsNode(AnimatedFakeSpotLightsNode& node)
{
    visitFakeSpotLightsNode(node);
    writeLightAnimation(node, node.getArgument(), node.getValues(), node.getLights().size());
}

void NodeWriter10::visitFakeSpotLights3Node(FakeSpotLights3Node& node)
{
    writeRenderNodeHeader(node);
    const zu::vector<NodePtr>& links = node.getLinks();
    io::writeU32(file_, uint32_t(links.size()));
    // Links here are bare indices, and the record ends with the vertices, with no index data.
    for (const NodePtr& link : links)
        io::writeU32(file_, getTransformIndex(link.get()));
    node.getVertices().write(file_);
}

// --- shells and segments -----------------------------------------------------------

void NodeWriter10::visitShellNode(ShellNode& node)
{
    writeShellNodeHeader(node);
    // The vertex format comes before the vertices and indices.
    node.getVertexFormat().write(file_);
    node.getVertices().write(file_);
    node.getIndices().write(file_);
}

void NodeWriter10::visitShellSkinNode(ShellSkinNode& node)
{
    // The base head: the control node of a skinned shell is not written.
    writeBaseNodeHeader(node);
    const ShellSkinNode::Bones& bones = node.getBones();
    io::writeU32(file_, uint32_t(bones.size()));
    for (const BoneReference& bone : bones)
        io::writeU32(file_, getTransformIndex(bone.getNode().get()));
    // An argument follows the bone indices.
    io::writeU32(file_, node.getArgument());
    // Only a box that holds something is written; nothing marks its absence.
    if (node.getSkinBox().isValid())
        writeBox(file_, node.getSkinBox());
    node.getVertexFormat().write(file_);
    node.getVertices().write(file_);
    node.getIndices().write(file_);
}

void NodeWriter10::visitSegmentsNode(SegmentsNode& node)
{
    writeShellNodeHeader(node);
    const SegmentsNode::Segments& segments = node.getSegments();
    // Each segment is its two end points, each as three floats.
    io::writeU32(file_, uint32_t(segments.size()));
    for (const SegmentsNode::Segment& segment : segments) {
        io::writeVec3f(file_, segment.first);
        io::writeVec3f(file_, segment.second);
    }
}

} // namespace model
