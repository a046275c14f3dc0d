/*
 * Checks each property class of the model through the shared ClassRegistry: the binary record it
 * writes into an in-memory file with a string pool, reading that record back, its defaults, its
 * text form, equality, cloning and dispatch to a visitor. The recordCases table feeds both the
 * write test and the read-back test, so each row pins one byte layout and also proves it
 * round-trips. Read-back needs a fixed order: the caller first reads the class-name string,
 * creates an object of that class through the registry, and only then calls read, which must
 * consume exactly the rest. Text forms are also checked under a decimal-comma C++ locale and C
 * locale, each restored afterwards.
 */
#include "ClassRegistry.h"
#include "Property.h"
#include "TestStreams.h"
#include "io/MemBinaryFileW.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <functional>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace {

using model::ClassRegistry;
using model::IProperty;
using model::ObjectPtr;

using Bytes = std::vector<uint8_t>;

ClassRegistry& registry()
{
    return ClassRegistry::instance();
}

// Splits the text on whitespace and reads each token as a hex byte, so the double spaces in the
// cases only group the words: "00 3F" gives {0x00, 0x3F}.
Bytes hex(const char* text)
{
    Bytes bytes;
    std::istringstream in(text);
    std::string byte;
    while (in >> byte)
        bytes.push_back(uint8_t(std::stoul(byte, nullptr, 16)));
    return bytes;
}

// Creates by registered class name and sets the name, for classes these tests build without a
// factory; P fixes the pointer type returned.
template <class P>
ObjectPtr<P> make(const char* className, const char* name)
{
    ObjectPtr<P> property = model::createAs<P>(registry(), className);
    property->setName(name);
    return property;
}

// Argument 3 and keys (0.0, 1.0f) and (1.0, 0.5f); the record, text and locale tests all pin their
// expectations to this one property.
ObjectPtr<IProperty> makeOpacity()
{
    return model::createAnimatedFloatProperty(registry(), "opacity", 3, {{0.0, 1.0f}, {1.0, 0.5f}});
}

// One row of the record table; make is a factory, so the write test and the read-back test each
// get a fresh object from the same row.
struct RecordCase {
    const char* what;
    std::function<ObjectPtr<IProperty>()> make;
    std::vector<std::string> strings; // the pool after the write, in id order
    // Expected record as hex text for hex(); it starts with the class-name sid, which the reader
    // of the enclosing record consumes before read.
    const char* bytes;
};

