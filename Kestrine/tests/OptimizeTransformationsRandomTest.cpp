// The clean-up pass on random models, against a literal run of its cycles
// over the root node's own answers (each question scans every content node):
// the saved files must be the same bytes, the same nodes must be named
// "_DELETED_", and every piece of geometry must keep its place in the world.
#include "RandomTreeModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace treepass;

namespace {

// moveTransforms as its steps read, over the root node's own answers and
// setting each user's parent link directly.
size_t literalMoveTransforms(const NodePtr& subtree, RootHelpers& root)
{
    // Every transform is gathered in one walk before any edit, so the holders and lifted children
    // inserted below cannot change which nodes get visited.
    std::vector<NodePtr> transforms;
    walkTreePtr(subtree, [&](const NodePtr& node) {
        if (node->getType() == TRANSFORM_NODE_ID)
            transforms.push_back(node);
        return true;
    });
    size_t moved = 0;
    for (const NodePtr& t : transforms) {
        const NodePtr parent = t->getParent();
        // A transform with no parent, or under a pinned parent, ends the sub-pass with 0 and drops
        // the moves already counted. The edits made for earlier transforms stay in the tree.
        if (!parent || parent->isPinned())
            return 0;
        const osg::Matrixd m = static_cast<const TransformNode&>(*t).getMatrix();
        NodePtr holder;
        bool all = true;
        // Each user link (node, index) is offered t's matrix. A link that refuses it clears all,
        // and then t keeps its children. On the first link that accepts, a holder is made, put at
        // t's place, and given t, so the baked link ends on the holder with t beneath it.
        for (const NodeUser& user : root.helpers.getNodeUsers(t.get())) {
            if (!user.node->applyMatrix(user.index, m)) {
                all = false;
                continue;
            }
            if (!holder) {
                holder = addNode("");
                parent->insert(holder, t);
                holder->insert(t);
            }
            user.node->setParent(user.index, holder);
            ++moved;
        }
        if (!all)
            continue;
        // The place is the holder if any link moved, else t's original parent. Each child is
        // lifted to just before t there.
        const NodePtr place = t->getParent();
        std::vector<NodePtr> children;
        for (NodePtr c = t->getFirstChild(); c; c = c->getNextSibling())
            children.push_back(c);
        for (const NodePtr& child : children) {
            // A transform child folds t's matrix into its own and moves up beside t. A plain child
            // instead carries a copy of t, named as t, that takes over its users and its children.
            // Children of any other kind stay under t.
            if (child->getKind() == OptimizerTrait::KIND_TRANSFORM) {
                child->applyTransform(m);
                place->insert(child, t);
                ++moved;
            } else if (child->getKind() == OptimizerTrait::KIND_PLAIN) {
                NodePtr copy = addTransform(t->getName(), m, nullptr);
                root.helpers.replaceNode(child.get(), copy);
                // The next sibling is read before the insert, because the insert relinks g away
                // from this sibling chain.
                for (NodePtr g = child->getFirstChild(); g;) {
                    NodePtr next = g->getNextSibling();
                    copy->insert(g);
                    g = next;
                }
                child->insert(copy);
                place->insert(child, t);
                ++moved;
            }
        }
    }
    return moved;
}

// The pass's cycles as they read: every call of removeDeadEnds walks the tree.
void literalOptimize(RootNode& model)
{
    // The removed list gathers every node taken out across all cycles, so the names are set once
    // at the end.
    RootHelpers root(model);
    for (;;) {
        const size_t r = utils::replaceEmptyNodes(model.getRootTransform(), root.helpers);
        const size_t d = utils::removeDummyNodes(model.getRootTransform(), root.helpers);
        size_t e = utils::removeDeadEnds(model.getRootTransform(), root.helpers);
        const size_t m = literalMoveTransforms(model.getRootTransform(), root);
        // One call takes out one leaf of a chain, so the calls repeat until a call finds nothing.
        // Every extra removal still counts toward going round again.
        if (e != 0) {
            for (size_t more = 1; more != 0;) {
                more = utils::removeDeadEnds(model.getRootTransform(), root.helpers);
                e += more;
            }
        }
        const NodePtr top = model.getRootTransform();
        // A plain top with exactly one child and no references is replaced by that child. This
        // collapse is not counted, so it alone never starts another cycle.
        if (top->getType() == NODE_ID && top->getFirstChild() && !top->getFirstChild()->getNextSibling() &&
            !root.helpers.isNodeReferenced(top.get())) {
            const NodePtr child = top->getFirstChild();
            top->detach(child);
            top->reset_links();
            root.helpers.onNodeRemoved(top);
            root.helpers.setRootNode(child);
        }
        // The loop ends on the first cycle in which no sub-pass changed anything.
        if (r + d + e + m == 0)
            break;
    }
    for (const NodePtr& node : root.removed)
        node->setName("_DELETED_");
}

osg::Matrixd worldMatrix(const Node* node)
{
    osg::Matrixd m = identityMatrix();
    node->accumulateMatrix(DummyArguments(), m);
    return m;
}

// Where each vertex of each mesh is in the world, and the world matrix of
// each link of the other content nodes, at the default pose.
std::vector<double> worldPlaces(const RandomModel& random)
{
    std::vector<double> places;
    for (const ObjectPtr<BaseNode>& user : random.users) {
        if (const auto* mesh = dynamic_cast<const RenderNode*>(user.get())) {
            const zu::vector<float>& p = mesh->getVertices().getAttribute(POSITION0).data;
            // Positions come four floats to a vertex, the fourth being the index of the mesh's
            // parent link. For example, vertex (0, 0, 0) on link 0 under translation (1, 2, 3)
            // becomes (1, 2, 3), with row 3 holding the translation.
            for (size_t v = 0; v + 3 < p.size(); v += 4) {
                const osg::Matrixd m = worldMatrix(mesh->getParent(size_t(p[v + 3])).get());
                for (int c = 0; c < 3; ++c)
                    places.push_back(p[v] * m(0, c) + p[v + 1] * m(1, c) + p[v + 2] * m(2, c) + m(3, c));
            }
            continue;
        }
        // Any other user adds all 16 entries of each of its links' world matrices.
        for (uint64_t i = 0; i < user->getNumParents(); ++i) {
            const osg::Matrixd m = worldMatrix(user->getParent(i).get());
            places.insert(places.end(), m.ptr(), m.ptr() + 16);
        }
    }
    return places;
}

TEST(OptimizeTransformationsRandom, SameFilesAsTheLiteralCycles)
{
    size_t removedTotal = 0, nodesTotal = 0;
    // Both models come from the same seed and are checked to save to the same bytes, so any later
    // difference comes from the two passes.
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomModel fast, literal;
        buildRandomModel(fast, seed);
        buildRandomModel(literal, seed);
        ASSERT_EQ(savedBytes(*fast.model.root), savedBytes(*literal.model.root));
        const std::vector<double> before = worldPlaces(fast);

        optimizeTransformations(fast.model.root.get());
        literalOptimize(*literal.model.root);

        EXPECT_EQ(shape(fast.model.tree()), shape(literal.model.tree()));
        EXPECT_EQ(savedBytes(*fast.model.root), savedBytes(*literal.model.root));
        ASSERT_EQ(fast.nodes.size(), literal.nodes.size());
        for (size_t i = 0; i < fast.nodes.size(); ++i) {
            EXPECT_STREQ(fast.nodes[i]->getName(), literal.nodes[i]->getName()) << "node " << i;
            // A node named "_DELETED_" must also be detached from the tree.
            if (std::string(fast.nodes[i]->getName()) == "_DELETED_") {
                ++removedTotal;
                EXPECT_FALSE(fast.nodes[i]->getParent());
                EXPECT_FALSE(fast.nodes[i]->getFirstChild());
            }
        }
        nodesTotal += fast.nodes.size();
        expectConsistentLinks(fast.model.tree());
        EXPECT_FALSE(fast.model.tree()->getParent());

        const std::vector<double> after = worldPlaces(fast);
        ASSERT_EQ(before.size(), after.size());
        for (size_t i = 0; i < before.size(); ++i)
            ASSERT_NEAR(after[i], before[i], 1e-4 * std::max(1.0, std::fabs(before[i]))) << "place " << i;
    }
    // The models exercise the pass: most of their nodes go.
    EXPECT_GT(removedTotal, nodesTotal / 3);
}

} // namespace
