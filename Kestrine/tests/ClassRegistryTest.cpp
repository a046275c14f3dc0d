/*
 * Checks ClassRegistry::instance(), which makes objects by class name, gives each a reference
 * count of 1 and itself as owner, and counts the objects it made that are still alive. The tests
 * cover the property classes registered by name, names and clones that do not match, objects made
 * from inside a constructor, a constructor that throws, registering a name again, threads, and an
 * object released during static tear-down. Every test shares the one registry, so each takes
 * getNumAlivedObjects() at its start and checks that every object it drops brings the count back
 * to that value.
 */
#include "ClassRegistry.h"
#include "Property.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace {

using model::ClassRegistry;
using model::IObject;
using model::ObjectPtr;

ClassRegistry& registry()
{
    return ClassRegistry::instance();
}

// A class whose constructor makes a further object through the registry while
// the registry's create still holds its lock.
class Composite final : public IObject {
public:
    // The version property is made through the registry while Composite is under construction
    // inside create, so create must accept this nested call from the same thread. The inner object
    // is counted alive as well.
    Composite() : version(model::createUIntProperty(ClassRegistry::instance(), "__VERSION__", 1)) {}
    ObjectPtr<model::UIntProperty> version;
};

// A class whose constructor fails after it made a registered object.
class Failing final : public IObject {
public:
    // part is made and counted before the throw. Unwinding the exception destroys part, and the
    // tests expect the live count to return.
    Failing() : part(model::createFloatProperty(ClassRegistry::instance(), "part", 1.0f))
    {
        throw std::runtime_error("construction failed");
    }
    ObjectPtr<model::FloatProperty> part;
};

class Plain final : public IObject {
public:
    int value = 0;
};

void registerTestClasses()
{
    // The function-local static runs the lambda only once, so tests can call this in any order and
    // each class is registered a single time.
    static const bool done = [] {
        registry().registerClass<Composite>("test::Composite");
        registry().registerClass<Failing>("test::Failing");
        registry().registerClass<Plain>("test::Plain");
        return true;
    }();
    (void)done;
}

// The expected facts for one property class: its dynamic type, the value type it reports, its
// four-character tag and whether it is animated.
struct PropertyRow {
    const char* name;
    const std::type_info& type;
    model::PropertyType valueType;
    const char* tag;
    bool animated;
};

const PropertyRow propertyRows[] = {
    {"model::Property<float>", typeid(model::FloatProperty), model::PROPERTY_FLOAT, "FLT1", false},
    {"model::Property<unsigned int>", typeid(model::UIntProperty), model::PROPERTY_UINT, "INT1", false},
    {"model::Property<osg::Vec2f>", typeid(model::Vec2fProperty), model::PROPERTY_VEC2F, "FLT2", false},
    {"model::Property<osg::Vec3f>", typeid(model::Vec3fProperty), model::PROPERTY_VEC3F, "FLT3", false},
    {"model::Property<osg::Vec4f>", typeid(model::Vec4fProperty), model::PROPERTY_VEC4F, "FLT4", false},
    {"model::Property<const char*>", typeid(model::StringProperty), model::PROPERTY_STRING, "STRG", false},
    {"model::ArgumentProperty", typeid(model::ArgumentProperty), model::PROPERTY_FLOAT, "AARG", true},
    {"model::AnimatedProperty<float>", typeid(model::AnimatedFloatProperty), model::PROPERTY_FLOAT, "AFL1", true},
    {"model::AnimatedProperty<osg::Vec2f>", typeid(model::AnimatedVec2fProperty), model::PROPERTY_VEC2F, "AFL2",
     true},
    {"model::AnimatedProperty<osg::Vec3f>", typeid(model::AnimatedVec3fProperty), model::PROPERTY_VEC3F, "AFL3",
     true},
    {"model::AnimatedProperty<osg::Vec4f>", typeid(model::AnimatedVec4fProperty), model::PROPERTY_VEC4F, "AFL4",
     true},
};

TEST(ClassRegistry, CreatesEachClassByName)
{
    const size_t before = registry().getNumAlivedObjects();
    for (const PropertyRow& row : propertyRows) {
        // object is released at the end of each iteration, so the count is one above before inside
        // the loop and equal to before after it.
        ObjectPtr<IObject> object = registry().create(row.name);
        ASSERT_TRUE(object) << row.name;
        EXPECT_TRUE(typeid(*object) == row.type) << row.name;
        EXPECT_EQ(object->refCount(), 1u) << row.name;
        EXPECT_EQ(object->getOwner(), &registry()) << row.name;
        EXPECT_EQ(registry().getNumAlivedObjects(), before + 1) << row.name;

        auto* property = dynamic_cast<model::IProperty*>(object.get());
        ASSERT_NE(property, nullptr) << row.name;
        // The class name is the name the object was made under.
        EXPECT_STREQ(property->getClassName(), row.name);
        EXPECT_EQ(property->getType(), row.valueType) << row.name;
        // makePropertyTag takes the four characters followed by a terminating NUL.
        EXPECT_EQ(property->getTag(), model::makePropertyTag({row.tag[0], row.tag[1], row.tag[2], row.tag[3], 0}))
            << row.name;
        EXPECT_EQ(property->isAnimated(), row.animated) << row.name;
        EXPECT_STREQ(property->getName(), "UnNamed") << row.name;
    }
    EXPECT_EQ(registry().getNumAlivedObjects(), before);
}