// Each record: sid class name, sid name, value; the sids of a fresh stream are
// 0, 1 (and 2 for a string value).
const std::vector<RecordCase>& recordCases()
{
    // Built once on the first call. Words are little-endian: sid 1 is 01 00 00 00. Animated
    // records add the argument and the key count, then each key as an 8-byte time followed by the
    // value's floats; the last row shows an unset argument and a zero key count.
    static const std::vector<RecordCase> cases = {
        {"unsigned", [] { return model::createUIntProperty(registry(), "__VERSION__", 2); },
         {"model::Property<unsigned int>", "__VERSION__"}, "00 00 00 00  01 00 00 00  02 00 00 00"},
        {"float", [] { return model::createFloatProperty(registry(), "f", 0.5f); },
         {"model::Property<float>", "f"}, "00 00 00 00  01 00 00 00  00 00 00 3F"},
        {"float from int", [] { return model::createFloatPropertyFromInt(registry(), "n", -3); },
         {"model::Property<float>", "n"}, "00 00 00 00  01 00 00 00  00 00 40 C0"},
        {"vec2", [] { return model::createVec2fProperty(registry(), "uv", osg::Vec2f(1, 2)); },
         {"model::Property<osg::Vec2f>", "uv"}, "00 00 00 00  01 00 00 00  00 00 80 3F  00 00 00 40"},
        {"vec3", [] { return model::createVec3fProperty(registry(), "c", osg::Vec3f(1, -2, 0.25f)); },
         {"model::Property<osg::Vec3f>", "c"}, "00 00 00 00  01 00 00 00  00 00 80 3F  00 00 00 C0  00 00 80 3E"},
        {"vec4",
         [] {
             auto p = make<model::Vec4fProperty>("model::Property<osg::Vec4f>", "v");
             p->setValue(osg::Vec4f(0, 1, 2, 3));
             return ObjectPtr<IProperty>(p);
         },
         {"model::Property<osg::Vec4f>", "v"},
         "00 00 00 00  01 00 00 00  00 00 00 00  00 00 80 3F  00 00 00 40  00 00 40 40"},
        {"string",
         [] {
             // A string value goes into the pool like the names, so the value field is sid 2 and
             // "abc" becomes the pool's third entry instead of inline text.
             auto p = make<model::StringProperty>("model::Property<const char*>", "s");
             p->setValue("abc");
             return ObjectPtr<IProperty>(p);
         },
         {"model::Property<const char*>", "s", "abc"}, "00 00 00 00  01 00 00 00  02 00 00 00"},
        {"argument",
         [] {
             auto p = make<model::ArgumentProperty>("model::ArgumentProperty", "arg");
             p->setArgument(7);
             return ObjectPtr<IProperty>(p);
         },
         {"model::ArgumentProperty", "arg"}, "00 00 00 00  01 00 00 00  07 00 00 00"},
        {"argument unset", [] { return make<model::ArgumentProperty>("model::ArgumentProperty", "arg"); },
         {"model::ArgumentProperty", "arg"}, "00 00 00 00  01 00 00 00  FF FF FF FF"},
        {"animated float", makeOpacity, {"model::AnimatedProperty<float>", "opacity"},
         "00 00 00 00  01 00 00 00  03 00 00 00  02 00 00 00"
         "  00 00 00 00 00 00 00 00  00 00 80 3F"
         "  00 00 00 00 00 00 F0 3F  00 00 00 3F"},
        {"animated vec2",
         [] { return model::createAnimatedVec2fProperty(registry(), "p", 0, {{2.0, osg::Vec2f(1, 2)}}); },
         {"model::AnimatedProperty<osg::Vec2f>", "p"},
         "00 00 00 00  01 00 00 00  00 00 00 00  01 00 00 00"
         "  00 00 00 00 00 00 00 40  00 00 80 3F  00 00 00 40"},
        {"animated vec3",
         [] {
             // The argument 0x01020304 is written 04 03 02 01, so the argument is little-endian
             // like the sids; the two keys give the count 02.
             return model::createAnimatedVec3fProperty(registry(), "q", 0x01020304,
                                                       {{-1.0, osg::Vec3f(0, 0, -2)}, {0.5, osg::Vec3f(1, 0, 0)}});
         },
         {"model::AnimatedProperty<osg::Vec3f>", "q"},
         "00 00 00 00  01 00 00 00  04 03 02 01  02 00 00 00"
         "  00 00 00 00 00 00 F0 BF  00 00 00 00  00 00 00 00  00 00 00 C0"
         "  00 00 00 00 00 00 E0 3F  00 00 80 3F  00 00 00 00  00 00 00 00"},
        {"animated vec4",
         [] {
             // Built by class name with setArgument and setKeys instead of a factory; one key at
             // time 4.0 with four float components.
             auto p = make<model::AnimatedVec4fProperty>("model::AnimatedProperty<osg::Vec4f>", "w");
             p->setArgument(1);
             p->setKeys({{4.0, osg::Vec4f(0, 0, 0, 1)}});
             return ObjectPtr<IProperty>(p);
         },
         {"model::AnimatedProperty<osg::Vec4f>", "w"},
         "00 00 00 00  01 00 00 00  01 00 00 00  01 00 00 00"
         "  00 00 00 00 00 00 10 40  00 00 00 00  00 00 00 00  00 00 00 00  00 00 80 3F"},
        {"animated without keys",
         [] { return make<model::AnimatedFloatProperty>("model::AnimatedProperty<float>", "empty"); },
         {"model::AnimatedProperty<float>", "empty"}, "00 00 00 00  01 00 00 00  FF FF FF FF  00 00 00 00"},
    };
    return cases;
}

