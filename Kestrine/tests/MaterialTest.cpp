/*
 * Tests Texture and PropertiesSet, a material: their defaults, copy and assignment rules, equality
 * with its tolerances and ignored fields, and the exact bytes and string table each writes into a
 * MemBinaryFileW. Expected records are built with Expect. The helpers here give the parts every
 * material record shares, so each test spells out only what it changes. A material record is a u32
 * entry count followed by entries, each a string-table index for its key and then a value. Strings
 * get indices in the order they are first written, and a repeated string reuses its index. Writing
 * a material can change the material itself.
 */
#include "ClassRegistry.h"
#include "Property.h"
#include "PropertiesSet.h"
#include "RecordBytes.h"
#include "Texture.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace model;
using recordtest::Bytes;
using recordtest::Expect;

namespace {

// Record bytes and the string table of the stream they were written to.
struct Written {
    // The bytes the record wrote into the stream.
    Bytes bytes;
    std::vector<std::string> strings;
};

// Writes a material or a texture into a fresh stream.
template <class Record>
Written writeRecord(Record&& record)
{
    MemBinaryFileW file;
    record.write(file);
    Written w{recordtest::written(file), {}};
    // The pool is copied out entry by entry, so its order of first use can be compared with a
    // plain vector.
    for (size_t i = 0; i < file.getStringPool().size(); ++i)
        w.strings.push_back(file.getStringPool()[i]);
    return w;
}

// The vertex format of a default material: a little-endian count of 27, then 27 zero bytes, one
// per entry. The equality test's index 26 is the last entry.
Bytes emptyFormat() { return Expect().raw({0x1B, 0, 0, 0}).repeat(0, 27); }
// The texture coordinate channels of a fresh material: a count of 13, then 13 four-byte entries
// made of 0xFF bytes (52 = 13 × 4).
Bytes freshChannels() { return Expect().raw({0x0D, 0, 0, 0}).repeat(0xFF, 52); }

// A texture record with default settings and matrix, the name at string
// index nameIndex.
Bytes defaultTextureRecord(uint32_t nameIndex)
{
    Expect e;
    // Channel 0xFFFFFFFF is the unset default, followed by the name index and the four default
    // settings 2, 2, 10 and 6.
    e.u32(0xFFFFFFFFu).u32(nameIndex).u32(2).u32(2).u32(10).u32(6);
    // The 4×4 matrix row by row: indices 0, 5, 10 and 15 are the diagonal, written as the
    // little-endian float 1.0, and all other entries are zero.
    for (int i = 0; i < 16; ++i)
        if (i % 5 == 0)
            e.raw({0x00, 0x00, 0x80, 0x3F});
        else
            e.repeat(0, 4);
    return e;
}

// The first ten entries of a material whose strings are the fresh ones
// (indices 0 to 10, both names empty), with the given SHADOWS, BLENDING and
// DEPTH_BIAS values.
Expect freshEntries(uint8_t shadows = 1, uint8_t blending = 0, uint32_t depthBias = 0)
{
    // Key indices 0 to 10 follow freshStrings. MATERIAL_NAME and NAME both point at index 5,
    // because the pool stores the empty string only once. The count word is left to the caller,
    // since DECAL and BILLBOARD entries, added after these ten, change it.
    return std::move(Expect()
                         .u32(0)
                         .u8(blending) // BLENDING
                         .u32(1)
                         .u32(depthBias) // DEPTH_BIAS
                         .u32(2)
                         .append(emptyFormat())
                         .u32(3)
                         .append(freshChannels())
                         .u32(4)
                         .u32(5) // MATERIAL_NAME ""
                         .u32(6)
                         .u32(5) // NAME ""
                         .u32(7)
                         .u8(shadows)
                         .u32(8)
                         .u32(0) // TEXTURES
                         .u32(9)
                         .u32(0) // UNIFORMS
                         .u32(10)
                         .u32(0)); // ANIMATED_UNIFORMS
}

// A fresh material's string table in order of first use; the empty string at index 5 is the value
// of both names.
const std::vector<std::string> freshStrings{"BLENDING", "DEPTH_BIAS", "VERTEX_FORMAT", "TEXTURE_COORDINATES_CHANNELS",
                                            "MATERIAL_NAME", "", "NAME", "SHADOWS", "TEXTURES", "UNIFORMS",
                                            "ANIMATED_UNIFORMS"};

} // namespace

