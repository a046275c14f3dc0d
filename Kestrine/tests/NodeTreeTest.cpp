// The transform tree: links after insert, move and detach; refused inserts;
// walks and parent chains; deep trees; tear-down.
#include "NodeTestSupport.h"

#include "ClassRegistry.h"
#include "nodes/ArgVisibilityNode.h"
#include "nodes/Node.h"
#include "nodes/NodeTree.h"
#include "nodes/TransformNode.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using model::Node;
using model::NodePtr;
using nodetest::makeNode;

// The five links of a node, compared by identity (null for none).
struct Links {
    const Node* parent;
    const Node* first;
    const Node* last;
    const Node* next;
    const Node* prev;
};

void expectLinks(const NodePtr& node, const Links& expected)
{
    SCOPED_TRACE(std::string("node ") + node->getName());
    EXPECT_EQ(node->getParent(), expected.parent);
    EXPECT_EQ(node->getFirstChild().get(), expected.first);
    EXPECT_EQ(node->getLastChild().get(), expected.last);
    EXPECT_EQ(node->getNextSibling().get(), expected.next);
    EXPECT_EQ(node->getPrevSibling(), expected.prev);
}

std::string childNames(const NodePtr& parent)
{
    std::string names;
    for (const Node* c = parent->getFirstChild().get(); c; c = c->getNextSibling().get())
        names += c->getName();
    return names;
}

// Breaks the links of every tree a test built, so that the nodes are freed.
struct TreeGuard {
    std::vector<NodePtr> tops;
    ~TreeGuard()
    {
        for (const NodePtr& top : tops)
            model::resetTreeLinks(top);
    }
};

TEST(NodeTree, AppendToANodeWithoutChildrenMakesItFirstAndLast)
{
    NodePtr p = makeNode("p"), a = makeNode("a");
    TreeGuard guard{{p}};
    EXPECT_EQ(p->insert(a), a);
    expectLinks(p, {nullptr, a.get(), a.get(), nullptr, nullptr});
    expectLinks(a, {p.get(), nullptr, nullptr, nullptr, nullptr});
}

TEST(NodeTree, AppendAddsAfterTheLastChild)
{
    NodePtr p = makeNode("p"), a = makeNode("a"), b = makeNode("b");
    TreeGuard guard{{p}};
    p->insert(a);
    p->insert(b, nullptr);
    expectLinks(p, {nullptr, a.get(), b.get(), nullptr, nullptr});
    expectLinks(a, {p.get(), nullptr, nullptr, b.get(), nullptr});
    expectLinks(b, {p.get(), nullptr, nullptr, nullptr, a.get()});
}

TEST(NodeTree, InsertBeforeTheFirstChildMakesTheNewNodeFirst)
{
    NodePtr p = makeNode("p"), a = makeNode("a"), b = makeNode("b");
    TreeGuard guard{{p}};
    p->insert(a);
    EXPECT_EQ(p->insert(b, a), b);
    expectLinks(p, {nullptr, b.get(), a.get(), nullptr, nullptr});
    expectLinks(b, {p.get(), nullptr, nullptr, a.get(), nullptr});
    expectLinks(a, {p.get(), nullptr, nullptr, nullptr, b.get()});
}

TEST(NodeTree, InsertBeforeAMiddleChild)
{
    NodePtr p = makeNode("p"), a = makeNode("a"), b = makeNode("b"), c = makeNode("c");
    TreeGuard guard{{p}};
    p->insert(a);
    p->insert(c);
    p->insert(b, c);
    EXPECT_EQ(childNames(p), "abc");
    expectLinks(p, {nullptr, a.get(), c.get(), nullptr, nullptr});
    expectLinks(a, {p.get(), nullptr, nullptr, b.get(), nullptr});
    expectLinks(b, {p.get(), nullptr, nullptr, c.get(), a.get()});
    expectLinks(c, {p.get(), nullptr, nullptr, nullptr, b.get()});
}

