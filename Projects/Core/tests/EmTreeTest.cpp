// zu::EmTree over a plain counted type with the default deleter: the links
// own downwards only, a copy starts unlinked, a cycle is refused, a node that
// goes leaves its children as roots of their own subtrees, and trees of any
// depth or width are freed without deep recursion.
#include "zu/EmTree.h"
#include "zu/Ptr.h"
#include "zu/Shared.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

struct Item;
using ItemPtr = zu::Ptr<Item>;

struct Item : zu::Shared, zu::EmTree<Item, ItemPtr> {
    explicit Item(int* deletions) : deletions(deletions) {}
    ~Item() override { ++*deletions; }
    int* deletions;
};

TEST(EmTree, LinksOwnDownwardsAndTheTopFreesTheTree)
{
    int deletions = 0;
    ItemPtr top(new Item(&deletions));
    Item* raw[3];
    for (Item*& r : raw)
        r = top->insert(ItemPtr(new Item(&deletions))).get();

    // A parent holds its first and last child, a child the next sibling;
    // nothing below a node holds it.
    EXPECT_EQ(raw[0]->refCount(), 1u); // first child
    EXPECT_EQ(raw[1]->refCount(), 1u); // next of the first
    EXPECT_EQ(raw[2]->refCount(), 2u); // last child, next of the second
    EXPECT_EQ(top->refCount(), 1u);    // ours only
    EXPECT_EQ(raw[1]->getParent(), top.get());
    EXPECT_EQ(raw[1]->getPrevSibling(), raw[0]);

    top = nullptr;
    EXPECT_EQ(deletions, 4);
}

// A node that goes leaves its children as roots of their own subtrees; the
// ones held from outside stay, with their own children.
TEST(EmTree, ChildrenOfANodeThatGoesBecomeRoots)
{
    int deletions = 0;
    ItemPtr top(new Item(&deletions));
    ItemPtr a = top->insert(ItemPtr(new Item(&deletions)));
    Item* b = top->insert(ItemPtr(new Item(&deletions))).get();
    ItemPtr c = top->insert(ItemPtr(new Item(&deletions)));
    Item* ag = a->insert(ItemPtr(new Item(&deletions))).get();
    b->insert(ItemPtr(new Item(&deletions)));
    Item* cg = c->insert(ItemPtr(new Item(&deletions))).get();

    top = nullptr;
    // top, b and b's child go; a and c stay with their children.
    EXPECT_EQ(deletions, 3);
    for (const ItemPtr& root : {a, c}) {
        EXPECT_FALSE(root->getParent());
        EXPECT_FALSE(root->getPrevSibling());
        EXPECT_FALSE(root->getNextSibling());
    }
    EXPECT_EQ(a->getFirstChild().get(), ag);
    EXPECT_EQ(ag->getParent(), a.get());
    EXPECT_EQ(c->getLastChild().get(), cg);
    a = nullptr;
    c = nullptr;
    EXPECT_EQ(deletions, 7);
}

// Held only by the caller, a detached node goes with the caller's pointer;
// reset_links takes a node out of its tree and frees the children that
// nothing else holds.
TEST(EmTree, DetachAndResetLetGo)
{
    int deletions = 0;
    ItemPtr top(new Item(&deletions));
    ItemPtr a = top->insert(ItemPtr(new Item(&deletions)));
    Item* b = top->insert(ItemPtr(new Item(&deletions))).get();
    b->insert(ItemPtr(new Item(&deletions)));
    top->detach(a);
    EXPECT_EQ(top->getFirstChild().get(), b);
    EXPECT_FALSE(b->getPrevSibling());
    a = nullptr;
    EXPECT_EQ(deletions, 1);

    ItemPtr held(b);
    held->reset_links();
    EXPECT_FALSE(top->getFirstChild());
    EXPECT_FALSE(top->getLastChild());
    EXPECT_FALSE(held->getParent());
    EXPECT_FALSE(held->getFirstChild());
    EXPECT_EQ(deletions, 2); // b's child
    held = nullptr;
    top = nullptr;
    EXPECT_EQ(deletions, 4);
}

// Far deeper and wider than the stack could take recursively.
TEST(EmTree, DeepAndWideTreesAreFreedInALoop)
{
    constexpr int kNodes = 300000;
    int deletions = 0;
    ItemPtr chain(new Item(&deletions));
    {
        ItemPtr n = chain;
        for (int i = 1; i < kNodes; ++i)
            n = n->insert(ItemPtr(new Item(&deletions)));
    }
    chain = nullptr;
    EXPECT_EQ(deletions, kNodes);

    deletions = 0;
    ItemPtr wide(new Item(&deletions));
    for (int i = 1; i < kNodes; ++i)
        wide->insert(ItemPtr(new Item(&deletions)));
    wide = nullptr;
    EXPECT_EQ(deletions, kNodes);

    // A comb: every node has a leaf and a node that carries the chain on.
    deletions = 0;
    ItemPtr comb(new Item(&deletions));
    {
        ItemPtr n = comb;
        for (int i = 0; i < kNodes / 2; ++i) {
            n->insert(ItemPtr(new Item(&deletions)));
            n = n->insert(ItemPtr(new Item(&deletions)), n->getFirstChild());
        }
    }
    comb = nullptr;
    EXPECT_EQ(deletions, 1 + kNodes / 2 * 2);
}

TEST(EmTree, CopyStartsWithoutLinks)
{
    int deletions = 0;
    {
        ItemPtr top(new Item(&deletions));
        ItemPtr child = top->insert(ItemPtr(new Item(&deletions)));
        const Item copy(*child);
        EXPECT_FALSE(copy.getParent());
        EXPECT_FALSE(copy.getNextSibling());
        EXPECT_FALSE(copy.getPrevSibling());
        EXPECT_FALSE(copy.getFirstChild());
        EXPECT_FALSE(copy.getLastChild());
        EXPECT_EQ(top->getFirstChild(), child);
        EXPECT_EQ(top->getLastChild(), child);
        top->detach(child);
    }
    EXPECT_EQ(deletions, 3);
}

TEST(EmTree, CycleIsRefused)
{
    int deletions = 0;
    {
        ItemPtr a(new Item(&deletions));
        ItemPtr b = a->insert(ItemPtr(new Item(&deletions)));
        ItemPtr c = b->insert(ItemPtr(new Item(&deletions)));
        EXPECT_THROW(c->insert(a), std::invalid_argument);
        EXPECT_THROW(c->insert(b), std::invalid_argument);
        EXPECT_THROW(c->insert(c), std::invalid_argument);
        EXPECT_FALSE(a->getParent());
        EXPECT_EQ(b->getParent(), a);
        EXPECT_EQ(c->getParent(), b);
        EXPECT_FALSE(c->getFirstChild());
        b->detach(c);
        a->detach(b);
    }
    EXPECT_EQ(deletions, 3);
}

} // namespace
