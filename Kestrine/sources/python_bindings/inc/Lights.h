// Real lights: OmniLight and SpotLight, both an ILight. Each makes its
// model::LightNode when it is constructed and writes every setter into it at
// once; Model.addLight adds the node to the model's light list. The values
// are the script's PropertyFloat and PropertyFloat3 objects: a light slot
// takes the property object itself, with the name it carries.
#pragma once

#include "nodes/LightNode.h"

#include <cstdint>
#include <memory>
#include <string>

namespace pyvkm {

class Node;
class PropertyFloat;
class PropertyFloat3;

class ILight {
public:
    // A bare ILight: no light node, so it cannot be set or added.
    ILight() = default;
    virtual ~ILight() = default;

    // Volume settings (the light node keeps the last call's value).
    void setVolumeRadiusFactor(const std::shared_ptr<PropertyFloat>& value);
    void setVolumeDensityFactor(const std::shared_ptr<PropertyFloat>& value);
    void setVolumeNearDistance(const std::shared_ptr<PropertyFloat>& value);
    void setVolumeType(uint32_t type);

    // The light slots; OmniLight and SpotLight offer the ones of their kind.
    void setColor(const std::shared_ptr<PropertyFloat3>& value);
    void setBrightness(const std::shared_ptr<PropertyFloat>& value);
    void setDistance(const std::shared_ptr<PropertyFloat>& value);
    void setSpecularAmount(const std::shared_ptr<PropertyFloat>& value);
    void setSoftness(const std::shared_ptr<PropertyFloat>& value);
    void setControlNode(const std::shared_ptr<Node>& node);

    // The light node, null for a bare ILight.
    const model::LightNodePtr& getLightNode() const { return light_; }
    // The light node's name; "EMPTY_NODE" without light node.
    std::string getName() const;

protected:
    // A light node named name of the given kind (omni or spot).
    ILight(const std::string& name, model::LightKind kind);

    // The light node; a bare ILight is refused (TypeError).
    model::LightNode& light() const;

    model::LightNodePtr light_;
};

class OmniLight : public ILight {
public:
    explicit OmniLight(const std::string& name) : ILight(name, model::LIGHT_OMNI) {}
};

class SpotLight : public ILight {
public:
    explicit SpotLight(const std::string& name) : ILight(name, model::LIGHT_SPOT) {}

    void setPhi(const std::shared_ptr<PropertyFloat>& value);
    void setTheta(const std::shared_ptr<PropertyFloat>& value);
    // "phi" := phi's property; "theta" := a new property "EMPTY_NAME" holding
    // the inner cone angle of phi narrowed by s: a constant when neither is
    // animated, else keys over time with the argument of phi when phi is
    // animated, else of s.
    void setAngles(const std::shared_ptr<PropertyFloat>& phi, const std::shared_ptr<PropertyFloat>& s);
};

} // namespace pyvkm
