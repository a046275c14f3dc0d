/*
 * Keeps a normalised list of argument ranges and lets the subtree show only while each listed
 * argument's value falls in one of its ranges. setArguments sorts the entries, drops empty ones
 * and cleans every range list through normaliseRanges, so passesVisibility can test values
 * directly.
 */
#include "nodes/ArgVisibilityNode.h"

#include "ClassRegistry.h"
#include "nodes/INodeVisitor.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace model {

namespace {

// A total order on starts: NaN after every number (a script may hand in
// NaN; plain < would break the sort).
bool startsBefore(const VisibilityRange& a, const VisibilityRange& b)
{
    if (std::isnan(a.start))
        return false;
    return std::isnan(b.start) || a.start < b.start;
}

void normaliseRanges(zu::vector<VisibilityRange>& ranges)
{
    // Reversed ranges are turned round first: (5, 2) becomes (2, 5).
    for (auto& range : ranges)
        if (range.start > range.end)
            std::swap(range.start, range.end);
    std::stable_sort(ranges.begin(), ranges.end(), startsBefore);
    if (ranges.empty())
        return;
    // A range that overlaps the current one (its start lies before the
    // current end) is merged into it; one that starts at the end stays apart.
    size_t current = 0;
    // Ranges are merged in place: after sorting, [0, 2), [1, 3), [3, 4) become [0, 3) and [3, 4).
    // Ranges with a NaN start never merge, because comparisons with NaN are false.
    for (size_t i = 1; i < ranges.size(); ++i) {
        if (ranges[current].end > ranges[i].start)
            ranges[current].end = std::max(ranges[current].end, ranges[i].end);
        else
            ranges[++current] = ranges[i];
    }
    // This drops the slots left over once the kept ranges are packed at the front.
    ranges.resize(current + 1);
}

} // namespace

void ArgVisibilityNode::accept(INodeVisitor& visitor)
{
    visitor.visitArgVisibilityNode(*this);
}

void ArgVisibilityNode::accept(INodeVisitor& visitor) const
{
    visitor.visitArgVisibilityNode(const_cast<ArgVisibilityNode&>(*this));
}

ObjectPtr<INode> ArgVisibilityNode::clone() const
{
    return cloneAs<ArgVisibilityNode>(ClassRegistry::instance(), this, "model::ArgVisibilityNode");
}

void ArgVisibilityNode::forEachArgument(const ArgumentCallback& f) const
{
    Node::forEachArgument(f);
    for (const auto& entry : arguments_)
        if (entry.argument < NO_ARGUMENT)
            f(entry.argument);
}

void ArgVisibilityNode::setArguments(const VisibilityArguments& arguments)
{
    VisibilityArguments list = arguments;
    // The stable sort keeps entries with the same argument in their given order. Such duplicates
    // are not merged, so each one must pass on its own.
    std::stable_sort(list.begin(), list.end(),
                     [](const VisibilityArgument& a, const VisibilityArgument& b) { return a.argument < b.argument; });
    // Entries without ranges are dropped before normalising, and normalising never empties a list,
    // so every stored entry has a range.
    std::erase_if(list, [](const VisibilityArgument& entry) { return entry.ranges.empty(); });
    for (auto& entry : list)
        normaliseRanges(entry.ranges);
    arguments_ = std::move(list);
}

bool ArgVisibilityNode::isEmpty() const
{
    return std::none_of(arguments_.begin(), arguments_.end(),
                        [](const VisibilityArgument& entry) { return !entry.ranges.empty(); });
}

bool ArgVisibilityNode::passesVisibility(const IModelArguments& arguments) const
{
    for (const auto& entry : arguments_) {
        // With no entries the loop is skipped and the node passes. A NaN value fails every range.
        const double v = arguments.getValue(entry.argument);
        const bool inside = std::any_of(entry.ranges.begin(), entry.ranges.end(), [v](const VisibilityRange& r) {
            // Ranges are half-open, so a range whose start equals its end holds no value.
            return r.start <= v && v < r.end;
        });
        if (!inside)
            return false;
    }
    return true;
}

} // namespace model
