// ColorNode, MirrorNode and DeckNode: render objects without material blocks.
// Each makes its model render node and material when it is constructed, keeps
// its mesh in a vertex container of the class's fixed vertex format, and
// copies the mesh into the render node when Model.addRenderNode builds it.
#pragma once

#include "IRenderNode.h"

#include "Indices.h"
#include "PropertiesSet.h"
#include "Vertices.h"
#include "nodes/RenderNode.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace pyvkm {

class Node;

// The part the three classes share: the render node (named, with the
// material), the index list (a triangle list) and the vertex container, which
// holds an empty attribute for every entry of the vertex format from the
// start.
class MeshNode : public IRenderNode {
public:
    // The render node alone.
    RenderNodeList getModelNodes() const override { return {node_}; }

    // x, y, z per vertex, appended to POSITION0 as (x, y, z, 0.0): a second
    // call adds further vertices.
    void appendPositions(std::span<const float> xyz);
    // Replaces the data of one attribute.
    void setAttribute(model::VertexSemantic id, std::span<const float> data);
    void setIndices(std::span<const uint32_t> indices);

    const model::RenderNodePtr& getRenderNode() const { return node_; }
    const model::PropertiesSetPtr& getMaterial() const { return material_; }

protected:
    using VertexFormatEntries = std::initializer_list<std::pair<model::VertexSemantic, uint8_t>>;

    // Render node named `name`; material NAME `materialName`, MATERIAL_NAME
    // `shader`, and the vertex-format entries (also in the container).
    MeshNode(const std::string& name, const std::string& materialName, const char* shader,
             VertexFormatEntries format);

    // The material's uniform "color" := a new Vec3f property, replacing the
    // previous one in its place.
    void setColorUniform(float r, float g, float b);
    // Parent link 0 of the render node := the node's model node, at once.
    void linkControlNode(const std::shared_ptr<Node>& node);

    model::RenderNodePtr node_;
    model::PropertiesSetPtr material_;
    model::Indices indices_;
    model::Vertices vertices_;
};

// A plain coloured mesh: positions and normals.
class ColorNode : public MeshNode {
public:
    ColorNode(const std::string& name, const std::string& materialName);

    // Copies the mesh into the render node; "" or the first problem.
    std::string build() override;

    void setColor(float r, float g, float b) { setColorUniform(r, g, b); }
    void setControlNode(const std::shared_ptr<Node>& node) { linkControlNode(node); }
};

// A mirror surface: positions, normals, one texture-coordinate set and the
// mirror's texture.
class MirrorNode : public MeshNode {
public:
    MirrorNode(const std::string& name, const std::string& materialName);

    // Copies the mesh into the render node and puts the texture in slot 0;
    // "" or the first problem.
    std::string build() override;

    void setTexture(std::string fileName) { texture_ = std::move(fileName); }
    void setControlNode(const std::shared_ptr<Node>& node) { linkControlNode(node); }

private:
    std::string texture_;
};

// A deck surface: a tiled and a regular texture-coordinate set with their
// maps, tangents computed at the build, damage maps and a damage argument
// for the whole node or one per vertex (which splits the node).
class DeckNode : public MeshNode {
public:
    // The texture names the deck keeps, in the order of their setters.
    enum Map : uint8_t {
        BaseTiledMap,
        NormalTiledMap,
        AormsTiledMap,
        BaseMap,
        AormsMap,
        DamageMap,
        DamageMask,
        DamageMaskRGBA,
        RainMask,
        MapCount,
    };

    DeckNode(const std::string& name, const std::string& materialName);

    // Computes the tangents, copies the mesh into the render node, sets the
    // textures, material settings and links, and splits the node by damage
    // argument when the vertices carry one each. "" or the first problem.
    // The split nodes of the previous build go first; the render node and the
    // material change only after every check has passed.
    std::string build() override;
    // The split nodes when the last build split the node, else the render
    // node alone.
    RenderNodeList getModelNodes() const override;

    void setMap(Map map, std::string fileName) { maps_[map] = std::move(fileName); }
    // Blending 0 to 3 at the build; any other value leaves the blending.
    void setTransparentMode(long long mode) { transparentMode_ = mode; }
    void setDecalId(uint8_t decal) { decal_ = decal; }
    // -1: not set.
    void setArgument(int32_t argument) { damageArgument_ = argument; }
    void setPerVertexArguments(std::vector<float> arguments) { perVertexArguments_ = std::move(arguments); }
    void setControlNode(const std::shared_ptr<Node>& node);

private:
    RenderNodeList splitNodes_;
    std::shared_ptr<Node> controlNode_;
    long long transparentMode_ = 0;
    std::array<std::string, MapCount> maps_;
    uint8_t decal_ = 0;
    int32_t damageArgument_ = -1;
    std::vector<float> perVertexArguments_;
};

} // namespace pyvkm
