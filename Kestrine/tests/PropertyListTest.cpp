// Property lists of nodes and materials, node versions, and the base of the
// content nodes.
#include "NodeTestSupport.h"

#include "ClassRegistry.h"
#include "Property.h"
#include "io/MemBinaryFileW.h"
#include "nodes/BaseNode.h"
#include "nodes/Node.h"
#include "nodes/PropertyList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <vector>

namespace {

using model::ObjectPtr;
using model::PropertyList;

// Every helper below creates through this one registry instance, so all properties in these tests
// come from the same ClassRegistry.
model::ClassRegistry& registry()
{
    return model::ClassRegistry::instance();
}

ObjectPtr<model::IProperty> uintProperty(const char* name, uint32_t value)
{
    return model::createUIntProperty(registry(), name, value);
}

ObjectPtr<model::IProperty> floatProperty(const char* name, float value)
{
    return model::createFloatProperty(registry(), name, value);
}

// ArgumentProperty is created by its registered class name and then named and given its argument;
// the typed pointer is returned as an IProperty pointer so it fits in a PropertyList.
ObjectPtr<model::IProperty> argumentProperty(const char* name, uint32_t argument)
{
    auto p = model::createAs<model::ArgumentProperty>(registry(), "model::ArgumentProperty");
    p->setName(name);
    p->setArgument(argument);
    return p;
}

// The two keys, at times 0.0 and 1.0, are fixed; only the argument varies, since that is what the
// argument test reads back.
ObjectPtr<model::IProperty> animatedProperty(const char* name, uint32_t argument)
{
    return model::createAnimatedFloatProperty(registry(), name, argument, {{0.0, 1.0f}, {1.0, 0.5f}});
}

// Each 32-bit word becomes four bytes, least significant first, so expected buffers can be written
// as words: bytesOf({3, 7}) gives 03 00 00 00 07 00 00 00.
std::vector<uint8_t> bytesOf(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> bytes;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(w >> (8 * i)));
    return bytes;
}

std::vector<uint8_t> bufferOf(const model::MemBinaryFileW& file)
{
    return std::vector<uint8_t>(file.getBuffer().begin(), file.getBuffer().end());
}

TEST(PropertyList, SetPropertyReplacesInPlaceOrAppends)
{
    PropertyList list;
    auto a = floatProperty("a", 1.0f), b = floatProperty("b", 2.0f), c = floatProperty("c", 3.0f);
    model::setProperty(list, a);
    model::setProperty(list, b);
    model::setProperty(list, c);
    // Replacing "b" with an unsigned property keeps slot 1 instead of moving it to the end, and
    // the class of the stored entry may change with the replacement.
    auto b2 = uintProperty("b", 7);
    model::setProperty(list, b2);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], a);
    EXPECT_EQ(list[1], b2);
    EXPECT_EQ(list[2], c);

    // Names compare byte for byte: "B" and "b " are other names.
    model::setProperty(list, floatProperty("B", 0.0f));
    model::setProperty(list, floatProperty("b ", 0.0f));
    EXPECT_EQ(list.size(), 5u);
    // A null property is dropped: nothing is appended and no entry is replaced, so the size stays
    // at 5.
    model::setProperty(list, nullptr);
    EXPECT_EQ(list.size(), 5u);
}

// Two entries already share the name "x"; setProperty overwrites the first one only and keeps the
// second, so it neither removes nor merges duplicates.
TEST(PropertyList, SetPropertyReplacesOnlyTheFirstOfEqualNames)
{
    auto first = floatProperty("x", 1.0f), second = floatProperty("x", 2.0f);
    PropertyList list{first, second};
    auto replacement = floatProperty("x", 3.0f);
    model::setProperty(list, replacement);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], replacement);
    EXPECT_EQ(list[1], second);
}

