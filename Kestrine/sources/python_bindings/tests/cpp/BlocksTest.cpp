// Material blocks written into model render, skin and number nodes: vertex
// attributes and format entries, texture-coordinate sets and roles, texture
// slots, uniforms and material names.
#include "blocks/BaseBlocks.h"
#include "blocks/BoneBlock.h"
#include "blocks/DamageBlock.h"
#include "blocks/EmissiveBlocks.h"
#include "blocks/GlassFilterBlock.h"
#include "blocks/MapBlocks.h"
#include "blocks/NumberBlock.h"

#include "ClassRegistry.h"
#include "nodes/NumberNode.h"
#include "nodes/RenderNode.h"
#include "nodes/SkinNode.h"
#include "zu/Exception.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace pyvkm;
using model::VertexSemantic;

// The value that a texture role holds when it reads no texture-coordinate set. The roles lists
// below have 13 entries, indexed by role, each holding a set number or U.
constexpr uint32_t U = model::UNUSED_CHANNEL;

// A freshly built node of the class, holding a new material named as a PBR
// node names its own.
BaseRenderNodePtr makeNode(const char* className = "model::RenderNode")
{
    auto node = model::createAs<model::BaseRenderNode>(model::ClassRegistry::instance(), className);
    model::PropertiesSetPtr material(new model::PropertiesSet());
    material->setName("hull");
    // The BaseBlock, FlirBlock and EmissiveBlock tests expect "def_material" to survive when a
    // block keeps the node's material name.
    material->setMaterialName("def_material");
    node->setMaterial(std::move(material));
    return node;
}

model::Vertices& vertices(const BaseRenderNodePtr& node)
{
    // The reference dynamic_cast throws std::bad_cast for a node that is not a mesh node, so these
    // helpers suit mesh nodes only.
    return dynamic_cast<model::BaseMeshRenderNode&>(*node).getVertices();
}

model::PropertiesSet& material(const BaseRenderNodePtr& node)
{
    return *node->getMaterial();
}

std::vector<float> data(const BaseRenderNodePtr& node, VertexSemantic id)
{
    const model::VertexAttribute& a = vertices(node).getAttribute(id);
    return {a.data.begin(), a.data.end()};
}

int32_t components(const BaseRenderNodePtr& node, VertexSemantic id)
{
    return vertices(node).getAttribute(id).components;
}

std::vector<uint32_t> roles(const BaseRenderNodePtr& node)
{
    // The roles come as index = texture role and value = the set that the role reads.
    const auto& slots = material(node).getTextureCoordinatesChannels().slots;
    return {slots.begin(), slots.end()};
}

// The vertex-format entries that are not 0, as (id, count).
std::vector<std::pair<int, int>> format(const BaseRenderNodePtr& node)
{
    std::vector<std::pair<int, int>> entries;
    // For example, {0,4},{1,3},{4,2} reads as POSITION0 with 4 components, NORMAL0 with 3 and
    // TEXCOORD0 with 2. TANGENT0 is id 2, BINORMAL0 is 3, TANGENT1 is 24, BINORMAL1 is 25 and
    // COLOR2 is 26.
    const auto& counts = material(node).getVertexFormat().counts;
    for (size_t id = 0; id < counts.size(); ++id)
        if (counts[id])
            entries.emplace_back(int(id), int(counts[id]));
    return entries;
}

// The file names of the set texture slots, as (slot, name).
std::vector<std::pair<int, std::string>> textures(const BaseRenderNodePtr& node)
{
    std::vector<std::pair<int, std::string>> set;
    for (size_t slot = 0; slot < model::NUM_TEXTURE_SLOTS; ++slot)
        if (material(node).getTexture(slot).isSet())
            set.emplace_back(int(slot), material(node).getTexture(slot).fileName);
    return set;
}

// The text forms of the uniforms, in list order.
std::vector<std::string> uniforms(const BaseRenderNodePtr& node)
{
    std::vector<std::string> texts;
    for (const auto& p : material(node).getUniforms())
        texts.emplace_back(p->toString().c_str());
    return texts;
}

template <class P, class V>
model::ObjectPtr<model::IProperty> makeProperty(const char* className, const V& value)
{
    auto p = model::createAs<P>(model::ClassRegistry::instance(), className);
    // The placeholder name lets tests check two things: the material gets a copy renamed to its
    // uniform name, and the script's own property keeps this name.
    p->setName("_DUMMY_NAME_");
    p->setValue(value);
    return p;
}

model::ObjectPtr<model::IProperty> float1(float v)
{
    return makeProperty<model::FloatProperty>("model::Property<float>", v);
}

model::ObjectPtr<model::IProperty> float2(float x, float y)
{
    return makeProperty<model::Vec2fProperty>("model::Property<osg::Vec2f>", osg::Vec2f(x, y));
}

model::ObjectPtr<model::IProperty> float3(float x, float y, float z)
{
    return makeProperty<model::Vec3fProperty>("model::Property<osg::Vec3f>", osg::Vec3f(x, y, z));
}

// Gives the node three vertices through a base block and starts the counter
// after the albedo set.
BaseBlock threeVertexBase()
{
    BaseBlock base;
    // Nine floats are three x, y, z positions. The six UV floats go to TEXCOORD0, so after apply
    // the counter stands at 1.
    base.setPositions({0, 0, 0, 1, 0, 0, 0, 1, 0});
    base.setNormals({0, 0, 1, 0, 0, 1, 0, 0, 1});
    base.setAlbedoMapUV({0, 0, 1, 0, 0, 1});
    base.setAlbedoMap("albedo.dds");
    return base;
}

