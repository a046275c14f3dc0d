// Materials: model::BaseMaterial (name, blending, uniforms) and
// model::PropertiesSet, the material that render and fake-light nodes share:
// shadow and decal settings, 19 texture slots, the vertex format the nodes'
// vertex data must match, the texture-coordinate set of each texture role and
// the material (shader) name.
#pragma once

#include "Texture.h"
#include "nodes/PropertyList.h"
#include "utils/VertexFormat.h"
#include "zu/Ptr.h"
#include "zu/Shared.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace io {
class IBinaryFileW;
} // namespace io

namespace model {

// Number of texture slots of a material.
constexpr size_t NUM_TEXTURE_SLOTS = 19;

class BaseMaterial : public zu::Shared {
public:
    ~BaseMaterial() override = default;

    const char* getName() const { return name_.c_str(); }
    // A null name sets the empty name.
    void setName(const char* name) { name_ = name ? name : ""; }

    uint32_t getBlending() const { return blending_; }
    void setBlending(uint32_t blending) { blending_ = blending; }

    // Values for the material, static and animated mixed; filled through
    // model::setProperty so that each name occurs once.
    PropertyList& getUniforms() { return uniforms_; }
    const PropertyList& getUniforms() const { return uniforms_; }

protected:
    BaseMaterial() = default;
    // Shares the uniform property objects.
    BaseMaterial(const BaseMaterial&) = default;
    BaseMaterial& operator=(const BaseMaterial&) = default;

private:
    std::string name_;
    uint32_t blending_ = 0;
    PropertyList uniforms_;
};

class PropertiesSet : public BaseMaterial {
public:
    PropertiesSet() = default;
    // Every field copied; the uniforms are shared, the textures copied (with
    // identity matrices, as texture copies are).
    PropertiesSet(const PropertiesSet&) = default;
    ~PropertiesSet() override = default;

    uint8_t getDepthBias() const { return depthBias_; }
    void setDepthBias(uint8_t flag) { depthBias_ = flag; }
    uint8_t getShadowCaster() const { return shadowCaster_; }
    void setShadowCaster(uint8_t flag) { shadowCaster_ = flag; }
    uint8_t getSecondShadowFlag() const { return secondShadowFlag_; }
    void setSecondShadowFlag(uint8_t flag) { secondShadowFlag_ = flag; }
    // 0 makes the save add the reversed triangles; neither written nor
    // compared.
    uint8_t getOneSided() const { return oneSided_; }
    void setOneSided(uint8_t flag) { oneSided_ = flag; }

    // Slot 0..18; another slot throws std::out_of_range
    // "zu::array: index out of range".
    const Texture& getTexture(size_t slot) const;
    Texture& getTexture(size_t slot);
    // Assigns the texture to the slot (name, settings and channel).
    void setTexture(size_t slot, const Texture& texture);

    VertexFormat& getVertexFormat() { return vertexFormat_; }
    const VertexFormat& getVertexFormat() const { return vertexFormat_; }
    TextureCoordinatesChannels& getTextureCoordinatesChannels() { return channels_; }
    const TextureCoordinatesChannels& getTextureCoordinatesChannels() const { return channels_; }

    const char* getMaterialName() const { return materialName_.c_str(); }
    // A null name sets the empty name.
    void setMaterialName(const char* name);

    uint8_t getDecal() const { return decal_; }
    void setDecal(uint8_t decal) { decal_ = decal; }
    uint8_t getBillboard() const { return billboard_; }
    void setBillboard(uint8_t flag) { billboard_ = flag; }
    uint32_t getBillboardValue1() const { return billboardValue1_; }
    void setBillboardValue1(uint32_t value) { billboardValue1_ = value; }
    uint32_t getBillboardValue2() const { return billboardValue2_; }
    void setBillboardValue2(uint32_t value) { billboardValue2_ = value; }

    // Calls f with the argument of every animated uniform.
    void forEachArgument(const ArgumentCallback& f) const;

    // Equal in every field but the one-sided flag; two unset textures are
    // equal whatever their other fields, uniforms in any order.
    bool operator==(const PropertiesSet& other) const;

    // The material record: u32 entry count, then the entries, each a key
    // string and its value. With textures in slots 2 and 13, slot 2 loses its
    // name first, for this write and afterwards.
    void write(io::IBinaryFileW& file);

private:
    uint8_t depthBias_ = 0;
    uint8_t shadowCaster_ = 1;
    uint8_t secondShadowFlag_ = 0;
    uint8_t oneSided_ = 1;
    std::array<Texture, NUM_TEXTURE_SLOTS> textures_;
    VertexFormat vertexFormat_;
    TextureCoordinatesChannels channels_;
    std::string materialName_;
    uint8_t decal_ = 0;
    uint8_t billboard_ = 0;
    uint32_t billboardValue1_ = 0;
    uint32_t billboardValue2_ = 6;
};

using PropertiesSetPtr = zu::Ptr<PropertiesSet>;

} // namespace model
