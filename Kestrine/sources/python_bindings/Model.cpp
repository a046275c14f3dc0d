/*
 * Holds one model::RootNode, made in the constructor, whose root transform is the model node of a
 * Node named "root". Scripts fill the root through the add methods, which take the model nodes of
 * render nodes, shell nodes, connectors and lights. save then prepares the root in place, fills in
 * any box still invalid, and writes it. Failures come back as message strings rather than
 * exceptions, and an empty string means success; bindModel exposes all of this to Python.
 */
#include "Model.h"

#include "Bindings.h"
#include "Connector.h"
#include "IRenderNode.h"
#include "Lights.h"
#include "Optimization.h"
#include "Script.h"
#include "Shells.h"
#include "TreeNodes.h"

#include "nodes/SkinNode.h"
#include "utils/MergeNodes.h"
#include "utils/MeshPasses.h"
#include "utils/ModelUtils.h"
#include "utils/OptimizeTransformations.h"
#include "utils/TextureChannels.h"
#include "zu/Exception.h"

#include <pybind11/stl.h>


namespace py = pybind11;

namespace pyvkm {

namespace {

model::BoundingBox toBox(const Box& box)
{
    // A Box is six numbers: the first three are the min corner and the last three the max corner,
    // so (0, 0, 0, 1, 2, 3) gives min (0, 0, 0) and max (1, 2, 3).
    const auto [x0, y0, z0, x1, y1, z1] = box;
    model::BoundingBox b;
    b.min.set(x0, y0, z0);
    b.max.set(x1, y1, z1);
    return b;
}

bool hasSkinNode(const model::RootNode& root)
{
    // Stops at the first SkinNode; an empty list of render nodes gives false.
    for (const auto& node : root.getRenderNodes())
        if (dynamic_cast<const model::SkinNode*>(node.get()))
            return true;
    return false;
}

// The passes in their fixed order, each under its switch.
void runOptimizationPasses(model::RootNode& root)
{
    if (optimizationEnabled(Optimization::Transformations))
        model::optimizeTransformations(&root);
    if (optimizationEnabled(Optimization::MergePropertiesSets))
        pyvkm::mergeEqualPropertiesSets(root);
    if (optimizationEnabled(Optimization::TextureChannels)) {
        // The call needs a counter to fill in, but the count is not used here.
        uint32_t removed = 0;
        model::optimizeTextureChannels(root, 0.00001f, removed);
    }
    if (optimizationEnabled(Optimization::MergeNodes))
        model::mergeNodes(root);
    if (optimizationEnabled(Optimization::ExtremeMeshes)) {
        // Welding runs before duplicate removal, in this fixed order.
        model::weldMeshVertices(&root, model::WELD_EPSILON);
        model::removeDuplicateVertices(&root);
    }
    if (optimizationEnabled(Optimization::VertexCache))
        model::optimizeVertexCache(&root);
}

// Returned by save in place of writing when a SkinNode is present and no valid bounding box was
// set, because save would otherwise compute one.
const char* const kBonesNeedABox = "if the model has bones, then you need to set a bounding box.";

} // namespace

Model::Model()
{
    root_ = createModelObject<model::RootNode>("model::RootNode");
    rootTransform_ = std::make_shared<Node>("root");
    // The Node is kept in rootTransform_, so getRootTransform hands out the same object whose
    // model node the root uses.
    root_->setRootTransform(rootTransform_->getModelNode());
}

void Model::setBBox(const Box& box)
{
    root_->setBoundingBox(toBox(box));
}

void Model::setUserBox(const Box& box)
{
    root_->setUserBox(toBox(box));
}

void Model::setLightBox(const Box& box)
{
    root_->setLightBox(toBox(box));
}

std::string Model::save(const std::string& path, long long version)
{
    // checkedPath runs outside the try, so only a zu::ExtException from the steps inside becomes a
    // returned message.
    const char* file = checkedPath(path);
    model::RootNode& root = *root_;
    try {
        // These steps and the passes change the root in place, so a save that fails afterwards, or
        // a second save, keeps their changes.
        model::makeTwoSidedMeshes(root);
        model::fixZeroNormals(root);

        runOptimizationPasses(root);

        // Checked after the passes but before any box is computed, so a skinned model never gets a
        // computed bounding box.
        if (hasSkinNode(root) && !root.getBoundingBox().isValid())
            return kBonesNeedABox;

        // The bounding box is filled first because the user box copies it: with neither set, the
        // bounding box is calculated and the user box becomes equal to it.
        if (!root.getBoundingBox().isValid())
            root.setBoundingBox(model::calcBoundingBox(root));
        if (!root.getUserBox().isValid())
            root.setUserBox(root.getBoundingBox());
        if (root.getLights().empty())
            root.setLightBox(model::BoundingBox()); // the empty box, replacing any the script set
        else if (!root.getLightBox().isValid())
            root.setLightBox(model::calcLightBox(root));

        // The version is narrowed to 16 bits, so 65537 is written as 1.
        root.save(file, static_cast<uint16_t>(version));
    } catch (const zu::ExtException& e) {
        return e.what();
    }
    return {};
}

std::string Model::addRenderNode(IRenderNode& node)
{
    // A non-empty text is a build error; the node then adds nothing, while a successful PBRNode
    // may add several split nodes.
    std::string text = node.build();
    if (text.empty())
        for (const auto& built : node.getModelNodes())
            root_->addRenderNode(built);
    return text;
}

void Model::addSegmentsNode(const SegmentsNode& node)
{
    root_->addShellNode(node.getModelNode());
}

void Model::addShellNode(IShellNode& node)
{
    // Built here so that its model node is complete before the root takes it.
    node.build();
    root_->addShellNode(node.getModelNode());
}

void Model::addConnector(const Connector& connector)
{
    root_->getConnectors().push_back(connector.getModelConnector());
}

void Model::addLight(const ILight& light)
{
    // Only the derived light classes carry a light node.
    if (!light.getLightNode())
        throw py::type_error("a bare ILight has no light node; add an OmniLight or a SpotLight");
    root_->getLights().push_back(light.getLightNode());
}

std::string Model::getName() const
{
    return root_ ? root_->getName() : "EMPTY";
}

// Forwarded to the model utility; runOptimizationPasses calls it under its own switch.
bool mergeEqualPropertiesSets(model::RootNode& root)
{
    return model::mergeEqualPropertiesSets(root);
}

void bindModel(py::module_& m)
{
    py::class_<Model, std::shared_ptr<Model>>(m, "Model")
        .def(py::init<>())
        .def("getRootTransform", &Model::getRootTransform)
        .def("setBBox", &Model::setBBox)
        .def("setUserBox", &Model::setUserBox)
        .def("setLightBox", &Model::setLightBox)
        // The message may hold the path, whose bytes need not be UTF-8: they
        // come back as the interpreter's file-system texts do (surrogateescape).
        .def("save",
             [](Model& self, const std::string& path, long long version) {
                 const std::string message = self.save(path, version);
                 PyObject* text = PyUnicode_DecodeUTF8(message.data(), Py_ssize_t(message.size()), "surrogateescape");
                 if (!text)
                     throw py::error_already_set();
                 return py::reinterpret_steal<py::str>(text);
             })
        .def("addRenderNode",
             [](Model& self, const std::shared_ptr<IRenderNode>& node) {
                 // requireObject yields the reference that the member takes, naming the argument
                 // as a render node.
                 return self.addRenderNode(requireObject(node, "render node"));
             })
        .def("addSegmentsNode",
             [](Model& self, const std::shared_ptr<SegmentsNode>& node) {
                 self.addSegmentsNode(requireObject(node, "segments node"));
             })
        .def("addShellNode",
             [](Model& self, const std::shared_ptr<ShellNode>& node) {
                 self.addShellNode(requireObject(node, "shell node"));
             })
        .def("addConnector",
             [](Model& self, const std::shared_ptr<Connector>& connector) {
                 self.addConnector(requireObject(connector, "connector"));
             })
        .def("addLight",
             [](Model& self, const std::shared_ptr<ILight>& light) {
                 self.addLight(requireObject(light, "light"));
             })
        .def("getName", &Model::getName)
        .def("__repr__", [](const Model& self) { return "pyvkm::Model(" + self.getName() + ")"; });
}

} // namespace pyvkm