TEST(Blocks, TypeNamesAndIds)
{
    const char* names[] = {"BT_Base",     "BT_Normal", "BT_Flir", "BT_Damage", "BT_Aorms", "BT_Bone",
                           "BT_Emissive", "BT_Ao",     "BT_Decal", "BT_Glass", "BT_Number"};
    // All 11 ids, 0 through 10, must map to their names and back.
    for (uint32_t id = 0; id < 11; ++id) {
        EXPECT_STREQ(blockTypeName(id), names[id]);
        EXPECT_EQ(blockTypeFromName(names[id]), int32_t(id));
    }
    EXPECT_STREQ(blockTypeName(11), "UNKNOWN");
    EXPECT_STREQ(blockTypeName(0xFFFFFFFF), "UNKNOWN");
    // Lower case, a trailing space, the empty string, "UNKNOWN" itself and a bare prefix all miss
    // the exact, case-sensitive match.
    for (const char* other : {"bt_base", "BT_Base ", "", "UNKNOWN", "BT_"})
        EXPECT_EQ(blockTypeFromName(other), -1) << other;

    // The two base blocks share id 0 and the two emissive blocks share id 6. This is why a node
    // can hold only one of each pair.
    const uint32_t types[] = {
        BaseBlock().getType(),  ColorBaseBlock().getType(), NormalBlock().getType(),   FlirBlock().getType(),
        DamageBlock().getType(), AormsBlock().getType(),    BoneBlock().getType(),     EmissiveBlock().getType(),
        EmissiveColorBlock().getType(), AoBlock().getType(), DecalBlock().getType(), GlassFilterBlock().getType(),
        NumberBlock().getType(),
    };
    EXPECT_EQ(std::vector<uint32_t>(std::begin(types), std::end(types)),
              (std::vector<uint32_t>{0, 0, 1, 2, 3, 4, 5, 6, 6, 7, 8, 9, 10}));
}

TEST(Blocks, BareInterfaceThrowsWithItsSourceAndLine)
{
    // A bare IBlock can be built because its methods are virtual but not pure. Every call then
    // throws instead.
    const IBlock block;
    auto node = makeNode();
    int32_t channel = 0;
    // Each use is paired with the line number that the exception records under the file tag
    // "pyvkm_iblock".
    const std::pair<std::function<void()>, int> uses[] = {
        {[&] { block.getType(); }, 111},
        {[&] { block.validate(); }, 115},
        {[&] { block.apply(node, channel); }, 122},
    };
    for (const auto& [use, line] : uses) {
        try {
            use();
            ADD_FAILURE() << "no exception for line " << line;
        } catch (const zu::ExtException& e) {
            EXPECT_STREQ(e.what(), "Calling pure virtual function.");
            EXPECT_EQ(e.file, "pyvkm_iblock");
            EXPECT_EQ(e.line, line);
        }
    }
}

TEST(Blocks, BaseBlockWritesGeometryAlbedoSetAndShift)
{
    auto node = makeNode();
    // A POSITION0 already there is appended to.
    vertices(node).addAttribute(model::POSITION0, 4).data.assign({9, 9, 9, 0});

    BaseBlock block;
    // POSITION0 grows from 4 floats to 14. Each full triple gains a fourth 0, and the lone 7 is
    // followed by a single 0.
    block.setPositions({1, 2, 3, 4, 5, 6, 7}); // 2 vertices and one float left over
    block.setNormals({0, 0, 1, 0, 1, 0});
    block.setAlbedoMapUV({0.25f, 0.5f, 1.0f, -1.0f});
    block.setAlbedoMap("Textures/Rock.DDS");
    auto shift = float2(0.5f, 2.0f);
    block.setAlbedoMapUVShift(shift);

    int32_t channel = 0;
    EXPECT_EQ(block.apply(node, channel), "");
    // The base block takes set 0 for the albedo coordinates, so the counter moves from 0 to 1.
    EXPECT_EQ(channel, 1);

    EXPECT_EQ(data(node, model::POSITION0), (std::vector<float>{9, 9, 9, 0, 1, 2, 3, 0, 4, 5, 6, 0, 7, 0}));
    EXPECT_EQ(components(node, model::POSITION0), 4);
    EXPECT_EQ(data(node, model::NORMAL0), (std::vector<float>{0, 0, 1, 0, 1, 0}));
    EXPECT_EQ(components(node, model::NORMAL0), 3);
    // Written as given: no flip of v.
    EXPECT_EQ(data(node, model::TEXCOORD0), (std::vector<float>{0.25f, 0.5f, 1.0f, -1.0f}));
    EXPECT_EQ(components(node, model::TEXCOORD0), 2);
    // The three attributes are POSITION0, NORMAL0 and TEXCOORD0.
    EXPECT_EQ(vertices(node).getAttributes().size(), 3u);
    EXPECT_EQ(format(node), (std::vector<std::pair<int, int>>{{0, 4}, {1, 3}, {4, 2}}));
    // Role 0, the albedo role, reads set 0. No other role is set.
    EXPECT_EQ(roles(node), (std::vector<uint32_t>{0, U, U, U, U, U, U, U, U, U, U, U, U}));
    // The texture keeps its name as given; the record lower-cases it.
    EXPECT_EQ(textures(node), (std::vector<std::pair<int, std::string>>{{0, "Textures/Rock.DDS"}}));
    // The shift becomes the material uniform named diffuseShift.
    EXPECT_EQ(uniforms(node), (std::vector<std::string>{"diffuseShift = vec2(0.500000,2.000000);"}));
    // The material holds its own copy; the script's property keeps its name.
    EXPECT_NE(material(node).getUniforms()[0].get(), shift.get());
    EXPECT_STREQ(shift->getName(), "_DUMMY_NAME_");
    // BaseBlock keeps the material name that the node came with.
    EXPECT_STREQ(material(node).getMaterialName(), "def_material");
}