// Moving a child to another parent repairs the old parent's child links and
// the old neighbours' sibling links, whichever position it had.
TEST(NodeTree, MoveBetweenParentsRepairsTheOldLinks)
{
    struct Case {
        const char* moved;
        const char* left;
    };
    for (const Case& tc : {Case{"a", "bc"}, Case{"b", "ac"}, Case{"c", "ab"}}) {
        SCOPED_TRACE(tc.moved);
        NodePtr p = makeNode("p"), q = makeNode("q"), x = makeNode("x");
        NodePtr kids[] = {makeNode("a"), makeNode("b"), makeNode("c")};
        TreeGuard guard{{p, q}};
        for (const NodePtr& k : kids)
            p->insert(k);
        q->insert(x);
        NodePtr m = kids[tc.moved[0] - 'a'];

        q->insert(m, x);

        EXPECT_EQ(childNames(p), tc.left);
        EXPECT_EQ(childNames(q), std::string(tc.moved) + "x");
        expectLinks(m, {q.get(), nullptr, nullptr, x.get(), nullptr});
        expectLinks(q, {nullptr, m.get(), x.get(), nullptr, nullptr});
        expectLinks(x, {q.get(), nullptr, nullptr, nullptr, m.get()});
        // The two children left with p.
        NodePtr first = p->getFirstChild(), second = p->getLastChild();
        expectLinks(p, {nullptr, first.get(), second.get(), nullptr, nullptr});
        expectLinks(first, {p.get(), nullptr, nullptr, second.get(), nullptr});
        expectLinks(second, {p.get(), nullptr, nullptr, nullptr, first.get()});
    }
}

TEST(NodeTree, MoveWithinTheSameParent)
{
    NodePtr p = makeNode("p"), a = makeNode("a"), b = makeNode("b"), c = makeNode("c");
    TreeGuard guard{{p}};
    p->insert(a);
    p->insert(b);
    p->insert(c);
    p->insert(c, a);
    EXPECT_EQ(childNames(p), "cab");
    p->insert(c);
    EXPECT_EQ(childNames(p), "abc");
    expectLinks(p, {nullptr, a.get(), c.get(), nullptr, nullptr});
    expectLinks(c, {p.get(), nullptr, nullptr, nullptr, b.get()});
}

TEST(NodeTree, DetachOfTheOnlyChildLeavesNoChildLinks)
{
    NodePtr p = makeNode("p"), a = makeNode("a"), g = makeNode("g");
    TreeGuard guard{{p, a}};
    p->insert(a);
    a->insert(g);
    p->detach(a);
    expectLinks(p, {nullptr, nullptr, nullptr, nullptr, nullptr});
    // The detached node keeps its own children.
    expectLinks(a, {nullptr, g.get(), g.get(), nullptr, nullptr});
    expectLinks(g, {a.get(), nullptr, nullptr, nullptr, nullptr});
}

TEST(NodeTree, DetachFromEachPosition)
{
    struct Case {
        int detached;
        const char* left;
    };
    for (const Case& tc : {Case{0, "bc"}, Case{1, "ac"}, Case{2, "ab"}}) {
        SCOPED_TRACE(tc.detached);
        NodePtr p = makeNode("p");
        NodePtr kids[] = {makeNode("a"), makeNode("b"), makeNode("c")};
        TreeGuard guard{{p}};
        for (const NodePtr& k : kids)
            p->insert(k);
        p->detach(kids[tc.detached]);
        EXPECT_EQ(childNames(p), tc.left);
        expectLinks(kids[tc.detached], {nullptr, nullptr, nullptr, nullptr, nullptr});
        NodePtr first = p->getFirstChild(), second = p->getLastChild();
        expectLinks(first, {p.get(), nullptr, nullptr, second.get(), nullptr});
        expectLinks(second, {p.get(), nullptr, nullptr, nullptr, first.get()});
    }
}

TEST(NodeTree, DetachOfANodeThatIsNotAChildChangesNothing)
{
    NodePtr p = makeNode("p"), q = makeNode("q"), a = makeNode("a");
    TreeGuard guard{{p}};
    p->insert(a);
    q->detach(a);
    q->detach(nullptr);
    expectLinks(p, {nullptr, a.get(), a.get(), nullptr, nullptr});
    expectLinks(a, {p.get(), nullptr, nullptr, nullptr, nullptr});
}