TEST(PropertyList, FindPropertyAndItsTypedForm)
{
    auto f = floatProperty("v", 1.0f), u = uintProperty("v", 1), w = uintProperty("w", 2);
    PropertyList list{f, u, w};
    // The untyped lookup returns the first entry with the name, here the float f although u is
    // also named "v"; an unknown name and a null name both give nullptr.
    EXPECT_EQ(model::findProperty(list, "v"), f.get());
    EXPECT_EQ(model::findProperty(list, "w"), w.get());
    EXPECT_EQ(model::findProperty(list, "none"), nullptr);
    EXPECT_EQ(model::findProperty(list, nullptr), nullptr);
    // The typed form looks at the first property of the name only.
    EXPECT_EQ(model::findProperty<model::FloatProperty>(list, "v"), f.get());
    // u would pass as a UIntProperty, but the lookup stops at f and f fails the type check, so the
    // result is nullptr.
    EXPECT_EQ(model::findProperty<model::UIntProperty>(list, "v"), nullptr);
    EXPECT_EQ(model::findProperty<model::UIntProperty>(list, "w"), w.get());
    // Interfaces work as the requested type too: the unsigned "w" is an IStaticProperty but not an
    // IAnimatedProperty.
    EXPECT_EQ(model::findProperty<model::IStaticProperty>(list, "w"), w.get());
    EXPECT_EQ(model::findProperty<model::IAnimatedProperty>(list, "w"), nullptr);
}

TEST(PropertyList, EqualPropertyLists)
{
    // a1b differs from a1 by about 1e-6, inside the 1e-5 tolerance for property values.
    auto a1 = floatProperty("a", 1.0f), a1b = floatProperty("a", 1.000001f), a2 = floatProperty("a", 2.0f);
    auto b = uintProperty("b", 5), bf = floatProperty("b", 5.0f);
    struct Case {
        const char* what;
        PropertyList x, y;
        bool equal;
    };
    // Order does not matter, but lengths, classes and values do. In the repeated case both a1
    // entries of x find a1 in y and both lists have two entries, so they count as equal; reversed,
    // b finds no partner in {a1, a1}.
    const Case cases[] = {
        {"both empty", {}, {}, true},
        {"same objects", {a1, b}, {a1, b}, true},
        {"other order", {a1, b}, {b, a1}, true},
        {"values within 1e-5", {a1, b}, {b, a1b}, true},
        {"different value", {a1, b}, {a2, b}, false},
        {"different class, same name and value", {a1, b}, {a1, bf}, false},
        {"different lengths", {a1, b}, {a1}, false},
        {"empty against one", {}, {a1}, false},
        // Each property of the first list is matched on its own: a repeated
        // property finds its partner twice.
        {"repeated property", {a1, a1}, {a1, b}, true},
        {"repeated property, other way round", {a1, b}, {a1, a1}, false},
    };
    for (const Case& tc : cases)
        EXPECT_EQ(model::equalPropertyLists(tc.x, tc.y), tc.equal) << tc.what;
}

TEST(PropertyList, ForEachPropertyArgumentReportsAnimatedArguments)
{
    // Static properties (s, u) report nothing, nor do argument or animated properties holding
    // NO_ARGUMENT (none, noarg).
    PropertyList list{floatProperty("s", 1.0f),       argumentProperty("a", 4),
                      animatedProperty("anim", 9),    argumentProperty("none", model::NO_ARGUMENT),
                      animatedProperty("noarg", model::NO_ARGUMENT), uintProperty("u", 3),
                      argumentProperty("again", 4),   argumentProperty("big", 0xFFFFFFFEu)};
    std::vector<uint32_t> arguments;
    model::forEachPropertyArgument(list, [&](uint32_t a) { arguments.push_back(a); });
    // The order follows the list: a gives 4, anim 9, again 4 a second time, big 0xFFFFFFFE, so
    // repeats are kept.
    EXPECT_EQ(arguments, (std::vector<uint32_t>{4, 9, 4, 0xFFFFFFFEu}));
}