TEST(Blocks, BaseBlockWithoutShiftAddsNoUniform)
{
    auto node = makeNode();
    int32_t channel = 0;
    EXPECT_EQ(threeVertexBase().apply(node, channel), "");
    // Without a shift property, the block writes no diffuseShift uniform.
    EXPECT_TRUE(uniforms(node).empty());
    // Twelve floats: the three positions, each padded to 4 components with 0.
    EXPECT_EQ(data(node, model::POSITION0), (std::vector<float>{0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0}));
}

TEST(Blocks, ColorBaseBlockWritesGeometryColourAndMaterialName)
{
    auto node = makeNode();
    material(node).getUniforms().push_back(float3(9, 9, 9)); // a uniform of that name is replaced
    material(node).getUniforms()[0]->setName("color");

    ColorBaseBlock block;
    block.setPositions({1, 2, 3});
    block.setNormals({0, 1, 0});
    block.setColor(float3(1, 0.5f, 0));
    int32_t channel = 0;
    EXPECT_EQ(block.apply(node, channel), "");
    // ColorBaseBlock takes no texture-coordinate set, so the counter stays at 0 and every role
    // stays U.
    EXPECT_EQ(channel, 0);
    EXPECT_EQ(data(node, model::POSITION0), (std::vector<float>{1, 2, 3, 0}));
    EXPECT_EQ(data(node, model::NORMAL0), (std::vector<float>{0, 1, 0}));
    EXPECT_EQ(format(node), (std::vector<std::pair<int, int>>{{0, 4}, {1, 3}}));
    EXPECT_EQ(roles(node), std::vector<uint32_t>(13, U));
    EXPECT_TRUE(textures(node).empty());
    // There is still one uniform, because the old "color" was replaced and not appended to.
    EXPECT_EQ(uniforms(node), (std::vector<std::string>{"color = vec3(1.000000,0.500000,0.000000);"}));
    // The colour base block switches the material to "color_material".
    EXPECT_STREQ(material(node).getMaterialName(), "color_material");
}

TEST(Blocks, SetsAreHandedOutInAscendingBlockOrder)
{
    auto node = makeNode();
    NormalBlock normal;
    normal.setNormalMapUV({1, 1, 1, 1, 1, 1});
    normal.setNormalMap("n.dds");
    DamageBlock damage;
    damage.setArgument(2);
    damage.setAlbedoMapUV({2, 2, 2, 2, 2, 2});
    damage.setNormalMapUV({3, 3, 3, 3, 3, 3});
    damage.setAlbedoMap("d.dds");
    damage.setNormalMap("dn.dds");
    AormsBlock aorms;
    aorms.setAormsMapUV({4, 4, 4, 4, 4, 4});
    aorms.setAormsMap("a.dds");
    EmissiveBlock emissive;
    emissive.setEmissiveMapUV({5, 5, 5, 5, 5, 5});
    emissive.setEmissiveMap("e.dds");
    AoBlock ao;
    ao.setAoMapUV({6, 6, 6, 6, 6, 6});
    ao.setAoMap("ao.dds");
    DecalBlock decal;
    decal.setDecalMapUV({7, 7, 7, 7, 7, 7});
    decal.setDecalMap("decal.dds");

    const BaseBlock base = threeVertexBase();
    // The blocks are applied in ascending id order: base 0, normal 1, damage 3, aorms 4, emissive
    // 6, ao 7 and decal 8.
    const IBlock* blocks[] = {&base, &normal, &damage, &aorms, &emissive, &ao, &decal};
    int32_t channel = 0;
    for (const IBlock* block : blocks)
        ASSERT_EQ(block->apply(node, channel), "");
    // Eight sets in all (1+1+2+1+1+1+1). The damage block takes two, one for its albedo map and
    // one for its normal map.
    EXPECT_EQ(channel, 8);

    // base 0, normal 1, damage albedo 2 and normal map 3, aorms 4, emissive 5, AO 6, decal 7
    EXPECT_EQ(roles(node), (std::vector<uint32_t>{0, 1, U, 7, U, 2, U, U, 5, 6, 3, U, 4}));
    const float firstU[] = {0, 1, 2, 3, 4, 5, 6, 7};
    for (int set = 0; set < 8; ++set) {
        const auto id = VertexSemantic(model::TEXCOORD0 + set);
        EXPECT_EQ(components(node, id), 2);
        EXPECT_EQ(data(node, id).size(), 6u);
        // The first u of each set is the marker value its block wrote, which shows which block
        // filled which TEXCOORD.
        EXPECT_EQ(data(node, id)[0], firstU[set]) << set;
        EXPECT_EQ(material(node).getVertexFormat()[id], 2);
    }
    EXPECT_EQ(textures(node), (std::vector<std::pair<int, std::string>>{{0, "albedo.dds"},
                                                                      {1, "n.dds"},
                                                                      {3, "decal.dds"},
                                                                      {5, "d.dds"},
                                                                      {8, "e.dds"},
                                                                      {9, "ao.dds"},
                                                                      {10, "dn.dds"},
                                                                      {13, "a.dds"}}));
}