TEST(TextureTest, DefaultsCopyAndAssignment)
{
    const Texture unset;
    EXPECT_FALSE(unset.isSet());
    // An unset texture has channel 0xFFFFFFFF and settings 2, 2, 10, 6; a null or missing file
    // name leaves it unset.
    EXPECT_EQ(unset.channel, 0xFFFFFFFFu);
    EXPECT_EQ(unset.settings, (std::array<uint32_t, 4>{2, 2, 10, 6}));
    EXPECT_FALSE(Texture(nullptr).isSet());
    EXPECT_TRUE(Texture("a.dds").isSet());

    Texture source("a.dds");
    source.matrix[3] = 7.0f;
    source.settings[1] = 9;
    source.channel = 4;
    // A copy takes everything but the matrix.
    const Texture copy(source);
    EXPECT_EQ(copy.fileName, "a.dds");
    EXPECT_EQ(copy.settings[1], 9u);
    EXPECT_EQ(copy.channel, 4u);
    // The copy gets the identity matrix: entry 3 drops back to 0, and entry 0 is 1.
    EXPECT_EQ(copy.matrix[3], 0.0f);
    EXPECT_EQ(copy.matrix[0], 1.0f);
    // Assignment keeps the target's matrix.
    Texture target("b.dds");
    target.matrix[1] = 5.0f;
    target = source;
    EXPECT_EQ(target.fileName, "a.dds");
    EXPECT_EQ(target.channel, 4u);
    EXPECT_EQ(target.matrix[1], 5.0f);
    EXPECT_EQ(target.matrix[3], 0.0f);
}

TEST(TextureTest, Equality)
{
    const Texture base("a.dds");
    // Each case changes a fresh "a.dds" texture and compares both ways, so == must be symmetric.
    // File names compare case-sensitively, settings and channel exactly, and matrix entries within
    // 1e-5: 1e-5 off is equal and 2e-5 off is not, on and off the diagonal. A NaN entry makes the
    // textures unequal.
    const struct {
        const char* what;
        std::function<void(Texture&)> change;
        bool equal;
    } cases[] = {
        {"same", [](Texture&) {}, true},
        {"name case", [](Texture& t) { t.fileName = "A.dds"; }, false},
        {"setting", [](Texture& t) { t.settings[3] = 7; }, false},
        {"channel", [](Texture& t) { t.channel = 0; }, false},
        {"matrix within 1e-5", [](Texture& t) { t.matrix[1] = 1e-5f; }, true},
        {"matrix 2e-5 off", [](Texture& t) { t.matrix[1] = 2e-5f; }, false},
        {"diagonal 2e-5 off", [](Texture& t) { t.matrix[0] = 1.00002f; }, false},
        {"NaN in the matrix", [](Texture& t) { t.matrix[2] = NAN; }, false},
    };
    for (const auto& c : cases) {
        Texture t("a.dds");
        c.change(t);
        EXPECT_EQ(t == base, c.equal) << c.what;
        EXPECT_EQ(base == t, c.equal) << c.what;
    }
}

TEST(TextureTest, RecordLowerCasesTheName)
{
    const Texture texture("Textures/Rock.DDS");
    // Name index 0, because the texture's name is the first string in a fresh stream.
    const Written w = writeRecord(texture);
    EXPECT_EQ(w.bytes, defaultTextureRecord(0));
    EXPECT_EQ(w.strings, (std::vector<std::string>{"textures/rock.dds"}));
    // Only the written string is lower-cased; the texture keeps its own spelling.
    EXPECT_EQ(texture.fileName, "Textures/Rock.DDS");

    // Beyond ASCII, by the fixed table.
    EXPECT_EQ(writeRecord(Texture("ÄÖ/Straße.DDS")).strings, (std::vector<std::string>{"äö/straße.dds"}));

    Texture odd("x");
    odd.channel = 0x01020304;
    odd.settings = {1, 0, 0xFFFFFFFFu, 0x100};
    odd.matrix = {};
    odd.matrix[15] = -2.0f;
    // Every field goes out little-endian: channel 0x01020304 as 04 03 02 01, name index 0, the
    // four settings, fifteen zero floats (60 bytes), and -2.0f as the last matrix entry.
    EXPECT_EQ(writeRecord(odd).bytes, Bytes(Expect()
                                                 .raw({0x04, 0x03, 0x02, 0x01})
                                                 .u32(0)
                                                 .raw({1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 0, 0})
                                                 .repeat(0, 60)
                                                 .raw({0x00, 0x00, 0x00, 0xC0})));
}