// Each row writes into its own fresh file, so sids start at 0 and the pool must hold exactly the
// row's strings in id order.
TEST(Property, WritesItsRecord)
{
    for (const RecordCase& c : recordCases()) {
        ObjectPtr<IProperty> property = c.make();
        // A failed ASSERT returns from the test and skips the remaining rows, since the write
        // below needs an object.
        ASSERT_TRUE(property) << c.what;
        model::MemBinaryFileW file;
        property->write(file);
        EXPECT_EQ(test::bytesOf(file), hex(c.bytes)) << c.what;
        io::StringPool& pool = file.getStringPool();
        ASSERT_EQ(pool.size(), c.strings.size()) << c.what;
        for (size_t i = 0; i < pool.size(); ++i)
            EXPECT_EQ(pool[i], c.strings[i]) << c.what;
    }
}

TEST(Property, ReadsBackWhatItWrote)
{
    for (const RecordCase& c : recordCases()) {
        ObjectPtr<IProperty> original = c.make();
        model::MemBinaryFileW file;
        original->write(file);

        // The reader of the enclosing record reads the class name and creates
        // the object by it; read takes the rest.
        test::PoolReader in(file);
        // readString resolves the first sid through the pool; that name is then used to create an
        // empty object of the same class.
        const std::string className = in.readString();
        ObjectPtr<IProperty> copy = model::createAs<IProperty>(registry(), className.c_str());
        ASSERT_TRUE(copy) << c.what;
        copy->read(in);
        // atEnd proves read consumed exactly the rest of the record, no more and no less.
        EXPECT_TRUE(in.atEnd()) << c.what;
        EXPECT_STREQ(copy->getName(), original->getName()) << c.what;
        EXPECT_TRUE(copy->equals(original)) << c.what;
        EXPECT_EQ(copy->toString(), original->toString()) << c.what;
    }
}

TEST(Property, FreshProperties)
{
    auto argument = model::createAs<model::ArgumentProperty>(registry(), "model::ArgumentProperty");
    auto animated = model::createAs<model::AnimatedVec3fProperty>(registry(), "model::AnimatedProperty<osg::Vec3f>");
    auto text = model::createAs<model::StringProperty>(registry(), "model::Property<const char*>");
    auto vec = model::createAs<model::Vec4fProperty>(registry(), "model::Property<osg::Vec4f>");
    // A property made by class name alone is named "UnNamed", its argument is all ones (printed as
    // 4294967295), animated keys are empty, and string and vector values start empty and zero.
    EXPECT_STREQ(argument->getName(), "UnNamed");
    EXPECT_EQ(argument->getArgument(), 0xFFFFFFFFu);
    EXPECT_EQ(animated->getArgument(), 0xFFFFFFFFu);
    EXPECT_TRUE(animated->getKeys().empty());
    EXPECT_EQ(text->getValue(), "");
    EXPECT_EQ(vec->getValue(), osg::Vec4f(0, 0, 0, 0));
    EXPECT_EQ(argument->toString(), "UnNamed = argument(4294967295);");

    // A null name is stored as the empty string.
    argument->setName(nullptr);
    EXPECT_STREQ(argument->getName(), "");
}