TEST(Blocks, BaseNormalAoAndDecalTakeTheFirstFourSets)
{
    auto node = makeNode();
    NormalBlock normal;
    // Two floats, fewer than the three vertices. The coordinates are written as given, and the
    // number of sets taken does not depend on the vertex count.
    normal.setNormalMapUV({0, 0});
    normal.setNormalMap("n.dds");
    AoBlock ao;
    ao.setAoMapUV({0, 0});
    ao.setAoMap("ao.dds");
    DecalBlock decal;
    decal.setDecalMapUV({0, 0});
    decal.setDecalMap("decal.dds");
    const BaseBlock base = threeVertexBase();
    int32_t channel = 0;
    const IBlock* blocks[] = {&base, &normal, &ao, &decal};
    for (const IBlock* block : blocks)
        ASSERT_EQ(block->apply(node, channel), "");
    EXPECT_EQ(channel, 4);
    // AO gets set 2 through role 9, and decal gets set 3 through role 3.
    EXPECT_EQ(roles(node), (std::vector<uint32_t>{0, 1, U, 3, U, U, U, U, U, 2, U, U, U}));
}

TEST(Blocks, ACounterPastTheLastAttributeThrowsBeforeAnyChange)
{
    auto node = makeNode();
    DecalBlock decal;
    decal.setDecalMapUV({0, 0});
    decal.setDecalMap("decal.dds");

    // Counter 22 names attribute 26, the last one there is.
    int32_t channel = 22;
    // TEXCOORD<n> is attribute id 4+n, so set 22 lands on id 26, the same id as COLOR2. Role 3
    // then reads set 22.
    EXPECT_EQ(decal.apply(node, channel), "");
    EXPECT_EQ(channel, 23);
    EXPECT_EQ(components(node, model::COLOR2), 2);
    EXPECT_EQ(roles(node)[3], 22u);

    auto fresh = makeNode();
    try {
        // Set 23 would be id 27, one past the last attribute. The fresh node must therefore stay
        // untouched and the counter must stay at 23.
        decal.apply(fresh, channel);
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "zu::array: index out of range");
    }
    EXPECT_EQ(channel, 23);
    EXPECT_TRUE(format(fresh).empty());
    EXPECT_EQ(roles(fresh), std::vector<uint32_t>(13, U));
    EXPECT_TRUE(vertices(fresh).getAttributes().empty());
    EXPECT_TRUE(textures(fresh).empty());
}

TEST(Blocks, NormalBlockAddsZeroTangentsAndBinormals)
{
    auto node = makeNode();
    int32_t channel = 0;
    ASSERT_EQ(threeVertexBase().apply(node, channel), "");
    NormalBlock block;
    block.setNormalMapUV({0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f});
    block.setNormalMap("n.dds");
    // A normal block needs the vertex count, so the base block runs first.
    EXPECT_EQ(block.apply(node, channel), "");
    EXPECT_EQ(channel, 2);
    EXPECT_EQ(data(node, model::TEXCOORD1), std::vector<float>(6, 0.5f));
    // Nine zeros: 3 components for each of the three vertices that the base block gave.
    EXPECT_EQ(data(node, model::TANGENT0), std::vector<float>(9, 0.0f));
    EXPECT_EQ(data(node, model::BINORMAL0), std::vector<float>(9, 0.0f));
    EXPECT_EQ(components(node, model::TANGENT0), 3);
    EXPECT_EQ(components(node, model::BINORMAL0), 3);
    EXPECT_EQ(format(node), (std::vector<std::pair<int, int>>{{0, 4}, {1, 3}, {2, 3}, {3, 3}, {4, 2}, {5, 2}}));
    EXPECT_EQ(roles(node)[1], 1u);
    EXPECT_EQ(material(node).getTexture(1).fileName, "n.dds");
}

TEST(Blocks, FlirBlockReadsTheFirstSet)
{
    auto node = makeNode();
    FlirBlock block;
    block.setFlirMap("flir.dds");
    int32_t channel = 3;
    // The flir block takes no set of its own. It points role 0 at set 0 and fills slot 16,
    // whatever the counter says.
    EXPECT_EQ(block.apply(node, channel), "");
    EXPECT_EQ(channel, 3);
    EXPECT_EQ(roles(node), (std::vector<uint32_t>{0, U, U, U, U, U, U, U, U, U, U, U, U}));
    EXPECT_EQ(textures(node), (std::vector<std::pair<int, std::string>>{{16, "flir.dds"}}));
    EXPECT_TRUE(vertices(node).getAttributes().empty());
}

