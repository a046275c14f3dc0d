/*
 * Tests that OwnedObjectList destroys its objects last-added first, ignores null, can be emptied
 * again and refilled, also destroys objects added while it empties, and destroys what is left when
 * it goes itself. Recorder writes its name into a shared log from its destructor, so each test
 * reads the destruction order from that log. The Deinit tests check that zu::deinit empties the
 * process-wide owned_objects before the task system is torn down, and that calling it again is
 * harmless. OwnedGuard cleans up after any early return.
 */
#include "zu/Deinit.h"
#include "zu/OwnedObjects.h"
#include "zu/tasks/TaskSystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes its name into the log when it is destroyed; the first one destroyed
// may add another object to its list.
class Recorder : public zu::OwnedObject {
public:
    // The log is held by reference, so it must outlive every Recorder that writes to it.
    Recorder(std::vector<std::string>& log, std::string name, zu::OwnedObjectList* addOnDestroy = nullptr)
        : log_(log), name_(std::move(name)), addOnDestroy_(addOnDestroy)
    {
    }
    ~Recorder() override
    {
        log_.push_back(name_);
        // The Recorder added here gets no list, so each destruction adds at most one new object
        // and the chain stops.
        if (addOnDestroy_)
            addOnDestroy_->add(new Recorder(log_, name_ + " (added while destroying)"));
    }

private:
    std::vector<std::string>& log_;
    std::string name_;
    zu::OwnedObjectList* addOnDestroy_;
};

TEST(OwnedObjectList, DestroysTheLastAddedFirstAndCanBeFilledAgain)
{
    std::vector<std::string> log;
    zu::OwnedObjectList list;
    list.add(new Recorder(log, "a"));
    list.add(new Recorder(log, "b"));
    // A null pointer is not stored, which is why the size below is 3.
    list.add(nullptr); // ignored
    list.add(new Recorder(log, "c"));
    EXPECT_EQ(list.size(), 3u);
    list.destroy_all();
    // c was added last and goes first.
    EXPECT_EQ(log, (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(list.size(), 0u);

    // Once more: empty, nothing happens.
    list.destroy_all();
    EXPECT_EQ(log.size(), 3u);

    list.add(new Recorder(log, "d"));
    list.destroy_all();
    EXPECT_EQ(log.back(), "d");
}

TEST(OwnedObjectList, AnObjectAddedByADestructorGoesToo)
{
    std::vector<std::string> log;
    zu::OwnedObjectList list;
    list.add(new Recorder(log, "a"));
    // b goes first and adds a new Recorder while being destroyed. destroy_all still reaches that
    // new one before a, so it appears between b and a, and the list ends empty.
    list.add(new Recorder(log, "b", &list));
    list.destroy_all();
    EXPECT_EQ(log, (std::vector<std::string>{"b", "b (added while destroying)", "a"}));
    EXPECT_EQ(list.size(), 0u);
}

TEST(OwnedObjectList, ItsOwnDestructionDestroysWhatIsLeft)
{
    std::vector<std::string> log;
    {
        zu::OwnedObjectList list;
        list.add(new Recorder(log, "a"));
        list.add(new Recorder(log, "b"));
    }
    // Leaving the scope runs the list's destructor, which destroys in the same last-first order.
    EXPECT_EQ(log, (std::vector<std::string>{"b", "a"}));
}

TEST(OwnedObjectList, TheLibraryAddsNothing)
{
    // A non-empty process-wide list here would mean the library itself had registered objects.
    EXPECT_EQ(zu::owned_objects.size(), 0u);
}

// Destroys what a failing test left in the process-wide list.
struct OwnedGuard {
    // This also runs after a failed ASSERT, so no later test inherits owned objects or a task
    // system. It keeps deinit's order: objects first, then tasks.
    ~OwnedGuard()
    {
        zu::owned_objects.destroy_all();
        zu::TaskSystem::destroy();
    }
};

TEST(Deinit, DestroysTheOwnedObjectsThenTheTaskSystemAndMayBeRepeated)
{
    OwnedGuard guard;
    std::vector<std::string> log;
    // An owned object sees the task system still there when it goes.
    class SeesTaskSystem : public zu::OwnedObject {
    public:
        explicit SeesTaskSystem(std::vector<std::string>& log) : log_(log) {}
        ~SeesTaskSystem() override { log_.push_back(zu::TaskSystem::instance() ? "with tasks" : "without tasks"); }

    private:
        std::vector<std::string>& log_;
    };

    zu::TaskSystem::create();
    zu::owned_objects.add(new Recorder(log, "first"));
    // Added last, so it is destroyed first. It logs "with tasks" only if the task system still
    // exists at that moment.
    zu::owned_objects.add(new SeesTaskSystem(log));
    zu::deinit();
    // The expected log shows that deinit destroyed both owned objects while the task system
    // existed, and only then removed it.
    EXPECT_EQ(log, (std::vector<std::string>{"with tasks", "first"}));
    EXPECT_EQ(zu::owned_objects.size(), 0u);
    EXPECT_EQ(zu::TaskSystem::instance(), nullptr);

    // The second finds nothing to do.
    zu::deinit();
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(zu::TaskSystem::instance(), nullptr);

    // A task system may be created again, and the list filled again.
    zu::TaskSystem::create();
    ASSERT_NE(zu::TaskSystem::instance(), nullptr);
    zu::owned_objects.add(new Recorder(log, "again"));
    zu::deinit();
    EXPECT_EQ(log.back(), "again");
    EXPECT_EQ(zu::TaskSystem::instance(), nullptr);
}

TEST(Deinit, WithoutATaskSystemOrOwnedObjectsDoesNothing)
{
    // Relies on the previous test's guard having destroyed any task system it created.
    ASSERT_EQ(zu::TaskSystem::instance(), nullptr);
    zu::deinit();
    zu::deinit();
    EXPECT_EQ(zu::TaskSystem::instance(), nullptr);
    EXPECT_EQ(zu::owned_objects.size(), 0u);
}

} // namespace
