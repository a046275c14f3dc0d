// zu::EmTree: an intrusive tree whose links own downwards only. Each node
// holds its first child, its last child and its next sibling through counted
// pointers; its parent and its previous sibling are plain pointers. A parent
// therefore keeps all its children alive (the first child keeps the next, and
// so on along the siblings), while nothing below a node keeps that node
// alive: a tree lives as long as its top is held, and a node held from
// outside keeps its own subtree.
//
// When a node goes, its children become the roots of their own subtrees: each
// loses its parent and sibling links, and those that nothing else holds go
// too. The release walks the descendants in one loop, so a tree of any depth
// or width is freed without deep recursion.
//
// The plain back links never dangle: a node's parent reaches the node through
// counted links, and so does its previous sibling; every operation that
// breaks such a chain clears the back links of the nodes it lets go.
//
// T derives from EmTree<T, PtrT>; PtrT is T's counted pointer (zu::Ptr with
// the deleter of T's family), and T has SharedLite's refCount.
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
    ~EmTree() { orphanChildren(); }

    // The parent and the previous sibling do not own: a caller that keeps one
    // while the tree changes holds it through a PtrT of its own.
    T* getParent() const noexcept { return parent_; }
    const PtrT& getFirstChild() const noexcept { return firstChild_; }
    const PtrT& getLastChild() const noexcept { return lastChild_; }
    const PtrT& getNextSibling() const noexcept { return nextSibling_; }
    T* getPrevSibling() const noexcept { return prevSibling_; }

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
        if (before && (before.get() == child.get() || before->parent_ != self))
            throw std::invalid_argument("The node to insert before is not a child of this node.");

        if (child->parent_)
            child->parent_->unlink(child.get()); // `child` keeps it alive
        child->parent_ = self;
        if (before) {
            child->prevSibling_ = before->prevSibling_;
            before->prevSibling_ = child.get();
        } else {
            child->prevSibling_ = lastChild_.get();
            lastChild_ = child;
        }
        child->nextSibling_ = std::move(before);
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
        if (child && child->parent_ == static_cast<T*>(this))
            unlink(child.get());
    }

    // Takes the node out of its tree: it leaves its parent's child list, and
    // its children become the roots of their own subtrees (each keeps its own
    // children). All five links end null. The caller holds the node.
    void reset_links() noexcept
    {
        orphanChildren();
        // Released last: the parent's reference to this node may be the last
        // one when the caller broke that promise.
        PtrT held;
        if (parent_)
            held = parent_->unlink(static_cast<T*>(this));
    }

private:
    // Takes child out of this node's child list and answers the reference
    // through which the list held it, so that the caller decides when that
    // reference goes.
    PtrT unlink(T* child) noexcept
    {
        T* prev = child->prevSibling_;
        PtrT next = std::move(child->nextSibling_);
        child->parent_ = nullptr;
        child->prevSibling_ = nullptr;
        PtrT held = prev ? std::move(prev->nextSibling_) : std::move(firstChild_);
        if (next)
            next->prevSibling_ = prev;
        else
            lastChild_ = prev;
        if (prev)
            prev->nextSibling_ = std::move(next);
        else
            firstChild_ = std::move(next);
        return held;
    }

    // Makes every child the root of its own subtree. A child that nothing
    // else holds goes; its own children join this loop's list before it does,
    // so each release frees one node and never recurses.
    void orphanChildren() noexcept
    {
        lastChild_ = nullptr; // the sibling chain holds the last child too
        PtrT pending = std::move(firstChild_);
        while (pending) {
            PtrT child = std::move(pending);
            pending = std::move(child->nextSibling_);
            child->parent_ = nullptr;
            child->prevSibling_ = nullptr;
            if (child->firstChild_ && child->refCount() == 1) {
                // `child` holds the only reference: take its children over.
                // Their parent and sibling links are cleared when the loop
                // reaches them, before anything reads them.
                T* last = child->lastChild_.get();
                child->lastChild_ = nullptr;
                last->nextSibling_ = std::move(pending);
                pending = std::move(child->firstChild_);
            }
        }
    }

    // Whether node is this node or one of its ancestors. An ancestor lies
    // above this node, so these need no climb: a node without children, a
    // sibling of this node and a grandchild of it. Moves within a tree (into
    // a sibling, up to the grandparent) are of these kinds.
    bool isSelfOrAncestor(const T* node) const noexcept
    {
        const T* self = static_cast<const T*>(this);
        if (node == self || !node->firstChild_)
            return node == self;
        const T* nodeParent = node->parent_;
        if (nodeParent && (nodeParent == parent_ || nodeParent->parent_ == self))
            return false;
        for (const T* n = parent_; n; n = n->parent_)
            if (n == node)
                return true;
        return false;
    }

    T* parent_ = nullptr;
    PtrT firstChild_;
    PtrT lastChild_;
    PtrT nextSibling_;
    T* prevSibling_ = nullptr;
};

} // namespace zu
