#include "utils/OptimizeTransformations.h"

#include "ClassRegistry.h"
#include "MatrixUtils.h"
#include "nodes/ArgAnimationNode.h"
#include "nodes/ArgVisibilityNode.h"
#include "nodes/Bone.h"
#include "nodes/ModelArguments.h"
#include "nodes/NodeTree.h"
#include "nodes/TransformNode.h"
#include "utils/NodeUsersIndex.h"
#include "zu/Memory.h"

#include <utility>

namespace model {
namespace utils {

namespace {

// A matrix within this of the identity in every element transforms nothing:
// the single-precision 1e-5, widened.
constexpr double IDENTITY_TOLERANCE = double(1e-5f);

using NodeList = zu::vector<NodePtr>;

// Sets a content node's parent link; the pass routes it through its index of
// users.
using SetUserParent = std::function<void(BaseNode& user, uint32_t index, const NodePtr& node)>;

template <class T>
ObjectPtr<T> createNode(const char* className, const char* name)
{
    ObjectPtr<T> node = createAs<T>(ClassRegistry::instance(), className);
    node->setName(name);
    return node;
}

// The nodes of the subtree that pass the test, in pre-order.
template <class Test>
NodeList collect(const NodePtr& subtree, Test&& test)
{
    NodeList nodes;
    walkTreePtr(subtree, [&](const NodePtr& node) {
        if (test(*node))
            nodes.push_back(node);
        return true;
    });
    return nodes;
}

NodeList children(const Node& node)
{
    NodeList list;
    for (NodePtr child = node.getFirstChild(); child; child = child->getNextSibling())
        list.push_back(child);
    return list;
}

bool hasUnpinnedParent(const Node& node)
{
    const Node* parent = node.getParent();
    return parent && !parent->isPinned();
}

// Moves each child of node, first to last, into node's parent just before
// node, so that they take its place in order, then takes node out. A node
// without a parent stays as it is (false).
bool dissolveNode(const NodePtr& node, const NodeHelpers& helpers)
{
    const NodePtr parent = node->getParent();
    if (!parent)
        return false;
    for (const NodePtr& child : children(*node))
        parent->insert(child, node);
    helpers.onNodeRemoved(node);
    return true;
}

// The replacement takes old's users, place (in its parent, or as the
// transform root) and children; then old is taken out.
void replaceNodeWith(const NodePtr& old, const NodePtr& replacement, const NodeHelpers& helpers)
{
    helpers.replaceNode(old.get(), replacement);
    // Placed before it takes the children, the replacement moves in without
    // a subtree, and each child then moves from a sibling of it: neither
    // link needs a climb of the tree to rule out a cycle.
    if (const NodePtr parent = old->getParent())
        parent->insert(replacement, old);
    else
        helpers.setRootNode(replacement);
    for (const NodePtr& child : children(*old))
        replacement->insert(child);
    helpers.onNodeRemoved(old);
}

// R(o) x S x R(o)^-1 x R(q) x T(p) x L of the node's base scale orientation o,
// base scale S, base rotation q, base position p and base matrix L: its
// animated matrix with every argument at 0 when no channel holds a key. An
// exact (0, 0, 0, 1) rotation and exact zero translations are left out.
osg::Matrixd baseAnimationMatrix(const ArgAnimationNode& node)
{
    const osg::Quat& o = node.getBaseScaleOrientation();
    const osg::Vec3d& s = node.getBaseScale();
    const osg::Quat& q = node.getBaseRotation();
    const osg::Vec3d& p = node.getBasePosition();

    osg::Matrixd m = identityMatrix();
    makeRotationMatrix(m, o);

    osg::Matrixd factor = identityMatrix();
    factor(0, 0) = s.x();
    factor(1, 1) = s.y();
    factor(2, 2) = s.z();
    postMultMatrix(m, factor);

    const double length2 = o.x() * o.x() + o.y() * o.y() + o.z() * o.z() + o.w() * o.w();
    makeRotationMatrix(factor, osg::Quat(-o.x() / length2, -o.y() / length2, -o.z() / length2, o.w() / length2));
    postMultMatrix(m, factor);

    if (q.x() != 0.0 || q.y() != 0.0 || q.z() != 0.0 || q.w() != 1.0) {
        makeRotationMatrix(factor, q);
        postMultMatrix(m, factor);
    }

    for (int c = 0; c < 3; ++c) {
        if (p[c] == 0.0)
            continue;
        for (int r = 0; r < 4; ++r)
            m(r, c) += p[c] * m(r, 3);
    }

    postMultMatrix(m, node.getMatrix());
    return m;
}

// The node that takes the place of one that transforms nothing, by its exact
// type; null for a node that stays.
NodePtr makeReplacement(const Node& node)
{
    switch (node.getType()) {
    case TRANSFORM_NODE_ID:
        if (isIdentityMatrix(static_cast<const TransformNode&>(node).getMatrix(), IDENTITY_TOLERANCE))
            return createNode<Node>("model::Node", node.getName());
        return nullptr;

    case ARG_VISIBILITY_NODE_ID:
        if (static_cast<const ArgVisibilityNode&>(node).isEmpty())
            return createNode<Node>("model::Node", node.getName());
        return nullptr;

    case ARG_ANIMATION_NODE_ID: {
        const auto& animation = static_cast<const ArgAnimationNode&>(node);
        if (!animation.isAnimationEmpty())
            return nullptr;
        osg::Matrixd m = identityMatrix();
        animation.calcAnimatedMatrix(DummyArguments(), m);
        if (isIdentityMatrix(m, IDENTITY_TOLERANCE))
            return createNode<Node>("model::Node", node.getName());
        ObjectPtr<TransformNode> transform = createNode<TransformNode>("model::TransformNode", node.getName());
        transform->setMatrix(m);
        return transform;
    }

    case ARG_ANIMATED_BONE_ID: {
        const auto& animated = static_cast<const ArgAnimatedBone&>(node);
        if (!animated.isAnimationEmpty())
            return nullptr;
        ObjectPtr<Bone> bone = createNode<Bone>("model::Bone", node.getName());
        bone->setMatrix(baseAnimationMatrix(animated));
        bone->setInvertedBaseBoneMatrix(animated.getInvertedBaseBoneMatrix());
        return bone;
    }

    default:
        return nullptr;
    }
}

// A leaf that no content node uses, under a parent that is not pinned.
bool isDeadEnd(const Node& node, const NodeHelpers& helpers)
{
    return !node.getFirstChild() && hasUnpinnedParent(node) && !helpers.isNodeReferenced(&node);
}

// removeDeadEnds called again and again until a call takes nothing out;
// answers the sum. Taking out leaves changes nothing about the other nodes but
// their child lists, so the dead ends of each further call are the parents
// that the call before left childless (found in tree order, as a walk would
// find them); only the first call needs a walk.
size_t removeDeadEndsRepeatedly(const NodePtr& subtree, const NodeHelpers& helpers)
{
    NodeList round = collect(subtree, [&](const Node& node) { return isDeadEnd(node, helpers); });
    size_t total = 0;
    while (!round.empty()) {
        total += round.size();
        NodeList next;
        for (const NodePtr& node : round) {
            const NodePtr parent = node->getParent();
            dissolveNode(node, helpers);
            // The walk never leaves the subtree, nor does a further call.
            if (node != subtree && isDeadEnd(*parent, helpers))
                next.push_back(parent);
        }
        round = std::move(next);
    }
    return total;
}

// Bakes transform's matrix into each user that can take it; a user that did
// is moved to a holder Node that takes transform's place, with transform as
// its only child. Answers whether every user was moved; adds the moved users
// to `moved`. Each (user, link) must come once, else its geometry would take
// the matrix twice: the pass's index of users reports a content node that
// the root's lists hold twice only once.
bool moveUsers(const NodePtr& transform, const osg::Matrixd& m, const NodePtr& parent, const NodeHelpers& helpers,
               const SetUserParent& setUserParent, size_t& moved)
{
    NodePtr holder;
    bool all = true;
    for (const NodeUser& user : helpers.getNodeUsers(transform.get())) {
        if (!user.node->applyMatrix(user.index, m)) {
            all = false;
            continue;
        }
        if (!holder) {
            holder = createNode<Node>("model::Node", nullptr);
            parent->insert(holder, transform);
            holder->insert(transform);
        }
        setUserParent(*user.node, user.index, holder);
        ++moved;
    }
    return all;
}

// Moves child out of transform (whose matrix is m) into parent, just before
// transform, keeping its world matrix: a transform child takes m into its own
// matrix; a plain or visibility child carries a copy of transform below
// itself. Other kinds stay (false).
bool moveChild(const NodePtr& transform, const osg::Matrixd& m, const NodePtr& child, const NodePtr& parent,
               const NodeHelpers& helpers)
{
    switch (child->getKind()) {
    case OptimizerTrait::KIND_TRANSFORM:
        child->applyTransform(m);
        parent->insert(child, transform);
        return true;

    case OptimizerTrait::KIND_PLAIN: {
        ObjectPtr<TransformNode> copy = createNode<TransformNode>("model::TransformNode", transform->getName());
        copy->setMatrix(m);
        const NodePtr copyNode = std::move(copy);
        helpers.replaceNode(child.get(), copyNode);
        // The copy goes under the child first, so that the child's own
        // children then move into a sibling (no climb, as above).
        const NodeList grandchildren = children(*child);
        child->insert(copyNode);
        for (const NodePtr& grandchild : grandchildren)
            copyNode->insert(grandchild);
        parent->insert(child, transform);
        return true;
    }

    default:
        return false;
    }
}

// Pushes the matrix of every TransformNode down into its users and children.
// Stops with 0 at the first TransformNode without a parent or under a pinned
// node. Answers the number of users and children moved.
size_t moveTransforms(const NodePtr& subtree, const NodeHelpers& helpers, const SetUserParent& setUserParent)
{
    const NodeList transforms = collect(subtree, [](const Node& node) { return node.getType() == TRANSFORM_NODE_ID; });
    size_t moved = 0;
    for (const NodePtr& node : transforms) {
        const NodePtr parent = node->getParent();
        if (!parent || parent->isPinned())
            return 0;
        const osg::Matrixd m = static_cast<const TransformNode&>(*node).getMatrix();
        if (!moveUsers(node, m, parent, helpers, setUserParent, moved))
            continue;
        // The parent is the holder now, if the users needed one.
        const NodePtr place = node->getParent();
        for (const NodePtr& child : children(*node))
            if (moveChild(node, m, child, place, helpers))
                ++moved;
    }
    return moved;
}

// When the transform root is a Node with one child and no user, the child
// becomes the transform root and the old root is taken out.
void collapseTop(RootNode& root, const NodeHelpers& helpers)
{
    const NodePtr top = root.getRootTransform();
    if (!top || top->getType() != NODE_ID)
        return;
    const NodePtr child = top->getFirstChild();
    if (!child || child->getNextSibling() || helpers.isNodeReferenced(top.get()))
        return;
    top->detach(child);
    top->reset_links();
    helpers.onNodeRemoved(top);
    helpers.setRootNode(child);
}

// A transform root that hangs under a node outside the model (a script may
// link it there) is cleaned up as a tree of its own: it leaves that node for
// the pass, and the final transform root takes its place there afterwards.
// Otherwise the sub-passes would move the model's nodes and users out into
// the outer node, where the file never sees them.
class OuterPlace {
public:
    explicit OuterPlace(RootNode& root) : root_(root)
    {
        const NodePtr top = root.getRootTransform();
        if (!top || !top->getParent())
            return;
        parent_ = top->getParent();
        next_ = top->getNextSibling();
        parent_->detach(top);
    }