TEST(ClassRegistry, TagIsTheCharactersInMemoryOrder)
{
    ObjectPtr<IObject> object = registry().create("model::Property<float>");
    const uint32_t tag = static_cast<model::IProperty*>(object.get())->getTag();
    char chars[4];
    std::memcpy(chars, &tag, 4); // the machine is little-endian
    EXPECT_EQ(std::string(chars, 4), "FLT1");
}

TEST(ClassRegistry, UnknownNamesGiveNull)
{
    const size_t before = registry().getNumAlivedObjects();
    // Lookup is by the exact name: a change of case, a trailing space or a missing '>' each makes
    // the name unknown, and none of these calls leaves an object counted.
    for (const char* name : {"model::TreeShellNode", "", "model::Property<double>", "model::property<float>",
                             "model::Property<float> ", "model::Property<float"}) {
        EXPECT_FALSE(registry().create(name)) << name;
        EXPECT_EQ(registry().getNumAlivedObjects(), before) << name;
    }
    EXPECT_FALSE(registry().create(nullptr));
    EXPECT_EQ(registry().getNumAlivedObjects(), before);
}

TEST(ClassRegistry, LiveCountRisesAndFalls)
{
    const size_t before = registry().getNumAlivedObjects();
    std::vector<ObjectPtr<IObject>> objects;
    for (int i = 0; i < 10; ++i)
        objects.push_back(registry().create("model::Property<osg::Vec3f>"));
    EXPECT_EQ(registry().getNumAlivedObjects(), before + 10);

    // A second reference keeps the object counted.
    ObjectPtr<IObject> second = objects[3];
    EXPECT_EQ(second->refCount(), 2u);
    // Clearing the vector releases nine objects; the tenth survives because second still holds it.
    objects.clear();
    EXPECT_EQ(registry().getNumAlivedObjects(), before + 1);
    second = nullptr;
    EXPECT_EQ(registry().getNumAlivedObjects(), before);
}

TEST(ClassRegistry, ReleasesInAnyOrder)
{
    // Removal swaps the last entry into the freed place: releasing from the
    // front, the middle and the back must leave exactly the others listed.
    const size_t before = registry().getNumAlivedObjects();
    std::vector<ObjectPtr<IObject>> objects;
    for (int i = 0; i < 6; ++i)
        objects.push_back(registry().create("model::Property<float>"));
    // The order 0, 3, 5, 1, 4, 2 releases entries at the front, in the middle and at the back
    // while others remain.
    for (int i : {0, 3, 5, 1, 4, 2}) {
        objects[i] = nullptr;
        size_t alive = 0;
        for (const auto& o : objects)
            alive += o ? 1 : 0;
        EXPECT_EQ(registry().getNumAlivedObjects(), before + alive);
    }
}

TEST(ClassRegistry, CopyOutsideTheRegistryIsNotCounted)
{
    const size_t before = registry().getNumAlivedObjects();
    auto source = model::createFloatProperty(registry(), "f", 2.0f);
    {
        // The copy constructor copies the owner pointer. The registry did not make the copy,
        // though, so the copy is not counted and its release leaves the count unchanged.
        ObjectPtr<model::FloatProperty> copy(new model::FloatProperty(*source));
        EXPECT_EQ(copy->getOwner(), &registry()); // copied from the source
        EXPECT_EQ(copy->refCount(), 1u);
        EXPECT_EQ(copy->getValue(), 2.0f);
        EXPECT_EQ(registry().getNumAlivedObjects(), before + 1);
    }
    EXPECT_EQ(registry().getNumAlivedObjects(), before + 1);
    {
        // Nor is one made without any registry.
        ObjectPtr<model::FloatProperty> plain(new model::FloatProperty());
        EXPECT_EQ(plain->getOwner(), nullptr);
        EXPECT_EQ(registry().getNumAlivedObjects(), before + 1);
    }
    source = nullptr;
    EXPECT_EQ(registry().getNumAlivedObjects(), before);
}

TEST(ClassRegistry, AssignmentKeepsTheOwner)
{
    const size_t before = registry().getNumAlivedObjects();
    auto listed = model::createFloatProperty(registry(), "f", 1.0f);
    // Made on the stack with no registry, so its owner is null.
    model::FloatProperty unlisted;
    *listed = unlisted; // must not make the listed object forget its registry
    EXPECT_EQ(listed->getOwner(), &registry());
    // Releasing listed must still bring the count back, which holds only if the assignment left
    // its owner in place.
    listed = nullptr;
    EXPECT_EQ(registry().getNumAlivedObjects(), before);
}