// A node inserted under itself or under one of its descendants would close a
// cycle: refused, and the tree stays as it was.
TEST(NodeTree, InsertThatWouldMakeACycleIsRefused)
{
    NodePtr a = makeNode("a"), b = makeNode("b"), c = makeNode("c"), d = makeNode("d");
    TreeGuard guard{{a}};
    a->insert(b);
    b->insert(c);
    a->insert(d);
    struct Case {
        NodePtr parent, child;
    };
    for (const Case& tc : {Case{a, a}, Case{b, a}, Case{c, a}, Case{c, b}, Case{c, c}}) {
        SCOPED_TRACE(std::string(tc.child->getName()) + " under " + tc.parent->getName());
        EXPECT_THROW(tc.parent->insert(tc.child), std::invalid_argument);
        EXPECT_THROW(tc.parent->insert(tc.child, tc.parent->getFirstChild()), std::invalid_argument);
    }
    expectLinks(a, {nullptr, b.get(), d.get(), nullptr, nullptr});
    expectLinks(b, {a.get(), c.get(), c.get(), d.get(), nullptr});
    expectLinks(c, {b.get(), nullptr, nullptr, nullptr, nullptr});
    expectLinks(d, {a.get(), nullptr, nullptr, nullptr, b.get()});

    // A descendant may move up, and a sibling's subtree may take a node.
    d->insert(c);
    EXPECT_EQ(childNames(d), "c");
    EXPECT_FALSE(b->getFirstChild());
}

// The cycle check settles a move into a sibling or up to the grandparent
// without a climb; the moves are taken, and a parent or grandparent moved
// under its own descendant is still refused.
TEST(NodeTree, MovesOfSubtreesIntoASiblingAndUpAndTheirCycles)
{
    NodePtr r = makeNode("r"), a = makeNode("a"), a1 = makeNode("1"), a2 = makeNode("2"), b = makeNode("b");
    TreeGuard guard{{r}};
    r->insert(a);
    r->insert(b);
    a->insert(a1);
    a1->insert(a2);

    b->insert(a); // a sibling with a subtree
    EXPECT_EQ(childNames(r), "b");
    EXPECT_EQ(childNames(b), "a");
    b->insert(a1, a); // a grandchild with a subtree, before its old parent
    EXPECT_EQ(childNames(b), "1a");
    EXPECT_FALSE(a->getFirstChild());
    expectLinks(a1, {b.get(), a2.get(), a2.get(), a.get(), nullptr});

    EXPECT_THROW(a1->insert(b), std::invalid_argument);  // the parent under its child
    EXPECT_THROW(a2->insert(b), std::invalid_argument);  // the grandparent under its grandchild
    EXPECT_THROW(a2->insert(r), std::invalid_argument);  // the top under a leaf far below
    EXPECT_THROW(a->insert(b), std::invalid_argument);   // the parent under its leaf child
    EXPECT_EQ(childNames(r), "b");
    EXPECT_EQ(childNames(b), "1a");
    EXPECT_EQ(childNames(a1), "2");
}

TEST(NodeTree, InsertBeforeANodeThatIsNotAChildIsRefused)
{
    NodePtr p = makeNode("p"), q = makeNode("q"), a = makeNode("a"), b = makeNode("b"), x = makeNode("x");
    TreeGuard guard{{p, q}};
    p->insert(a);
    p->insert(b);
    q->insert(x);
    EXPECT_THROW(p->insert(x, x), std::invalid_argument);    // before itself
    EXPECT_THROW(p->insert(b, b), std::invalid_argument);    // before itself, already a child
    EXPECT_THROW(p->insert(x, makeNode("n")), std::invalid_argument); // before a stranger
    EXPECT_THROW(q->insert(a, b), std::invalid_argument);    // before a child of another node
    EXPECT_THROW(p->insert(nullptr), std::invalid_argument);
    EXPECT_EQ(childNames(p), "ab");
    EXPECT_EQ(childNames(q), "x");
    expectLinks(x, {q.get(), nullptr, nullptr, nullptr, nullptr});
}

