// GlassFilterBlock: the glass material kind, its colour and colour map.
#pragma once

#include "blocks/IBlock.h"

#include "Property.h"

#include <cstdint>
#include <string>
#include <utility>

namespace pyvkm {

class GlassFilterBlock : public IBlock {
public:
    uint32_t getType() const override { return BT_Glass; }
    std::string validate() const override;
    std::string apply(const BaseRenderNodePtr& node, int32_t& channel) const override;

    void setInstrumental(bool instrumental) { instrumental_ = instrumental; }
    // A PropertyFloat3's model property.
    void setColor(model::ObjectPtr<model::IProperty> color) { color_ = std::move(color); }
    void setColorMap(std::string fileName) { colorMap_ = std::move(fileName); }

private:
    uint8_t instrumental_ = 0;
    model::ObjectPtr<model::IProperty> color_;
    std::string colorMap_;
};

} // namespace pyvkm
