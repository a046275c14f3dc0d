#include "blocks/NumberBlock.h"

#include "blocks/BlockWriter.h"

#include "nodes/NumberNode.h"

namespace pyvkm {

std::string NumberBlock::validate() const
{
    if (firstArgument_ == -1 && secondArgument_ == -1)
        return "Number block: None of arguments were set.";
    return "";
}

// The node gets one number list holding the block's entry; COLOR1 gets one
// float per vertex, new ones 0, which selects that entry.
std::string NumberBlock::apply(const BaseRenderNodePtr& node, int32_t&) const
{
    auto* number = dynamic_cast<model::NumberNode*>(node.get());
    if (!number)
        return "Number block : render node is not number node.";
    const BlockTarget t = blockTarget(node);

    const model::NumberEntry entry{static_cast<uint32_t>(firstArgument_), firstValue_,
                                   static_cast<uint32_t>(secondArgument_), secondValue_};
    number->setNumberLists(model::NumberLists{model::NumberList{entry}});

    const uint32_t vertexCount = t.vertices.getVertexCount();
    t.material.getVertexFormat()[model::COLOR1] = 1;
    model::VertexAttribute& color1 = t.vertices.addAttribute(model::COLOR1, 1);
    color1.data.resize(vertexCount, 0.0f);
    return "";
}

} // namespace pyvkm
