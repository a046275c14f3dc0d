// Model: the script's handle on one model. It owns the root node and the
// script object of the root transform, and runs the save road: preparation,
// the enabled optimisation passes, the skinned-model box rule, the completion
// of the boxes and the writing of the file.
#pragma once

#include "nodes/RootNode.h"

#include <memory>
#include <string>
#include <tuple>

namespace pyvkm {

class Connector;
class ILight;
class IRenderNode;
class IShellNode;
class Node;
class SegmentsNode;

using Box = std::tuple<float, float, float, float, float, float>; // min x, y, z, max x, y, z

class Model {
public:
    Model();

    const std::shared_ptr<Node>& getRootTransform() const { return rootTransform_; }
    void setBBox(const Box& box);
    void setUserBox(const Box& box);
    void setLightBox(const Box& box);

    // "" on success, else the message of the first model-library failure.
    std::string save(const std::string& path, long long version);
    // The build's text; on success the object's model nodes join the model.
    std::string addRenderNode(IRenderNode& node);
    void addSegmentsNode(const SegmentsNode& node);
    // Builds the shell and adds its node whatever the build answered.
    void addShellNode(IShellNode& node);
    void addConnector(const Connector& connector);
    // A bare ILight, which has no light node, is refused (TypeError).
    void addLight(const ILight& light);

    // The root node's name; "EMPTY" without root node.
    std::string getName() const;

    const model::RootNodePtr& getRootNode() const { return root_; }

private:
    model::RootNodePtr root_;
    std::shared_ptr<Node> rootTransform_;
};

// The equal-material merge of the save road ("mergePopertiesSets"): the model
// library's own merge of equal properties sets, which answers whether the
// material table changed size.
bool mergeEqualPropertiesSets(model::RootNode& root);

} // namespace pyvkm
