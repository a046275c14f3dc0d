// Test-only access to the render objects of the module: builds an object the
// way Model.addRenderNode does, keeps the nodes of successful builds as a
// model would, and describes model nodes. The
// probe registers no class: it reaches the module's objects through the
// binding layer's shared type table.
#include "IRenderNode.h"

#include "nodes/NumberNode.h"
#include "nodes/RenderNode.h"
#include "nodes/SkinNode.h"

#include <pybind11/stl.h>

#include <string>

namespace py = pybind11;

// Pasting goes through a second macro so that PYVKM_PY_MINOR is expanded first. With a minor of
// 13, the module is named pyvkm_render_probe_313.
#define PROBE_CAT2(a, b) a##b
#define PROBE_CAT(a, b) PROBE_CAT2(a, b)

namespace {

py::list floats(const zu::vector<float>& data)
{
    py::list list;
    for (float f : data)
        list.append(f);
    return list;
}

// The address lets Python tell whether two descriptions refer to the same PropertiesSet object.
py::dict describeMaterial(const model::PropertiesSet& m)
{
    py::dict d;
    d["address"] = reinterpret_cast<uintptr_t>(&m);
    d["name"] = std::string(m.getName());
    d["material_name"] = std::string(m.getMaterialName());
    d["blending"] = m.getBlending();
    d["shadow_caster"] = m.getShadowCaster();
    d["second_shadow"] = m.getSecondShadowFlag();
    d["one_sided"] = m.getOneSided();
    d["decal"] = m.getDecal();
    py::dict format;
    // Only nonzero counts are listed, keyed by the attribute id's index.
    for (size_t id = 0; id < m.getVertexFormat().counts.size(); ++id)
        if (m.getVertexFormat().counts[id])
            format[py::int_(id)] = m.getVertexFormat().counts[id];
    d["vertex_format"] = format;
    py::dict channels;
    // Only channel slots other than UNUSED_CHANNEL appear, keyed by the role's index.
    for (size_t role = 0; role < m.getTextureCoordinatesChannels().slots.size(); ++role)
        if (m.getTextureCoordinatesChannels().slots[role] != model::UNUSED_CHANNEL)
            channels[py::int_(role)] = m.getTextureCoordinatesChannels().slots[role];
    d["channels"] = channels;
    py::dict textures;
    // Only set textures appear, each as slot number to file name.
    for (size_t slot = 0; slot < model::NUM_TEXTURE_SLOTS; ++slot)
        if (m.getTexture(slot).isSet())
            textures[py::int_(slot)] = m.getTexture(slot).fileName;
    d["textures"] = textures;
    py::dict uniforms;
    // Each uniform is listed by name with its text form, copied through data and size into a
    // std::string.
    for (const auto& p : m.getUniforms()) {
        const zu::string text = p->toString();
        uniforms[py::str(p->getName())] = std::string(text.data(), text.size());
    }
    d["uniforms"] = uniforms;
    return d;
}

// Returns None for a null node. Otherwise it returns a dict of common fields, and adds mesh fields
// only for render, number and skin nodes.
py::object describe(const pyvkm::RenderNodePtr& node)
{
    if (!node)
        return py::none();
    py::dict d;
    d["address"] = reinterpret_cast<uintptr_t>(node.get());
    d["type"] = node->getType();
    d["name"] = std::string(node->getName());
    d["version"] = node->getVersion();
    py::list parents;
    py::list damage;
    // Parents and damage are parallel lists with one entry per parent index. A null parent becomes
    // None, and its damage argument is still listed.
    for (size_t i = 0; i < node->getNumParents(); ++i) {
        const model::NodePtr parent = node->getParent(i);
        parents.append(parent ? py::object(py::str(parent->getName())) : py::object(py::none()));
        damage.append(node->getDamageArgument(i));
    }
    d["parents"] = parents;
    d["damage"] = damage;
    d["material"] = node->getMaterial() ? py::object(describeMaterial(*node->getMaterial())) : py::object(py::none());

    const uint32_t type = node->getType();
    // Any other node type returns only the common fields, so the cast below is reached only for
    // the three mesh types.
    if (type != model::RENDER_NODE_ID && type != model::NUMBER_NODE_ID && type != model::SKIN_NODE_ID)
        return d;
    const auto& mesh = static_cast<const model::BaseMeshRenderNode&>(*node);
    d["primitive"] = mesh.getIndices().primitiveType;
    d["indices"] = std::vector<uint32_t>(mesh.getIndices().indices.begin(), mesh.getIndices().indices.end());
    py::dict attributes;
    // Each vertex attribute appears as its id mapped to (components, list of floats).
    for (const auto& [id, attribute] : mesh.getVertices().getAttributes())
        attributes[py::int_(uint32_t(id))] = py::make_tuple(attribute.components, floats(attribute.data));
    d["attributes"] = attributes;

    const model::TransparentPivots* pivots = nullptr;
    // A skin node adds its skin box as min x, y, z followed by max x, y, z. Render and number
    // nodes add their purpose, and number nodes also add their number lists.
    if (type == model::SKIN_NODE_ID) {
        const auto& skin = static_cast<const model::SkinNode&>(*node);
        pivots = &skin.getTransparentPivots();
        const model::BoundingBox& box = skin.getSkinBox();
        d["skin_box"] = py::make_tuple(box.min.x(), box.min.y(), box.min.z(), box.max.x(), box.max.y(), box.max.z());
    } else {
        const auto& render = static_cast<const model::RenderNode&>(*node);
        pivots = &render.getTransparentPivots();
        d["purpose"] = render.getPurpose();
        if (type == model::NUMBER_NODE_ID) {
            py::list lists;
            for (const auto& list : static_cast<const model::NumberNode&>(*node).getNumberLists()) {
                py::list entries;
                for (const auto& e : list)
                    entries.append(py::make_tuple(e.firstArgument, e.firstValue, e.secondArgument, e.secondValue));
                lists.append(entries);
            }
            d["numbers"] = lists;
        }
    }
    // pivots is set in both branches above, so it is never null here.
    py::list points;
    for (const auto& p : *pivots)
        points.append(py::make_tuple(p.x(), p.y(), p.z()));
    d["pivots"] = points;
    return d;
}

// The nodes added by add_render_node, held as the root node holds them. Left
// to the process's end on purpose: the tests clear it.
pyvkm::RenderNodeList& modelNodes()
{
    // The list is created on the first call and never deleted, so its destructor does not run at
    // exit.
    static auto* nodes = new pyvkm::RenderNodeList();
    return *nodes;
}

py::list describeAll(const pyvkm::RenderNodeList& nodes)
{
    py::list list;
    for (const auto& node : nodes)
        list.append(describe(node));
    return list;
}

} // namespace

PYBIND11_MODULE(PROBE_CAT(pyvkm_render_probe_3, PYVKM_PY_MINOR), m)
{
    // Each function takes any object and casts it to IRenderNode&. pybind11 raises a cast error
    // when the object is not one. build returns text that is empty on success.
    m.def("build", [](py::object object) { return py::cast<pyvkm::IRenderNode&>(object).build(); });
    m.def("model_nodes", [](py::object object) { return describeAll(py::cast<pyvkm::IRenderNode&>(object).getModelNodes()); });
    m.def("add_render_node", [](py::object object) {
        auto& node = py::cast<pyvkm::IRenderNode&>(object);
        std::string text = node.build();
        // Nodes are kept only when build succeeds; a failed build leaves the added list as it was.
        if (text.empty())
            for (auto& n : node.getModelNodes())
                modelNodes().push_back(std::move(n));
        return text;
    });
    // The text that the render classes' text forms show.
    m.def("model_node_names", [](py::object object) { return py::cast<pyvkm::IRenderNode&>(object).getName(); });
    // These two functions read and empty the nodes gathered by add_render_node across calls.
    m.def("added_nodes", [] { return describeAll(modelNodes()); });
    m.def("clear_added_nodes", [] { modelNodes().clear(); });
}
