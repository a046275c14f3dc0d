// model::NumberNode: a render node whose vertices select number entries. Each
// parent link has a list of entries; the one-component COLOR1 of a vertex is
// the position of its entry in the list of the vertex's link.
#pragma once

#include "nodes/RenderNode.h"
#include "zu/Memory.h"

#include <cstdint>

namespace model {

class ClassRegistry;

// One number entry, 16 bytes, written as it is; an argument of NO_ARGUMENT
// means none.
struct NumberEntry {
    uint32_t firstArgument = NO_ARGUMENT;
    float firstValue = 0.0f;
    uint32_t secondArgument = NO_ARGUMENT;
    float secondValue = 0.0f;
};
static_assert(sizeof(NumberEntry) == 16);

using NumberList = zu::vector<NumberEntry>;
// One list per parent link.
using NumberLists = zu::vector<NumberList>;

class NumberNode : public RenderNode {
public:
    NumberNode() = default;
    NumberNode(const NumberNode&) = default;
    ~NumberNode() override = default;

    uint32_t getType() const override { return NUMBER_NODE_ID; }
    void accept(INodeVisitor& visitor) override;
    void accept(INodeVisitor& visitor) const override;
    ObjectPtr<INode> clone() const override;

    // The render node's arguments, then the first and second argument of
    // every entry that are set, list by list.
    void forEachArgument(const ArgumentCallback& f) const override;

    NumberLists& getNumberLists() { return numberLists_; }
    const NumberLists& getNumberLists() const { return numberLists_; }
    void setNumberLists(const NumberLists& lists) { numberLists_ = lists; }

private:
    NumberLists numberLists_;
};

using NumberNodePtr = ObjectPtr<NumberNode>;

// A new "model::NumberNode" from the registry.
NumberNodePtr createNumberNode(ClassRegistry& registry);

} // namespace model
