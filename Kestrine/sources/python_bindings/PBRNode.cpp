/*
 * Builds a PBR or glass render node from blocks that the script adds, at most one per type. build
 * clears any earlier result, checks the blocks against the descriptor, creates a number, skin or
 * plain render node, and copies the indices. Each block then applies, sharing one channel counter;
 * the mesh is checked and, when per-vertex damage arguments exist, split. getModelNodes and
 * addTransparentPivot act on the latest build's nodes, so build must run first. GlassNode changes
 * the descriptor, material name and accepted blending modes.
 */
#include "PBRNode.h"

#include "Bindings.h"
#include "MeshData.h"
#include "Properties.h"
#include "Script.h"
#include "TreeNodes.h"
#include "blocks/BoneBlock.h"
#include "blocks/DamageBlock.h"
#include "blocks/IBlock.h"

#include "nodes/NumberNode.h"
#include "nodes/RenderNode.h"
#include "nodes/SkinNode.h"
#include "utils/ModelUtils.h"

#include <pybind11/stl.h>

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

namespace py = pybind11;

namespace pyvkm {

namespace {

// Of the required list only the first entry is checked by validateMaterialBlocks; the supported
// list bounds every added block's type.
constexpr MaterialDescriptor kPBRDescriptor{
    {BT_Base},
    {BT_Base, BT_Normal, BT_Flir, BT_Damage, BT_Aorms, BT_Emissive, BT_Ao, BT_Decal, BT_Bone, BT_Number},
};

// No emissive, AO, decal or number blocks; a glass filter instead.
constexpr MaterialDescriptor kGlassDescriptor{
    {BT_Base},
    {BT_Base, BT_Normal, BT_Flir, BT_Damage, BT_Aorms, BT_Bone, BT_Glass, BT_Base, BT_Base, BT_Base},
};

bool holdsBlockType(const BlockList& blocks, uint32_t type)
{
    return std::any_of(blocks.begin(), blocks.end(), [type](const auto& b) { return b->getType() == type; });
}

std::shared_ptr<IBlock> findBlock(const BlockList& blocks, uint32_t type)
{
    // Returns the first match, which is the only one because addBlock keeps one block per type.
    auto it = std::find_if(blocks.begin(), blocks.end(), [type](const auto& b) { return b->getType() == type; });
    return it != blocks.end() ? *it : nullptr;
}

} // namespace

std::shared_ptr<IBlock> findBoneBlock(const BlockList& blocks)
{
    return findBlock(blocks, BT_Bone);
}

// With no BT_Base block the first message is returned; otherwise the first block whose type is
// missing from the supported list is named in the second message. Empty when both checks pass.
std::string validateMaterialBlocks(const MaterialDescriptor& descriptor, const BlockList& blocks,
                                   const char* materialName)
{
    if (!holdsBlockType(blocks, descriptor.required[0]))
        return fmt::format("Material {} must have the following blocks {}.", materialName,
                           formatBlockTypeList(descriptor.required));
    const auto& supported = descriptor.supported;
    for (const auto& block : blocks) {
        const uint32_t type = block->getType();
        if (std::find(supported.begin(), supported.end(), type) == supported.end())
            return fmt::format("Material {} doesn't support block {}.", materialName, blockTypeName(type));
    }
    return {};
}

std::string formatBlockTypeList(std::span<const uint32_t> ids)
{
    // Names are joined with ", ", so two ids give "A, B" and an empty span gives an empty text.
    std::string text;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += blockTypeName(ids[i]);
    }
    return text;
}

// ---- PBRNode ----------------------------------------------------------------

PBRNode::PBRNode(const std::string& name, const std::string& materialName)
    : material_(new model::PropertiesSet()), descriptor_(kPBRDescriptor)
{
    checkedText(name); // not kept, but refused like any text with a NUL
    material_->setName(checkedText(materialName));
    // Every PBRNode starts with this material name; GlassNode replaces it.
    material_->setMaterialName("def_material");
}