TEST(MaterialTest, Defaults)
{
    // A fresh material has shadow caster and one-sided set to 1, billboard value 2 at 6, and every
    // texture slot unset. Its refcount is 0, since no pointer holds this stack object.
    const PropertiesSet m;
    EXPECT_STREQ(m.getName(), "");
    EXPECT_EQ(m.getBlending(), 0u);
    EXPECT_TRUE(m.getUniforms().empty());
    EXPECT_EQ(m.getDepthBias(), 0);
    EXPECT_EQ(m.getShadowCaster(), 1);
    EXPECT_EQ(m.getSecondShadowFlag(), 0);
    EXPECT_EQ(m.getOneSided(), 1);
    for (size_t slot = 0; slot < NUM_TEXTURE_SLOTS; ++slot)
        EXPECT_FALSE(m.getTexture(slot).isSet()) << slot;
    EXPECT_TRUE(m.getVertexFormat() == VertexFormat());
    EXPECT_TRUE(m.getTextureCoordinatesChannels() == TextureCoordinatesChannels());
    EXPECT_STREQ(m.getMaterialName(), "");
    EXPECT_EQ(m.getDecal(), 0);
    EXPECT_EQ(m.getBillboard(), 0);
    EXPECT_EQ(m.getBillboardValue1(), 0u);
    EXPECT_EQ(m.getBillboardValue2(), 6u);
    EXPECT_EQ(m.refCount(), 0u);

    // Names given their own text stay as they are.
    PropertiesSet named;
    named.setName("mat");
    named.setMaterialName("def_material");
    // Passing a name from its own getter hands the material its own buffer back; the text must
    // survive that.
    named.setName(named.getName());
    named.setMaterialName(named.getMaterialName());
    EXPECT_STREQ(named.getName(), "mat");
    EXPECT_STREQ(named.getMaterialName(), "def_material");
    // A null material name reads back as the empty string.
    named.setMaterialName(nullptr);
    EXPECT_STREQ(named.getMaterialName(), "");
}

TEST(MaterialTest, TextureSlotsAreChecked)
{
    PropertiesSet m;
    // Slot 18 is accepted. Slot 19 throws std::out_of_range with the message checked below, from
    // setTexture and from both getTexture overloads.
    m.setTexture(18, Texture("last.dds"));
    EXPECT_EQ(m.getTexture(18).fileName, "last.dds");
    try {
        m.setTexture(19, Texture("x"));
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "zu::array: index out of range");
    }
    const PropertiesSet& cm = m;
    EXPECT_THROW(cm.getTexture(19), std::out_of_range);
    EXPECT_THROW(m.getTexture(1000), std::out_of_range);
}

TEST(MaterialTest, FreshRecord)
{
    PropertiesSet m;
    const Written w = writeRecord(m);
    // The count is ten, followed by the ten fresh entries.
    EXPECT_EQ(w.bytes, Bytes(Expect().raw({0x0A, 0x00, 0x00, 0x00}).append(freshEntries())));
    EXPECT_EQ(w.strings, freshStrings);
}

TEST(MaterialTest, BlendingAndDepthBias)
{
    // Blending is written as one byte, so 0x103 keeps only 0x03. Depth bias is written as a u32
    // that is 1 for any nonzero value, so 2 gives 1.
    const struct {
        uint32_t blending;
        uint8_t depthBias;
        Bytes expected;
    } cases[] = {
        {0x103, 0, Expect().u32(10).append(freshEntries(1, 0x03, 0))}, // the low byte of blending
        {1, 0, Expect().u32(10).append(freshEntries(1, 0x01, 0))},
        {0, 1, Expect().u32(10).append(freshEntries(1, 0, 1))},
        {0, 2, Expect().u32(10).append(freshEntries(1, 0, 1))}, // a set flag is written as 1
    };
    for (const auto& c : cases) {
        PropertiesSet m;
        m.setBlending(c.blending);
        m.setDepthBias(c.depthBias);
        EXPECT_EQ(writeRecord(m).bytes, c.expected) << c.blending << "," << int(c.depthBias);
    }
}

