// The version-10 model writer: whole files compared byte for byte, the record
// variants that the versions and counts select, and every refusal.
//
// The files of Kestrine/tests/data were written by the reference encoder
// (Kestrine/sources/python_bindings/tests/vkm10.py, through ReferenceFiles.py) from the same
// models that ModelTestSupport.h builds here.
#include "ModelTestSupport.h"
#include "RecordBytes.h"

#include "io/10/ClassWriter10.h"
#include "io/10/NodeWriter10.h"
#include "io/MemBinaryFileW.h"
#include "zu/Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

using namespace modeltest;
using recordtest::Expect;

// Appends the eight bytes of a double in the machine's own byte order, as memcpy copies them, so
// expectations match the writer only where that order is the file's order.
Expect& f64(Expect& e, double value)
{
    uint8_t bytes[8];
    std::memcpy(bytes, &value, 8);
    for (uint8_t b : bytes)
        e.u8(b);
    return e;
}

// Appends the characters without the terminating zero; callers write the length themselves first,
// as u32(4) before "root".
Expect& text(Expect& e, const char* s)
{
    for (const char* p = s; *p; ++p)
        e.u8(uint8_t(*p));
    return e;
}

// Only the node of the link is set; every other member keeps its default value.
RenderNodeParent linkTo(const NodePtr& node)
{
    RenderNodeParent link;
    link.node = node;
    return link;
}

// The message of the zu::ExtException that writing the model throws.
std::string writeError(RootNode& root)
{
    // Any other exception type passes through and fails the test. The fallback text matches no
    // expected message, so a write that doesn't throw still fails the comparison.
    try {
        writeModel(root);
    } catch (const zu::ExtException& e) {
        return e.message;
    }
    return "(no zu::ExtException)";
}

// The text of the std::out_of_range that writing the model throws.
std::string writeRangeError(RootNode& root)
{
    // As in writeError, other exception types pass through, and the fallback text can't equal a
    // real what() text.
    try {
        writeModel(root);
    } catch (const std::out_of_range& e) {
        return e.what();
    }
    return "(no std::out_of_range)";
}

// Only version 10 gives a writer, and it must really be a ClassWriter10. Every other number,
// including the neighbours 9 and 11 and the extremes 0 and 0xFFFF, gives a null pointer.
TEST(ModelWriter, FactoryKnowsVersion10Only)
{
    auto writer = createClassWriter(10);
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->getVersion(), 10);
    EXPECT_NE(dynamic_cast<ClassWriter10*>(writer.get()), nullptr);
    for (uint16_t version : {0, 9, 11, 0xFFFF})
        EXPECT_FALSE(createClassWriter(version)) << version;
}

// Worked out field by field: the smallest model there is.
TEST(ModelWriter, EmptyModel)
{
    RootNodePtr root = newModel();
    // Embedded zeros split four names, and sizeof counts the literal's closing zero too, so each
    // name ends in a zero: 16 + 30 + 12 + 12 = 70 bytes. Class indices count from 0 in this order,
    // so "model::Node" is class 3.
    const char table[] = "model::RootNode\0model::Property<unsigned int>\0__VERSION__\0model::Node";
    Expect e;
    // The head is "VKM" with no terminator, the format version as u16, then the table size, 70
    // here.
    text(e, "VKM").u16(10).u32(sizeof table);
    e.bytes.insert(e.bytes.end(), table, table + sizeof table);
    e.repeat(0, 8);
    // Root head: class 0, no name, 0, one property: "__VERSION__" = 3.
    e.u32(0).u32(0).u32(0).u32(1).u32(1).u32(2).u32(3);
    // Three boxes, each written as three doubles of FLT_MAX followed by three of -FLT_MAX, 48
    // bytes a box and 144 in all.
    for (int box = 0; box < 3; ++box) {
        for (int axis = 0; axis < 3; ++axis)
            f64(e, FLT_MAX);
        for (int axis = 0; axis < 3; ++axis)
            f64(e, -FLT_MAX);
    }
    e.u32(0).u32(0).u32(0); // no materials, 0, no handles
    e.u32(1);               // one tree node
    // Class 3 is "model::Node", the fourth table name. Then the name length 4, the name "root" and
    // two zero words.
    text(e.u32(3).u32(4), "root").u32(0).u32(0);
    e.u32(0xFFFFFFFF); // its parent
    e.u32(0);          // no groups

    const Bytes actual = writeModel(*root);
    // firstDifference only builds the failure text, so it runs only when the byte comparison
    // fails.
    EXPECT_TRUE(actual == e.bytes) << firstDifference(e.bytes, actual);
}