TEST(Property, TextForms)
{
    auto uv = model::createVec2fProperty(registry(), "uv", osg::Vec2f(1, 2));
    auto text = make<model::StringProperty>("model::Property<const char*>", "s");
    text->setValue("abc");
    auto vec4 = make<model::Vec4fProperty>("model::Property<osg::Vec4f>", "v");
    vec4->setValue(osg::Vec4f(-1, 0.5f, 1e-7f, 1234.5f));
    auto argument = make<model::ArgumentProperty>("model::ArgumentProperty", "a");
    argument->setArgument(12);
    auto animatedVec2 = model::createAnimatedVec2fProperty(registry(), "p", 1, {{0.5, osg::Vec2f(1, 2)}});
    // An animation prints its argument and then each key's time and value, comma separated, with
    // vectors in their vecN form; with no keys only the trailing comma is left, as in
    // "animation(4294967295,)".
    auto animatedVec3 = model::createAnimatedVec3fProperty(registry(), "q", 0, {{0.25, osg::Vec3f(1, 2, 3)}});

    struct Case {
        ObjectPtr<IProperty> property;
        const char* text;
    };
    // Floats print in fixed notation with six decimals: 3.4028235e38f prints all its integer
    // digits, and -1e-7f rounds to -0.000000 but keeps its sign; 1e-7f inside vec4 prints
    // 0.000000.
    const Case cases[] = {
        {model::createFloatProperty(registry(), "f", 0.5f), "f = 0.500000;"},
        {model::createFloatProperty(registry(), "big", 3.4028235e38f),
         "big = 340282346638528859811704183484516925440.000000;"},
        {model::createFloatProperty(registry(), "small", -1e-7f), "small = -0.000000;"},
        {model::createUIntProperty(registry(), "u", 4294967295u), "u = 4294967295;"},
        {uv, "uv = vec2(1.000000,2.000000);"},
        {model::createVec3fProperty(registry(), "c", osg::Vec3f(0.1f, 0.2f, 0.3f)),
         "c = vec3(0.100000,0.200000,0.300000);"},
        {vec4, "v = vec4(-1.000000,0.500000,0.000000,1234.500000);"},
        {text, "s = \"abc\";"},
        {argument, "a = argument(12);"},
        {makeOpacity(), "opacity = animation(3, 0.000000,1.000000,1.000000,0.500000);"},
        {animatedVec2, "p = animation(1, 0.500000,vec2(1.000000,2.000000));"},
        {animatedVec3, "q = animation(0, 0.250000,vec3(1.000000,2.000000,3.000000));"},
        {make<model::AnimatedFloatProperty>("model::AnimatedProperty<float>", "x"), "x = animation(4294967295,);"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.property->toString(), c.text);
}

// A numeric punctuation that writes ',' as the decimal point.
struct CommaPoint : std::numpunct<char> {
    // Only the decimal point is overridden; the other numpunct defaults stay as in the classic
    // locale.
    char do_decimal_point() const override { return ','; }
};

TEST(Property, TextFormsIgnoreTheGlobalLocale)
{
    // locale::global returns the previous global locale for restoring; the new locale owns the
    // CommaPoint facet and deletes it when no locale uses it any more.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    const zu::string text = model::createFloatProperty(registry(), "f", 0.5f)->toString();
    const zu::string animated = makeOpacity()->toString();
    // The old locale is restored before the checks, so later tests run under it whatever these
    // expectations find.
    std::locale::global(previous);
    EXPECT_EQ(text, "f = 0.500000;");
    EXPECT_EQ(animated, "opacity = animation(3, 0.000000,1.000000,1.000000,0.500000);");
}

TEST(Property, TextFormsIgnoreTheCLocale)
{
    // setlocale with nullptr only queries; the result is copied into a string because the next
    // setlocale call may overwrite the buffer it points to.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // Two common spellings of a decimal-comma locale are tried; if the system has neither, the
    // test is skipped instead of failed.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE"))
        GTEST_SKIP() << "no C locale with a decimal comma on this machine";
    const zu::string text = model::createFloatProperty(registry(), "f", 0.5f)->toString();
    std::setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_EQ(text, "f = 0.500000;");
}

TEST(Property, Equality)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto f = [](const char* name, float v) { return ObjectPtr<IProperty>(model::createFloatProperty(registry(), name, v)); };
    auto u = [](const char* name, uint32_t v) { return ObjectPtr<IProperty>(model::createUIntProperty(registry(), name, v)); };
    auto v3 = [](osg::Vec3f v) { return ObjectPtr<IProperty>(model::createVec3fProperty(registry(), "c", v)); };
    auto s = [](const char* value) {
        auto p = make<model::StringProperty>("model::Property<const char*>", "s");
        p->setValue(value);
        return ObjectPtr<IProperty>(p);
    };
    auto arg = [](const char* name, uint32_t a) {
        auto p = make<model::ArgumentProperty>("model::ArgumentProperty", name);
        p->setArgument(a);
        return ObjectPtr<IProperty>(p);
    };
    using Keys = model::AnimatedFloatProperty::Keys;
    auto anim = [](uint32_t a, const Keys& keys) {
        return ObjectPtr<IProperty>(model::createAnimatedFloatProperty(registry(), "opacity", a, keys));
    };
    auto animVec2 = [](uint32_t a) {
        return ObjectPtr<IProperty>(model::createAnimatedVec2fProperty(registry(), "opacity", a, {}));
    };

    struct Case {
        const char* what;
        ObjectPtr<IProperty> a, b;
        bool equal;
    };
    // The float tolerance is 1e-5 and inclusive: 0 against 1e-5f is equal, 0 against 2e-5f is not.
    // NaN never equals NaN and infinity never equals infinity, for plain values, vector components
    // and key times alike. Class and name must match as well, so equal values under another class
    // or name differ.
    const Case cases[] = {
        {"same float", f("x", 1.0f), f("x", 1.0f), true},
        {"float within 1e-5", f("x", 1.0f), f("x", 1.00001f), true},
        {"float 1e-4 apart", f("x", 1.0f), f("x", 1.0001f), false},
        {"float exactly 1e-5 from 0", f("x", 0.0f), f("x", 1e-5f), true},
        {"float 2e-5 from 0", f("x", 0.0f), f("x", 2e-5f), false},
        {"negative floats within 1e-5", f("x", -1.0f), f("x", -1.00001f), true},
        {"float NaN", f("x", nan), f("x", nan), false},
        {"float infinities", f("x", INFINITY), f("x", INFINITY), false},
        {"float names differ", f("x", 1.0f), f("y", 1.0f), false},
        {"float names differ in case", f("x", 1.0f), f("X", 1.0f), false},
        {"float against unsigned", f("x", 1.0f), u("x", 1), false},
        {"unsigned equal", u("x", 7), u("x", 7), true},
        {"unsigned differ by one", u("x", 7), u("x", 8), false},
        {"vec3 within", v3(osg::Vec3f(1, 2, 3)), v3(osg::Vec3f(1.00001f, 2, 2.99999f)), true},
        {"vec3 z off", v3(osg::Vec3f(1, 2, 3)), v3(osg::Vec3f(1, 2, 3.001f)), false},
        {"vec3 NaN", v3(osg::Vec3f(1, nan, 3)), v3(osg::Vec3f(1, nan, 3)), false},
        {"string equal", s("abc"), s("abc"), true},
        {"string differs", s("abc"), s("abd"), false},
        {"string prefix", s("abc"), s("ab"), false},
        {"argument equal", arg("a", 3), arg("a", 3), true},
        {"argument differs", arg("a", 3), arg("a", 4), false},
        {"argument against unsigned", arg("a", 3), u("a", 3), false},
        {"animated equal", anim(3, {{0, 1}, {1, 0.5f}}), anim(3, {{0, 1}, {1, 0.5f}}), true},
        {"animated within", anim(3, {{0, 1}, {1, 0.5f}}), anim(3, {{0.000001, 1.00001f}, {1.00001, 0.5f}}), true},
        {"animated time off", anim(3, {{0, 1}, {1, 0.5f}}), anim(3, {{0, 1}, {1.0001, 0.5f}}), false},
        {"animated value off", anim(3, {{0, 1}, {1, 0.5f}}), anim(3, {{0, 1}, {1, 0.6f}}), false},
        {"animated argument", anim(3, {{0, 1}}), anim(4, {{0, 1}}), false},
        {"animated key count", anim(3, {{0, 1}}), anim(3, {{0, 1}, {1, 1}}), false},
        {"animated key order", anim(3, {{0, 1}, {1, 0.5f}}), anim(3, {{1, 0.5f}, {0, 1}}), false},
        {"animated NaN time", anim(3, {{NAN, 1}}), anim(3, {{NAN, 1}}), false},
        {"animated float against vec2", anim(3, {}), animVec2(3), false},
        {"animated against argument", anim(3, {}), arg("opacity", 3), false},
        {"against null", f("x", 1.0f), nullptr, false},
    };
    // Every pair is checked both ways, so equality must be symmetric; the null case runs one way
    // only, since c.b is null and cannot be called.
    for (const Case& c : cases) {
        EXPECT_EQ(c.a->equals(c.b), c.equal) << c.what;
        if (c.b) {
            EXPECT_EQ(c.b->equals(c.a), c.equal) << c.what << " (reversed)";
        }
    }
}