// Reset takes the node out of its tree: it leaves its parent, and its
// children become roots of their own subtrees.
TEST(NodeTree, ResetLinksTakesTheNodeOutOfItsTree)
{
    NodePtr p = makeNode("p"), a = makeNode("a"), b = makeNode("b"), c = makeNode("c"), g = makeNode("g"),
            h = makeNode("h");
    TreeGuard guard{{p, b}};
    p->insert(a);
    p->insert(b);
    p->insert(c);
    b->insert(g);
    b->insert(h);
    b->reset_links();
    expectLinks(b, {nullptr, nullptr, nullptr, nullptr, nullptr});
    expectLinks(p, {nullptr, a.get(), c.get(), nullptr, nullptr});
    expectLinks(a, {p.get(), nullptr, nullptr, c.get(), nullptr});
    expectLinks(c, {p.get(), nullptr, nullptr, nullptr, a.get()});
    expectLinks(g, {nullptr, nullptr, nullptr, nullptr, nullptr});
    expectLinks(h, {nullptr, nullptr, nullptr, nullptr, nullptr});
}

// A copy starts outside the tree: neither it nor the tree names the other.
TEST(NodeTree, CloneHasNoTreeLinks)
{
    NodePtr p = makeNode("p"), a = makeNode("a"), b = makeNode("b"), g = makeNode("g");
    TreeGuard guard{{p}};
    p->insert(a);
    p->insert(b);
    a->insert(g);
    NodePtr copy = zu::static_pointer_cast<Node>(a->clone());
    ASSERT_TRUE(copy);
    EXPECT_STREQ(copy->getName(), "a");
    expectLinks(copy, {nullptr, nullptr, nullptr, nullptr, nullptr});
    EXPECT_EQ(childNames(p), "ab");
    expectLinks(a, {p.get(), g.get(), g.get(), b.get(), nullptr});
    // The copy can be linked like any new node.
    p->insert(copy);
    EXPECT_EQ(childNames(p), "aba");
}

// p
// +- a
// |  +- c
// |  |  +- e
// |  +- d
// +- b
//    +- f
struct SampleTree {
    NodePtr p = makeNode("p"), a = makeNode("a"), b = makeNode("b"), c = makeNode("c"), d = makeNode("d"),
            e = makeNode("e"), f = makeNode("f");
    SampleTree()
    {
        p->insert(a);
        p->insert(b);
        a->insert(c);
        a->insert(d);
        c->insert(e);
        b->insert(f);
    }
    ~SampleTree() { model::resetTreeLinks(p); }
};

TEST(NodeTree, WalkTreeVisitsInPreOrder)
{
    SampleTree t;
    std::string order;
    model::walkTree(t.p.get(), [&](const Node* n) {
        order += n->getName();
        return true;
    });
    EXPECT_EQ(order, "pacedbf");

    std::string ptrOrder;
    model::walkTreePtr(t.p, [&](const NodePtr& n) {
        ptrOrder += n->getName();
        return true;
    });
    EXPECT_EQ(ptrOrder, "pacedbf");
}

TEST(NodeTree, WalkSkipsTheSubtreeOfANodeAnsweredFalse)
{
    SampleTree t;
    struct Case {
        const char* skipped;
        const char* order;
    };
    for (const Case& tc : {Case{"p", "p"}, Case{"a", "pabf"}, Case{"c", "pacdbf"}, Case{"e", "pacedbf"}}) {
        SCOPED_TRACE(tc.skipped);
        std::string order;
        model::walkTree(t.p.get(), [&](const Node* n) {
            order += n->getName();
            return std::string(n->getName()) != tc.skipped;
        });
        EXPECT_EQ(order, tc.order);
        std::string ptrOrder;
        model::walkTreePtr(t.p, [&](const NodePtr& n) {
            ptrOrder += n->getName();
            return std::string(n->getName()) != tc.skipped;
        });
        EXPECT_EQ(ptrOrder, tc.order);
    }
}

TEST(NodeTree, WalkOfASubtreeStaysInsideIt)
{
    SampleTree t;
    std::string order;
    model::walkTree(t.c.get(), [&](const Node* n) {
        order += n->getName();
        return true;
    });
    EXPECT_EQ(order, "ce");
    order.clear();
    model::walkTreePtr(t.a, [&](const NodePtr& n) {
        order += n->getName();
        return true;
    });
    EXPECT_EQ(order, "aced");
    order.clear();
    model::walkTree(t.d.get(), [&](const Node* n) {
        order += n->getName();
        return true;
    });
    EXPECT_EQ(order, "d");
}

