// The module's table of functions and classes. Scripts see them in the order
// they are registered here: first the nine functions, then the classes, each
// class followed by its constructors and methods. Every method of every class
// registered here is guarded against None and half-made objects, and every
// constructor against an object whose C++ part it does not make, once the
// table is done (MethodGuard.h): a class needs nothing of its own for it.
#include "Module.h"

#include "Bindings.h"

namespace py = pybind11;

namespace pyvkm {

void registerModule(py::module_& m)
{
    bindModuleFunctions(m);

    bindModel(m);
    bindNode(m);
    bindTransform(m);
    bindLod(m);
    bindNumberRoot(m);
    bindVisibilityNode(m);
    bindAnimationNode(m);
    bindIBlock(m);
    bindBaseBlock(m);
    bindColorBaseBlock(m);
    bindFlirBlock(m);
    bindDamageBlock(m);
    bindBoneBlock(m);
    bindNumberBlock(m);
    bindEmissiveBlock(m);
    bindEmissiveColorBlock(m);
    bindAoBlock(m);
    bindDecalBlock(m);
    bindNormalBlock(m);
    bindAormsBlock(m);
    bindGlassFilterBlock(m);
    bindIRenderNode(m);
    bindFakeOmniLight(m);
    bindFakeOmniLights(m);
    bindAnimatedFakeOmniLight(m);
    bindFakeSpotLight(m);
    bindFakeSpotLights(m);
    bindAnimatedFakeSpotLight(m);
    bindSegmentsNode(m);
    bindShellNode(m);
    bindConnector(m);
    bindILight(m);
    bindOmniLight(m);
    bindSpotLight(m);
    bindBone(m);
    bindPropertyFloat(m);
    bindPropertyFloat2(m);
    bindPropertyFloat3(m);
    bindPBRNode(m);
    bindGlassNode(m);
    bindMirrorNode(m);
    bindColorNode(m);
    bindDeckNode(m);
}

} // namespace pyvkm