std::string PBRNode::build()
{
    // Nothing of an earlier build is listed any more.
    builtNode_ = nullptr;
    splitNodes_.clear();

    bool hasNumber = false;
    // A number block with a bone block is refused before sorting or any validation.
    if (holdsBlockType(blocks_, BT_Number)) {
        if (findBoneBlock(blocks_))
            return "You can not use bone(skin) and number at the same time.";
        hasNumber = true;
    }

    // The blocks apply in ascending type order (one block per type, so the
    // order is unique) and hand out texture-coordinate sets in that order.
    // The list stays sorted.
    std::sort(blocks_.begin(), blocks_.end(), [](const auto& a, const auto& b) { return a->getType() < b->getType(); });

    // All checks up to the blocks' own validate run before any node is made, so a refusal here
    // leaves builtNode_ null.
    std::string text = validateMaterialBlocks(descriptor_, blocks_, material_->getName());
    if (!text.empty())
        return text;
    if (indices_.indices.empty())
        return "Indices aren't set.";
    for (const auto& block : blocks_) {
        text = block->validate();
        if (!text.empty())
            return text;
    }

    // twoSided_ clears the material's one-sided flag.
    if (twoSided_)
        material_->setOneSided(0);

    builtNode_ = createModelNode(hasNumber);
    builtNode_->setMaterial(model::PropertiesSetPtr(material_));
    // Whichever node createModelNode made is used here as a BaseMeshRenderNode.
    auto& mesh = static_cast<model::BaseMeshRenderNode&>(*builtNode_);
    model::Indices& indices = mesh.getIndices();
    indices.primitiveType = indices_.primitiveType;
    indices.indices = indices_.indices;

    // One counter, starting at 0, is passed to every block's apply in sorted order.
    int32_t channel = 0;
    for (const auto& block : blocks_) {
        // A failure from here on returns with builtNode_ already set; Model::addRenderNode still
        // adds nothing, because the text is not empty.
        text = block->apply(builtNode_, channel);
        if (!text.empty())
            return text;
    }

    // The damage split below and the save's passes read the mesh through its
    // indices: the data must be whole first.
    text = checkMeshData(mesh.getVertices(), mesh.getIndices().indices);
    if (!text.empty())
        return text;

    // Damage argument 0 comes from the block in every case; a split needs per-vertex arguments and
    // a node that is not a skin node.
    if (auto damage = std::dynamic_pointer_cast<DamageBlock>(findBlock(blocks_, BT_Damage))) {
        builtNode_->setDamageArgument(0, toArgument(damage->getArgument()));
        // A skin node keeps one damage argument: per-vertex ones do no more.
        if (!damage->getPerVertexArguments().empty() && builtNode_->getType() != model::SKIN_NODE_ID) {
            auto split = model::splitRenderNodeByDamageArgument(static_cast<const model::RenderNode&>(*builtNode_));
            // Once filled, splitNodes_ replaces builtNode_ in getModelNodes and
            // addTransparentPivot.
            splitNodes_.assign(std::make_move_iterator(split.begin()), std::make_move_iterator(split.end()));
        }
    }
    return {};
}

RenderNodePtr PBRNode::createModelNode(bool hasNumber) const
{
    // Parent 0 is always the control node, and it is null when none was set.
    const model::NodePtr control = controlNode_ ? controlNode_->getModelNode() : nullptr;
    // A number node takes precedence, then a skin node when a bone block exists, then a plain
    // render node.
    if (hasNumber) {
        auto node = createModelObject<model::NumberNode>("model::NumberNode");
        node->setParent(0, control);
        return node;
    }
    if (auto bones = std::dynamic_pointer_cast<BoneBlock>(findBoneBlock(blocks_))) {
        const BoneBlock::Bones& boneList = bones->getBones();
        auto node = createModelObject<model::SkinNode>("model::SkinNode");
        // Slot 0 is the control node and bone i sits at i + 1, so three bones give four parents; a
        // missing bone leaves its slot null.
        node->resizeParents(boneList.size() + 1);
        node->setParent(0, control);
        for (size_t i = 0; i < boneList.size(); ++i)
            node->setParent(i + 1, boneList[i] ? boneList[i]->getModelNode() : nullptr);
        return node;
    }
    auto node = createModelObject<model::RenderNode>("model::RenderNode");
    // Only the plain render node takes the water-mask purpose.
    if (waterMask_)
        node->setPurpose(model::PURPOSE_WATER_MASK);
    node->setParent(0, control);
    return node;
}

bool PBRNode::hasBlock(const std::string& blockTypeName) const
{
    const int32_t type = blockTypeFromName(blockTypeName);
    // An unknown name gives a negative type and so false.
    return type >= 0 && holdsBlockType(blocks_, uint32_t(type));
}

RenderNodeList PBRNode::getModelNodes() const
{
    if (splitNodes_.empty())
        return {builtNode_};
    return splitNodes_;
}

std::string PBRNode::getName() const
{
    return builtNode_ ? builtNode_->getName() : "EMPTY PBRNode";
}

void PBRNode::addBlock(const std::shared_ptr<IBlock>& block)
{
    requireObject(block, "block");
    // A block of a type already listed replaces the old one in its place, keeping the one-per-type
    // rule that the sort relies on.
    for (auto& listed : blocks_) {
        if (listed->getType() == block->getType()) {
            listed = block;
            return;
        }
    }
    blocks_.push_back(block);
}

std::shared_ptr<IBlock> PBRNode::getBlock(const std::string& blockTypeName) const
{
    const int32_t type = blockTypeFromName(blockTypeName);
    return type >= 0 ? findBlock(blocks_, uint32_t(type)) : nullptr;
}

void PBRNode::setIndices(const UInt32Array& indices)
{
    const std::vector<uint32_t> list = toUInt32Vector(indices);
    // Only the index values are replaced; the primitive type is left as it was.
    indices_.indices.assign(list.begin(), list.end());
}

void PBRNode::setControlNode(const std::shared_ptr<Node>& node)
{
    requireObject(node, "node");
    controlNode_ = node;
}

void PBRNode::setShadowCaster(long long mode)
{
    // Mode 0 sets the shadow-caster flag to 1, mode 1 sets it to 0, mode 2 sets the second shadow
    // flag, and any other mode changes nothing.
    switch (mode) {
    case 0: material_->setShadowCaster(1); break;
    case 1: material_->setShadowCaster(0); break;
    case 2: material_->setSecondShadowFlag(1); break;
    default: break;
    }
}

