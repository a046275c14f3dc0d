// The base blocks (type BT_Base), one of which every PBR and glass node needs:
// BaseBlock (positions, normals and the albedo map) and ColorBaseBlock
// (positions, normals and a plain colour).
#pragma once

#include "blocks/IBlock.h"

#include "Property.h"

#include <string>
#include <utility>
#include <vector>

namespace pyvkm {

class BaseBlock : public IBlock {
public:
    uint32_t getType() const override { return BT_Base; }
    std::string validate() const override;
    std::string apply(const BaseRenderNodePtr& node, int32_t& channel) const override;

    // x, y, z per vertex.
    void setPositions(std::vector<float> positions) { positions_ = std::move(positions); }
    void setNormals(std::vector<float> normals) { normals_ = std::move(normals); }
    // u, v per vertex, written as given (no flip of v).
    void setAlbedoMapUV(std::vector<float> uv) { albedoUV_ = std::move(uv); }
    void setAlbedoMap(std::string fileName) { albedoMap_ = std::move(fileName); }
    // A PropertyFloat2's model property, kept as it is now.
    void setAlbedoMapUVShift(model::ObjectPtr<model::IProperty> shift) { albedoUVShift_ = std::move(shift); }

private:
    std::vector<float> positions_;
    std::vector<float> normals_;
    std::vector<float> albedoUV_;
    std::string albedoMap_;
    model::ObjectPtr<model::IProperty> albedoUVShift_;
};

class ColorBaseBlock : public IBlock {
public:
    uint32_t getType() const override { return BT_Base; }
    std::string validate() const override;
    std::string apply(const BaseRenderNodePtr& node, int32_t& channel) const override;

    void setPositions(std::vector<float> positions) { positions_ = std::move(positions); }
    void setNormals(std::vector<float> normals) { normals_ = std::move(normals); }
    // A PropertyFloat3's model property.
    void setColor(model::ObjectPtr<model::IProperty> color) { color_ = std::move(color); }

private:
    std::vector<float> positions_;
    std::vector<float> normals_;
    model::ObjectPtr<model::IProperty> color_;
};

} // namespace pyvkm
