// Sharing of equal materials among the render nodes.
//
// Materials are compared only with materials of the same hash, taken over the
// fields that the comparison tests exactly; the answers are those of a walk
// over every kept material, since materials of different hashes never compare
// equal.
#include "utils/MergeNodes.h"

#include "PropertiesSet.h"
#include "nodes/RootNode.h"
#include "zu/Exception.h"

#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace model {

namespace {

// The fields of a material that the comparison tests exactly. Texture
// matrices and uniform values are compared within a tolerance and stay out;
// of the uniforms only their number counts. The one-sided flag is not
// compared at all.
struct ExactFields {
    const PropertiesSet& material;

    template <class H>
    friend H AbslHashValue(H h, const ExactFields& f)
    {
        const PropertiesSet& m = f.material;
        h = H::combine(std::move(h), std::string_view(m.getName()), m.getBlending(), m.getVertexFormat().counts,
                       m.getTextureCoordinatesChannels().slots, std::string_view(m.getMaterialName()),
                       m.getDepthBias(), m.getShadowCaster(), m.getSecondShadowFlag(), m.getDecal(),
                       m.getBillboard(), m.getBillboardValue1(), m.getBillboardValue2(), m.getUniforms().size());
        // Two unset textures are equal whatever their other fields.
        for (size_t slot = 0; slot < NUM_TEXTURE_SLOTS; ++slot) {
            const Texture& t = m.getTexture(slot);
            if (t.isSet())
                h = H::combine(std::move(h), true, t.fileName, t.settings, t.channel);
            else
                h = H::combine(std::move(h), false);
        }
        return h;
    }
};

// The number of entries of the root's properties-set table, rebuilt.
size_t countPropertiesSets(RootNode& root)
{
    return root.getPropertiesSets().size();
}

// A kept material and the first and last positions of the render nodes that
// hold it once the sharing is done.
struct Kept {
    PropertiesSet* material;
    size_t first;
    size_t last;
};

} // namespace

bool mergeEqualPropertiesSets(RootNode& root)
{
    RootNode::RenderNodes& nodes = root.getRenderNodes();
    const size_t before = countPropertiesSets(root);

    // Kept materials, each bucket in the order in which they were kept.
    absl::flat_hash_map<size_t, zu::vector<size_t>> buckets;
    zu::vector<Kept> kept;
    // What a material seen before became: itself when it was kept, else the
    // kept material it equals. A material's walk always ends at the same
    // place, since the kept list only grows at its end.
    absl::flat_hash_map<const PropertiesSet*, size_t> resolved;

    for (size_t i = 0; i < nodes.size(); ++i) {
        BaseRenderNode& node = *nodes[i];
        PropertiesSet* material = node.getMaterial();
        if (!material)
            continue;
        auto [known, isNew] = resolved.try_emplace(material, 0);
        if (isNew) {
            zu::vector<size_t>& bucket = buckets[absl::Hash<ExactFields>()(ExactFields{*material})];
            size_t k = kept.size();
            for (size_t candidate : bucket) {
                if (*kept[candidate].material == *material) {
                    k = candidate;
                    break;
                }
            }
            if (k == kept.size()) {
                kept.push_back({material, i, i});
                bucket.push_back(k);
            }
            known->second = k;
        }
        Kept& target = kept[known->second];
        target.last = i;
        if (target.material != material)
            node.setMaterial(PropertiesSetPtr(target.material)); // may release the node's old material
    }

    // Two nodes i < j whose materials are distinct but equal: kept materials
    // never equal a material kept before them, so only a later-kept material
    // held by a node in front of a node of an earlier-kept one can be found.
    for (const auto& [hash, bucket] : buckets) {
        for (size_t b = 1; b < bucket.size(); ++b) {
            const Kept& later = kept[bucket[b]];
            for (size_t a = 0; a < b; ++a) {
                const Kept& earlier = kept[bucket[a]];
                if (later.first < earlier.last && *later.material == *earlier.material)
                    throw zu::ExtException("There is still equal properties sets.", "", -1);
            }
        }
    }

    return countPropertiesSets(root) != before;
}

} // namespace model
