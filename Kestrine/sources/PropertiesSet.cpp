/*
 * Bounds-checks texture slot access, compares two materials field by field and writes the material
 * record. write emits its keyed entries and counts them as it goes, then returns to the start to
 * put the entry count in front, so the count matches the optional entries actually emitted.
 */
#include "PropertiesSet.h"

#include "io/BinaryFile.h"

#include <string_view>

namespace model {

const Texture& PropertiesSet::getTexture(size_t slot) const
{
    // textures_ has a fixed 19 entries, so slot 19 or above is rejected before indexing.
    if (slot >= textures_.size())
        throwArrayIndexOutOfRange();
    return textures_[slot];
}

Texture& PropertiesSet::getTexture(size_t slot)
{
    if (slot >= textures_.size())
        throwArrayIndexOutOfRange();
    return textures_[slot];
}

void PropertiesSet::setTexture(size_t slot, const Texture& texture)
{
    if (slot >= textures_.size())
        throwArrayIndexOutOfRange();
    textures_[slot] = texture;
}

void PropertiesSet::setMaterialName(const char* name)
{
    // Assigning the name to itself is harmless with std::string.
    materialName_ = name ? name : "";
}

void PropertiesSet::forEachArgument(const ArgumentCallback& f) const
{
    forEachPropertyArgument(getUniforms(), f);
}

bool PropertiesSet::operator==(const PropertiesSet& other) const
{
    // Names are compared as text through string_view; comparing the two const char* directly would
    // compare addresses.
    if (std::string_view(getName()) != other.getName() || getBlending() != other.getBlending())
        return false;
    if (!(vertexFormat_ == other.vertexFormat_) || !(channels_ == other.channels_))
        return false;
    if (materialName_ != other.materialName_)
        return false;
    if (depthBias_ != other.depthBias_ || shadowCaster_ != other.shadowCaster_ ||
        secondShadowFlag_ != other.secondShadowFlag_)
        return false;
    if (decal_ != other.decal_ || billboard_ != other.billboard_ || billboardValue1_ != other.billboardValue1_ ||
        billboardValue2_ != other.billboardValue2_)
        return false;
    // Both arrays have the same fixed size, so other's slot always exists; a set texture against
    // an unset one with different fields counts as unequal.
    for (size_t slot = 0; slot < textures_.size(); ++slot) {
        const Texture& a = textures_[slot];
        const Texture& b = other.textures_[slot];
        if (!(a == b) && (a.isSet() || b.isSet()))
            return false;
    }
    return equalPropertyLists(getUniforms(), other.getUniforms());
}

void PropertiesSet::write(io::IBinaryFileW& file)
{
    // The position before the first key is where the entry count is inserted at the end.
    const uint64_t start = file.tell();

    file.writeString("BLENDING");
    io::writeU8(file, uint8_t(getBlending()));
    file.writeString("DEPTH_BIAS");
    io::writeU32(file, depthBias_ ? 1 : 0);
    file.writeString("VERTEX_FORMAT");
    vertexFormat_.write(file);
    file.writeString("TEXTURE_COORDINATES_CHANNELS");
    channels_.write(file);
    file.writeString("MATERIAL_NAME");
    file.writeString(materialName_.c_str());
    file.writeString("NAME");
    file.writeString(getName());
    file.writeString("SHADOWS");
    // The caster flag is bit value 1 and the second flag bit value 4; both set give 5.
    io::writeU8(file, uint8_t((shadowCaster_ ? 1 : 0) | (secondShadowFlag_ ? 4 : 0)));

    // Slot 13 takes the place of slot 2: a material never carries both.
    if (textures_[2].isSet() && textures_[13].isSet())
        textures_[2].fileName.clear();
    // Counted after the slot-2 clearing so the count matches the textures written below.
    uint32_t numTextures = 0;
    for (const Texture& texture : textures_)
        if (texture.isSet())
            ++numTextures;
    file.writeString("TEXTURES");
    io::writeU32(file, numTextures);
    for (size_t slot = 0; slot < textures_.size(); ++slot) {
        if (!textures_[slot].isSet())
            continue;
        io::writeU32(file, uint32_t(slot));
        textures_[slot].write(file);
    }

    file.writeString("UNIFORMS");
    writeStaticProperties(getUniforms(), file);
    file.writeString("ANIMATED_UNIFORMS");
    writeAnimatedProperties(getUniforms(), file);

    // Ten keys are written unconditionally above, BLENDING through ANIMATED_UNIFORMS; billboard
    // and decal each add one when present, for at most 12.
    uint32_t entries = 10;
    if (billboard_) {
        file.writeString("BILLBOARD");
        io::writeU8(file, uint8_t(billboardValue1_));
        io::writeU8(file, uint8_t(billboardValue2_));
        ++entries;
    }
    if (decal_ != 0) {
        file.writeString("DECAL");
        io::writeU8(file, decal_);
        ++entries;
    }

    // The stream inserts: the count goes in front of the first key.
    const uint64_t end = file.tell();
    file.seek(start);
    io::writeU32(file, entries);
    // The inserted 4-byte count moved everything after start along by 4, so the old end now sits
    // at end + 4.
    file.seek(end + 4);
}

} // namespace model
