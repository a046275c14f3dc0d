// NumberBlock: the one number entry of a number node (two arguments, each with
// a value).
#pragma once

#include "blocks/IBlock.h"

#include <cstdint>
#include <string>

namespace pyvkm {

class NumberBlock : public IBlock {
public:
    uint32_t getType() const override { return BT_Number; }
    std::string validate() const override;
    std::string apply(const BaseRenderNodePtr& node, int32_t& channel) const override;

    // A negative argument is stored as -1 (not set).
    void setUVParams(int32_t firstArgument, float firstValue, int32_t secondArgument, float secondValue)
    {
        firstArgument_ = firstArgument < 0 ? -1 : firstArgument;
        firstValue_ = firstValue;
        secondArgument_ = secondArgument < 0 ? -1 : secondArgument;
        secondValue_ = secondValue;
    }

private:
    int32_t firstArgument_ = -1;
    float firstValue_ = 0.0f;
    int32_t secondArgument_ = -1;
    float secondValue_ = 0.0f;
};

} // namespace pyvkm
