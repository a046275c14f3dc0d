/*
 * Tests zu::Ptr, zu::RefPtr and zu::ExtException. Ptr is an intrusive reference-counted pointer
 * over zu::Shared, with an optional deleter. RefPtr works the same way over zu::RefCounted. The
 * counted objects record their own destruction in an int that the test owns. That lets each test
 * check that an object died exactly once, and only after its last reference went.
 */
#include "zu/Exception.h"
#include "zu/Ptr.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Counts its destruction in the caller's int, so the total can still be read after the object is
// gone.
struct Counted : zu::Shared {
    explicit Counted(int* deletions) : deletions(deletions) {}
    ~Counted() override { ++*deletions; }
    int* deletions;
};

struct CountingDeleter {
    // This static is shared by every test, so each test that uses it resets it first.
    static inline int calls = 0;
    void operator()(Counted* p) const
    {
        ++calls;
        delete p;
    }
};

// The count does not lie at the start of the object.
struct Links {
    void* a = nullptr;
    void* b = nullptr;
};
// Links comes first, so the Shared part sits past two pointers. Ptr must convert to the base to
// reach the count, not use the object's address as it is.
struct Offset : Links, zu::Shared {
    explicit Offset(int* deletions) : deletions(deletions) {}
    ~Offset() override { ++*deletions; }
    int* deletions;
};

TEST(Ptr, DeleterRunsOnceWhenTheLastReferenceGoes)
{
    CountingDeleter::calls = 0;
    int deletions = 0;
    auto* raw = new Counted(&deletions);
    // A new object holds no references until a Ptr takes it.
    EXPECT_EQ(raw->refCount(), 0u);
    zu::Ptr<Counted, CountingDeleter> a(raw);
    EXPECT_EQ(raw->refCount(), 1u);
    {
        zu::Ptr<Counted, CountingDeleter> b = a;
        EXPECT_EQ(raw->refCount(), 2u);
        // release drops this Ptr's reference and empties it. b still holds the object, so nothing
        // is deleted yet.
        a.release();
        EXPECT_FALSE(a);
        a.release(); // already empty: nothing happens
        EXPECT_EQ(CountingDeleter::calls, 0);
        EXPECT_EQ(raw->refCount(), 1u);
    }
    // b leaving the scope takes the count from 1 to 0. The deleter runs once and, through delete,
    // so does the destructor.
    EXPECT_EQ(CountingDeleter::calls, 1);
    EXPECT_EQ(deletions, 1);
}

TEST(Ptr, EmptyAndMoved)
{
    zu::Ptr<Counted> empty;
    empty.release();
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.get(), nullptr);

    int deletions = 0;
    zu::Ptr<Counted> a(new Counted(&deletions));
    // A move hands the reference over without counting, so the count stays at 1.
    zu::Ptr<Counted> b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(b->refCount(), 1u);
    // Assigning nullptr releases the only reference.
    b = nullptr;
    EXPECT_EQ(deletions, 1);
}

TEST(Ptr, CountedBaseAtAnOffset)
{
    int deletions = 0;
    {
        zu::Ptr<Offset> p(new Offset(&deletions));
        zu::Ptr<Offset> q = p;
        EXPECT_EQ(p->refCount(), 2u);
        // A null pointer gives an empty Ptr, which must not reach for a count at an offset from
        // null.
        zu::Ptr<Offset> none(static_cast<Offset*>(nullptr));
        EXPECT_FALSE(none);
    }
    EXPECT_EQ(deletions, 1);
}

TEST(Ptr, CopiesAndReleasesFromManyThreads)
{
    CountingDeleter::calls = 0;
    int deletions = 0;
    zu::Ptr<Counted, CountingDeleter> shared(new Counted(&deletions));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // Each thread captures its own copy, raising the count to 9 before the loops start. It
        // then copies and releases that copy 10000 times, racing the others on the same count.
        threads.emplace_back([copy = shared]() mutable {
            for (int i = 0; i < 10000; ++i) {
                zu::Ptr<Counted, CountingDeleter> local = copy;
                local.release();
            }
        });
    }
    for (auto& t : threads)
        t.join();
    // Each captured copy is destroyed once its thread has ended, so after the joins only shared is
    // left.
    EXPECT_EQ(shared->refCount(), 1u);
    shared.release();
    EXPECT_EQ(CountingDeleter::calls, 1);
    EXPECT_EQ(deletions, 1);
}

struct Buffer : zu::RefCounted {
    explicit Buffer(int* destroyed) : destroyed(destroyed) {}
    virtual ~Buffer() = default;
    // destroy counts first and then deletes the object itself, so the counter is written before
    // the object goes.
    virtual void destroy() { ++*destroyed; delete this; }
    int* destroyed;
};

TEST(RefPtr, DestroyRunsAtZero)
{
    int destroyed = 0;
    auto* buffer = new zu::RefCountedImpl<Buffer>(&destroyed);
    {
        zu::RefPtr<Buffer> a(buffer);
        zu::RefPtr<Buffer> b = a;
        // The count covers the two RefPtrs, a and b.
        EXPECT_EQ(buffer->ref_count(), 2);
        a.reset();
        // A second reset on an already empty RefPtr does nothing.
        a.reset();
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(Exception, WhatIsTheMessageAlone)
{
    zu::ExtException e("Vertex data is invalid.", "Kestrine/sources/nodes/Vertices.cpp", 328);
    // what() returns the message alone; the file and line are separate fields, and copies keep
    // them.
    EXPECT_STREQ(e.what(), "Vertex data is invalid.");
    zu::ExtException copy = e;
    EXPECT_EQ(copy.file, "Kestrine/sources/nodes/Vertices.cpp");
    EXPECT_EQ(copy.line, 328);
    EXPECT_STREQ(copy.what(), "Vertex data is invalid.");

    std::string text = "moved";
    zu::ExtException moved(std::move(text), "", -1);
    EXPECT_STREQ(moved.what(), "moved");
    // The message is moved in, leaving the source string empty.
    EXPECT_TRUE(text.empty());

    Exception empty;
    EXPECT_STREQ(empty.what(), "");
}

TEST(Exception, ThrowCarriesTheSourceLocation)
{
    try {
        // ZU_THROW throws an ExtException that carries this file's path and a positive line
        // number.
        ZU_THROW("boom");
    } catch (const zu::ExtException& e) {
        EXPECT_STREQ(e.what(), "boom");
        EXPECT_EQ(e.file, "Projects/Core/tests/PtrTest.cpp");
        EXPECT_GT(e.line, 0);
    }
}

} // namespace
