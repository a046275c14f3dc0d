/*
 * For each mesh render node with a material, optimizeTextureChannels makes the node the sole owner
 * of a fresh material copy and edits that copy's format and role table in step with the node's
 * vertices. Duplicates are erased first, then the format is rebuilt from what is left, unused sets
 * are dropped and the survivors are compacted. checkChannels and a vertex-size comparison then
 * reject any result the renumbering left inconsistent.
 */
#include "utils/TextureChannels.h"

#include "nodes/RootNode.h"
#include "utils/ModelUtils.h"
#include "utils/VertexUtils.h"
#include "zu/Exception.h"

#include <cmath>
#include <cstddef>

namespace model {

namespace {

// Texture roles whose texture-coordinate set is checked after the renumbering.
constexpr size_t NUM_CHECKED_ROLES = 8;
// A checked role that names this set or a higher one is broken.
constexpr uint32_t NUM_VALID_SETS = 13;

bool isTexCoord(VertexSemantic id)
{
    return id >= TEXCOORD0 && id <= TEXCOORD15;
}

bool isDuplicate(const VertexAttribute& a, const VertexAttribute& b)
{
    if (a.components != b.components || a.data.size() != b.data.size())
        return false;
    for (size_t i = 0; i < a.data.size(); ++i)
        if (!(std::fabs(a.data[i] - b.data[i]) <= DUPLICATE_TEXCOORD_TOLERANCE))
            return false;
    return true;
}

void checkChannels(const TextureCoordinatesChannels& channels, const VertexFormat& format)
{
    for (size_t role = 0; role < NUM_CHECKED_ROLES; ++role) {
        const uint32_t set = channels[role];
        // Roles that read no set are passed over before the range check.
        if (set == UNUSED_CHANNEL)
            continue;
        if (set >= NUM_VALID_SETS)
            ZU_THROW("Broken texture channels");
        // The format holds the component count of each set, indexed by its semantic: set 2 looks
        // up TEXCOORD0 + 2, and 0 there means the vertices no longer carry it.
        if (format[set + TEXCOORD0] == 0)
            ZU_THROW("Empty texture channel");
    }
}

} // namespace

uint32_t removeDuplicateTexCoords(Vertices& vertices, TextureCoordinatesChannels& channels)
{
    Vertices::Attributes& attributes = vertices.getAttributes();
    zu::vector<Vertices::Attributes::const_iterator> kept;
    AttributeMap removed;
    // Attributes are visited in ascending id from TEXCOORD0; the iterator advances either by it++
    // on a kept set or by the iterator that erase returns.
    for (auto it = attributes.lower_bound(TEXCOORD0); it != attributes.end() && isTexCoord(it->first);) {
        auto original = kept.begin();
        // Each set is tested against every kept set in id order and folds into the first match,
        // since the tolerance test is not transitive.
        while (original != kept.end() && !isDuplicate((*original)->second, it->second))
            ++original;
        if (original == kept.end()) {
            kept.push_back(it++);
        } else {
            // For example, TEXCOORD2 matching TEXCOORD0 records TEXCOORD2 to TEXCOORD0, so remap
            // points the roles of set 2 at set 0.
            removed[it->first] = (*original)->first;
            it = attributes.erase(it);
        }
    }
    channels.remap(removed);
    return uint32_t(removed.size());
}

void optimizeTextureChannels(RootNode& root, float /*tolerance*/, uint32_t& removedCount)
{
    removedCount = 0;
    for (const ObjectPtr<BaseRenderNode>& node : root.getRenderNodes()) {
        auto* mesh = dynamic_cast<BaseMeshRenderNode*>(node.get());
        if (!mesh || !mesh->getMaterial())
            continue;

        // A copy of its own: the changes below must not reach the other
        // nodes that share the material.
        mesh->setMaterial(copyPropertiesSet(*mesh->getMaterial()));
        PropertiesSet& material = *mesh->getMaterial();
        Vertices& vertices = mesh->getVertices();
        VertexFormat& format = material.getVertexFormat();
        TextureCoordinatesChannels& channels = material.getTextureCoordinatesChannels();

        removedCount += removeDuplicateTexCoords(vertices, channels);
        // The format is rebuilt here so that removeUnusedTexCoords sees the erased duplicates as
        // gone.
        vertices.getVertexFormat(format);
        removeUnusedTexCoords(vertices, format, channels);
        // An empty renumbering means the surviving sets are already numbered in role order.
        const AttributeMap renumbering = channels.compact();
        if (!renumbering.empty())
            remapVertexAttributes(renumbering, vertices, format);

        checkChannels(channels, format);
        if (format.getVertexSize() != vertices.getVertexSize())
            ZU_THROW("Wrong vertex size.");
    }
}

} // namespace model
