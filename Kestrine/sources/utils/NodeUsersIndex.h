// model::NodeUsersIndex: for each transform node, the parent links of the
// root's content nodes that name it, kept up to date while links are changed
// through the index. It answers the root node's questions on parent links
// (getNodeUsers, isNodeReferenced, replaceNode) without scanning every content
// node, so that a pass that asks them for every tree node stays near-linear.
//
// The content lists themselves must not change while the index is in use,
// and every parent link of the indexed nodes must be set through it.
#pragma once

#include "nodes/BaseNode.h"
#include "nodes/Node.h"
#include "nodes/RootNode.h"
#include "zu/Memory.h"

#include <absl/container/flat_hash_map.h>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace model {

class NodeUsersIndex {
public:
    // Indexes every parent link of the root's content nodes. A content node
    // that the lists hold more than once is indexed once, at its first place,
    // so that each (user, link index) pair is reported once.
    explicit NodeUsersIndex(const RootNode& root);

    NodeUsersIndex(const NodeUsersIndex&) = delete;
    NodeUsersIndex& operator=(const NodeUsersIndex&) = delete;

    // Whether a content node names node as a parent.
    bool isNodeReferenced(const Node* node) const;
    // Every (link index, user) whose link names node, in the root node's
    // order: connectors, lights, shell nodes, render nodes, each list in its
    // own order, and the links of one user by ascending index.
    NodeUsers getNodeUsers(const Node* node) const;
    // Sets every link that names oldNode to newNode; answers whether there
    // was one.
    bool replaceNode(const Node* oldNode, const NodePtr& newNode);
    // user.setParent(index, node) for an indexed link.
    void setParent(BaseNode& user, uint32_t index, const NodePtr& node);

private:
    struct Link {
        BaseNode* user = nullptr;
        uint32_t index = 0;
        // Position of the user in the root node's order.
        uint32_t order = 0;
        // The node the link names, as last read from the user.
        const Node* parent = nullptr;
        // Position of this link in its parent's list.
        uint32_t slot = 0;
    };

    using LinkIds = zu::vector<uint32_t>;
    using UserKey = std::pair<const BaseNode*, uint32_t>;

    void addLink(const ObjectPtr<BaseNode>& user, uint32_t order);
    void attach(uint32_t id, const Node* parent);
    void detach(uint32_t id);
    // Reads the link back from its user and files it under the node it names
    // now. A user's setParent (i) changes only what its getParent (i)
    // answers, if anything: a shell skin node's sets its control node, which
    // is no parent link.
    void refresh(uint32_t id);

    // Holds the indexed users for the index's lifetime.
    zu::vector<ObjectPtr<BaseNode>> users_;
    zu::vector<Link> links_;
    absl::flat_hash_map<const Node*, LinkIds, absl::Hash<const Node*>, std::equal_to<>,
                        zu::allocator<std::pair<const Node* const, LinkIds>>>
        byParent_;
    absl::flat_hash_map<UserKey, uint32_t, absl::Hash<UserKey>, std::equal_to<>,
                        zu::allocator<std::pair<const UserKey, uint32_t>>>
        byUser_;
};

} // namespace model
