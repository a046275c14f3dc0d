/*
 * Keeps the model's content lists and transform root, with a shared token that decides which root
 * or copy tears the transform tree down. It rebuilds the material table from the render nodes and
 * computes the handle count from every argument in use. It also finds, tests or repoints content
 * nodes that name a transform node as a parent. All of these walk the content lists through
 * forEachContentNode, which stops as soon as its callback answers false. save hands the root to a
 * writer for the requested version and writes the writer's bytes out in a single call.
 */
#include "nodes/RootNode.h"

#include "ClassRegistry.h"
#include "io/ClassWriter.h"
#include "nodes/INodeVisitor.h"
#include "nodes/NodeTree.h"
#include "zu/Exception.h"
#include "zuvfs/FileIO.h"

#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>

namespace model {

RootNode::RootNode()
{
    setVersion(3);
}

// The defaulted copy shares treeOwners_, so the token's use count rises and the destructor of
// either side leaves the tree alone while the other lives.
RootNode::RootNode(const RootNode& other) = default;

RootNode::~RootNode()
{
    // Break the tree's links, one node after another: a node that a script
    // still holds after the model has gone stands alone, outside any tree.
    if (treeOwners_.use_count() == 1)
        resetTreeLinks(rootTransform_);
    propertiesSets_.clear();
    lights_.clear();
    shellNodes_.clear();
    renderNodes_.clear();
    connectors_.clear();
    rootTransform_ = nullptr;
}

void RootNode::setRootTransform(NodePtr node)
{
    // A new tree with the token still shared takes a fresh token, so this root alone owns the new
    // tree while its copies keep the old token for the old one; an unshared token is simply
    // reused.
    if (node != rootTransform_ && treeOwners_.use_count() > 1)
        treeOwners_ = std::make_shared<char>();
    rootTransform_ = std::move(node);
}

void RootNode::accept(INodeVisitor& visitor)
{
    visitor.visitRootNode(*this);
}

void RootNode::accept(INodeVisitor& visitor) const
{
    visitor.visitRootNode(const_cast<RootNode&>(*this));
}

ObjectPtr<INode> RootNode::clone() const
{
    return cloneAs<RootNode>(ClassRegistry::instance(), this, "model::RootNode");
}

void RootNode::addRenderNode(ObjectPtr<BaseRenderNode> node)
{
    if (!node)
        return;
    node->setRoot(this);
    renderNodes_.push_back(std::move(node));
}

void RootNode::addShellNode(ObjectPtr<BaseShellNode> node)
{
    if (!node)
        return;
    node->setRoot(this);
    shellNodes_.push_back(std::move(node));
}

void RootNode::removeRenderNode(const BaseRenderNode* node)
{
    for (size_t i = 0; i < renderNodes_.size();) {
        if (renderNodes_[i].get() == node) {
            // i is not advanced after a swap, so the entry just moved in from the back is tested
            // as well.
            renderNodes_[i] = std::move(renderNodes_.back());
            renderNodes_.pop_back();
        } else {
            ++i;
        }
    }
}

void RootNode::collectPropertiesSets()
{
    propertiesSets_.clear();
    // Materials are compared by address; two equal but separate properties sets both get a place
    // in the table.
    absl::flat_hash_set<const PropertiesSet*> seen;
    for (const ObjectPtr<BaseRenderNode>& node : renderNodes_) {
        PropertiesSet* material = node->getMaterial();
        if (material && seen.insert(material).second)
            propertiesSets_.emplace_back(material);
    }
}

RootNode::PropertiesSets RootNode::getPropertiesSets()
{
    collectPropertiesSets();
    return propertiesSets_;
}

int32_t RootNode::getPropertiesSetIndex(const PropertiesSet* material) const
{
    // A linear scan of the table as it stands; it is only current after collectPropertiesSets.
    for (size_t i = 0; i < propertiesSets_.size(); ++i)
        if (propertiesSets_[i].get() == material)
            return int32_t(i);
    return -1;
}

std::unordered_set<uint32_t> getArgumentsList(const Node* node)
{
    std::unordered_set<uint32_t> arguments(8);
    arguments.max_load_factor(1.0f);
    // The callback answers true so that the walk visits the whole subtree.
    walkTree(node, [&arguments](const Node* n) {
        n->forEachArgument([&arguments](uint32_t argument) { arguments.insert(argument); });
        return true;
    });
    return arguments;
}

uint32_t RootNode::calcNumHandles() const
{
    std::unordered_set<uint32_t> arguments = getArgumentsList(rootTransform_.get());
    // One callback serves all four content lists; the set drops duplicate arguments.
    const ArgumentCallback add = [&arguments](uint32_t argument) { arguments.insert(argument); };
    for (const ObjectPtr<Connector>& node : connectors_)
        node->forEachArgument(add);
    for (const ObjectPtr<BaseRenderNode>& node : renderNodes_)
        node->forEachArgument(add);
    for (const ObjectPtr<LightNode>& node : lights_)
        node->forEachArgument(add);
    for (const ObjectPtr<BaseShellNode>& node : shellNodes_)
        node->forEachArgument(add);

    // "No argument" is never a handle.
    arguments.erase(NO_ARGUMENT);
    if (arguments.empty())
        return 0;
    // The result is the largest argument plus one, not the number of distinct ones: arguments {2,
    // 7} give 8.
    return *std::max_element(arguments.begin(), arguments.end()) + 1;
}

template <class F>
void RootNode::forEachContentNode(F&& f) const
{
    for (const ObjectPtr<Connector>& node : connectors_)
        if (!f(node.get()))
            return;
    for (const ObjectPtr<LightNode>& node : lights_)
        if (!f(node.get()))
            return;
    for (const ObjectPtr<BaseShellNode>& node : shellNodes_)
        if (!f(node.get()))
            return;
    for (const ObjectPtr<BaseRenderNode>& node : renderNodes_)
        if (!f(node.get()))
            return;
}

NodeUsers RootNode::getNodeUsers(const Node* node) const
{
    NodeUsers users;
    // A node that names node at two links is reported twice, once for each index.
    forEachContentNode([&](BaseNode* user) {
        const uint64_t count = user->getNumParents();
        for (uint64_t i = 0; i < count; ++i)
            if (user->getParent(i).get() == node)
                users.push_back({uint32_t(i), ObjectPtr<BaseNode>(user)});
        return true;
    });
    return users;
}

bool RootNode::isNodeReferenced(const Node* node) const
{
    bool found = false;
    forEachContentNode([&](BaseNode* user) {
        const uint64_t count = user->getNumParents();
        // The inner loop stops at the first match, and answering !found stops the walk over the
        // remaining content nodes.
        for (uint64_t i = 0; i < count && !found; ++i)
            found = user->getParent(i).get() == node;
        return !found;
    });
    return found;
}

bool RootNode::replaceNode(const Node* oldNode, const NodePtr& newNode)
{
    bool replaced = false;
    // Only the parent links of content nodes change; the transform tree itself is not searched,
    // and every matching link is repointed.
    forEachContentNode([&](BaseNode* user) {
        const uint64_t count = user->getNumParents();
        for (uint64_t i = 0; i < count; ++i) {
            if (user->getParent(i).get() == oldNode) {
                user->setParent(i, newNode);
                replaced = true;
            }
        }
        return true;
    });
    return replaced;
}

void RootNode::save(const char* path, uint16_t version)
{
    const std::unique_ptr<IClassWriter> writer = createClassWriter(version);
    if (!writer)
        ZU_THROW(fmt::format("Unsupported version {}", version));

    const std::span<const uint8_t> bytes = writer->build(*this);

    // A null path becomes an empty string, which also appears in the error message.
    const std::string target = path ? path : "";
    if (!zuvfs::write_file(target, bytes.data(), bytes.size(), false))
        ZU_THROW("Can't write to file " + target);
}

RootNodePtr createRootNode(ClassRegistry& registry)
{
    return createAs<RootNode>(registry, "model::RootNode");
}

} // namespace model
