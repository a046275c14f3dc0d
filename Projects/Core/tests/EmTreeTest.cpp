// zu::EmTree over a plain counted type with the default deleter: the links
// are counted both ways, a copy starts unlinked, a cycle is refused, and a
// tree whose links are reset while its nodes are held is freed.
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

TEST(EmTree, LinksCountBothWaysAndResetFreesTheTree)
{
    int deletions = 0;
    ItemPtr top(new Item(&deletions));
    Item* raw[3];
    for (Item*& r : raw)
        r = top->insert(ItemPtr(new Item(&deletions))).get();

    // Each child is held by its parent's child links or its neighbours'
    // sibling links; the top by its children's parent links.
    EXPECT_EQ(raw[0]->refCount(), 2u); // first child, previous link of the second
    EXPECT_EQ(raw[1]->refCount(), 2u); // next of the first, previous of the third
    EXPECT_EQ(raw[2]->refCount(), 2u); // last child, next of the second
    EXPECT_EQ(top->refCount(), 4u);    // ours and three parent links

    std::vector<ItemPtr> held{top, ItemPtr(raw[0]), ItemPtr(raw[1]), ItemPtr(raw[2])};
    top = nullptr;
    for (const ItemPtr& item : held)
        item->reset_links();
    EXPECT_EQ(deletions, 0);
    held.clear();
    EXPECT_EQ(deletions, 4);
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
