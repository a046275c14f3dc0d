// A test-only module that lets pytest run a block's own check on block
// objects made by the module.
#include "blocks/IBlock.h"

#include <pybind11/pybind11.h>

namespace py = pybind11;

#define PROBE_CAT2(a, b) a##b
#define PROBE_CAT(a, b) PROBE_CAT2(a, b)

PYBIND11_MODULE(PROBE_CAT(pyvkm_block_probe_3, PYVKM_PY_MINOR), m)
{
    m.def("validate", [](const pyvkm::IBlock& block) { return block.validate(); });
}
