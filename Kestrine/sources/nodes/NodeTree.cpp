#include "nodes/NodeTree.h"

namespace model {

namespace {

// The node that follows n in a pre-order walk of start's subtree once n's own
// subtree is done: n's next sibling, else the next sibling of the nearest
// ancestor that has one, never leaving start's subtree. Null at the end.
const Node* nextAfterSubtree(const Node* n, const Node* start)
{
    for (; n != start; n = n->getParent())
        if (const Node* next = n->getNextSibling().get())
            return next;
    return nullptr;
}

NodePtr nextAfterSubtree(NodePtr n, const Node* start)
{
    for (; n.get() != start; n = n->getParent())
        if (n->getNextSibling())
            return n->getNextSibling();
    return nullptr;
}

} // namespace

void walkTree(const Node* node, const std::function<bool(const Node*)>& f)
{
    const Node* n = node;
    while (n) {
        if (f(n) && n->getFirstChild())
            n = n->getFirstChild().get();
        else
            n = nextAfterSubtree(n, node);
    }
}

void walkTreePtr(const NodePtr& node, const std::function<bool(const NodePtr&)>& f)
{
    NodePtr n = node;
    while (n) {
        if (f(n) && n->getFirstChild())
            n = n->getFirstChild();
        else
            n = nextAfterSubtree(std::move(n), node.get());
    }
}

zu::vector<const Node*> getParentChain(const Node* node)
{
    zu::vector<const Node*> chain;
    for (const Node* n = node; n; n = n->getParent())
        chain.push_back(n);
    return chain;
}

const Node* findCommonParent(const Node* a, const Node* b)
{
    // Lift the deeper node to the depth of the other, then climb both until
    // they meet: the first meeting is the lowest common node.
    auto depth = [](const Node* n) {
        size_t d = 0;
        for (; n; n = n->getParent())
            ++d;
        return d;
    };
    size_t da = depth(a), db = depth(b);
    for (; da > db; --da)
        a = a->getParent();
    for (; db > da; --db)
        b = b->getParent();
    while (a != b) {
        a = a->getParent();
        b = b->getParent();
    }
    return a;
}

void walkParents(const Node* node, const std::function<bool(const Node*)>& f)
{
    for (const Node* n = node; n; n = n->getParent())
        if (!f(n))
            return;
}

void resetTreeLinks(const NodePtr& top)
{
    if (!top)
        return;
    if (NodePtr parent = top->getParent())
        parent->detach(top);
    zu::vector<NodePtr> nodes;
    walkTreePtr(top, [&nodes](const NodePtr& n) {
        nodes.push_back(n);
        return true;
    });
    for (const NodePtr& n : nodes)
        n->reset_links();
    // `nodes` releases them in order; none has a link left to release.
}

} // namespace model