TEST(NodeTree, WalkWithAnEmptyCallbackThrows)
{
    SampleTree t;
    EXPECT_THROW(model::walkTree(t.p.get(), {}), std::bad_function_call);
    EXPECT_THROW(model::walkTreePtr(t.p, {}), std::bad_function_call);
    EXPECT_THROW(model::walkParents(t.e.get(), {}), std::bad_function_call);
}

TEST(NodeTree, ParentChainsAndCommonParent)
{
    SampleTree t;
    auto chain = model::getParentChain(t.e.get());
    ASSERT_EQ(chain.size(), 4u);
    EXPECT_EQ(chain[0], t.e.get());
    EXPECT_EQ(chain[1], t.c.get());
    EXPECT_EQ(chain[2], t.a.get());
    EXPECT_EQ(chain[3], t.p.get());
    EXPECT_TRUE(model::getParentChain(nullptr).empty());

    NodePtr stranger = makeNode("s");
    struct Case {
        const NodePtr* a;
        const NodePtr* b;
        const NodePtr* common; // null for none
    };
    const Case cases[] = {
        {&t.e, &t.e, &t.e},         // the same node
        {&t.a, &t.e, &t.a},         // a is an ancestor of b
        {&t.e, &t.a, &t.a},         // b is an ancestor of a
        {&t.c, &t.d, &t.a},         // siblings
        {&t.e, &t.d, &t.a},         // different depths
        {&t.e, &t.f, &t.p},         // cousins under the top
        {&t.e, &stranger, nullptr}, // separate trees
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(std::string((*tc.a)->getName()) + "," + (*tc.b)->getName());
        EXPECT_EQ(model::findCommonParent(tc.a->get(), tc.b->get()), tc.common ? tc.common->get() : nullptr);
    }
    EXPECT_EQ(model::findCommonParent(nullptr, t.e.get()), nullptr);
    EXPECT_EQ(model::findCommonParent(t.e.get(), nullptr), nullptr);
}

TEST(NodeTree, WalkParentsStopsAtTheFirstFalse)
{
    SampleTree t;
    std::string order;
    model::walkParents(t.e.get(), [&](const Node* n) {
        order += n->getName();
        return true;
    });
    EXPECT_EQ(order, "ecap");
    order.clear();
    model::walkParents(t.e.get(), [&](const Node* n) {
        order += n->getName();
        return n != t.a.get();
    });
    EXPECT_EQ(order, "eca");
}

// The merge tests look for a visibility node between a node and the common
// parent of two nodes.
TEST(NodeTree, VisibilityNodeBetweenANodeAndTheCommonParent)
{
    NodePtr top = makeNode("top");
    auto vis = nodetest::make<model::ArgVisibilityNode>("model::ArgVisibilityNode", "vis");
    NodePtr x = makeNode("x"), y = makeNode("y");
    TreeGuard guard{{top}};
    top->insert(vis);
    vis->insert(x);
    top->insert(y);
    const Node* common = model::findCommonParent(x.get(), y.get());
    EXPECT_EQ(common, top.get());
    bool found = false;
    model::walkParents(x.get(), [&](const Node* n) {
        if (n == common)
            return false;
        found = found || n->isVisibilityNode();
        return true;
    });
    EXPECT_TRUE(found);
}

// Resetting the links of a tree lets go of every node that nothing else
// holds; the caller's top stays.
TEST(NodeTree, ResetTreeLinksLetsGoOfTheTree)
{
    auto& registry = model::ClassRegistry::instance();
    const size_t before = registry.getNumAlivedObjects();
    NodePtr top = makeNode("top");
    {
        NodePtr a = makeNode("a");
        top->insert(a);
        a->insert(makeNode("b"));
        a->insert(makeNode("c"));
    }
    EXPECT_EQ(registry.getNumAlivedObjects(), before + 4);
    model::resetTreeLinks(top);
    EXPECT_EQ(registry.getNumAlivedObjects(), before + 1);
    EXPECT_FALSE(top->getFirstChild());
    top = nullptr;
    EXPECT_EQ(registry.getNumAlivedObjects(), before);
}