// The name picks the reference file and also names the test instance. build makes a fresh model
// for each run.
struct ReferenceCase {
    const char* name;
    RootNodePtr (*build)();
};

// gtest prints the parameter by this overload in failure output, not as raw struct bytes.
void PrintTo(const ReferenceCase& c, std::ostream* out)
{
    *out << c.name;
}

class ReferenceFiles : public testing::TestWithParam<ReferenceCase> {};

TEST_P(ReferenceFiles, MatchByteForByte)
{
    const Bytes expected = referenceFile(GetParam().name);
    // An empty result stops this case before any comparison, so a missing file can't pass against
    // an empty write.
    ASSERT_FALSE(expected.empty());
    RootNodePtr root = GetParam().build();
    const Bytes actual = writeModel(*root);
    EXPECT_TRUE(actual == expected) << firstDifference(expected, actual);
    // A second write of the same model gives the same bytes.
    EXPECT_EQ(writeModel(*root), actual);
}

// The lambda turns each case name into the instance name, so names must be unique and valid gtest
// identifiers.
INSTANTIATE_TEST_SUITE_P(Models, ReferenceFiles,
                         testing::Values(ReferenceCase{"TransformTree", transformTreeModel},
                                         ReferenceCase{"RenderNodes", renderNodesModel},
                                         ReferenceCase{"NumberNode", numberNodeModel},
                                         ReferenceCase{"SkinNode", skinNodeModel},
                                         ReferenceCase{"Lights", lightsModel},
                                         ReferenceCase{"FakeLights", fakeLightsModel},
                                         ReferenceCase{"ShellsAndConnectors", shellsAndConnectorsModel},
                                         ReferenceCase{"AllGroups", allGroupsModel}),
                         [](const testing::TestParamInfo<ReferenceCase>& info) { return info.param.name; });