TEST(MaterialTest, ShadowFlags)
{
    // Shadow caster sets bit 0 (0x01) and the second flag sets bit 2 (0x04) of the SHADOWS byte.
    // Any nonzero value counts as set, so 7 and 9 give 0x05.
    const struct {
        uint8_t caster, second, byte;
    } cases[] = {{0, 0, 0x00}, {1, 0, 0x01}, {0, 1, 0x04}, {1, 1, 0x05}, {7, 9, 0x05}};
    for (const auto& c : cases) {
        PropertiesSet m;
        m.setShadowCaster(c.caster);
        m.setSecondShadowFlag(c.second);
        EXPECT_EQ(writeRecord(m).bytes, Bytes(Expect().u32(10).append(freshEntries(c.byte))))
            << int(c.caster) << "," << int(c.second);
    }
}

TEST(MaterialTest, DecalAndBillboardEntries)
{
    // Decal 0 and billboard 0 add no entry. A nonzero decal adds a DECAL entry with its byte as
    // given. Billboard adds a BILLBOARD entry holding values 1 and 2 as bytes (defaults 0 and 6).
    // With both set, BILLBOARD comes first and takes string and key index 11, DECAL takes 12, and
    // the count rises to 12.
    const struct {
        const char* what;
        uint8_t decal;
        uint8_t billboard;
        Bytes expected;
        std::vector<std::string> extraStrings;
    } cases[] = {
        {"decal 3", 3, 0, Expect().u32(11).append(freshEntries()).u32(11).u8(3), {"DECAL"}},
        {"billboard", 0, 1, Expect().u32(11).append(freshEntries()).u32(11).u8(0).u8(6), {"BILLBOARD"}},
        {"billboard and decal 3", 3, 1, Expect().u32(12).append(freshEntries()).u32(11).u8(0).u8(6).u32(12).u8(3),
         {"BILLBOARD", "DECAL"}},
    };
    for (const auto& c : cases) {
        PropertiesSet m;
        m.setDecal(c.decal);
        m.setBillboard(c.billboard);
        const Written w = writeRecord(m);
        EXPECT_EQ(w.bytes, c.expected) << c.what;
        // The extra keys are written after the fresh ones, so they follow them in the table.
        std::vector<std::string> strings = freshStrings;
        strings.insert(strings.end(), c.extraStrings.begin(), c.extraStrings.end());
        EXPECT_EQ(w.strings, strings) << c.what;
    }

    // The billboard values are written as their low bytes.
    PropertiesSet m;
    m.setBillboard(1);
    m.setBillboardValue1(0x1FF);
    m.setBillboardValue2(0x102);
    // 0x1FF and 0x102 go out as 0xFF and 0x02.
    EXPECT_EQ(writeRecord(m).bytes, Bytes(Expect().u32(11).append(freshEntries()).u32(11).u8(0xFF).u8(0x02)));
}