// u32 count, then each record: sid class name, sid name, value (strings are
// pool indices in order of first use).
TEST(PropertyList, WritePropertiesBytes)
{
    // After the count word 3, the three records bring six new strings, so their sids run 0 to 5 in
    // record order and the second record starts at 2.
    PropertyList list{uintProperty("__VERSION__", 2), argumentProperty("arg", 7), floatProperty("f", 0.5f)};
    model::MemBinaryFileW file;
    model::writeProperties(list, file);
    EXPECT_EQ(bufferOf(file), bytesOf({3,                //
                                       0, 1, 2,          // "model::Property<unsigned int>", "__VERSION__", 2
                                       2, 3, 7,          // "model::ArgumentProperty", "arg", argument 7
                                       4, 5, 0x3F000000} // "model::Property<float>", "f", 0.5f
                                      ));
    const char* strings[] = {"model::Property<unsigned int>", "__VERSION__", "model::ArgumentProperty", "arg",
                             "model::Property<float>", "f"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(file.getStringPool().indexOf(strings[i]), i);
}

TEST(PropertyList, WriteStaticAndAnimatedPropertiesSplitTheList)
{
    PropertyList list{uintProperty("u", 1), argumentProperty("arg", 7), floatProperty("f", 0.5f)};
    {
        model::MemBinaryFileW file;
        // Only the unsigned and float properties are written as static, with count 2; the argument
        // property is left out, and this file's fresh pool starts its ids at 0 again.
        model::writeStaticProperties(list, file);
        // "model::Property<unsigned int>" 0, "u" 1, "model::Property<float>" 2, "f" 3
        EXPECT_EQ(bufferOf(file), bytesOf({2, 0, 1, 1, 2, 3, 0x3F000000}));
    }
    {
        model::MemBinaryFileW file;
        // The argument property is the only one written as animated, so this split puts an
        // ArgumentProperty with the animated properties.
        model::writeAnimatedProperties(list, file);
        // "model::ArgumentProperty" 0, "arg" 1
        EXPECT_EQ(bufferOf(file), bytesOf({1, 0, 1, 7}));
    }
    {
        model::MemBinaryFileW file;
        model::writeAnimatedProperties(PropertyList{uintProperty("u", 1)}, file);
        // A list with no animated property still writes its count, one zero word.
        EXPECT_EQ(bufferOf(file), bytesOf({0}));
    }
}

TEST(NodeVersion, SetVersion)
{
    auto node = nodetest::makeNode("n");
    auto& props = node->getProperties();
    // 0 on a node without a version adds nothing.
    node->setVersion(0);
    EXPECT_TRUE(props.empty());

    auto before = floatProperty("before", 1.0f), after = floatProperty("after", 2.0f);
    // before is pushed ahead of setVersion(2) and after behind it, so the version property lands
    // at index 1: it is appended to the list as it stands when setVersion runs.
    props.push_back(before);
    node->setVersion(2);
    props.push_back(after);
    ASSERT_EQ(props.size(), 3u);
    auto* version = model::findProperty<model::UIntProperty>(props, "__VERSION__");
    ASSERT_TRUE(version);
    EXPECT_EQ(props[1].get(), version);
    EXPECT_EQ(version->getValue(), 2u);

    // The version the node has already: the same object stays.
    node->setVersion(2);
    EXPECT_EQ(props[1].get(), version);

    // Another version: a new property in the old one's place.
    node->setVersion(3);
    ASSERT_EQ(props.size(), 3u);
    EXPECT_EQ(props[0], before);
    EXPECT_EQ(props[2], after);
    auto* replaced = model::findProperty<model::UIntProperty>(props, "__VERSION__");
    ASSERT_TRUE(replaced);
    EXPECT_EQ(props[1].get(), replaced);
    EXPECT_EQ(replaced->getValue(), 3u);
    EXPECT_STREQ(replaced->getClassName(), "model::Property<unsigned int>");

    // Back to 0: a version property of 0 is stored.
    node->setVersion(0);
    EXPECT_EQ(model::findProperty<model::UIntProperty>(props, "__VERSION__")->getValue(), 0u);
    // Unlike the first call on an empty list, 0 does not remove the property, so the list keeps
    // three entries.
    EXPECT_EQ(props.size(), 3u);
}

// A "__VERSION__" that is not an unsigned property counts as version 0.
TEST(NodeVersion, VersionPropertyOfAnotherClassCountsAsZero)
{
    auto node = nodetest::makeNode("n");
    auto stray = floatProperty("__VERSION__", 5.0f);
    node->getProperties().push_back(stray);
    // A float named "__VERSION__" reads as version 0, so setVersion(0) changes nothing and the
    // stray object stays where it is.
    node->setVersion(0);
    EXPECT_EQ(node->getProperties()[0], stray);
    // Any other version replaces the stray float in its own slot: one entry remains, now an
    // unsigned property holding 5.
    node->setVersion(5);
    ASSERT_EQ(node->getProperties().size(), 1u);
    auto* version = model::findProperty<model::UIntProperty>(node->getProperties(), "__VERSION__");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->getValue(), 5u);
}

