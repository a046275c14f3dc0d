// pyvkm::IBlock: a material block of a PBR or glass node. A block carries one
// aspect of the mesh (geometry and albedo, normal map, skinning, emission ...);
// at the node's build it checks its own data (validate) and then writes it into
// the new model render node and its material (apply). Blocks make no model
// object of their own and are never changed by validate or apply.
#pragma once

#include "Object.h"

#include <cstdint>
#include <string>

namespace model {
class BaseRenderNode;
} // namespace model

namespace pyvkm {

// Block type ids. A node keeps at most one block per id; the build applies its
// blocks in ascending id order.
enum BlockType : uint32_t {
    BT_Base = 0,
    BT_Normal = 1,
    BT_Flir = 2,
    BT_Damage = 3,
    BT_Aorms = 4,
    BT_Bone = 5,
    BT_Emissive = 6,
    BT_Ao = 7,
    BT_Decal = 8,
    BT_Glass = 9,
    BT_Number = 10,
};

// "BT_Base" ... "BT_Number"; "UNKNOWN" for any other id.
const char* blockTypeName(uint32_t type);
// The id of an exact, case-sensitive type name; -1 for any other text.
int32_t blockTypeFromName(const std::string& name);

// The built node that a block writes into.
using BaseRenderNodePtr = model::ObjectPtr<model::BaseRenderNode>;

class IBlock {
public:
    virtual ~IBlock() = default;

    // The block type id. A bare IBlock has none: the three operations throw
    // zu::ExtException "Calling pure virtual function.".
    virtual uint32_t getType() const;
    // "" when the block's data is complete, else the first problem.
    virtual std::string validate() const;
    // Writes the block into node and its material; "" on success, else a
    // message. `channel` is the node's texture-coordinate set counter, shared
    // by the blocks of one build: each block that adds a set takes the next.
    virtual std::string apply(const BaseRenderNodePtr& node, int32_t& channel) const;
};

} // namespace pyvkm
