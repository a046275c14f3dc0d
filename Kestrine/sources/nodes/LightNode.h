// model::LightNode: a real light, omni or spot, hung on one control node. It
// holds seven named light properties, optional volume settings and a texture.
#pragma once

#include "Property.h"
#include "Texture.h"
#include "nodes/BaseNode.h"

#include <cstddef>
#include <cstdint>

namespace model {

// The volume type of a light without volume settings.
constexpr uint32_t DEFAULT_LIGHT_VOLUME_TYPE = 4;

// Light kinds as the script layer stores them.
enum LightKind : uint32_t {
    LIGHT_OMNI = 0,
    LIGHT_SPOT = 1,
};

class LightNode : public BaseNode {
public:
    // Version 2, the ten properties with their default names and values,
    // volume type 4, an unset texture.
    LightNode();
    // Shares the control node and the property objects; the texture is
    // copied as textures are.
    LightNode(const LightNode&);
    ~LightNode() override;

    uint32_t getType() const override { return LIGHT_NODE_ID; }
    void accept(INodeVisitor& visitor) override;
    void accept(INodeVisitor& visitor) const override;
    ObjectPtr<INode> clone() const override;

    // The control node; the index is not used.
    uint64_t getNumParents() const override { return 1; }
    NodePtr getParent(size_t index) const override;
    void setParent(size_t index, NodePtr node) override;
    // The node's properties, then the argument of each animated light
    // property (colour to softness) that has one. The volume properties are
    // not reported.
    void forEachArgument(const ArgumentCallback& f) const override;

    // Volume settings. A float property (model::FloatProperty) becomes the
    // setting and the version becomes 3, unless it holds the default (0.0,
    // 1.0, 0.0) while the setting holds the default too: then nothing
    // changes. So the last call wins, and a call with the default value on a
    // light without volume settings leaves the light as it was. Properties of
    // other classes are ignored.
    void setVolumeRadiusFactor(ObjectPtr<IProperty> property);
    void setVolumeDensityFactor(ObjectPtr<IProperty> property);
    void setVolumeNearDistance(ObjectPtr<IProperty> property);
    // Stores the type and sets the version to 3, unless the type and the
    // stored type are both 4.
    void setVolumeType(uint32_t type);
    uint32_t getVolumeType() const { return volumeType_; }

    IProperty* getRadiusFactor() const { return radiusFactor_.get(); }
    IProperty* getDensityFactor() const { return densityFactor_.get(); }
    IProperty* getNearDistance() const { return nearDistance_.get(); }

    // The seven light properties. A setter takes the property object itself,
    // with the name it carries; null leaves the slot as it is.
    IProperty* getColor() const { return color_.get(); }
    void setColor(ObjectPtr<IProperty> property);
    IProperty* getBrightness() const { return brightness_.get(); }
    void setBrightness(ObjectPtr<IProperty> property);
    IProperty* getPhi() const { return phi_.get(); }
    void setPhi(ObjectPtr<IProperty> property);
    IProperty* getTheta() const { return theta_.get(); }
    void setTheta(ObjectPtr<IProperty> property);
    IProperty* getDistance() const { return distance_.get(); }
    void setDistance(ObjectPtr<IProperty> property);
    IProperty* getSpecularAmount() const { return specularAmount_.get(); }
    void setSpecularAmount(ObjectPtr<IProperty> property);
    IProperty* getSoftness() const { return softness_.get(); }
    void setSoftness(ObjectPtr<IProperty> property);

    // LIGHT_OMNI or LIGHT_SPOT.
    uint32_t getLightKind() const { return lightKind_; }
    void setLightKind(uint32_t kind) { lightKind_ = kind; }

    const Texture& getTexture() const { return texture_; }
    Texture& getTexture() { return texture_; }
    void setTexture(const Texture& texture) { texture_ = texture; }

private:
    void setVolumeProperty(ObjectPtr<IProperty>& slot, ObjectPtr<IProperty> property, float defaultValue);

    NodePtr controlNode_;
    ObjectPtr<IProperty> radiusFactor_;
    ObjectPtr<IProperty> densityFactor_;
    ObjectPtr<IProperty> nearDistance_;
    uint32_t volumeType_ = DEFAULT_LIGHT_VOLUME_TYPE;
    uint32_t lightKind_ = LIGHT_OMNI;
    ObjectPtr<IProperty> color_;
    ObjectPtr<IProperty> brightness_;
    ObjectPtr<IProperty> phi_;
    ObjectPtr<IProperty> theta_;
    ObjectPtr<IProperty> distance_;
    ObjectPtr<IProperty> specularAmount_;
    ObjectPtr<IProperty> softness_;
    Texture texture_;
};

using LightNodePtr = ObjectPtr<LightNode>;

} // namespace model