TEST(MaterialTest, TexturesInTheRecord)
{
    PropertiesSet m;
    m.setName("rock");
    m.setMaterialName("def_material");
    // The slots are set out of order, yet the record lists set textures by slot number, 0 then 13,
    // each as its slot index followed by a texture record.
    m.setTexture(13, Texture("Thirteen.dds"));
    m.setTexture(0, Texture("Textures/Rock.DDS"));
    m.setTexture(2, Texture("two.dds"));
    const Written w = writeRecord(m);

    // Strings: 0..4 as fresh, 5 "def_material", 6 "NAME", 7 "rock",
    // 8 "SHADOWS", 9 "TEXTURES", 10 and 11 the texture names, 12 "UNIFORMS",
    // 13 "ANIMATED_UNIFORMS".
    const Bytes expected = Expect()
                               .u32(10)
                               .u32(0)
                               .u8(0)
                               .u32(1)
                               .u32(0)
                               .u32(2)
                               .append(emptyFormat())
                               .u32(3)
                               .append(freshChannels())
                               .u32(4)
                               .u32(5)
                               .u32(6)
                               .u32(7)
                               .u32(8)
                               .u8(1)
                               .u32(9)
                               .u32(2) // slot 2 dropped in favour of slot 13
                               .u32(0)
                               .append(defaultTextureRecord(10))
                               .u32(13)
                               .append(defaultTextureRecord(11))
                               .u32(12)
                               .u32(0)
                               .u32(13)
                               .u32(0);
    EXPECT_EQ(w.bytes, expected);
    EXPECT_EQ(w.strings, (std::vector<std::string>{"BLENDING", "DEPTH_BIAS", "VERTEX_FORMAT",
                                                   "TEXTURE_COORDINATES_CHANNELS", "MATERIAL_NAME", "def_material",
                                                   "NAME", "rock", "SHADOWS", "TEXTURES", "textures/rock.dds",
                                                   "thirteen.dds", "UNIFORMS", "ANIMATED_UNIFORMS"}));
    // The rule changed the material itself; names keep their case.
    EXPECT_FALSE(m.getTexture(2).isSet());
    EXPECT_EQ(m.getTexture(0).fileName, "Textures/Rock.DDS");

    // Slot 2 alone stays.
    PropertiesSet alone;
    alone.setTexture(2, Texture("two.dds"));
    // With slot 13 unset, writing leaves slot 2 in place; in the case above, where slot 13 was
    // set, slot 2 was dropped.
    writeRecord(alone);
    EXPECT_TRUE(alone.getTexture(2).isSet());
}

TEST(MaterialTest, UniformsInTheRecord)
{
    ClassRegistry& registry = ClassRegistry::instance();
    PropertiesSet m;
    m.setName("mat");
    m.setMaterialName("pbr_material");
    // An animated property with argument 3 and two keys; setProperty keys uniforms by name.
    setProperty(m.getUniforms(), createAnimatedFloatProperty(registry, "glow", 3, {{0.0, 1.0f}, {1.0, 0.5f}}));
    setProperty(m.getUniforms(), createFloatProperty(registry, "opacity", 0.5f));
    ObjectPtr<ArgumentProperty> arg = createAs<ArgumentProperty>(registry, "model::ArgumentProperty");
    arg->setName("arg");
    arg->setArgument(7);
    setProperty(m.getUniforms(), arg);
    // Replacing keeps one entry per name.
    setProperty(m.getUniforms(), createFloatProperty(registry, "opacity", 0.5f));
    ASSERT_EQ(m.getUniforms().size(), 3u);

    const Written w = writeRecord(m);
    // Plain float uniforms go under UNIFORMS; animated and argument properties go under
    // ANIMATED_UNIFORMS. Each uniform is its class-name index, its name index, then its data. For
    // opacity that is 0.5f. For glow it is argument 3, key count 2, then each key as a double time
    // (0.0, then 1.0) and a float (1.0f, then 0.5f). For arg it is argument 7 alone. Each class
    // name is first written just before its property's name, so it gets the lower index.
    const Bytes expected = Expect()
                               .u32(10)
                               .u32(0)
                               .u8(0)
                               .u32(1)
                               .u32(0)
                               .u32(2)
                               .append(emptyFormat())
                               .u32(3)
                               .append(freshChannels())
                               .u32(4)
                               .u32(5)
                               .u32(6)
                               .u32(7)
                               .u32(8)
                               .u8(1)
                               .u32(9)
                               .u32(0)
                               .u32(10) // UNIFORMS: opacity only
                               .u32(1)
                               .u32(11)
                               .u32(12)
                               .raw({0x00, 0x00, 0x00, 0x3F})
                               .u32(13) // ANIMATED_UNIFORMS: glow, then arg
                               .u32(2)
                               .u32(14)
                               .u32(15)
                               .u32(3)
                               .u32(2)
                               .repeat(0, 8)
                               .raw({0x00, 0x00, 0x80, 0x3F})
                               .raw({0, 0, 0, 0, 0, 0, 0xF0, 0x3F})
                               .raw({0x00, 0x00, 0x00, 0x3F})
                               .u32(16)
                               .u32(17)
                               .u32(7);
    EXPECT_EQ(w.bytes, expected);
    EXPECT_EQ(w.strings,
              (std::vector<std::string>{"BLENDING", "DEPTH_BIAS", "VERTEX_FORMAT", "TEXTURE_COORDINATES_CHANNELS",
                                        "MATERIAL_NAME", "pbr_material", "NAME", "mat", "SHADOWS", "TEXTURES",
                                        "UNIFORMS", "model::Property<float>", "opacity", "ANIMATED_UNIFORMS",
                                        "model::AnimatedProperty<float>", "glow", "model::ArgumentProperty", "arg"}));

    std::vector<uint32_t> arguments;
    // Only glow and arg carry arguments, and they come in record order; the plain float adds none.
    m.forEachArgument([&](uint32_t a) { arguments.push_back(a); });
    EXPECT_EQ(arguments, (std::vector<uint32_t>{3, 7}));
}