TEST(Property, EqualsConsumesItsOwnReference)
{
    auto a = model::createFloatProperty(registry(), "x", 1.0f);
    ObjectPtr<IProperty> b = model::createFloatProperty(registry(), "x", 1.0f);
    // b is still held here, and its count is back to 1 after the call, so whatever equals holds
    // during the call is released.
    EXPECT_TRUE(a->equals(b));
    EXPECT_EQ(b->refCount(), 1u);
    const size_t alive = registry().getNumAlivedObjects();
    // Moving b in hands over the last reference; the object is destroyed inside the call, which
    // the registry's live-object count shows as a drop of one.
    EXPECT_TRUE(a->equals(std::move(b)));
    EXPECT_EQ(registry().getNumAlivedObjects(), alive - 1);
}

TEST(Property, ReadingSortsTheKeys)
{
    auto a = model::createAnimatedFloatProperty(registry(), "opacity", 3, {{1, 0.5f}, {0, 1}, {2, 0.25f}});
    auto b = model::createAnimatedFloatProperty(registry(), "opacity", 3, {{0, 1}, {1, 0.5f}, {2, 0.25f}});
    // a holds its keys unsorted (1, 0, 2); key order is part of equality, so a and b differ before
    // the round trip.
    EXPECT_FALSE(a->equals(b));

    model::MemBinaryFileW file;
    a->write(file);
    test::PoolReader in(file);
    // Skips the class-name string, as the enclosing reader would, before read takes the rest.
    in.readString();
    auto read = model::createAs<model::AnimatedFloatProperty>(registry(), "model::AnimatedProperty<float>");
    read->read(in);
    // After reading, the keys are sorted by time, so the copy equals b: time 0.0 first and 0.25f
    // last.
    EXPECT_TRUE(read->equals(b));
    ASSERT_EQ(read->getKeys().size(), 3u);
    EXPECT_EQ(read->getKeys()[0].time, 0.0);
    EXPECT_EQ(read->getKeys()[2].value, 0.25f);
}

