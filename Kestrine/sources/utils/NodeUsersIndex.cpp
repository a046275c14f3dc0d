/*
 * Keeps a reverse map from each transform node to the parent links that name it. The constructor
 * numbers each distinct content node in the root's order and records one Link per parent link.
 * Each link is filed under its parent in byParent_ and found by (user, index) in byUser_. Changes
 * go through the user's setParent followed by refresh, which moves the link between parent lists.
 */
#include "utils/NodeUsersIndex.h"

#include <absl/container/flat_hash_set.h>

#include <algorithm>

namespace model {

NodeUsersIndex::NodeUsersIndex(const RootNode& root)
{
    absl::flat_hash_set<const BaseNode*> seen;
    uint32_t order = 0;
    auto add = [&](const auto& list) {
        for (const auto& node : list) {
            if (!node || !seen.insert(node.get()).second)
                continue;
            // order counts only the nodes that are indexed, so skipped duplicates leave no gaps.
            addLink(node, order++);
        }
    };
    // The root node's own order of its content nodes.
    add(root.getConnectors());
    add(root.getLights());
    add(root.getShellNodes());
    add(root.getRenderNodes());
}

void NodeUsersIndex::addLink(const ObjectPtr<BaseNode>& user, uint32_t order)
{
    // Holding the user here keeps the raw user pointers in links_ valid.
    users_.push_back(user);
    const uint64_t count = user->getNumParents();
    for (uint64_t i = 0; i < count; ++i) {
        // A link's id is its position in links_; links are never removed, so ids stay stable.
        const uint32_t id = uint32_t(links_.size());
        links_.push_back({user.get(), uint32_t(i), order, nullptr, 0});
        byUser_.emplace(UserKey(user.get(), uint32_t(i)), id);
        attach(id, user->getParent(size_t(i)).get());
    }
}

void NodeUsersIndex::attach(uint32_t id, const Node* parent)
{
    // operator[] creates an empty list for a new parent, which is why lookups also test for empty.
    LinkIds& ids = byParent_[parent];
    links_[id].parent = parent;
    links_[id].slot = uint32_t(ids.size());
    ids.push_back(id);
}

void NodeUsersIndex::detach(uint32_t id)
{
    // The last link of the list takes the place of the one that goes.
    LinkIds& ids = byParent_[links_[id].parent];
    const uint32_t slot = links_[id].slot;
    // Swap-remove: removing slot 0 from [4, 7, 9] gives [9, 7], with link 9 now at slot 0;
    // removing the last slot writes it onto itself.
    ids[slot] = ids.back();
    links_[ids[slot]].slot = slot;
    ids.pop_back();
}

void NodeUsersIndex::refresh(uint32_t id)
{
    Link& link = links_[id];
    const Node* parent = link.user->getParent(link.index).get();
    if (parent == link.parent)
        return;
    detach(id);
    attach(id, parent);
}

bool NodeUsersIndex::isNodeReferenced(const Node* node) const
{
    const auto it = byParent_.find(node);
    return it != byParent_.end() && !it->second.empty();
}

NodeUsers NodeUsersIndex::getNodeUsers(const Node* node) const
{
    NodeUsers users;
    const auto it = byParent_.find(node);
    if (it == byParent_.end() || it->second.empty())
        return users;
    // Swap-removes scramble a list's order, so a sorted copy restores the root's order.
    LinkIds ids = it->second;
    std::sort(ids.begin(), ids.end(), [this](uint32_t a, uint32_t b) {
        const Link& x = links_[a];
        const Link& y = links_[b];
        return x.order != y.order ? x.order < y.order : x.index < y.index;
    });
    users.reserve(ids.size());
    for (uint32_t id : ids)
        users.push_back({links_[id].index, ObjectPtr<BaseNode>(links_[id].user)});
    return users;
}

bool NodeUsersIndex::replaceNode(const Node* oldNode, const NodePtr& newNode)
{
    const auto it = byParent_.find(oldNode);
    if (it == byParent_.end() || it->second.empty())
        return false;
    // Each link is set on its own: the order in which they are set does not
    // matter. The list changes as links leave it, so walk a copy.
    const LinkIds ids = it->second;
    for (uint32_t id : ids) {
        // refresh takes each link out of oldNode's list, which is why the loop walks a copy.
        links_[id].user->setParent(links_[id].index, newNode);
        refresh(id);
    }
    return true;
}

void NodeUsersIndex::setParent(BaseNode& user, uint32_t index, const NodePtr& node)
{
    user.setParent(index, node);
    const auto it = byUser_.find(UserKey(&user, index));
    // A link that is not indexed is set but not tracked.
    if (it != byUser_.end())
        refresh(it->second);
}

} // namespace model