void PBRNode::setTransparentMode(long long mode)
{
    // Modes outside 0 to 3 are ignored.
    if (mode >= 0 && mode <= 3)
        material_->setBlending(uint32_t(mode));
}

void PBRNode::setOpacityProperty(const std::shared_ptr<PropertyFloat>& value, const char* name)
{
    // A value with no property leaves the material as it was.
    if (auto property = requireObject(value, "value").getProperty())
        setNamedProperty(*property, name, *material_);
}

void PBRNode::setOpacityValue(const std::shared_ptr<PropertyFloat>& value)
{
    setOpacityProperty(value, "opacityValue");
}

void PBRNode::setOpacityFresnelPower(const std::shared_ptr<PropertyFloat>& value)
{
    setOpacityProperty(value, "opacityFresnelPower");
}

void PBRNode::setOpacityFresnelFactor(const std::shared_ptr<PropertyFloat>& value)
{
    setOpacityProperty(value, "opacityFresnelFactor");
}

// Pivots are stored on the nodes of the latest build, so a later build makes new nodes without
// them; before any build the null node is skipped.
void PBRNode::addTransparentPivot(const std::array<float, 3>& point)
{
    const osg::Vec3f pivot(point[0], point[1], point[2]);
    const RenderNodeList targets = splitNodes_.empty() ? RenderNodeList{builtNode_} : splitNodes_;
    for (const RenderNodePtr& node : targets) {
        if (!node)
            continue;
        // Plain and skin render nodes each keep their own pivot list; a node of any other type
        // gets nothing.
        if (auto* render = dynamic_cast<model::RenderNode*>(node.get()))
            render->getTransparentPivots().push_back(pivot);
        else if (auto* skin = dynamic_cast<model::SkinNode*>(node.get()))
            skin->getTransparentPivots().push_back(pivot);
    }
}

// ---- GlassNode --------------------------------------------------------------

GlassNode::GlassNode(const std::string& name, const std::string& materialName) : PBRNode(name, materialName)
{
    // The glass descriptor drops the emissive, AO, decal and number blocks and adds the glass
    // block; blending starts at 1.
    setDescriptor(kGlassDescriptor);
    getMaterial()->setMaterialName("glass_instrumental_material");
    getMaterial()->setBlending(1);
}

void GlassNode::setGlassType(long long type)
{
    // Type 0 or 1 picks the material name; any other type is ignored.
    if (type == 0)
        getMaterial()->setMaterialName("glass_instrumental_material");
    else if (type == 1)
        getMaterial()->setMaterialName("glass_material");
}

void GlassNode::setTransparentMode(long long mode)
{
    // Only modes 1, 3 and 6 are accepted, unlike PBRNode's 0 to 3; bindGlassNode binds this
    // version for GlassNode.
    if (mode == 1 || mode == 3 || mode == 6)
        getMaterial()->setBlending(uint32_t(mode));
}

// ---- Registration -----------------------------------------------------------

void bindPBRNode(py::module_& m)
{
    // The IRenderNode base lets Model.addRenderNode accept a PBRNode.
    py::class_<PBRNode, IRenderNode, std::shared_ptr<PBRNode>>(m, "PBRNode")
        .def(py::init<const std::string&, const std::string&>())
        .def("getName", &PBRNode::getName)
        .def("setIndices", &PBRNode::setIndices)
        .def("setShadowCaster", &PBRNode::setShadowCaster)
        .def("setTransparentMode", &PBRNode::setTransparentMode)
        .def("setOpacityValue", &PBRNode::setOpacityValue)
        .def("setDecalId", &PBRNode::setDecalId)
        .def("addBlock", &PBRNode::addBlock)
        .def("setTwoSided", [](PBRNode& node, ScriptBool on) { node.setTwoSided(on); })
        .def("setPurposeWaterMask", &PBRNode::setPurposeWaterMask)
        .def("setControlNode", &PBRNode::setControlNode)
        .def("getBlock", [](const PBRNode& node, const std::string& name) { return node.getBlock(checkedText(name)); })
        .def("addTransparentPivot", &PBRNode::addTransparentPivot)
        .def("setOpacityFresnelPower", &PBRNode::setOpacityFresnelPower)
        .def("setOpacityFresnelFactor", &PBRNode::setOpacityFresnelFactor)
        .def("__repr__", [](const PBRNode& node) { return "pyvkm::PBRNode(" + node.getName() + ")"; });
}

void bindGlassNode(py::module_& m)
{
    py::class_<GlassNode, PBRNode, std::shared_ptr<GlassNode>>(m, "GlassNode")
        .def(py::init<const std::string&, const std::string&>())
        .def("setTransparentMode", &GlassNode::setTransparentMode)
        .def("setGlassType", &GlassNode::setGlassType)
        .def("__repr__", [](const GlassNode& node) { return "pyvkm::GlassNode(" + node.getName() + ")"; });
}

} // namespace pyvkm
