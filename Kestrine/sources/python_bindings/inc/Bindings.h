// The registration functions of the script classes, one per class.
#pragma once

#include <pybind11/pybind11.h>

namespace pyvkm {

// Each function adds to the module m; every one must have run before makeTypesImmutable, which at
// import acts on the classes registered by then.
void bindModuleFunctions(pybind11::module_& m);

void bindModel(pybind11::module_& m);
void bindNode(pybind11::module_& m);
void bindTransform(pybind11::module_& m);
void bindLod(pybind11::module_& m);
void bindNumberRoot(pybind11::module_& m);
void bindVisibilityNode(pybind11::module_& m);
void bindAnimationNode(pybind11::module_& m);
// IBlock's own getType, validate and apply throw zu::ExtException ("Calling pure virtual
// function."), so a block reaching them without an override fails with that error.
void bindIBlock(pybind11::module_& m);
void bindBaseBlock(pybind11::module_& m);
void bindColorBaseBlock(pybind11::module_& m);
void bindFlirBlock(pybind11::module_& m);
void bindDamageBlock(pybind11::module_& m);
void bindBoneBlock(pybind11::module_& m);
void bindNumberBlock(pybind11::module_& m);
void bindEmissiveBlock(pybind11::module_& m);
void bindEmissiveColorBlock(pybind11::module_& m);
void bindAoBlock(pybind11::module_& m);
void bindDecalBlock(pybind11::module_& m);
void bindNormalBlock(pybind11::module_& m);
void bindAormsBlock(pybind11::module_& m);
void bindGlassFilterBlock(pybind11::module_& m);
// Where a bound class names a bound base, pybind11 needs the base registered first: the fake light
// sets derive from IRenderNode, and the animated sets from the plain ones.
void bindIRenderNode(pybind11::module_& m);
void bindFakeOmniLight(pybind11::module_& m);
void bindFakeOmniLights(pybind11::module_& m);
void bindAnimatedFakeOmniLight(pybind11::module_& m);
void bindFakeSpotLight(pybind11::module_& m);
void bindFakeSpotLights(pybind11::module_& m);
void bindAnimatedFakeSpotLight(pybind11::module_& m);
void bindSegmentsNode(pybind11::module_& m);
void bindShellNode(pybind11::module_& m);
void bindConnector(pybind11::module_& m);
void bindILight(pybind11::module_& m);
void bindOmniLight(pybind11::module_& m);
void bindSpotLight(pybind11::module_& m);
void bindBone(pybind11::module_& m);
void bindPropertyFloat(pybind11::module_& m);
void bindPropertyFloat2(pybind11::module_& m);
void bindPropertyFloat3(pybind11::module_& m);
void bindPBRNode(pybind11::module_& m);
void bindGlassNode(pybind11::module_& m);
void bindMirrorNode(pybind11::module_& m);
void bindColorNode(pybind11::module_& m);
void bindDeckNode(pybind11::module_& m);

} // namespace pyvkm