TEST(Blocks, DamageBlockWritesItsSetsSlotsAndPerVertexArguments)
{
    auto node = makeNode();
    int32_t channel = 0;
    ASSERT_EQ(threeVertexBase().apply(node, channel), "");
    // A slot the damage block leaves empty is written anyway: it ends unset.
    material(node).setTexture(10, model::Texture("old.dds"));

    DamageBlock block;
    block.setAlbedoMapUV({1, 2, 3, 4, 5, 6});
    block.setAlbedoMap("damage.dds");
    block.setMaskRGBA("mask_rgba.dds");
    // Three values, one per vertex. They become COLOR2 with 1 component.
    block.setPerVertexArguments({0, 1, 1});
    EXPECT_EQ(block.apply(node, channel), "");
    // Only the albedo set is taken because no normal-map coordinates are given, so TEXCOORD2 is
    // absent. TANGENT1 and BINORMAL1 are still added.
    EXPECT_EQ(channel, 2);
    EXPECT_EQ(data(node, model::TEXCOORD1), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(vertices(node).findAttribute(model::TEXCOORD2), nullptr);
    EXPECT_EQ(data(node, model::TANGENT1), std::vector<float>(9, 0.0f));
    EXPECT_EQ(data(node, model::BINORMAL1), std::vector<float>(9, 0.0f));
    EXPECT_EQ(data(node, model::COLOR2), (std::vector<float>{0, 1, 1}));
    EXPECT_EQ(components(node, model::COLOR2), 1);
    EXPECT_EQ(format(node),
              (std::vector<std::pair<int, int>>{{0, 4}, {1, 3}, {4, 2}, {5, 2}, {24, 3}, {25, 3}, {26, 1}}));
    EXPECT_EQ(roles(node), (std::vector<uint32_t>{0, U, U, U, U, 1, U, U, U, U, U, U, U}));
    // Slot 10, which held old.dds, no longer shows. The RGBA mask goes to slot 18.
    EXPECT_EQ(textures(node),
              (std::vector<std::pair<int, std::string>>{{0, "albedo.dds"}, {5, "damage.dds"}, {18, "mask_rgba.dds"}}));

    // With one argument for the node: no COLOR2; a normal map takes the next set.
    auto other = makeNode();
    channel = 0;
    ASSERT_EQ(threeVertexBase().apply(other, channel), "");
    DamageBlock second;
    second.setArgument(7);
    second.setAlbedoMapUV({1, 1});
    second.setNormalMapUV({2, 2});
    second.setAlbedoMap("damage.dds");
    second.setNormalMap("damage_n.dds");
    second.setMask("mask.dds");
    EXPECT_EQ(second.apply(other, channel), "");
    // The albedo coordinates take set 1 and the normal-map coordinates take set 2, which role 10
    // reads.
    EXPECT_EQ(channel, 3);
    EXPECT_EQ(vertices(other).findAttribute(model::COLOR2), nullptr);
    // With a single argument for the node, COLOR2 gets neither data nor a format entry.
    EXPECT_EQ(material(other).getVertexFormat()[model::COLOR2], 0);
    EXPECT_EQ(data(other, model::TEXCOORD2), (std::vector<float>{2, 2}));
    EXPECT_EQ(roles(other), (std::vector<uint32_t>{0, U, U, U, U, 1, U, U, U, U, 2, U, U}));
    EXPECT_EQ(textures(other), (std::vector<std::pair<int, std::string>>{
                                   {0, "albedo.dds"}, {5, "damage.dds"}, {10, "damage_n.dds"}, {15, "mask.dds"}}));
    EXPECT_EQ(second.getArgument(), 7);
}

TEST(Blocks, AormsBlockUsesRole12AndSlot13)
{
    auto node = makeNode();
    AormsBlock block;
    block.setAormsMapUV({0, 1});
    block.setAormsMap("aorms.dds");
    // Starting at counter 1, the aorms block writes TEXCOORD1, points role 12 at it and fills slot
    // 13, so its role and slot numbers differ by one.
    int32_t channel = 1;
    EXPECT_EQ(block.apply(node, channel), "");
    EXPECT_EQ(channel, 2);
    EXPECT_EQ(data(node, model::TEXCOORD1), (std::vector<float>{0, 1}));
    EXPECT_EQ(roles(node)[12], 1u);
    EXPECT_EQ(textures(node), (std::vector<std::pair<int, std::string>>{{13, "aorms.dds"}}));
}

// Packs the four bytes of a float in memory order.
std::vector<uint8_t> bytesOf(float f)
{
    uint8_t b[4];
    // memcpy reads the float's bytes without conversion, which lets the test see the index bytes
    // packed into the fourth position component.
    std::memcpy(b, &f, 4);
    return {b, b + 4};
}

TEST(Blocks, BoneBlockPacksIndicesAndSetsTheSkinBox)
{
    auto node = makeNode("model::SkinNode");
    int32_t channel = 0;
    BaseBlock base;
    // Two vertices.
    base.setPositions({1, 2, 3, 4, 5, 6});
    base.setNormals({0, 0, 1, 0, 0, 1});
    base.setAlbedoMapUV({0, 0, 1, 1});
    base.setAlbedoMap("albedo.dds");
    ASSERT_EQ(base.apply(node, channel), "");

    BoneBlock block;
    // Twelve weights make three groups of four. They are written whole to COLOR1 even though there
    // are only two vertices.
    block.setBoneWeights({0.5f, 0.5f, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
    // 256 keeps its low byte only; the third group has no vertex and is ignored.
    block.setBoneIndices({256, 1, 2, 3, 4, 5, 6, 0x1FF, 9, 9, 9, 9});
    block.setSkinBox({-1, -2, -3, 1, 2, 3});
    EXPECT_EQ(block.apply(node, channel), "");
    EXPECT_EQ(channel, 1);

    const std::vector<float> position = data(node, model::POSITION0);
    // Two vertices of 4 floats each. The fourth float of each vertex carries that vertex's four
    // index bytes: 256 gives 0 and 0x1FF gives 0xFF.
    ASSERT_EQ(position.size(), 8u);
    EXPECT_EQ(std::vector<float>(position.begin(), position.begin() + 3), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(bytesOf(position[3]), (std::vector<uint8_t>{0, 1, 2, 3}));
    EXPECT_EQ(bytesOf(position[7]), (std::vector<uint8_t>{4, 5, 6, 0xFF}));
    EXPECT_EQ(data(node, model::COLOR1), (std::vector<float>{0.5f, 0.5f, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(components(node, model::COLOR1), 4);
    EXPECT_EQ(material(node).getVertexFormat()[model::COLOR1], 4);

    const auto& skin = dynamic_cast<model::SkinNode&>(*node);
    EXPECT_EQ(skin.getSkinBox().min, osg::Vec3f(-1, -2, -3));
    EXPECT_EQ(skin.getSkinBox().max, osg::Vec3f(1, 2, 3));
    // A skin box that was given leaves the version at 1, while the default box below leaves it at
    // 0.
    EXPECT_EQ(skin.getVersion(), 1u);
}

TEST(Blocks, BoneBlockDefaultSkinBoxIsEmpty)
{
    auto node = makeNode("model::SkinNode");
    vertices(node).addAttribute(model::POSITION0, 4).data.assign({0, 0, 0, 0});
    BoneBlock block;
    block.setBoneWeights({1, 0, 0, 0});
    block.setBoneIndices({0, 0, 0, 0});
    int32_t channel = 0;
    EXPECT_EQ(block.apply(node, channel), "");
    const auto& skin = dynamic_cast<model::SkinNode&>(*node);
    // The default box has min FLT_MAX and max -FLT_MAX, a box that holds nothing.
    EXPECT_EQ(skin.getSkinBox().min, osg::Vec3f(FLT_MAX, FLT_MAX, FLT_MAX));
    EXPECT_EQ(skin.getSkinBox().max, osg::Vec3f(-FLT_MAX, -FLT_MAX, -FLT_MAX));
    EXPECT_EQ(skin.getVersion(), 0u);
}

TEST(Blocks, BoneBlockOnARenderNodeWritesThenRefuses)
{
    auto node = makeNode();
    vertices(node).addAttribute(model::POSITION0, 4).data.assign({1, 2, 3, 0});
    BoneBlock block;
    block.setBoneWeights({1, 0, 0, 0});
    block.setBoneIndices({1, 2, 3, 4});
    int32_t channel = 0;
    // The packed indices and COLOR1 are written before the skin-node check fails, and the node
    // keeps them.
    EXPECT_EQ(block.apply(node, channel), "Bone block : render node is not skin node.");
    EXPECT_EQ(bytesOf(data(node, model::POSITION0)[3]), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(components(node, model::COLOR1), 4);
}

TEST(Blocks, BoneBlockWithTooFewGroupsThrows)
{
    auto node = makeNode("model::SkinNode");
    // Two vertices, but there is only one group of weights and indices for them.
    vertices(node).addAttribute(model::POSITION0, 4).data.assign({0, 0, 0, 0, 1, 1, 1, 0});
    BoneBlock block;
    block.setBoneWeights({1, 0, 0, 0});
    block.setBoneIndices({5, 5, 5, 5});
    int32_t channel = 0;
    try {
        block.apply(node, channel);
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid vector subscript");
    }
    // No position was touched.
    EXPECT_EQ(data(node, model::POSITION0), (std::vector<float>{0, 0, 0, 0, 1, 1, 1, 0}));
}

TEST(Blocks, EmissiveBlockWithAMap)
{
    auto node = makeNode();
    EmissiveBlock block;
    block.setEmissiveMapUV({0.5f, 0.25f});
    block.setEmissiveMap("glow.dds");
    block.setAmount(float1(2.0f));
    block.setUVShift(float2(0, 1));
    block.setEmissiveType(4);
    // Starting at counter 2, the emissive block writes TEXCOORD2 and role 8 reads it.
    int32_t channel = 2;
    EXPECT_EQ(block.apply(node, channel), "");
    EXPECT_EQ(channel, 3);
    EXPECT_EQ(data(node, model::TEXCOORD2), (std::vector<float>{0.5f, 0.25f}));
    EXPECT_EQ(roles(node)[8], 2u);
    EXPECT_EQ(textures(node), (std::vector<std::pair<int, std::string>>{{8, "glow.dds"}}));
    // The amount uniform comes first, then the shift.
    EXPECT_EQ(uniforms(node), (std::vector<std::string>{"selfIlluminationValue = 2.000000;",
                                                        "emissiveShift = vec2(0.000000,1.000000);"}));
    EXPECT_STREQ(material(node).getMaterialName(), "additive_self_illum_material");
}

TEST(Blocks, EmissiveBlockWithAColourTakesNoSet)
{
    auto node = makeNode();
    EmissiveBlock block;
    block.setColor(float3(1, 1, 0));
    // Without a map, the block takes no set and leaves the counter at 1.
    block.setEmissiveMapUV({0, 0}); // no map: the coordinates are not used
    int32_t channel = 1;
    EXPECT_EQ(block.apply(node, channel), "");
    EXPECT_EQ(channel, 1);
    EXPECT_TRUE(vertices(node).getAttributes().empty());
    EXPECT_TRUE(textures(node).empty());
    EXPECT_EQ(uniforms(node), (std::vector<std::string>{"selfIlluminationColor = vec3(1.000000,1.000000,0.000000);"}));
    // The default emissive type, 0, keeps the node's material name.
    EXPECT_STREQ(material(node).getMaterialName(), "def_material");
}

TEST(Blocks, EmissiveTypesChooseTheMaterialName)
{
    // Only types 2 to 6 rename the material. The values -1, 0, 1 and 7 keep it.
    const std::pair<int32_t, const char*> cases[] = {
        {-1, "def_material"},
        {0, "def_material"},
        {1, "def_material"},
        {2, "self_illum_material"},
        {3, "transparent_self_illum_material"},
        {4, "additive_self_illum_material"},
        {5, "additive_self_illum_color_material"},
        {6, "additive_self_illum_tex_material"},
        {7, "def_material"},
    };
    for (const auto& [type, name] : cases) {
        auto node = makeNode();
        EmissiveBlock block;
        block.setColor(float3(1, 1, 1));
        block.setEmissiveType(type);
        int32_t channel = 0;
        EXPECT_EQ(block.apply(node, channel), "");
        EXPECT_STREQ(material(node).getMaterialName(), name) << type;
    }
}

TEST(Blocks, EmissiveColorBlock)
{
    auto node = makeNode();
    EmissiveColorBlock block;
    block.setColor(float3(0, 0, 1));
    block.setAmount(float1(0.5f));
    int32_t channel = 0;
    EXPECT_EQ(block.apply(node, channel), "");
    EXPECT_EQ(channel, 0);
    // The amount uniform comes before the colour. This block has no type setter, so it always
    // gives "self_illum_material".
    EXPECT_EQ(uniforms(node), (std::vector<std::string>{"selfIlluminationValue = 0.500000;",
                                                        "selfIlluminationColor = vec3(0.000000,0.000000,1.000000);"}));
    EXPECT_STREQ(material(node).getMaterialName(), "self_illum_material");
}

TEST(Blocks, AoBlockWithAnimationArgument)
{
    auto node = makeNode();
    AoBlock block;
    block.setAoMapUV({1, 0});
    block.setAoMap("ao.dds");
    block.setAoShift(float2(0.25f, 0));
    block.setAoAnimationArgument(3);
    int32_t channel = 1;
    EXPECT_EQ(block.apply(node, channel), "");
    EXPECT_EQ(channel, 2);
    EXPECT_EQ(roles(node)[9], 1u);
    EXPECT_EQ(textures(node), (std::vector<std::pair<int, std::string>>{{9, "ao.dds"}}));
    EXPECT_EQ(uniforms(node), (std::vector<std::string>{"ambientOcclusionShift = vec2(0.250000,0.000000);",
                                                        "ambientOcclusionAnim = argument(3);"}));
    // The argument uniform is an ArgumentProperty that reports itself as animated.
    const auto* anim = model::findProperty<model::ArgumentProperty>(material(node).getUniforms(), "ambientOcclusionAnim");
    ASSERT_NE(anim, nullptr);
    EXPECT_TRUE(anim->isAnimated());

    // A second application replaces the argument uniform; argument 0 counts.
    block.setAoAnimationArgument(0);
    EXPECT_EQ(block.apply(node, channel), "");
    // There are still two uniforms: ambientOcclusionAnim was replaced, not added a second time.
    EXPECT_EQ(uniforms(node), (std::vector<std::string>{"ambientOcclusionShift = vec2(0.250000,0.000000);",
                                                        "ambientOcclusionAnim = argument(0);"}));
}

TEST(Blocks, AoBlockWithoutArgumentOrShift)
{
    auto node = makeNode();
    AoBlock block;
    block.setAoMapUV({1, 0});
    block.setAoMap("ao.dds");
    block.setAoAnimationArgument(-1);
    int32_t channel = 0;
    EXPECT_EQ(block.apply(node, channel), "");
    // With no shift and a negative argument, the AO block adds no uniform at all.
    EXPECT_TRUE(uniforms(node).empty());
}

TEST(Blocks, DecalBlock)
{
    auto node = makeNode();
    DecalBlock block;
    block.setDecalMapUV({0, 1, 1, 0});
    block.setDecalMap("decal.dds");
    block.setDecalShift(float2(1, 1));
    int32_t channel = 0;
    EXPECT_EQ(block.apply(node, channel), "");
    EXPECT_EQ(channel, 1);
    // Starting at counter 0, the decal block's set is 0 and role 3 reads it.
    EXPECT_EQ(roles(node)[3], 0u);
    EXPECT_EQ(textures(node), (std::vector<std::pair<int, std::string>>{{3, "decal.dds"}}));
    EXPECT_EQ(uniforms(node), (std::vector<std::string>{"decalShift = vec2(1.000000,1.000000);"}));
}

TEST(Blocks, GlassFilterBlock)
{
    auto node = makeNode();
    material(node).setMaterialName("glass_material");
    // The material starts out with blending 3 and a glass name, so the test can see both change.
    material(node).setBlending(3);
    GlassFilterBlock block;
    block.setInstrumental(true);
    block.setColor(float3(0.5f, 0.5f, 0.5f));
    int32_t channel = 1;
    EXPECT_EQ(block.apply(node, channel), "");
    EXPECT_EQ(channel, 1);
    EXPECT_STREQ(material(node).getMaterialName(), "glass_instrumental_material");
    // The instrumental glass switches to "glass_instrumental_material" and sets blending to 1. No
    // set is taken.
    EXPECT_EQ(material(node).getBlending(), 1u);
    EXPECT_TRUE(textures(node).empty());
    EXPECT_EQ(uniforms(node), (std::vector<std::string>{"color = vec3(0.500000,0.500000,0.500000);"}));

    block.setInstrumental(false);
    block.setColorMap("tint.dds");
    EXPECT_EQ(block.apply(node, channel), "");
    // The non-instrumental glass restores "glass_material", and its colour map fills slot 14.
    EXPECT_STREQ(material(node).getMaterialName(), "glass_material");
    EXPECT_EQ(textures(node), (std::vector<std::pair<int, std::string>>{{14, "tint.dds"}}));
}

TEST(Blocks, NumberBlockFillsTheNumberNode)
{
    auto node = makeNode("model::NumberNode");
    int32_t channel = 0;
    // The base block runs first so that the node has three vertices for COLOR1.
    ASSERT_EQ(threeVertexBase().apply(node, channel), "");
    NumberBlock block;
    // -7 is stored as -1, which the number entry shows as 0xFFFFFFFF.
    block.setUVParams(3, 0.5f, -7, 2.0f);
    EXPECT_EQ(block.apply(node, channel), "");
    // The number block takes no set. The counter stays at 1, where the base block left it.
    EXPECT_EQ(channel, 1);

    const auto& lists = dynamic_cast<model::NumberNode&>(*node).getNumberLists();
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0].size(), 1u);
    EXPECT_EQ(lists[0][0].firstArgument, 3u);
    EXPECT_EQ(lists[0][0].firstValue, 0.5f);
    EXPECT_EQ(lists[0][0].secondArgument, 0xFFFFFFFFu);
    EXPECT_EQ(lists[0][0].secondValue, 2.0f);
    // One zero per vertex, with 1 component.
    EXPECT_EQ(data(node, model::COLOR1), std::vector<float>(3, 0.0f));
    EXPECT_EQ(components(node, model::COLOR1), 1);
    EXPECT_EQ(material(node).getVertexFormat()[model::COLOR1], 1);

    // COLOR1 is resized to the vertex count: extra floats dropped, kept ones stay.
    vertices(node).getAttribute(model::COLOR1).data.assign({4, 5, 6, 7, 8});
    EXPECT_EQ(block.apply(node, channel), "");
    EXPECT_EQ(data(node, model::COLOR1), (std::vector<float>{4, 5, 6}));
    // A second apply does not add a second list. It leaves one list holding one entry.
    EXPECT_EQ(lists.size(), 1u);
}

TEST(Blocks, NumberBlockOnARenderNodeChangesNothing)
{
    auto node = makeNode();
    NumberBlock block;
    block.setUVParams(1, 0, 2, 0);
    int32_t channel = 0;
    // Unlike the bone block, the number block refuses before writing any attribute or format
    // entry.
    EXPECT_EQ(block.apply(node, channel), "Number block : render node is not number node.");
    EXPECT_TRUE(format(node).empty());
    EXPECT_TRUE(vertices(node).getAttributes().empty());
}

TEST(Blocks, OnePropertyGivenToTwoSlotsGivesTwoUniforms)
{
    auto node = makeNode();
    // The same property object goes to two blocks. Each block gives the material its own renamed
    // copy.
    auto colour = float3(1, 0, 0);
    GlassFilterBlock glass;
    glass.setColor(colour);
    EmissiveColorBlock emissive;
    emissive.setColor(colour);
    int32_t channel = 0;
    EXPECT_EQ(glass.apply(node, channel), "");
    EXPECT_EQ(emissive.apply(node, channel), "");
    EXPECT_EQ(uniforms(node), (std::vector<std::string>{"color = vec3(1.000000,0.000000,0.000000);",
                                                        "selfIlluminationColor = vec3(1.000000,0.000000,0.000000);"}));
    EXPECT_STREQ(colour->getName(), "_DUMMY_NAME_");
}

TEST(Blocks, ABlockAppliedToTwoNodesWritesBothAlike)
{
    const BaseBlock base = threeVertexBase();
    auto first = makeNode();
    auto second = makeNode("model::SkinNode");
    int32_t c1 = 0, c2 = 0;
    EXPECT_EQ(base.apply(first, c1), "");
    EXPECT_EQ(base.apply(second, c2), "");
    EXPECT_EQ(data(first, model::POSITION0), data(second, model::POSITION0));
    EXPECT_EQ(data(first, model::TEXCOORD0), data(second, model::TEXCOORD0));
    // Applying the block twice to two nodes leaves the block valid, because apply never changes
    // it.
    EXPECT_EQ(base.validate(), "");
}

TEST(Blocks, ANodeWithoutMaterialIsRefused)
{
    auto node = model::createAs<model::BaseRenderNode>(model::ClassRegistry::instance(), "model::RenderNode");
    int32_t channel = 0;
    // Both a node without a material and a null node are refused with std::invalid_argument.
    EXPECT_THROW(threeVertexBase().apply(node, channel), std::invalid_argument);
    EXPECT_THROW(FlirBlock().apply(BaseRenderNodePtr(), channel), std::invalid_argument);
}

} // namespace