TEST(Property, ReadingKeysWithNaNTimesStaysInBounds)
{
    model::AnimatedFloatProperty::Keys keys;
    for (int i = 0; i < 64; ++i)
        keys.push_back({i % 3 == 0 ? std::nan("") : double(64 - i), float(i)});
    auto a = model::createAnimatedFloatProperty(registry(), "opacity", 3, keys);
    model::MemBinaryFileW file;
    a->write(file);
    test::PoolReader in(file);
    in.readString();
    auto read = model::createAs<model::AnimatedFloatProperty>(registry(), "model::AnimatedProperty<float>");
    read->read(in);
    const auto& sorted = read->getKeys();
    ASSERT_EQ(sorted.size(), 64u);
    // The numbers ascend and the NaNs come last.
    size_t numbers = 0;
    // Counts the leading non-NaN times; the sort must keep all 64 keys, put the 42 numbers first
    // in strictly ascending order and leave every NaN behind them.
    while (numbers < sorted.size() && !std::isnan(sorted[numbers].time))
        ++numbers;
    EXPECT_EQ(numbers, 42u);
    for (size_t i = 1; i < numbers; ++i)
        EXPECT_LT(sorted[i - 1].time, sorted[i].time);
    for (size_t i = numbers; i < sorted.size(); ++i)
        EXPECT_TRUE(std::isnan(sorted[i].time));
}

