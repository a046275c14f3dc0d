/*
 * Mesh nodes for scripts. MeshNode creates a model RenderNode and its material, and sets up a
 * vertex format that the material and vertices_ both share. Script setters fill vertices_ and
 * indices_, and build() checks them before copying the geometry into the node. ColorNode and
 * MirrorNode differ in shader, in required attributes and in their checks, and MirrorNode also
 * needs a texture. Registration turns NumPy-style arrays into spans for the setters.
 */
#include "MeshNodes.h"

#include "Arrays.h"
#include "Bindings.h"
#include "MeshData.h"
#include "Script.h"
#include "TreeNodes.h"
#include "blocks/BlockWriter.h"

#include "Property.h"
#include "nodes/PropertyList.h"

namespace py = pybind11;

namespace pyvkm {

// ---- MeshNode ---------------------------------------------------------------

MeshNode::MeshNode(const std::string& name, const std::string& materialName, const char* shader,
                   VertexFormatEntries format)
    : node_(createModelObject<model::RenderNode>("model::RenderNode")), material_(new model::PropertiesSet())
{
    node_->setName(checkedText(name));
    material_->setName(checkedText(materialName));
    material_->setMaterialName(shader);
    // The material's vertex format and vertices_ receive the same entries, so the two agree.
    // ColorNode, for example, gets POSITION0 with 4 components and NORMAL0 with 3.
    for (const auto& [id, components] : format) {
        material_->getVertexFormat()[id] = components;
        vertices_.addAttribute(id, components);
    }
    node_->setMaterial(model::PropertiesSetPtr(material_));
}

void MeshNode::appendPositions(std::span<const float> xyz)
{
    // Positions are appended, not replaced, so a second setPositions adds vertices after the
    // first.
    pyvkm::appendPositions(vertices_.getAttribute(model::POSITION0), xyz);
}

void MeshNode::setAttribute(model::VertexSemantic id, std::span<const float> data)
{
    // Unlike positions, any other attribute is replaced by the new data.
    vertices_.getAttribute(id).data.assign(data.begin(), data.end());
}

void MeshNode::setIndices(std::span<const uint32_t> indices)
{
    indices_.indices.assign(indices.begin(), indices.end());
}

void MeshNode::setColorUniform(float r, float g, float b)
{
    // The color goes into the material as a Vec3f uniform named "color".
    model::setProperty(material_->getUniforms(), model::createVec3fProperty(registry(), "color", osg::Vec3f(r, g, b)));
}

void MeshNode::linkControlNode(const std::shared_ptr<Node>& node)
{
    node_->setParent(0, requireObject(node, "node").getModelNode());
}

// ---- ColorNode --------------------------------------------------------------

ColorNode::ColorNode(const std::string& name, const std::string& materialName)
    : MeshNode(name, materialName, "color_material", {{model::POSITION0, 4}, {model::NORMAL0, 3}})
{
    // The color defaults to red until setColor is called.
    setColorUniform(1.0f, 0.0f, 0.0f);
}

std::string ColorNode::build()
{
    // The checks run in order (attributes, then non-empty indices, then index range), and the node
    // gets geometry only when all of them pass.
    std::string text = checkAttributes(vertices_, {model::POSITION0, model::NORMAL0});
    if (!text.empty())
        return text;
    if (indices_.indices.empty())
        return "Indices aren't set.";
    text = checkMeshData(vertices_, indices_.indices);
    if (!text.empty())
        return text;
    node_->setGeometry(vertices_, indices_);
    return {};
}

// ---- MirrorNode -------------------------------------------------------------

MirrorNode::MirrorNode(const std::string& name, const std::string& materialName)
    : MeshNode(name, materialName, "mirror_material",
               {{model::POSITION0, 4}, {model::NORMAL0, 3}, {model::TEXCOORD0, 2}})
{
    // Texture coordinate channel 0 is used by the material.
    material_->getTextureCoordinatesChannels()[0] = 0;
    setColorUniform(1.0f, 0.0f, 0.0f);
}

std::string MirrorNode::build()
{
    std::string text = checkAttributes(vertices_, {model::POSITION0, model::NORMAL0, model::TEXCOORD0});
    if (!text.empty())
        return text;
    if (indices_.indices.empty())
        return "Indices are empty.";
    // A missing texture fails the build before the mesh data is checked.
    if (texture_.empty())
        return "Texture aren't set.";
    text = checkMeshData(vertices_, indices_.indices);
    if (!text.empty())
        return text;
    node_->setGeometry(vertices_, indices_);
    // The texture slot is set only after the geometry has been accepted.
    setTextureSlot(*material_, 0, texture_);
    return {};
}

// ---- Registration -----------------------------------------------------------

namespace {

// ColorNode.setPositions reads the array element by element. An element that
// is not one number (a row of a two-dimensional array) is refused as the
// binding layer refuses a value it cannot cast; a zero-dimensional array has
// no elements to read.
std::span<const float> elementsOf(const Float32Array& a)
{
    // A zero-dimensional array raises the same TypeError that iterating it would.
    if (a.zeroDim)
        throw py::type_error("iteration over a 0-d array");
    // For an array of shape (4, 3), count is 12 and the first dimension is 4, so it is refused; an
    // array of shape (9,) gives its 9 floats.
    if (a.count != a.firstDim)
        throw py::cast_error("Unable to cast Python instance to C++ type (#define "
                             "PYBIND11_DETAILED_ERROR_MESSAGES or compile in debug mode for details)");
    return a.firstAxis;
}

} // namespace

void bindMirrorNode(py::module_& m)
{
    // IRenderNode is the pybind11 base, so bindIRenderNode must run first.
    py::class_<MirrorNode, IRenderNode, std::shared_ptr<MirrorNode>>(m, "MirrorNode")
        .def(py::init<const std::string&, const std::string&>())
        .def("setPositions", [](MirrorNode& n, const Float32Array& a) { n.appendPositions(toFloatVector(a)); })
        .def("setNormals",
             [](MirrorNode& n, const Float32Array& a) { n.setAttribute(model::NORMAL0, toFloatVector(a)); })
        .def("setIndices", [](MirrorNode& n, const UInt32Array& a) { n.setIndices(toUInt32Vector(a)); })
        .def("setTexture", [](MirrorNode& n, const std::string& name) { n.setTexture(checkedText(name)); })
        .def("setTextureCoordinates",
             [](MirrorNode& n, const Float32Array& a) { n.setAttribute(model::TEXCOORD0, toFloatVector(a)); })
        .def("setControlNode", &MirrorNode::setControlNode)
        .def("__repr__", [](const MirrorNode& n) { return "pyvkm::MirrorNode(" + n.getName() + ")"; });
}

void bindColorNode(py::module_& m)
{
    py::class_<ColorNode, IRenderNode, std::shared_ptr<ColorNode>>(m, "ColorNode")
        .def(py::init<const std::string&, const std::string&>())
        .def("setPositions", [](ColorNode& n, const Float32Array& a) { n.appendPositions(elementsOf(a)); })
        .def("setNormals",
             [](ColorNode& n, const Float32Array& a) { n.setAttribute(model::NORMAL0, toFloatVector(a)); })
        .def("setIndices", [](ColorNode& n, const UInt32Array& a) { n.setIndices(toUInt32Vector(a)); })
        .def("setColor", &ColorNode::setColor)
        .def("setControlNode", &ColorNode::setControlNode)
        .def("__repr__", [](const ColorNode& n) { return "pyvkm::ColorNode(" + n.getName() + ")"; });
}

} // namespace pyvkm
