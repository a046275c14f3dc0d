// zu::EmTree: an intrusive tree of counted links. Each node holds its parent,
// first child, last child, next sibling and previous sibling through counted
// pointers, so a linked tree keeps every one of its nodes alive; whoever owns
// the tree breaks it by resetting the links of each node (reset_links).
//
// T derives from EmTree<T, PtrT>; PtrT is T's counted pointer (zu::Ptr with
// the deleter of T's family).
//
// Releases never cascade far: links are always made and cleared in pairs
// (a child's parent link with the parent's child links, a node's next link with
// its neighbour's previous link), so a node can only lose its last reference
// once every node it still points to has lost its own links. A node released
// with links left therefore releases only nodes without links, and tearing
// down a tree of any depth needs no deep recursion, provided every node's
// links are reset while the nodes are still held (see model::resetTreeLinks).
#pragma once

#include "zu/Ptr.h"

#include <stdexcept>
#include <utility>

namespace zu {

template <class T, class PtrT = Ptr<T>>
class EmTree {
public:
    using pointer_type = PtrT;

    EmTree() noexcept = default;
    // A copy is a new node outside any tree: the links are not copied.
    EmTree(const EmTree&) noexcept {}
    // Assignment leaves the node's own place in its tree as it is.
    EmTree& operator=(const EmTree&) noexcept { return *this; }
    ~EmTree() = default;

    const PtrT& getParent() const noexcept { return parent_; }
    const PtrT& getFirstChild() const noexcept { return firstChild_; }
    const PtrT& getLastChild() const noexcept { return lastChild_; }
    const PtrT& getNextSibling() const noexcept { return nextSibling_; }
    const PtrT& getPrevSibling() const noexcept { return prevSibling_; }

    // Links child under this node just before the child `before`, or as the
    // last child when `before` is null, and answers the child. A child that has
    // a parent leaves that parent first. Refused (std::invalid_argument, the
    // tree unchanged): a null child, a child that is this node or one of its
    // ancestors (the tree would become a cycle), and a `before` that is the
    // child itself or not a child of this node.
    PtrT insert(PtrT child, PtrT before = PtrT())
    {
        T* self = static_cast<T*>(this);
        if (!child)
            throw std::invalid_argument("Cannot insert a null node.");
        if (isSelfOrAncestor(child.get()))
            throw std::invalid_argument("A node cannot become a child of itself or of one of its descendants.");
        if (before && (before.get() == child.get() || before->parent_.get() != self))
            throw std::invalid_argument("The node to insert before is not a child of this node.");

        if (child->parent_) {
            PtrT oldParent = child->parent_; // keeps the old parent alive through its detach
            oldParent->detach(child);
        }
        child->parent_ = self;
        child->nextSibling_ = before;
        if (before) {
            child->prevSibling_ = before->prevSibling_;
            before->prevSibling_ = child;
        } else {
            child->prevSibling_ = lastChild_;
            lastChild_ = child;
        }
        if (child->prevSibling_)
            child->prevSibling_->nextSibling_ = child;
        else
            firstChild_ = child;
        return child;
    }

    // Unlinks child from this node; its own children stay with it. A node that
    // is not a child of this node is left alone.
    void detach(PtrT child)
    {
        if (!child || child->parent_.get() != static_cast<T*>(this))
            return;
        // The cleared links are released when these locals go, after every
        // link has been rewritten.
        PtrT oldParent = std::move(child->parent_);
        PtrT next = std::move(child->nextSibling_);
        PtrT prev = std::move(child->prevSibling_);
        if (next)
            next->prevSibling_ = prev;
        else
            lastChild_ = prev;
        if (prev)
            prev->nextSibling_ = next;
        else
            firstChild_ = next;
    }

    // Clears the node's five links; the nodes they named keep their own links
    // (the children still name this node as their parent).
    void reset_links() noexcept
    {
        // Every field is null before the first release runs.
        PtrT links[5] = {std::move(parent_), std::move(prevSibling_), std::move(nextSibling_),
                         std::move(lastChild_), std::move(firstChild_)};
        (void)links;
    }

private:
    // Whether node is this node or one of its ancestors. Every ancestor has a
    // child, so a node without children needs no climb.
    bool isSelfOrAncestor(const T* node) const noexcept
    {
        const T* self = static_cast<const T*>(this);
        if (node == self || !node->firstChild_)
            return node == self;
        for (const T* n = parent_.get(); n; n = n->parent_.get())
            if (n == node)
                return true;
        return false;
    }

    PtrT parent_;
    PtrT firstChild_;
    PtrT lastChild_;
    PtrT nextSibling_;
    PtrT prevSibling_;
};

} // namespace zu
