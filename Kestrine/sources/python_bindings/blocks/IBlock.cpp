#include "blocks/IBlock.h"

#include "zu/Exception.h"

#include <array>

namespace pyvkm {

namespace {

constexpr std::array<const char*, 11> kTypeNames = {
    "BT_Base", "BT_Normal", "BT_Flir", "BT_Damage", "BT_Aorms", "BT_Bone",
    "BT_Emissive", "BT_Ao", "BT_Decal", "BT_Glass", "BT_Number",
};

// The interface's own operations have no block to answer for. The exception
// carries the interface's source tag and the line of the operation.
[[noreturn]] void throwPureVirtual(int line)
{
    throw zu::ExtException("Calling pure virtual function.", "pyvkm_iblock", line);
}

} // namespace

const char* blockTypeName(uint32_t type)
{
    return type < kTypeNames.size() ? kTypeNames[type] : "UNKNOWN";
}

int32_t blockTypeFromName(const std::string& name)
{
    for (size_t i = 0; i < kTypeNames.size(); ++i)
        if (name == kTypeNames[i])
            return static_cast<int32_t>(i);
    return -1;
}

uint32_t IBlock::getType() const
{
    throwPureVirtual(111);
}

std::string IBlock::validate() const
{
    throwPureVirtual(115);
}

std::string IBlock::apply(const BaseRenderNodePtr&, int32_t&) const
{
    throwPureVirtual(122);
}

} // namespace pyvkm
