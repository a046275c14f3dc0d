/*
 * Tests LightNode through its setters and getters: a fresh light's defaults, the single parent
 * slot, how volume settings raise the record version from 2 to 3, that property setters keep the
 * objects they are given, the order in which arguments are collected, and what clone shares or
 * copies. Each test builds its own light with makeLight, so no state passes between tests. The
 * helpers turn a float property into a name/value pair, so that one call checks both which object
 * sits in a slot and what value it holds, with NaN treated as matching NaN.
 */
#include "RenderTestSupport.h"

#include "nodes/LightNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace rendertest;

namespace {

// Every test starts from a light made here, so a change made in one test is never seen by another.
LightNodePtr makeLight()
{
    return make<LightNode>("model::LightNode");
}

// The number of property records the writer puts in a light's record: the
// volume properties go with version 3 only.
uint32_t writtenProperties(const LightNode& light)
{
    // For example, a fresh light at version 2 gives 7. After setVolumeType(2) raises the version
    // to 3, it gives 10.
    return light.getVersion() == 3 ? 10 : 7;
}

// The name tells which object fills a slot (the slot's default or a test's "stepN"), and the value
// tells what it holds.
struct FloatSlot {
    std::string name;
    float value;
};

FloatSlot slot(const IProperty* property)
{
    // A null pointer, or a property of another class, makes the cast yield null. The EXPECT
    // records that failure, and the empty name returned makes the name check in expectSlot fail
    // too, so nothing is dereferenced.
    const auto* p = dynamic_cast<const FloatProperty*>(property);
    EXPECT_TRUE(p);
    return p ? FloatSlot{p->getName(), p->getValue()} : FloatSlot{"", 0.0f};
}

void expectSlot(const IProperty* property, const FloatSlot& expected)
{
    const FloatSlot actual = slot(property);
    EXPECT_EQ(actual.name, expected.name);
    // NaN never compares equal to itself, so EXPECT_EQ would fail on an expected NaN; this branch
    // only asks that the actual value be NaN as well.
    if (std::isnan(expected.value))
        EXPECT_TRUE(std::isnan(actual.value));
    else
        EXPECT_EQ(actual.value, expected.value);
}

} // namespace

TEST(LightNodeTest, NewLightNode)
{
    LightNodePtr light = makeLight();
    // A fresh light is at version 2 with volume type 4; the tests below show which volume changes
    // move it to version 3.
    EXPECT_EQ(light->getVersion(), 2u);
    EXPECT_EQ(light->getVolumeType(), 4u);
    EXPECT_EQ(light->getLightKind(), uint32_t(LIGHT_OMNI));
    EXPECT_FALSE(light->getTexture().isSet());
    // There is one parent slot and it starts empty; with no parent, applyMatrix for index 0
    // returns false.
    EXPECT_EQ(light->getNumParents(), 1u);
    EXPECT_FALSE(light->getParent(0));
    EXPECT_FALSE(light->applyMatrix(0, translationMatrix(1, 2, 3)));
    // The generic property list starts empty; the named slots below are separate from it.
    EXPECT_TRUE(light->getProperties().empty());
    EXPECT_EQ(writtenProperties(*light), 7u);

    // Each named slot starts with a float property named after the slot. Density and specular
    // amount default to 1, and the rest default to 0.
    expectSlot(light->getRadiusFactor(), {"radiusFactor", 0.0f});
    expectSlot(light->getDensityFactor(), {"densityFactor", 1.0f});
    expectSlot(light->getNearDistance(), {"nearDistance", 0.0f});
    expectSlot(light->getBrightness(), {"brightness", 0.0f});
    expectSlot(light->getPhi(), {"phi", 0.0f});
    expectSlot(light->getTheta(), {"theta", 0.0f});
    expectSlot(light->getDistance(), {"distance", 0.0f});
    expectSlot(light->getSpecularAmount(), {"specularAmount", 1.0f});
    expectSlot(light->getSoftness(), {"softness", 0.0f});
    // Color is a Vec3f property, not a float, so it is checked on its own; ASSERT stops the test
    // before a null would be dereferenced.
    const auto* color = dynamic_cast<const Vec3fProperty*>(light->getColor());
    ASSERT_TRUE(color);
    EXPECT_STREQ(color->getName(), "color");
    EXPECT_EQ(color->getValue(), osg::Vec3f(0, 0, 0));
}