TEST(NodeNames, NullSetsTheEmptyName)
{
    auto node = nodetest::makeNode("n");
    EXPECT_STREQ(node->getName(), "n");
    node->setName(nullptr);
    EXPECT_STREQ(node->getName(), "");
}

// The smallest content node: one parent link.
class TestContentNode : public model::BaseNode {
public:
    // The overrides are as small as BaseNode allows: a fixed type id, visitors ignored and one
    // parent slot.
    uint32_t getType() const override { return model::CONNECTOR_ID; }
    void accept(model::INodeVisitor&) override {}
    void accept(model::INodeVisitor&) const override {}
    // The copy constructor copies the BaseNode state along with the parent, which is what
    // DefaultsAndCopies checks after cloning.
    ObjectPtr<model::INode> clone() const override { return ObjectPtr<model::INode>(new TestContentNode(*this)); }
    uint64_t getNumParents() const override { return 1; }
    model::NodePtr getParent(size_t) const override { return parent; }
    void setParent(size_t, model::NodePtr node) override { parent = std::move(node); }

    // The only parent slot; getParent and setParent ignore the index they are given.
    model::NodePtr parent;
};

TEST(BaseNode, DefaultsAndCopies)
{
    ObjectPtr<TestContentNode> node(new TestContentNode());
    EXPECT_EQ(node->getRoot(), nullptr);
    EXPECT_EQ(node->getVersion(), 0u);
    EXPECT_STREQ(node->getName(), "");
    EXPECT_TRUE(node->getProperties().empty());
    // applyMatrix returns false on a plain BaseNode, even for the identity matrix.
    EXPECT_FALSE(node->applyMatrix(0, model::identityMatrix()));

    node->setName("content");
    // A null name clears it to the empty string, the same rule NodeNames shows for nodes from
    // makeNode.
    node->setName(nullptr);
    EXPECT_STREQ(node->getName(), "");
    node->setName("content");
    node->setVersion(3);
    auto* fakeRoot = reinterpret_cast<model::RootNode*>(node.get());
    node->setRoot(fakeRoot);
    auto arg = argumentProperty("a", 6);
    node->getProperties() = {floatProperty("f", 1.0f), arg, argumentProperty("n", model::NO_ARGUMENT)};

    std::vector<uint32_t> arguments;
    // Only 6 is reported: f is a static float and n holds NO_ARGUMENT.
    node->forEachArgument([&](uint32_t a) { arguments.push_back(a); });
    EXPECT_EQ(arguments, std::vector<uint32_t>{6});

    // clone returns an INode pointer; the static cast relies on TestContentNode::clone building a
    // TestContentNode.
    auto copy = zu::static_pointer_cast<TestContentNode>(node->clone());
    EXPECT_STREQ(copy->getName(), "content");
    EXPECT_EQ(copy->getVersion(), 3u);
    EXPECT_EQ(copy->getRoot(), fakeRoot);
    ASSERT_EQ(copy->getProperties().size(), 3u);
    EXPECT_EQ(copy->getProperties()[1], arg); // shared, not copied
    // Clearing the copy's list leaves the original with three entries: the list is copied while
    // its elements are shared.
    copy->getProperties().clear();
    EXPECT_EQ(node->getProperties().size(), 3u);
}

// A copied transform node shares the property objects and copies the name.
TEST(NodeCopy, SharesPropertiesAndCopiesTheName)
{
    auto node = nodetest::makeNode("orig");
    auto p = floatProperty("f", 1.0f);
    node->getProperties().push_back(p);
    auto copy = zu::static_pointer_cast<model::Node>(node->clone());
    EXPECT_STREQ(copy->getName(), "orig");
    ASSERT_EQ(copy->getProperties().size(), 1u);
    EXPECT_EQ(copy->getProperties()[0], p);
    // Renaming the copy leaves the original as "orig", so the two nodes do not share their name.
    copy->setName("copy");
    EXPECT_STREQ(node->getName(), "orig");
}

} // namespace