// A transform root that hangs under another node is taken out of that node's
// child list first, so the node outside stays consistent.
TEST(NodeTree, ResetTreeLinksDetachesTheTopFromItsParent)
{
    NodePtr outer = makeNode("outer"), top = makeNode("top"), sibling = makeNode("s"), child = makeNode("c");
    TreeGuard guard{{outer}};
    outer->insert(top);
    outer->insert(sibling);
    top->insert(child);
    model::resetTreeLinks(top);
    expectLinks(outer, {nullptr, sibling.get(), sibling.get(), nullptr, nullptr});
    expectLinks(sibling, {outer.get(), nullptr, nullptr, nullptr, nullptr});
    expectLinks(top, {nullptr, nullptr, nullptr, nullptr, nullptr});
    expectLinks(child, {nullptr, nullptr, nullptr, nullptr, nullptr});
}

constexpr int kDeep = 100000;

// Nodes made outside the registry (whose live list is searched on every
// release), counted by their own constructor and destructor.
struct Alive {
    static inline int count = 0;
    Alive() { ++count; }
    Alive(const Alive&) { ++count; }
    ~Alive() { --count; }
};
struct CountedNode : Node, Alive {};
struct CountedTransform : model::TransformNode, Alive {};

// A chain far deeper than the stack could take recursively: every walk, the
// matrix and visibility tests and the tear-down run in loops.
TEST(NodeTree, DeepChain)
{
    NodePtr top(new CountedTransform());
    const Node* bottom = nullptr;
    {
        NodePtr n = top;
        for (int i = 1; i < kDeep; ++i) {
            auto* t = new CountedTransform();
            t->setMatrix(nodetest::translationMatrix(1, 0, 0));
            n = n->insert(NodePtr(t));
        }
        bottom = n.get();
    }
    EXPECT_EQ(Alive::count, kDeep);

    size_t count = 0;
    model::walkTree(top.get(), [&](const Node*) {
        ++count;
        return true;
    });
    EXPECT_EQ(count, size_t(kDeep));
    count = 0;
    model::walkTreePtr(top, [&](const NodePtr&) {
        ++count;
        return true;
    });
    EXPECT_EQ(count, size_t(kDeep));
    EXPECT_EQ(model::getParentChain(bottom).size(), size_t(kDeep));
    EXPECT_EQ(model::findCommonParent(bottom, top->getFirstChild().get()), top->getFirstChild().get());
    EXPECT_EQ(model::findCommonParent(top->getFirstChild().get(), bottom), top->getFirstChild().get());

    osg::Matrixd world = model::identityMatrix();
    bottom->accumulateMatrix(model::DummyArguments(), world);
    EXPECT_EQ(world(3, 0), double(kDeep - 1));
    bool visible = true;
    bottom->checkVisibility(model::DummyArguments(), nullptr, visible);
    EXPECT_TRUE(visible);

    // The links own downwards only: the top holds the chain, the bottom
    // nothing above it. Held, the bottom stays when the rest goes.
    NodePtr keptBottom(const_cast<Node*>(bottom));
    top = nullptr;
    EXPECT_EQ(Alive::count, 1);
    EXPECT_FALSE(keptBottom->getParent());
    keptBottom = nullptr;
    EXPECT_EQ(Alive::count, 0);
}

TEST(NodeTree, WideTree)
{
    NodePtr top(new CountedNode());
    for (int i = 0; i < kDeep; ++i)
        top->insert(NodePtr(new CountedNode()));
    size_t count = 0;
    model::walkTree(top.get(), [&](const Node*) {
        ++count;
        return true;
    });
    EXPECT_EQ(count, size_t(kDeep) + 1);
    model::resetTreeLinks(top);
    top = nullptr;
    EXPECT_EQ(Alive::count, 0);
}

// Deep and wide at once: every node has two children, one of which carries
// the chain on.
TEST(NodeTree, DeepCombTearsDown)
{
    NodePtr top(new CountedNode());
    {
        NodePtr n = top;
        for (int i = 0; i < kDeep / 2; ++i) {
            n->insert(NodePtr(new CountedNode()));
            n = n->insert(NodePtr(new CountedNode()), n->getFirstChild());
        }
    }
    EXPECT_EQ(Alive::count, 1 + kDeep / 2 * 2);
    size_t count = 0;
    model::walkTreePtr(top, [&](const NodePtr&) {
        ++count;
        return true;
    });
    EXPECT_EQ(count, size_t(1 + kDeep / 2 * 2));
    model::resetTreeLinks(top);
    top = nullptr;
    EXPECT_EQ(Alive::count, 0);
}

} // namespace
