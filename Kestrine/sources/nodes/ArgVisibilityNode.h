// model::ArgVisibilityNode: shows its subtree only while the value of each of
// its arguments lies in one of that argument's ranges.
#pragma once

#include "nodes/Node.h"
#include "zu/Memory.h"

#include <cstdint>

namespace model {

// A half-open range of argument values: start <= v < end.
struct VisibilityRange {
    double start = 0.0;
    double end = 0.0;
};

struct VisibilityArgument {
    uint32_t argument = 0;
    zu::vector<VisibilityRange> ranges;
};

using VisibilityArguments = zu::vector<VisibilityArgument>;

class ArgVisibilityNode : public Node {
public:
    ArgVisibilityNode() = default;
    ArgVisibilityNode(const ArgVisibilityNode&) = default;
    ~ArgVisibilityNode() override = default;

    uint32_t getType() const override { return ARG_VISIBILITY_NODE_ID; }
    void accept(INodeVisitor& visitor) override;
    void accept(INodeVisitor& visitor) const override;
    ObjectPtr<INode> clone() const override;

    // The property arguments, then each entry's argument (NO_ARGUMENT
    // skipped), in list order.
    void forEachArgument(const ArgumentCallback& f) const override;
    bool isVisibilityNode() const override { return true; }

    const VisibilityArguments& getArguments() const { return arguments_; }
    // Stores a normalised copy: entries sorted by argument, entries without
    // ranges dropped, each range with start <= end, ranges sorted by start and
    // overlapping ranges merged (ranges that only touch stay apart).
    void setArguments(const VisibilityArguments& arguments);
    // True when no entry has a range.
    bool isEmpty() const;

protected:
    // Every entry has a range with start <= value < end.
    bool passesVisibility(const IModelArguments& arguments) const override;

private:
    VisibilityArguments arguments_;
};

} // namespace model