TEST(Property, CloneCopiesEverything)
{
    auto source = model::createAnimatedVec3fProperty(registry(), "q", 5, {{0.5, osg::Vec3f(1, 2, 3)}});
    ObjectPtr<model::AnimatedVec3fProperty> copy =
        model::cloneAs(registry(), source.get(), "model::AnimatedProperty<osg::Vec3f>");
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), source.get());
    EXPECT_STREQ(copy->getName(), "q");
    EXPECT_EQ(copy->getType(), model::PROPERTY_VEC3F);
    EXPECT_EQ(copy->getTag(), model::makePropertyTag("AFL3"));
    EXPECT_EQ(copy->getArgument(), 5u);
    ASSERT_EQ(copy->getKeys().size(), 1u);
    EXPECT_EQ(copy->getKeys()[0].value, osg::Vec3f(1, 2, 3));
    // The keys are the copy's own.
    copy->getKeys()[0].time = 9.0;
    EXPECT_EQ(source->getKeys()[0].time, 0.5);
}

TEST(Property, AcceptCallsTheOperationOfItsClass)
{
    // Each overload appends its own label, so the string shows which overload each class
    // dispatched to and in what order.
    struct Recorder : model::IPropertyVisitor {
        std::string seen;
        void visit(model::AnimatedVec4fProperty&) override { seen += "AnimatedVec4f "; }
        void visit(model::AnimatedVec3fProperty&) override { seen += "AnimatedVec3f "; }
        void visit(model::AnimatedVec2fProperty&) override { seen += "AnimatedVec2f "; }
        void visit(model::AnimatedFloatProperty&) override { seen += "AnimatedFloat "; }
        void visit(model::ArgumentProperty&) override { seen += "Argument "; }
        void visit(model::StringProperty&) override { seen += "String "; }
        void visit(model::Vec4fProperty&) override { seen += "Vec4f "; }
        void visit(model::Vec3fProperty&) override { seen += "Vec3f "; }
        void visit(model::Vec2fProperty&) override { seen += "Vec2f "; }
        void visit(model::UIntProperty&) override { seen += "UInt "; }
        void visit(model::FloatProperty&) override { seen += "Float "; }
    } recorder;
    for (const char* name :
         {"model::Property<float>", "model::Property<unsigned int>", "model::Property<osg::Vec2f>",
          "model::Property<osg::Vec3f>", "model::Property<osg::Vec4f>", "model::Property<const char*>",
          "model::ArgumentProperty", "model::AnimatedProperty<float>", "model::AnimatedProperty<osg::Vec2f>",
          "model::AnimatedProperty<osg::Vec3f>", "model::AnimatedProperty<osg::Vec4f>"})
        model::createAs<IProperty>(registry(), name)->accept(recorder);
    EXPECT_EQ(recorder.seen,
              "Float UInt Vec2f Vec3f Vec4f String Argument AnimatedFloat AnimatedVec2f AnimatedVec3f AnimatedVec4f ");
}

} // namespace