TEST(ClassRegistry, CloneIsANewCountedObject)
{
    const size_t before = registry().getNumAlivedObjects();
    auto source = model::createVec3fProperty(registry(), "colour", osg::Vec3f(1, 2, 3));
    // clone takes the source and the class name it must have; the copy brings the source's name
    // and value.
    ObjectPtr<IObject> copy = registry().clone(source.get(), "model::Property<osg::Vec3f>");
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), source.get());
    EXPECT_EQ(copy->refCount(), 1u);
    EXPECT_EQ(copy->getOwner(), &registry());
    EXPECT_EQ(registry().getNumAlivedObjects(), before + 2);

    auto* property = dynamic_cast<model::Vec3fProperty*>(copy.get());
    ASSERT_NE(property, nullptr);
    EXPECT_STREQ(property->getName(), "colour");
    EXPECT_EQ(property->getValue(), osg::Vec3f(1, 2, 3));

    source = nullptr;
    EXPECT_EQ(registry().getNumAlivedObjects(), before + 1);
    copy = nullptr;
    EXPECT_EQ(registry().getNumAlivedObjects(), before);
}

TEST(ClassRegistry, CloneOfAMismatchedClassIsRefused)
{
    const size_t before = registry().getNumAlivedObjects();
    auto source = model::createFloatProperty(registry(), "f", 1.0f);
    // Another property class, a class of another family, an unknown name, no
    // source.
    EXPECT_FALSE(registry().clone(source.get(), "model::Property<unsigned int>"));
    EXPECT_FALSE(registry().clone(source.get(), "model::AnimatedProperty<float>"));
    registerTestClasses();
    EXPECT_FALSE(registry().clone(source.get(), "test::Plain"));
    EXPECT_FALSE(registry().clone(source.get(), "model::TreeShellNode"));
    EXPECT_FALSE(registry().clone(nullptr, "model::Property<float>"));
    EXPECT_EQ(registry().getNumAlivedObjects(), before + 1);
}

TEST(ClassRegistry, ConstructorMayCreateThroughTheRegistry)
{
    registerTestClasses();
    const size_t before = registry().getNumAlivedObjects();
    ObjectPtr<IObject> object = registry().create("test::Composite");
    ASSERT_TRUE(object);
    auto* composite = static_cast<Composite*>(object.get());
    ASSERT_TRUE(composite->version);
    EXPECT_EQ(composite->version->getValue(), 1u);
    // Two objects were made: the Composite and its version property.
    EXPECT_EQ(registry().getNumAlivedObjects(), before + 2);

    // A clone copies the reference to the inner object, it makes no new one.
    ObjectPtr<IObject> copy = registry().clone(object.get(), "test::Composite");
    ASSERT_TRUE(copy);
    EXPECT_EQ(static_cast<Composite*>(copy.get())->version, composite->version);
    // Only one more object: the clone shares version, so only the clone itself is new.
    EXPECT_EQ(registry().getNumAlivedObjects(), before + 3);

    object = nullptr;
    copy = nullptr;
    // The shared version property goes with its last holder, and the count returns to before.
    EXPECT_EQ(registry().getNumAlivedObjects(), before);
}

TEST(ClassRegistry, FailedConstructionLeavesTheRegistryUsable)
{
    registerTestClasses();
    const size_t before = registry().getNumAlivedObjects();
    // The exception passes out of create, and the unchanged count shows that part was released.
    EXPECT_THROW(registry().create("test::Failing"), std::runtime_error);
    EXPECT_EQ(registry().getNumAlivedObjects(), before);

    // The lock was released: another thread gets through.
    bool created = false;
    // Running in another thread, this create can finish only if the failed create let go of the
    // lock.
    std::thread other([&] { created = bool(registry().create("model::Property<float>")); });
    other.join();
    EXPECT_TRUE(created);
}

TEST(ClassRegistry, RegisteringANameAgainReplacesItsFactory)
{
    registry().registerClass<Plain>("test::Replaced");
    // The object made is a temporary, released at the end of the statement, so the test leaves no
    // object counted.
    EXPECT_TRUE(typeid(*registry().create("test::Replaced")) == typeid(Plain));
    registry().registerClass<Composite>("test::Replaced");
    EXPECT_TRUE(typeid(*registry().create("test::Replaced")) == typeid(Composite));
}

TEST(ClassRegistry, ThreadsCreateAndReleaseConcurrently)
{
    registerTestClasses();
    const size_t before = registry().getNumAlivedObjects();
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    // Four threads each make 2000 Composites and clones. Every iteration makes three counted
    // objects and releases all three, so the count must return to before once all the threads have
    // joined.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                ObjectPtr<IObject> a = registry().create("test::Composite");
                ObjectPtr<IObject> b = registry().clone(a.get(), "test::Composite");
                if (!a || !b)
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(registry().getNumAlivedObjects(), before);
}

// Released only after static tear-down has begun: the registry must still be
// there (AddressSanitizer reports it otherwise), and then go (LeakSanitizer).
ObjectPtr<IObject> heldUntilExit;

TEST(ClassRegistry, ObjectsMayOutliveTheStaticTearDown)
{
    // heldUntilExit keeps this string property alive until the globals are destroyed after main
    // returns.
    heldUntilExit = registry().create("model::Property<const char*>");
    ASSERT_TRUE(heldUntilExit);
}

} // namespace