TEST(LightNodeTest, ControlNodeIgnoresTheIndex)
{
    LightNodePtr light = makeLight();
    NodePtr control = make<Node>("model::Node");
    // Index 5 lies beyond the one slot, yet the control node still lands in it, any index reads it
    // back, and the count stays 1.
    light->setParent(5, control);
    EXPECT_EQ(light->getParent(0), control);
    EXPECT_EQ(light->getParent(9), control);
    EXPECT_EQ(light->getNumParents(), 1u);
}

TEST(LightNodeTest, VolumeSettingsAndVersion)
{
    enum Setter { TYPE, RADIUS, DENSITY, NEAR };
    enum Kind { FLOAT, ANIMATED, VEC3, NONE };
    struct Step {
        Setter setter;
        float value;
        Kind kind = FLOAT;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // These are the defaults on a fresh light; a case that expects one of them expects that slot
    // untouched.
    const FloatSlot radius{"radiusFactor", 0.0f};
    const FloatSlot density{"densityFactor", 1.0f};
    const FloatSlot near{"nearDistance", 0.0f};
    // The table pins these rules. A volume type other than 4 raises the version to 3, and setting
    // 4 again does not lower it. A float property replaces a slot only when its value differs from
    // the slot's current value (NaN differs from 0), and that also raises the version. Animated,
    // Vec3f and null properties leave both slot and version alone. Example: density 0.5, 1.0, 1.0
    // gives step1 replacing step0; step2 equals the 1.0 already held and is dropped, so the slot
    // holds "step1".
    const struct {
        const char* name;
        std::vector<Step> steps;
        uint32_t version;
        uint32_t type;
        FloatSlot radius, density, near;
        uint32_t properties;
    } cases[] = {
        {"nothing", {}, 2, 4, radius, density, near, 7},
        {"type 4", {{TYPE, 4}}, 2, 4, radius, density, near, 7},
        {"type 2", {{TYPE, 2}}, 3, 2, radius, density, near, 10},
        {"type 2 then 4", {{TYPE, 2}, {TYPE, 4}}, 3, 4, radius, density, near, 10},
        {"type 0", {{TYPE, 0}}, 3, 0, radius, density, near, 10},
        {"density 1.0", {{DENSITY, 1.0f}}, 2, 4, radius, density, near, 7},
        {"density 0.5", {{DENSITY, 0.5f}}, 3, 4, radius, {"step0", 0.5f}, near, 10},
        {"animated density", {{DENSITY, 0.5f, ANIMATED}}, 2, 4, radius, density, near, 7},
        {"density of another class", {{DENSITY, 0.5f, VEC3}}, 2, 4, radius, density, near, 7},
        {"no density", {{DENSITY, 0.5f, NONE}}, 2, 4, radius, density, near, 7},
        {"radius 0.0", {{RADIUS, 0.0f}}, 2, 4, radius, density, near, 7},
        {"radius 0.5", {{RADIUS, 0.5f}}, 3, 4, {"step0", 0.5f}, density, near, 10},
        {"radius 0.5 then 0.0", {{RADIUS, 0.5f}, {RADIUS, 0.0f}}, 3, 4, {"step1", 0.0f}, density, near, 10},
        {"radius 0.5 then 0.25", {{RADIUS, 0.5f}, {RADIUS, 0.25f}}, 3, 4, {"step1", 0.25f}, density, near, 10},
        {"radius NaN", {{RADIUS, nan}}, 3, 4, {"step0", nan}, density, near, 10},
        {"density 0.5, 1.0, 1.0",
         {{DENSITY, 0.5f}, {DENSITY, 1.0f}, {DENSITY, 1.0f}},
         3,
         4,
         radius,
         {"step1", 1.0f},
         near,
         10},
        {"near 2 then an animated one", {{NEAR, 2.0f}, {NEAR, 0.0f, ANIMATED}}, 3, 4, radius, density,
         {"step0", 2.0f}, 10},
        {"near 0 after type 3", {{TYPE, 3}, {NEAR, 0.0f}}, 3, 3, radius, density, near, 10},
        {"all three",
         {{RADIUS, 1.0f}, {DENSITY, 2.0f}, {NEAR, 3.0f}},
         3,
         4,
         {"step0", 1.0f},
         {"step1", 2.0f},
         {"step2", 3.0f},
         10},
    };
    for (const auto& c : cases) {
        // Labels any failure with the case name, since one loop checks every row.
        SCOPED_TRACE(c.name);
        LightNodePtr light = makeLight();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            if (step.setter == TYPE) {
                // The float is truncated to a type number; the table only uses whole numbers.
                light->setVolumeType(uint32_t(step.value));
                continue;
            }
            // The name uses the step's position, and TYPE steps count too; so in "near 0 after
            // type 3" the property would be step1.
            const std::string name = "step" + std::to_string(i);
            ObjectPtr<IProperty> property;
            switch (step.kind) {
            case FLOAT: property = createFloatProperty(registry(), name.c_str(), step.value); break;
            case ANIMATED:
                property = createAnimatedFloatProperty(registry(), name.c_str(), 1, {{0.0, step.value}});
                break;
            case VEC3: property = createVec3fProperty(registry(), name.c_str(), {step.value, 0, 0}); break;
            // NONE leaves the pointer null, which checks that a setter ignores a null property.
            case NONE: break;
            }
            if (step.setter == RADIUS)
                light->setVolumeRadiusFactor(property);
            else if (step.setter == DENSITY)
                light->setVolumeDensityFactor(property);
            else
                light->setVolumeNearDistance(property);
        }
        EXPECT_EQ(light->getVersion(), c.version);
        EXPECT_EQ(light->getVolumeType(), c.type);
        expectSlot(light->getRadiusFactor(), c.radius);
        expectSlot(light->getDensityFactor(), c.density);
        expectSlot(light->getNearDistance(), c.near);
        EXPECT_EQ(writtenProperties(*light), c.properties);
        // Volume setters never add anything to the generic property list.
        EXPECT_TRUE(light->getProperties().empty());
    }
}

