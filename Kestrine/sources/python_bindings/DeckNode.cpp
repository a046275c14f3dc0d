#include "MeshNodes.h"

#include "Arrays.h"
#include "Bindings.h"
#include "MeshData.h"
#include "Script.h"
#include "TreeNodes.h"
#include "blocks/BlockWriter.h"

#include "MatrixUtils.h"
#include "utils/ModelUtils.h"

#include <iterator>
#include <utility>

namespace py = pybind11;

namespace pyvkm {

namespace {

// The material's texture slot of each map, in the order of DeckNode::Map.
constexpr std::array<uint32_t, DeckNode::MapCount> kMapSlots{0, 1, 2, 3, 4, 7, 6, 9, 5};

// The maps every deck needs, in the order they are checked; the damage maps
// and the rain mask are optional.
constexpr std::pair<DeckNode::Map, const char*> kRequiredMaps[] = {
    {DeckNode::BaseTiledMap, "baseTiledMap isn't set."},
    {DeckNode::NormalTiledMap, "normalTiledMap isn't set."},
    {DeckNode::AormsTiledMap, "aormsTiledMap isn't set."},
    {DeckNode::BaseMap, "baseMap isn't set."},
    {DeckNode::AormsMap, "aormsMap isn't set."},
};

} // namespace

DeckNode::DeckNode(const std::string& name, const std::string& materialName)
    : MeshNode(name, materialName, "deck_material",
               {{model::POSITION0, 4},
                {model::NORMAL0, 3},
                {model::TANGENT0, 3},
                {model::BINORMAL0, 3},
                {model::TEXCOORD0, 2},
                {model::TEXCOORD1, 2}})
{
    // Base, normal and AORMS maps read the tiled set; the other three roles
    // the regular set.
    model::TextureCoordinatesChannels& channels = material_->getTextureCoordinatesChannels();
    for (uint32_t role : {0u, 1u, 2u})
        channels[role] = 0;
    for (uint32_t role : {3u, 4u, 7u})
        channels[role] = 1;
}

std::string DeckNode::build()
{
    // What the previous build made goes first: its split nodes, and its
    // tangents, binormals and damage values, so that the checks see only the
    // script's data.
    splitNodes_.clear();
    vertices_.removeAttribute(model::TANGENT0);
    vertices_.removeAttribute(model::BINORMAL0);
    vertices_.removeAttribute(model::COLOR2);

    std::string text = checkAttributes(vertices_, {model::POSITION0, model::NORMAL0, model::TEXCOORD0, model::TEXCOORD1});
    if (!text.empty())
        return text;
    if (damageArgument_ != -1 && !perVertexArguments_.empty())
        return "Only one way to set damage argument is possible.";
    if (indices_.indices.empty())
        return "Indices aren't set.";
    for (const auto& [map, message] : kRequiredMaps)
        if (maps_[map].empty())
            return message;
    // The damage values are vertex data too: one per vertex. The tangents and
    // the damage split read vertices through the indices.
    const bool perVertex = !perVertexArguments_.empty();
    if (perVertex)
        vertices_.addAttribute(model::COLOR2, 1).data.assign(perVertexArguments_.begin(), perVertexArguments_.end());
    text = checkMeshData(vertices_, indices_.indices);
    if (!text.empty())
        return text;
    if (!controlNode_)
        return "Control node isn't set.";

    // Tangent frames of the tiled set; positions are read with the stride of
    // POSITION0 (4 floats).
    const uint32_t vertexCount = vertices_.getVertexCount();
    const std::span<const uint32_t> indices = indices_.indices;
    const size_t floats = size_t(vertexCount) * 3;
    model::VertexAttribute& tangents = vertices_.addAttribute(model::TANGENT0, 3);
    model::VertexAttribute& binormals = vertices_.addAttribute(model::BINORMAL0, 3);
    tangents.data.assign(floats, 0.0f);
    binormals.data.assign(floats, 0.0f);
    if (!model::calcTangentBasis(vertexCount, 4, indices.size() / 3, vertices_.getAttribute(model::POSITION0).data,
                                 vertices_.getAttribute(model::NORMAL0).data,
                                 vertices_.getAttribute(model::TEXCOORD0).data, indices, tangents.data,
                                 binormals.data))
        return "Vertex data is invalid.";

    for (size_t map = 0; map < MapCount; ++map)
        setTextureSlot(*material_, kMapSlots[map], maps_[map]);

    // The material describes the mesh that goes into the render node now.
    material_->getVertexFormat()[model::COLOR2] = perVertex ? 1 : 0;

    node_->setGeometry(vertices_, indices_);

    if (transparentMode_ >= 0 && transparentMode_ <= 3)
        material_->setBlending(uint32_t(transparentMode_));
    material_->setDecal(decal_);

    node_->setParent(0, controlNode_->getModelNode());
    node_->setDamageArgument(0, toArgument(damageArgument_));
    node_->setMaterial(model::PropertiesSetPtr(material_));

    if (perVertex) {
        auto split = model::splitRenderNodeByDamageArgument(*node_);
        splitNodes_.assign(std::make_move_iterator(split.begin()), std::make_move_iterator(split.end()));
    }
    return {};
}

RenderNodeList DeckNode::getModelNodes() const
{
    if (splitNodes_.empty())
        return {node_};
    return splitNodes_;
}

void DeckNode::setControlNode(const std::shared_ptr<Node>& node)
{
    requireObject(node, "node");
    controlNode_ = node;
}

// ---- Registration -----------------------------------------------------------

namespace {

auto mapSetter(DeckNode::Map map)
{
    return [map](DeckNode& n, const std::string& name) { n.setMap(map, checkedText(name)); };
}

auto floatsSetter(model::VertexSemantic id)
{
    return [id](DeckNode& n, const Float32Array& a) { n.setAttribute(id, toFloatVector(a)); };
}

} // namespace

void bindDeckNode(py::module_& m)
{
    py::class_<DeckNode, IRenderNode, std::shared_ptr<DeckNode>>(m, "DeckNode")
        .def(py::init<const std::string&, const std::string&>())
        .def("setPositions", [](DeckNode& n, const Float32Array& a) { n.appendPositions(toFloatVector(a)); })
        .def("setNormals", floatsSetter(model::NORMAL0))
        .def("setBaseTiledMap", mapSetter(DeckNode::BaseTiledMap))
        .def("setNormalTiledMap", mapSetter(DeckNode::NormalTiledMap))
        .def("setAormsTiledMap", mapSetter(DeckNode::AormsTiledMap))
        .def("setBaseMap", mapSetter(DeckNode::BaseMap))
        .def("setAormsMap", mapSetter(DeckNode::AormsMap))
        .def("setDamageMap", mapSetter(DeckNode::DamageMap))
        .def("setDamageMask", mapSetter(DeckNode::DamageMask))
        .def("setDamageMaskRGBA", mapSetter(DeckNode::DamageMaskRGBA))
        .def("setTiledUV", floatsSetter(model::TEXCOORD0))
        .def("setRegularUV", floatsSetter(model::TEXCOORD1))
        .def("setRainMask", mapSetter(DeckNode::RainMask))
        .def("setIndices", [](DeckNode& n, const UInt32Array& a) { n.setIndices(toUInt32Vector(a)); })
        .def("setTransparentMode", &DeckNode::setTransparentMode)
        .def("setDecalId", &DeckNode::setDecalId)
        .def("setArgument", &DeckNode::setArgument)
        .def("setPerVertexArguments",
             [](DeckNode& n, const Float32Array& a) { n.setPerVertexArguments(toFloatVector(a)); })
        .def("setControlNode", &DeckNode::setControlNode)
        .def("__repr__", [](const DeckNode& n) { return "pyvkm::DeckNode(" + n.getName() + ")"; });
}

} // namespace pyvkm