    ~OuterPlace()
    {
        const NodePtr top = root_.getRootTransform();
        if (!parent_ || !top)
            return;
        const bool nextStays = next_ && next_->getParent() == parent_;
        parent_->insert(top, nextStays ? next_ : NodePtr());
    }

    OuterPlace(const OuterPlace&) = delete;
    OuterPlace& operator=(const OuterPlace&) = delete;

private:
    RootNode& root_;
    NodePtr parent_;
    NodePtr next_;
};

} // namespace

size_t replaceEmptyNodes(NodePtr subtree, const NodeHelpers& helpers)
{
    zu::vector<std::pair<NodePtr, NodePtr>> pairs;
    walkTreePtr(subtree, [&pairs](const NodePtr& node) {
        if (NodePtr replacement = makeReplacement(*node))
            pairs.emplace_back(node, std::move(replacement));
        return true;
    });
    for (const auto& [node, replacement] : pairs)
        replaceNodeWith(node, replacement, helpers);
    return pairs.size();
}

size_t removeDummyNodes(NodePtr subtree, const NodeHelpers& helpers)
{
    const NodeList nodes =
        collect(subtree, [](const Node& node) { return node.getType() == NODE_ID && hasUnpinnedParent(node); });
    for (const NodePtr& node : nodes) {
        helpers.replaceNode(node.get(), node->getParent());
        dissolveNode(node, helpers);
    }
    return nodes.size();
}

size_t removeDeadEnds(NodePtr subtree, const NodeHelpers& helpers)
{
    const NodeList nodes = collect(subtree, [&helpers](const Node& node) { return isDeadEnd(node, helpers); });
    for (const NodePtr& node : nodes)
        dissolveNode(node, helpers);
    return nodes.size();
}

} // namespace utils

void optimizeTransformations(RootNode* root)
{
    if (!root)
        return;

    // Declared first, so released last: it keeps every removed node alive
    // until the pass has finished with the tree.
    zu::vector<NodePtr> removed;

    NodeUsersIndex users(*root);
    utils::NodeHelpers helpers;
    helpers.onNodeRemoved = [&removed](NodePtr node) {
        if (const NodePtr parent = node->getParent())
            parent->detach(node);
        removed.push_back(std::move(node));
    };
    helpers.replaceNode = [&users](const Node* old, NodePtr replacement) {
        return users.replaceNode(old, replacement);
    };
    helpers.setRootNode = [root](NodePtr node) { root->setRootTransform(std::move(node)); };
    helpers.isNodeReferenced = [&users](const Node* node) { return users.isNodeReferenced(node); };
    helpers.getNodeUsers = [&users](const Node* node) { return users.getNodeUsers(node); };
    const utils::SetUserParent setUserParent = [&users](BaseNode& user, uint32_t index, const NodePtr& node) {
        users.setParent(user, index, node);
    };

    {
        utils::OuterPlace outerPlace(*root);
        // Any step may replace the transform root: each reads it afresh.
        for (;;) {
            const size_t replaced = utils::replaceEmptyNodes(root->getRootTransform(), helpers);
            const size_t dissolved = utils::removeDummyNodes(root->getRootTransform(), helpers);
            size_t deadEnds = utils::removeDeadEnds(root->getRootTransform(), helpers);
            const size_t moved = utils::moveTransforms(root->getRootTransform(), helpers, setUserParent);
            if (deadEnds != 0)
                deadEnds += utils::removeDeadEndsRepeatedly(root->getRootTransform(), helpers);
            utils::collapseTop(*root, helpers);
            if (replaced + dissolved + deadEnds + moved == 0)
                break;
        }
    }

    for (const NodePtr& node : removed)
        node->setName("_DELETED_");
}

} // namespace model