TEST(LightNodeTest, VolumeSetterTakesThePropertyObjectItself)
{
    LightNodePtr light = makeLight();
    ObjectPtr<IProperty> density = createFloatProperty(registry(), "mine", 0.25f);
    light->setVolumeDensityFactor(density);
    // The slot holds the very object that was passed. A refcount of 2 counts the test's pointer
    // and the light's, so the light keeps a reference, not a copy.
    EXPECT_EQ(light->getDensityFactor(), density.get());
    EXPECT_EQ(density->refCount(), 2u);
}

TEST(LightNodeTest, LightPropertiesAreTheScriptsObjects)
{
    LightNodePtr light = makeLight();
    ObjectPtr<IProperty> shared = createFloatProperty(registry(), "EMPTY_NAME", 3.0f);
    // One object may fill two slots, and the getters then report its own name, not the slot's
    // default name.
    light->setTheta(shared);
    light->setBrightness(shared);
    EXPECT_EQ(light->getTheta(), shared.get());
    EXPECT_EQ(light->getBrightness(), shared.get());
    EXPECT_STREQ(light->getTheta()->getName(), "EMPTY_NAME");

    light->setColor(createVec3fProperty(registry(), "c", {1, 2, 3}));
    light->setPhi(createFloatProperty(registry(), "p", 1));
    light->setDistance(createFloatProperty(registry(), "d", 2));
    light->setSpecularAmount(createFloatProperty(registry(), "s", 3));
    light->setSoftness(createFloatProperty(registry(), "o", 4));
    EXPECT_STREQ(light->getColor()->getName(), "c");
    EXPECT_STREQ(light->getPhi()->getName(), "p");
    EXPECT_STREQ(light->getDistance()->getName(), "d");
    EXPECT_STREQ(light->getSpecularAmount()->getName(), "s");
    EXPECT_STREQ(light->getSoftness()->getName(), "o");

    // A null property leaves the slot as it was.
    light->setSoftness(nullptr);
    light->setColor(nullptr);
    EXPECT_STREQ(light->getSoftness()->getName(), "o");
    EXPECT_STREQ(light->getColor()->getName(), "c");
    // None of these non-volume setters changes the version.
    EXPECT_EQ(light->getVersion(), 2u);
}

