// The emission blocks (type BT_Emissive): EmissiveBlock (an emissive map or a
// colour, an amount and the self-illumination material kind) and
// EmissiveColorBlock (a colour and an amount).
#pragma once

#include "blocks/IBlock.h"

#include "Property.h"

#include <string>
#include <utility>
#include <vector>

namespace pyvkm {

class EmissiveBlock : public IBlock {
public:
    uint32_t getType() const override { return BT_Emissive; }
    std::string validate() const override;
    std::string apply(const BaseRenderNodePtr& node, int32_t& channel) const override;

    void setEmissiveMap(std::string fileName) { emissiveMap_ = std::move(fileName); }
    void setEmissiveMapUV(std::vector<float> uv) { emissiveMapUV_ = std::move(uv); }
    // A PropertyFloat's model property.
    void setAmount(model::ObjectPtr<model::IProperty> amount) { amount_ = std::move(amount); }
    // A PropertyFloat3's model property.
    void setColor(model::ObjectPtr<model::IProperty> color) { color_ = std::move(color); }
    // 2 to 6 choose a self-illumination material; other values keep the
    // node's material name.
    void setEmissiveType(int32_t type) { emissiveType_ = type; }
    // A PropertyFloat2's model property.
    void setUVShift(model::ObjectPtr<model::IProperty> shift) { uvShift_ = std::move(shift); }

private:
    std::string emissiveMap_;
    std::vector<float> emissiveMapUV_;
    model::ObjectPtr<model::IProperty> amount_;
    model::ObjectPtr<model::IProperty> color_;
    int32_t emissiveType_ = 0;
    model::ObjectPtr<model::IProperty> uvShift_;
};

class EmissiveColorBlock : public IBlock {
public:
    uint32_t getType() const override { return BT_Emissive; }
    std::string validate() const override;
    std::string apply(const BaseRenderNodePtr& node, int32_t& channel) const override;

    // A PropertyFloat3's model property.
    void setColor(model::ObjectPtr<model::IProperty> color) { color_ = std::move(color); }
    // A PropertyFloat's model property.
    void setAmount(model::ObjectPtr<model::IProperty> amount) { amount_ = std::move(amount); }

private:
    model::ObjectPtr<model::IProperty> color_;
    model::ObjectPtr<model::IProperty> amount_;
};

} // namespace pyvkm
