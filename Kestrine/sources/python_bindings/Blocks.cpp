// The script classes of the material blocks: IBlock and its thirteen kinds.
// Every setter only stores; the blocks check their data when a node is built.
#include "Arrays.h"
#include "Bindings.h"
#include "Properties.h"
#include "Script.h"
#include "TreeNodes.h"

#include "blocks/BaseBlocks.h"
#include "blocks/BoneBlock.h"
#include "blocks/DamageBlock.h"
#include "blocks/EmissiveBlocks.h"
#include "blocks/GlassFilterBlock.h"
#include "blocks/MapBlocks.h"
#include "blocks/NumberBlock.h"

#include <pybind11/stl.h>

#include <string>
#include <tuple>
#include <vector>

namespace py = pybind11;

namespace pyvkm {

namespace {

// Every block kind is a Python subclass of IBlock held by shared_ptr. This matches IBlock's own
// holder, so any block can be passed wherever a script expects an IBlock.
template <class Block>
using BlockClass = py::class_<Block, IBlock, std::shared_ptr<Block>>;

// The name comes from the block's type value through blockTypeName, not from the C++ class. Both
// getTypeName and every repr use it.
std::string typeName(const IBlock& block)
{
    return blockTypeName(block.getType());
}

// The class with its default constructor.
template <class Block>
BlockClass<Block> blockClass(py::module_& m, const char* name)
{
    BlockClass<Block> c(m, name);
    // Only the default constructor is bound, so a block starts empty and scripts fill it through
    // the setters.
    c.def(py::init<>());
    return c;
}

// "pyvkm::<class>(<block type name>)"
template <class Block>
void defBlockText(BlockClass<Block>& c, const char* prefix)
{
    // The prefix is a literal from the caller and lives for the whole program, so capturing the
    // pointer is enough. For BaseBlock the text is "pyvkm::BaseBlock(" + type name + ")".
    c.def("__repr__", [prefix](const Block& b) { return prefix + typeName(b) + ")"; });
}

// Setter adaptors: a float32 array, a text (no embedded NUL) and a script
// property object (not None), each stored by the block's setter.
template <class Block>
auto floatsSetter(void (Block::*set)(std::vector<float>))
{
    // The script array is copied into a new vector, which is handed by value to the member
    // function named by set.
    return [set](Block& b, const Float32Array& a) { (b.*set)(toFloatVector(a)); };
}

template <class Block>
auto textSetter(void (Block::*set)(std::string))
{
    // The block receives the text that checkedText returns, not the raw argument.
    return [set](Block& b, const std::string& text) { (b.*set)(checkedText(text)); };
}

// Property cannot be deduced from set and must be written out, while Block is deduced. For
// example, propertySetter<PropertyFloat2> makes the Python method accept only a PropertyFloat2
// object.
template <class Property, class Block>
auto propertySetter(void (Block::*set)(model::ObjectPtr<model::IProperty>))
{
    // The block stores the model property that the script object holds, through getProperty.
    return [set](Block& b, const std::shared_ptr<Property>& p) {
        (b.*set)(requireObject(p, "property").getProperty());
    };
}

} // namespace

void bindIBlock(py::module_& m)
{
    // IBlock is itself constructible from scripts and offers only getTypeName. The kinds below add
    // the setters.
    py::class_<IBlock, std::shared_ptr<IBlock>>(m, "IBlock")
        .def(py::init<>())
        .def("getTypeName", &typeName);
}

void bindBaseBlock(py::module_& m)
{
    auto c = blockClass<BaseBlock>(m, "BaseBlock");
    // The three UV and geometry arrays are stored as given; their lengths are checked only when a
    // node is built.
    c.def("setPositions", floatsSetter(&BaseBlock::setPositions))
        .def("setNormals", floatsSetter(&BaseBlock::setNormals))
        .def("setAlbedoMapUV", floatsSetter(&BaseBlock::setAlbedoMapUV))
        .def("setAlbedoMap", textSetter(&BaseBlock::setAlbedoMap))
        .def("setAlbedoMapUVShift", propertySetter<PropertyFloat2>(&BaseBlock::setAlbedoMapUVShift));
    defBlockText(c, "pyvkm::BaseBlock(");
}

void bindColorBaseBlock(py::module_& m)
{
    auto c = blockClass<ColorBaseBlock>(m, "ColorBaseBlock");
    // ColorBaseBlock takes a flat color property where BaseBlock takes an albedo map.
    c.def("setPositions", floatsSetter(&ColorBaseBlock::setPositions))
        .def("setNormals", floatsSetter(&ColorBaseBlock::setNormals))
        .def("setColor", propertySetter<PropertyFloat3>(&ColorBaseBlock::setColor));
    defBlockText(c, "pyvkm::ColorBaseBlock(");
}

void bindFlirBlock(py::module_& m)
{
    auto c = blockClass<FlirBlock>(m, "FlirBlock");
    c.def("setFlirMap", textSetter(&FlirBlock::setFlirMap));
    defBlockText(c, "pyvkm::FlirBlock(");
}

void bindDamageBlock(py::module_& m)
{
    auto c = blockClass<DamageBlock>(m, "DamageBlock");
    // setArgument is bound directly, so pybind11 converts the script value to the setter's own
    // parameter type.
    c.def("setAlbedoMapUV", floatsSetter(&DamageBlock::setAlbedoMapUV))
        .def("setNormalMapUV", floatsSetter(&DamageBlock::setNormalMapUV))
        .def("setPerVertexArguments", floatsSetter(&DamageBlock::setPerVertexArguments))
        .def("setAlbedoMap", textSetter(&DamageBlock::setAlbedoMap))
        .def("setNormalMap", textSetter(&DamageBlock::setNormalMap))
        .def("setMask", textSetter(&DamageBlock::setMask))
        .def("setMaskRGBA", textSetter(&DamageBlock::setMaskRGBA))
        .def("setArgument", &DamageBlock::setArgument);
    defBlockText(c, "pyvkm::DamageBlock(");
}

void bindBoneBlock(py::module_& m)
{
    auto c = blockClass<BoneBlock>(m, "BoneBlock");
    c.def("setBoneWeights", floatsSetter(&BoneBlock::setBoneWeights))
        .def("setBoneIndices",
             [](BoneBlock& b, const UInt32Array& a) { b.setBoneIndices(toUInt32Vector(a)); })
        .def("setBones",
             [](BoneBlock& b, const BoneBlock::Bones& bones) {
                 // Every entry is passed through requireObject before the list reaches the block.
                 for (const auto& bone : bones)
                     requireObject(bone, "bone");
                 // The block stores the list it was given, not the results of the checks.
                 b.setBones(bones);
             })
        .def("getBoneNames", [](const BoneBlock& b) { return b.getBoneNames(); })
        .def("setBoneNames",
             [](BoneBlock& b, const std::vector<std::string>& names) {
                 // Every name is checked before setBoneNames runs, but the names passed on are the
                 // original strings.
                 for (const auto& name : names)
                     checkedText(name);
                 b.setBoneNames(names);
             })
        .def("setSkinBox",
             [](BoneBlock& b, const std::tuple<float, float, float, float, float, float>& box) {
                 // std::apply spreads the six tuple values into SkinBox's brace initialiser in
                 // order, so (0, 0, 0, 1, 1, 1) becomes SkinBox{0, 0, 0, 1, 1, 1}.
                 b.setSkinBox(std::apply([](auto... v) { return BoneBlock::SkinBox{v...}; }, box));
             })
        .def("__repr__", [](const BoneBlock& b) {
            // Each bone name is followed by a comma. Names "a" and "b" on type T give
            // "pyvkm::BoneBlock(T; a,b,)", and no names give "pyvkm::BoneBlock(T; )".
            std::string text = "pyvkm::BoneBlock(" + typeName(b) + "; ";
            for (const auto& name : b.getBoneNames())
                text += name + ",";
            return text + ")";
        });
}

void bindNumberBlock(py::module_& m)
{
    auto c = blockClass<NumberBlock>(m, "NumberBlock");
    // The UV parameters go straight to NumberBlock, converted by pybind11 to the setter's
    // parameter types.
    c.def("setUVParams", &NumberBlock::setUVParams);
    defBlockText(c, "pyvkm::NumberBlock(");
}

void bindEmissiveBlock(py::module_& m)
{
    auto c = blockClass<EmissiveBlock>(m, "EmissiveBlock");
    c.def("setEmissiveMap", textSetter(&EmissiveBlock::setEmissiveMap))
        .def("setEmissiveMapUV", floatsSetter(&EmissiveBlock::setEmissiveMapUV))
        .def("setAmount", propertySetter<PropertyFloat>(&EmissiveBlock::setAmount))
        .def("setColor", propertySetter<PropertyFloat3>(&EmissiveBlock::setColor))
        .def("setEmissiveType", &EmissiveBlock::setEmissiveType)
        .def("setUVShift", propertySetter<PropertyFloat2>(&EmissiveBlock::setUVShift));
    defBlockText(c, "pyvkm::EmissiveBlock(");
}

void bindEmissiveColorBlock(py::module_& m)
{
    auto c = blockClass<EmissiveColorBlock>(m, "EmissiveColorBlock");
    c.def("setColor", propertySetter<PropertyFloat3>(&EmissiveColorBlock::setColor))
        .def("setAmount", propertySetter<PropertyFloat>(&EmissiveColorBlock::setAmount));
    defBlockText(c, "pyvkm::EmissiveColorBlock(");
}

void bindAoBlock(py::module_& m)
{
    auto c = blockClass<AoBlock>(m, "AoBlock");
    c.def("setAoMap", textSetter(&AoBlock::setAoMap))
        .def("setAoMapUV", floatsSetter(&AoBlock::setAoMapUV))
        .def("setAoShift", propertySetter<PropertyFloat2>(&AoBlock::setAoShift))
        .def("setAoAnimationArgument", &AoBlock::setAoAnimationArgument);
    defBlockText(c, "pyvkm::AoBlock(");
}

void bindDecalBlock(py::module_& m)
{
    auto c = blockClass<DecalBlock>(m, "DecalBlock");
    c.def("setDecalMap", textSetter(&DecalBlock::setDecalMap))
        .def("setDecalMapUV", floatsSetter(&DecalBlock::setDecalMapUV))
        .def("setDecalShift", propertySetter<PropertyFloat2>(&DecalBlock::setDecalShift));
    defBlockText(c, "pyvkm::DecalBlock(");
}

void bindNormalBlock(py::module_& m)
{
    auto c = blockClass<NormalBlock>(m, "NormalBlock");
    c.def("setNormalMap", textSetter(&NormalBlock::setNormalMap))
        .def("setNormalMapUV", floatsSetter(&NormalBlock::setNormalMapUV));
    defBlockText(c, "pyvkm::NormalBlock(");
}

void bindAormsBlock(py::module_& m)
{
    auto c = blockClass<AormsBlock>(m, "AormsBlock");
    c.def("setAormsMap", textSetter(&AormsBlock::setAormsMap))
        .def("setAormsMapUV", floatsSetter(&AormsBlock::setAormsMapUV));
    defBlockText(c, "pyvkm::AormsBlock(");
}

void bindGlassFilterBlock(py::module_& m)
{
    auto c = blockClass<GlassFilterBlock>(m, "GlassFilterBlock");
    c.def("setColorMap", textSetter(&GlassFilterBlock::setColorMap))
        .def("setInstrumental", [](GlassFilterBlock& b, ScriptBool on) { b.setInstrumental(on); })
        .def("setColor", propertySetter<PropertyFloat3>(&GlassFilterBlock::setColor));
    defBlockText(c, "pyvkm::GlassFilterBlock(");
}

} // namespace pyvkm