TEST(MaterialTest, CountIsInsertedWhereTheRecordStarts)
{
    PropertiesSet m;
    // Decal makes the count 11, so this also shows that the count at the front is the final one.
    m.setDecal(9);
    MemBinaryFileW file;
    const uint8_t before[] = {0xAA, 0xBB};
    // Two bytes are already in the stream, so the record must start after them, with its count
    // first.
    file.write(before, 2);
    m.write(file);
    const uint8_t after = 0xCC;
    file.write(&after, 1);

    const Bytes expected = Expect().raw({0xAA, 0xBB}).u32(11).append(freshEntries()).u32(11).u8(9).u8(0xCC);
    EXPECT_EQ(recordtest::written(file), expected);
    // The position ends after the last byte, so after the record, later writes append.
    EXPECT_EQ(file.tell(), expected.size());
}

TEST(MaterialTest, Equality)
{
    ClassRegistry& registry = ClassRegistry::instance();
    // Builds the same material each time, so every case starts from an equal pair.
    auto filled = [&] {
        PropertiesSet m;
        m.setName("m");
        m.setMaterialName("def");
        m.setTexture(1, Texture("n.dds"));
        setProperty(m.getUniforms(), createFloatProperty(registry, "a", 1.0f));
        setProperty(m.getUniforms(), createVec2fProperty(registry, "b", osg::Vec2f(1, 2)));
        return m;
    };
    const PropertiesSet base = filled();

    // Each case changes a fresh copy and compares both ways. Ignored are the one-sided flag,
    // anything in an unset texture slot, and the order of uniforms. Set texture matrices match
    // within 1e-5, and a float uniform within a small tolerance (1.000005 equals 1, 1.1 does not).
    // The other listed fields must match, and a texture or uniform present on one side only makes
    // the materials differ.
    const struct {
        const char* what;
        std::function<void(PropertiesSet&)> change;
        bool equal;
    } cases[] = {
        {"unchanged", [](PropertiesSet&) {}, true},
        {"one-sided flag", [](PropertiesSet& m) { m.setOneSided(0); }, true},
        {"settings of an unset texture", [](PropertiesSet& m) { m.getTexture(4).settings[0] = 99; }, true},
        {"matrix of an unset texture", [](PropertiesSet& m) { m.getTexture(4).matrix[0] = 5; }, true},
        {"matrix of a set texture at 1e-5", [](PropertiesSet& m) { m.getTexture(1).matrix[4] = 1e-5f; }, true},
        {"matrix of a set texture by 2e-5", [](PropertiesSet& m) { m.getTexture(1).matrix[4] = 2e-5f; }, false},
        {"settings of a set texture", [](PropertiesSet& m) { m.getTexture(1).settings[2] = 11; }, false},
        {"texture name", [](PropertiesSet& m) { m.setTexture(1, Texture("N.dds")); }, false},
        {"texture only on one side", [](PropertiesSet& m) { m.setTexture(7, Texture("x.dds")); }, false},
        {"texture removed", [](PropertiesSet& m) { m.setTexture(1, Texture()); }, false},
        {"name", [](PropertiesSet& m) { m.setName("M"); }, false},
        {"blending", [](PropertiesSet& m) { m.setBlending(1); }, false},
        {"vertex format", [](PropertiesSet& m) { m.getVertexFormat()[26] = 1; }, false},
        {"channels", [](PropertiesSet& m) { m.getTextureCoordinatesChannels()[12] = 0; }, false},
        {"material name", [](PropertiesSet& m) { m.setMaterialName("deff"); }, false},
        {"depth bias", [](PropertiesSet& m) { m.setDepthBias(1); }, false},
        {"shadow caster", [](PropertiesSet& m) { m.setShadowCaster(0); }, false},
        {"second shadow flag", [](PropertiesSet& m) { m.setSecondShadowFlag(1); }, false},
        {"decal", [](PropertiesSet& m) { m.setDecal(1); }, false},
        {"billboard", [](PropertiesSet& m) { m.setBillboard(1); }, false},
        {"billboard value 1", [](PropertiesSet& m) { m.setBillboardValue1(1); }, false},
        {"billboard value 2", [](PropertiesSet& m) { m.setBillboardValue2(7); }, false},
        {"uniforms in another order",
         [&](PropertiesSet& m) {
             m.getUniforms().clear();
             setProperty(m.getUniforms(), createVec2fProperty(registry, "b", osg::Vec2f(1, 2)));
             setProperty(m.getUniforms(), createFloatProperty(registry, "a", 1.0f));
         },
         true},
        {"uniform within its tolerance",
         [&](PropertiesSet& m) { setProperty(m.getUniforms(), createFloatProperty(registry, "a", 1.000005f)); }, true},
        {"uniform value", [&](PropertiesSet& m) { setProperty(m.getUniforms(), createFloatProperty(registry, "a", 1.1f)); },
         false},
        {"extra uniform", [&](PropertiesSet& m) { setProperty(m.getUniforms(), createFloatProperty(registry, "c", 0)); },
         false},
    };
    for (const auto& c : cases) {
        PropertiesSet m = filled();
        c.change(m);
        EXPECT_EQ(m == base, c.equal) << c.what;
        EXPECT_EQ(base == m, c.equal) << c.what;
    }
}