TEST(LightNodeTest, Arguments)
{
    LightNodePtr light = makeLight();
    // A fresh light yields no arguments, because its default slots are plain floats.
    EXPECT_EQ(arguments(*light), std::vector<uint32_t>{});

    light->getProperties().push_back(createAnimatedFloatProperty(registry(), "own", 9, {}));
    light->setColor(createAnimatedVec3fProperty(registry(), "color", 3, {}));
    light->setBrightness(createFloatProperty(registry(), "brightness", 1));
    light->setTheta(createAnimatedFloatProperty(registry(), "theta", NO_ARGUMENT, {}));
    light->setDistance(createAnimatedFloatProperty(registry(), "distance", 11, {}));
    ObjectPtr<ArgumentProperty> argument = make<ArgumentProperty>("model::ArgumentProperty");
    argument->setArgument(5);
    light->setSoftness(argument);
    light->setPhi(createAnimatedFloatProperty(registry(), "phi", 0, {}));
    // The order follows the slots, not the setter calls. The own list comes first (9), then color
    // (3), and phi's 0, though set last, comes before distance's 11 and the argument property's 5.
    // Theta with NO_ARGUMENT and the plain brightness add nothing, while 0 is a real argument and
    // is kept.
    EXPECT_EQ(arguments(*light), (std::vector<uint32_t>{9, 3, 0, 11, 5}));
}

TEST(LightNodeTest, CopySharesPropertiesAndCopiesTheTexture)
{
    LightNodePtr light = makeLight();
    NodePtr control = make<Node>("model::Node");
    light->setParent(0, control);
    light->setName("lamp");
    light->setLightKind(LIGHT_SPOT);
    light->setVolumeType(1);
    Texture texture("Lights/Lamp.dds");
    texture.matrix[0] = 5.0f;
    texture.channel = 2;
    light->getTexture() = texture;
    EXPECT_EQ(light->getTexture().matrix[0], 1.0f); // assignment keeps the matrix
    // Set directly on the light's texture, so the copy can show whether clone carries the matrix
    // over.
    light->getTexture().matrix[1] = 7.0f;

    // clone returns an INode; the static_cast relies on a LightNode cloning into a LightNode.
    ObjectPtr<INode> cloned = light->clone();
    auto& copy = static_cast<LightNode&>(*cloned);
    EXPECT_EQ(copy.getParent(0), control);
    EXPECT_STREQ(copy.getName(), "lamp");
    // Version 3 carries over, because setVolumeType(1) raised it on the source.
    EXPECT_EQ(copy.getVersion(), 3u);
    EXPECT_EQ(copy.getVolumeType(), 1u);
    EXPECT_EQ(copy.getLightKind(), uint32_t(LIGHT_SPOT));
    // Slots are compared by pointer, so the copy holds the same property objects as the source.
    EXPECT_EQ(copy.getColor(), light->getColor());
    EXPECT_EQ(copy.getRadiusFactor(), light->getRadiusFactor());
    EXPECT_EQ(copy.getTexture().fileName, "Lights/Lamp.dds");
    EXPECT_EQ(copy.getTexture().channel, 2u);
    // A copied texture has the identity matrix.
    EXPECT_EQ(copy.getTexture().matrix[1], 0.0f);
}
