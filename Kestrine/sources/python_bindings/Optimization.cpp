/*
 * Keeps one on/off switch per optimization pass, all on at start. Scripts address a switch by its
 * kNames entry, whose index is the Optimization value; an unknown name changes nothing.
 */
#include "Optimization.h"

namespace pyvkm {

namespace {

constexpr std::string_view kNames[] = {
    "optimizeTransformations", "mergePopertiesSets",     "optimizeTextureChannels",
    "mergeNodes",              "extremlyOptimizeMeshes", "optimizeVertexCache",
};
// Keeps the names and the enum the same length.
static_assert(std::size(kNames) == static_cast<size_t>(Optimization::Count));

bool g_enabled[static_cast<size_t>(Optimization::Count)] = {true, true, true, true, true, true};

} // namespace

bool optimizationEnabled(Optimization pass)
{
    return g_enabled[static_cast<size_t>(pass)];
}

void enableModelOptimization(std::string_view name, bool enabled)
{
    for (size_t i = 0; i < std::size(kNames); ++i) {
        if (kNames[i] == name) {
            g_enabled[i] = enabled;
            return;
        }
    }
}

} // namespace pyvkm