TEST(MaterialTest, CopySharesUniforms)
{
    ClassRegistry& registry = ClassRegistry::instance();
    PropertiesSetPtr source(new PropertiesSet);
    source->setName("m");
    source->setBlending(2);
    source->setOneSided(0);
    source->setDecal(4);
    source->setBillboardValue2(9);
    source->setMaterialName("def");
    source->getVertexFormat()[0] = 4;
    source->getTextureCoordinatesChannels()[0] = 0;
    source->setTexture(3, Texture("t.dds"));
    source->getTexture(3).matrix[1] = 0.5f;
    ObjectPtr<FloatProperty> uniform = createFloatProperty(registry, "a", 1.0f);
    setProperty(source->getUniforms(), uniform);
    const uint32_t uniformRefs = uniform->refCount();

    const PropertiesSetPtr copy(new PropertiesSet(*source));
    // The copy starts its own reference count instead of taking the source's, so each pointer
    // holds one reference.
    EXPECT_EQ(copy->refCount(), 1u);
    EXPECT_EQ(source->refCount(), 1u);
    ASSERT_EQ(copy->getUniforms().size(), 1u);
    // Uniforms are shared: the copy holds the same object, which gains one more reference.
    EXPECT_EQ(copy->getUniforms()[0].get(), uniform.get());
    EXPECT_EQ(uniform->refCount(), uniformRefs + 1);
    EXPECT_STREQ(copy->getName(), "m");
    EXPECT_EQ(copy->getBlending(), 2u);
    EXPECT_EQ(copy->getOneSided(), 0);
    EXPECT_EQ(copy->getDecal(), 4);
    EXPECT_EQ(copy->getBillboardValue2(), 9u);
    EXPECT_STREQ(copy->getMaterialName(), "def");
    EXPECT_TRUE(copy->getVertexFormat() == source->getVertexFormat());
    EXPECT_TRUE(copy->getTextureCoordinatesChannels() == source->getTextureCoordinatesChannels());
    EXPECT_EQ(copy->getTexture(3).fileName, "t.dds");
    EXPECT_EQ(copy->getTexture(3).matrix[1], 0.0f); // textures copy with identity matrices
    // Only the texture matrix differs, the source's 0.5 against the copy's identity 0; resetting
    // it to 0 makes the two equal.
    EXPECT_FALSE(*copy == *source);
    source->getTexture(3).matrix[1] = 0.0f;
    EXPECT_TRUE(*copy == *source);

    // The copy is a material of its own.
    copy->setName("other");
    // Renaming the copy leaves the source's name as it was.
    EXPECT_STREQ(source->getName(), "m");
}