TEST(ModelWriter, SaveWritesTheSameFile)
{
    RootNodePtr root = renderNodesModel();
    const Bytes written = writeModel(*root);
    // TempDir's result is used as a directory prefix, with the file name appended directly.
    const std::string path = testing::TempDir() + "model_writer_save.vkm";
    // save with version 10 goes to disk; the bytes read back must equal the in-memory write.
    root->save(path.c_str(), 10);
    std::ifstream file(path, std::ios::binary);
    const Bytes saved((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(saved, written);
    // EXPECT_EQ doesn't abort the test, so the temporary file is removed even when the bytes
    // differ.
    std::remove(path.c_str());
}

// Writing raises the second render node's version from 1 to 2 and leaves the third at 0. A version
// already above what the write needs, 3 on the skin node, is kept, so the write only ever raises
// it.
TEST(ModelWriter, PivotsRaiseTheVersionForGood)
{
    RootNodePtr root = renderNodesModel();
    auto* two = static_cast<RenderNode*>(root->getRenderNodes()[1].get());
    auto* three = static_cast<RenderNode*>(root->getRenderNodes()[2].get());
    EXPECT_EQ(two->getVersion(), 1u);
    writeModel(*root);
    EXPECT_EQ(two->getVersion(), 2u);
    EXPECT_EQ(three->getVersion(), 0u);

    // A higher version stays.
    RootNodePtr skinModel = skinNodeModel();
    auto* skin = static_cast<SkinNode*>(skinModel->getRenderNodes()[0].get());
    skin->setVersion(3);
    writeModel(*skinModel);
    EXPECT_EQ(skin->getVersion(), 3u);
}

// The head's "__VERSION__" property is made for the write only.
TEST(ModelWriter, VersionPropertyIsNotAddedToTheNode)
{
    RootNodePtr root = shellsAndConnectorsModel();
    Connector& hook = *root->getConnectors()[0];
    hook.setVersion(3);
    const Bytes with = writeModel(*root);
    // Three properties remain after the write, so the version record exists only in the written
    // bytes.
    EXPECT_EQ(hook.getProperties().size(), 3u);
    // Version 0 writes no "__VERSION__" record, so this write is the smaller one.
    hook.setVersion(0);
    const Bytes without = writeModel(*root);
    // One property record more: class, name and value, three u32.
    EXPECT_EQ(with.size(), without.size() + 12);
}

TEST(ModelWriter, RenderNodeParentBytes)
{
    // One parent: 8 bytes; two: 24; none: only the count.
    for (size_t links : {0, 1, 2, 3}) {
        RootNodePtr root = newModel();
        RenderNodePtr node = createRenderNode(registry());
        node->setMaterial(newMaterial());
        // Every link is a copy pointing at the root transform, so only the count changes the size.
        node->getLinks().assign(links, linkTo(root->getRootTransform()));
        root->addRenderNode(node);
        const size_t size = writeModel(*root).size();
        node->getLinks().clear();
        // The baseline is the same node with its links cleared, so the difference is the parent
        // data alone.
        const size_t bare = writeModel(*root).size();
        EXPECT_EQ(size - bare, links == 1 ? 8 : 12 * links) << links;
    }
}

TEST(ModelWriter, TransparentPivotLimit)
{
    RootNodePtr root = renderNodesModel();
    auto* two = static_cast<RenderNode*>(root->getRenderNodes()[1].get());
    // Six pivots is the most accepted. Against two pivots the file grows by 4 pivots times three
    // 4-byte floats, 48 bytes.
    two->getTransparentPivots().assign(6, osg::Vec3f(1, 1, 1));
    const Bytes six = writeModel(*root);
    two->getTransparentPivots().assign(2, osg::Vec3f(1, 1, 1));
    EXPECT_EQ(six.size(), writeModel(*root).size() + 4 * 12);

    // A seventh pivot makes the write throw instead of writing.
    two->getTransparentPivots().assign(7, osg::Vec3f(1, 1, 1));
    EXPECT_EQ(writeError(*root), "Too much transparent pivots.");

    RootNodePtr skinModel = skinNodeModel();
    auto* skin = static_cast<SkinNode*>(skinModel->getRenderNodes()[0].get());
    // The skin node keeps the same limit of six.
    skin->getTransparentPivots().assign(7, osg::Vec3f(1, 1, 1));
    EXPECT_EQ(writeError(*skinModel), "Too much transparent pivots.");
}

// The animated fake lights hold 128 values per light: the count divided by
// the light count must be 128.
TEST(ModelWriter, AnimatedFakeLightValueCount)
{
    struct Case {
        size_t lights, values;
        bool ok;
    };
    // The check uses integer division: with 2 lights, 256 and 257 give 128 and pass, while 255
    // gives 127 and 258 gives 129 and are refused. One light with 255 is refused. With no lights,
    // 0 values pass and 128 are refused.
    for (const Case& c : {Case{2, 256, true}, Case{2, 257, true}, Case{2, 255, false}, Case{2, 258, false},
                          Case{1, 255, false}, Case{0, 0, true}, Case{0, 128, false}}) {
        for (bool spot : {false, true}) {
            RootNodePtr root = newModel();
            ObjectPtr<BaseRenderNode> node;
            if (spot) {
                auto n = make<AnimatedFakeSpotLightsNode>("model::AnimatedFakeSpotLightsNode", "a");
                n->setLights(FakeSpotLights(c.lights));
                n->getLinks()[0].node = root->getRootTransform();
                // Argument 0 counts as set; without it the write refuses the node (see the
                // argument refusals below).
                n->setArgument(0);
                n->getValues().assign(c.values, 0.25f);
                node = n;
            } else {
                auto n = make<AnimatedFakeOmniLightsNode>("model::AnimatedFakeOmniLightsNode", "a");
                n->setLights(FakeOmniLights(c.lights));
                n->getLinks()[0] = root->getRootTransform();
                n->setArgument(0);
                n->getValues().assign(c.values, 0.25f);
                node = n;
            }
            node->setMaterial(newMaterial());
            root->addRenderNode(node);
            // The class name in the message follows the node's type, spot or omni.
            const std::string id = spot ? "model::AnimatedFakeSpotLightsNode" : "model::AnimatedFakeOmniLightsNode";
            if (!c.ok) {
                EXPECT_EQ(writeError(*root), "Invalid data size. Node id: " + id + ".") << c.lights << " " << c.values;
                continue;
            }
            // The file ends with the argument, 128, the count and the values.
            Expect tail;
            // Argument 0, the fixed 128, the value count, then one float per value.
            tail.u32(0).u32(128).u32(uint32_t(c.values));
            for (size_t i = 0; i < c.values; ++i)
                tail.raw({0x00, 0x00, 0x80, 0x3e});
            const Bytes file = writeModel(*root);
            ASSERT_GE(file.size(), tail.bytes.size());
            // Only the tail of the file is compared, so the earlier records don't enter this
            // check.
            EXPECT_TRUE(std::equal(tail.bytes.begin(), tail.bytes.end(), file.end() - tail.bytes.size()))
                << c.lights << " " << c.values;
        }
    }
}

TEST(ModelWriter, FakeSpotDirectionsOnlyWithVersion2)
{
    // Each call builds a new model with the given light count, direction count and node version.
    auto build = [](size_t lights, size_t directions, uint32_t version) {
        RootNodePtr root = newModel();
        FakeSpotLightsNodePtr node = createFakeSpotLightsNode(registry());
        node->setName("s");
        node->setMaterial(newMaterial());
        node->setLights(FakeSpotLights(lights));
        node->getLinks()[0].node = root->getRootTransform();
        node->setDirections(FakeSpotLightDirections(directions, osg::Vec3f(0, 0, 1)));
        node->setVersion(version);
        root->addRenderNode(node);
        return root;
    };
    const size_t bare = writeModel(*build(3, 0, 1)).size();
    // Version 1 writes no directions, so three directions change nothing.
    EXPECT_EQ(writeModel(*build(3, 3, 1)).size(), bare);
    // Version 2: 36 direction bytes, and one property more in the head
    // ("__VERSION__" 2 in place of 1: the same size).
    EXPECT_EQ(writeModel(*build(3, 3, 2)).size(), bare + 36);
    // At version 2 the direction count must equal the light count: 2 directions against 3 lights
    // is refused.
    EXPECT_EQ(writeError(*build(3, 2, 2)),
              "FakeSpotLightsNode's directions array != the number of lights. Node id: model::FakeSpotLightsNode.");
}

TEST(ModelWriter, ShellSkinBoxOnlyWhenValid)
{
    RootNodePtr root = shellsAndConnectorsModel();
    auto* skinned = static_cast<ShellSkinNode*>(root->getShellNodes()[1].get());
    // The model's own skin box is written, so this size includes its 24 bytes, two Vec3f of three
    // 4-byte floats.
    const size_t withBox = writeModel(*root).size();
    // A maximum y of -1 below the minimum of 0 makes the box invalid, and then it isn't written.
    skinned->setSkinBox({osg::Vec3f(0, 0, 0), osg::Vec3f(1, -1, 1)});
    EXPECT_EQ(writeModel(*root).size(), withBox - 24);
    // A box whose corners are equal is still written, so the size returns to the first one.
    skinned->setSkinBox({osg::Vec3f(0, 0, 0), osg::Vec3f(0, 0, 0)});
    EXPECT_EQ(writeModel(*root).size(), withBox);
}

TEST(ModelWriter, TopNodeHungUnderAnOuterNodeHasNoParent)
{
    RootNodePtr root = newModel();
    NodePtr outer = make<Node>("model::Node", "outer");
    // The root transform now has a parent outside the model, yet the tail below still shows no
    // parent for it.
    outer->insert(root->getRootTransform());
    const Bytes file = writeModel(*root);
    // N = 1, the record, the parent 0xFFFFFFFF and G = 0 end the file.
    Expect tail;
    text(tail.u32(1).u32(3).u32(4), "root").u32(0).u32(0).u32(0xFFFFFFFF).u32(0);
    EXPECT_TRUE(std::equal(tail.bytes.begin(), tail.bytes.end(), file.end() - tail.bytes.size()));
    // Detached again so the outer node doesn't keep holding the root transform.
    outer->detach(root->getRootTransform());
}

TEST(ModelWriter, ModelWithoutTransformRootWritesNoTreeNodes)
{
    // createRootNode gives a model without the root transform that newModel adds.
    RootNodePtr bare = createRootNode(registry());
    const Bytes file = writeModel(*bare);
    const Bytes withRoot = writeModel(*newModel());
    // No "model::Node" in the table (12 bytes), no record (20), no parent (4).
    EXPECT_EQ(file.size(), withRoot.size() - 12 - 20 - 4);
    // No handles, N = 0, G = 0.
    EXPECT_TRUE(std::all_of(file.end() - 12, file.end(), [](uint8_t b) { return b == 0; }));
}

TEST(ModelWriter, FailedWriteKeepsTheCallersBytes)
{
    RootNodePtr root = renderNodesModel();
    // Seven pivots on the first render node make the write throw partway through the model.
    static_cast<RenderNode*>(root->getRenderNodes()[0].get())->getTransparentPivots().assign(7, osg::Vec3f());
    zu::vector<uint8_t> bytes = {1, 2, 3};
    // The call with a caller's vector is used directly, so the refusal shows on that vector.
    EXPECT_THROW(createClassWriter(10)->write(*root, bytes), zu::ExtException);
    // The caller's old contents must survive the failed write unchanged.
    EXPECT_EQ(bytes, (zu::vector<uint8_t>{1, 2, 3}));
}

// --- refusals ------------------------------------------------------------------

struct Refusal {
    // message must equal the thrown text exactly; spoil changes a fresh newModel before the write.
    const char* message;
    std::function<void(RootNode&)> spoil;
};

void PrintTo(const Refusal& r, std::ostream* out)
{
    *out << r.message;
}

class WriterRefusals : public testing::TestWithParam<Refusal> {};

TEST_P(WriterRefusals, ThrowTheirMessage)
{
    // Every case starts from the same model, so each refusal comes from its spoil alone.
    RootNodePtr root = newModel();
    GetParam().spoil(*root);
    EXPECT_EQ(writeError(*root), GetParam().message);
}

// Hangs an ArgAnimationNode named "a" directly under the root transform.
ObjectPtr<ArgAnimationNode> animationChild(RootNode& root)
{
    return addChild<ArgAnimationNode>(root.getRootTransform(), "model::ArgAnimationNode", "a");
}

// The node gets a material and joins the render list but gets no parent link, so callers set the
// link themselves when the case needs it.
template <class T>
ObjectPtr<T> renderNode(RootNode& root, const char* className, const char* name)
{
    auto node = make<T>(className, name);
    node->setMaterial(newMaterial());
    root.addRenderNode(node);
    return node;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, WriterRefusals,
    testing::Values(
        Refusal{"Node 'a' has invalid position handle.",
                [](RootNode& root) { animationChild(root)->setPositionAnimation({{NO_ARGUMENT, {}}}); }},
        Refusal{"Node 'a' has invalid rotation handle.",
                [](RootNode& root) {
                    // Position 1 is valid, rotation's second entry and scale are not, and the
                    // rotation message is the one expected, so rotation is checked before scale.
                    auto a = animationChild(root);
                    a->setPositionAnimation({{1, {}}});
                    a->setRotationAnimation({{2, {}}, {NO_ARGUMENT, {}}});
                    a->setScaleAnimation({{NO_ARGUMENT, {}, {}}});
                }},
        Refusal{"Node 'a' has invalid scale handle.",
                [](RootNode& root) { animationChild(root)->setScaleAnimation({{NO_ARGUMENT, {}, {}}}); }},
        Refusal{"Node 'bone' has invalid position handle.",
                [](RootNode& root) {
                    addChild<ArgAnimatedBone>(root.getRootTransform(), "model::ArgAnimatedBone", "bone")
                        ->setPositionAnimation({{NO_ARGUMENT, {}}});
                }},
        Refusal{"Control node isn't set. BaseShellNode: s.",
                [](RootNode& root) { root.addShellNode(make<SegmentsNode>("model::SegmentsNode", "s")); }},
        Refusal{"Control node isn't set. BaseShellNode: shell.",
                [](RootNode& root) { root.addShellNode(make<ShellNode>("model::ShellNode", "shell")); }},
        Refusal{"Unknown properties set. Node: r.",
                [](RootNode& root) {
                    // Unlike the renderNode helper, no material is set here, and the write refuses
                    // with this message.
                    RenderNodePtr r = createRenderNode(registry());
                    r->setName("r");
                    r->getLinks()[0].node = root.getRootTransform();
                    root.addRenderNode(r);
                }},
        Refusal{"Argument of animated fake omni lights must be valid. Node id: model::AnimatedFakeOmniLightsNode.",
                [](RootNode& root) {
                    auto n = renderNode<AnimatedFakeOmniLightsNode>(root, "model::AnimatedFakeOmniLightsNode", "f");
                    // The argument is never set, so the write refuses the node.
                    n->getLinks()[0] = root.getRootTransform();
                }},
        Refusal{"Argument of animated fake omni lights must be valid. Node id: model::AnimatedFakeSpotLightsNode.",
                [](RootNode& root) {
                    auto n = renderNode<AnimatedFakeSpotLightsNode>(root, "model::AnimatedFakeSpotLightsNode", "f");
                    n->getLinks()[0].node = root.getRootTransform();
                }},
        Refusal{"FakeSpotLightsNode's directions array != the number of lights. Node id: "
                "model::AnimatedFakeSpotLightsNode.",
                [](RootNode& root) {
                    auto n = renderNode<AnimatedFakeSpotLightsNode>(root, "model::AnimatedFakeSpotLightsNode", "f");
                    n->getLinks()[0].node = root.getRootTransform();
                    // With a valid argument the check moves on to the directions: one direction
                    // against lights that are never set here.
                    n->setArgument(1);
                    n->setDirections({osg::Vec3f(1, 0, 0)});
                }},
        Refusal{"Vertex data is invalid.",
                [](RootNode& root) {
                    auto n = renderNode<RenderNode>(root, "model::RenderNode", "r");
                    n->getLinks()[0].node = root.getRootTransform();
                    // A render node with a material and a parent link, refused on its vertex data
                    // alone.
                    n->getVertices() = makeVertices({{POSITION0, 3, {0, 0, 0, 1}}});
                }}),
    [](const testing::TestParamInfo<Refusal>& info) { return "Case" + std::to_string(info.index); });

// text is the what() string of the std::out_of_range the write must throw.
struct RangeRefusal {
    const char* text;
    std::function<void(RootNode&)> spoil;
};

void PrintTo(const RangeRefusal& r, std::ostream* out)
{
    *out << r.text;
}

class WriterRangeRefusals : public testing::TestWithParam<RangeRefusal> {};

TEST_P(WriterRangeRefusals, ThrowTheStandardError)
{
    RootNodePtr root = newModel();
    GetParam().spoil(*root);
    EXPECT_EQ(writeRangeError(*root), GetParam().text);
}

// The what() text expected when an object's parent or bone isn't found in the index map of the
// written tree.
constexpr const char* NOT_IN_TREE = "invalid unordered_map<K, T> key";

INSTANTIATE_TEST_SUITE_P(
    Lookups, WriterRangeRefusals,
    testing::Values(
        RangeRefusal{NOT_IN_TREE,
                     [](RootNode& root) {
                         auto c = make<Connector>("model::Connector", "c");
                         // The parent is a node that was never hung in the model's tree.
                         c->setParent(0, make<Node>("model::Node", "outside"));
                         root.getConnectors().push_back(c);
                     }},
        RangeRefusal{NOT_IN_TREE,
                     [](RootNode& root) { root.getConnectors().push_back(make<Connector>("model::Connector", "c")); }},
        RangeRefusal{NOT_IN_TREE,
                     [](RootNode& root) { root.getLights().push_back(make<LightNode>("model::LightNode", "l")); }},
        RangeRefusal{NOT_IN_TREE,
                     [](RootNode& root) {
                         auto s = make<SegmentsNode>("model::SegmentsNode", "s");
                         s->setParent(0, make<Node>("model::Node", "outside"));
                         root.addShellNode(s);
                     }},
        RangeRefusal{NOT_IN_TREE,
                     [](RootNode& root) { renderNode<RenderNode>(root, "model::RenderNode", "r"); }},
        RangeRefusal{NOT_IN_TREE,
                     [](RootNode& root) {
                         auto s = renderNode<SkinNode>(root, "model::SkinNode", "s");
                         // One bone slot is added but left empty.
                         s->resizeParents(1); // an empty bone entry
                     }},
        RangeRefusal{NOT_IN_TREE,
                     [](RootNode& root) {
                         auto s = make<ShellSkinNode>("model::ShellSkinNode", "s");
                         auto bone = make<Bone>("model::Bone", "outside");
                         // The bone belongs to no tree the writer indexes.
                         s->getBones().push_back(BoneReference(bone.get()));
                         root.addShellNode(s);
                     }},
        RangeRefusal{NOT_IN_TREE,
                     [](RootNode& root) { renderNode<FakeOmniLightsNode>(root, "model::FakeOmniLightsNode", "f"); }},
        RangeRefusal{NOT_IN_TREE,
                     [](RootNode& root) { renderNode<FakeSpotLightsNode>(root, "model::FakeSpotLightsNode", "f"); }},
        RangeRefusal{NOT_IN_TREE,
                     [](RootNode& root) {
                         renderNode<FakeSpotLights3Node>(root, "model::FakeSpotLights3Node", "f");
                     }},
        RangeRefusal{"invalid vector subscript",
                     [](RootNode& root) {
                         auto n = renderNode<NumberNode>(root, "model::NumberNode", "n");
                         // Two parent links but only one number list, so the lookup for the second
                         // link throws from the vector instead.
                         n->getLinks().assign(2, linkTo(root.getRootTransform()));
                         n->setNumberLists({{}});
                     }}),
    [](const testing::TestParamInfo<RangeRefusal>& info) { return "Case" + std::to_string(info.index); });

// Without a root record before it, a render record has no table to refer to.
TEST(NodeWriter10, RenderHeadNeedsTheRootsTable)
{
    // The writer is built directly over an empty index map, with no root record written first.
    MemBinaryFileW file;
    TransformIndexMap indices;
    NodeWriter10 writer(file, indices);
    RenderNodePtr node = createRenderNode(registry());
    node->setName("r");
    node->setMaterial(newMaterial());
    try {
        // A node with a name and a material is still refused here, with the same message as a node
        // without a material.
        writer.writeRenderNodeHeader(*node);
        ADD_FAILURE() << "no exception";
    } catch (const zu::ExtException& e) {
        EXPECT_EQ(e.message, "Unknown properties set. Node: r.");
    }
    // An empty map has no entry for any node, nullptr included.
    EXPECT_THROW(writer.getTransformIndex(nullptr), std::out_of_range);
}

TEST(NodeWriter10, FakeLightRecords)
{
    MemBinaryFileW file;
    const FakeSpotLights lights = twoSpotLights();
    writeFakeOmniLight(lights[0], file);
    // A fake omni light record takes 48 bytes.
    EXPECT_EQ(file.getBuffer().size(), 48u);
    writeFakeSpotLight(lights[0], file);
    // The spot record follows it at byte 48 and takes 65 bytes.
    ASSERT_EQ(file.getBuffer().size(), 48u + 65u);

    Expect e;
    // Position as three doubles, 24 bytes. Then four floats, two more, four more and one byte: 24
    // + 16 + 8 + 16 + 1 = 65.
    f64(f64(f64(e, 1), 1), 1);
    e.u32(0).u32(0).u32(0x3f800000).u32(0x3f800000); // (0, 0), (1, 1)
    e.u32(0x40400000).u32(0);                        // size 3, link 0
    // 0x3E800000 is 0.25f and 0x3F400000 is 0.75f; the last single byte is 1.
    e.u32(0x3e800000).u32(0x3e800000).u32(0x3f400000).u32(0x3f400000).u8(1);
    // Only the spot record is compared; the omni record before it was checked by size alone.
    const Bytes spot(file.getBuffer().begin() + 48, file.getBuffer().end());
    EXPECT_EQ(spot, e.bytes);
}

} // namespace
