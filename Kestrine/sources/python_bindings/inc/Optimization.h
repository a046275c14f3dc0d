// The six process-wide switches of the save-time passes, all on at load.
#pragma once

#include <string_view>

namespace pyvkm {

enum class Optimization {
    Transformations,     // "optimizeTransformations"
    MergePropertiesSets, // "mergePopertiesSets"
    TextureChannels,     // "optimizeTextureChannels"
    MergeNodes,          // "mergeNodes"
    ExtremeMeshes,       // "extremlyOptimizeMeshes"
    VertexCache,         // "optimizeVertexCache"
    Count
};

bool optimizationEnabled(Optimization pass);

// Sets the switch named exactly `name`; any other name is ignored.
void enableModelOptimization(std::string_view name, bool enabled);

} // namespace pyvkm
