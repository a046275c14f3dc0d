import importlib
import sys

import pytest

# Script class, block type name and the class's own methods in registration order.
BLOCK_CLASSES = [
    ("BaseBlock", "BT_Base", ["setPositions", "setNormals", "setAlbedoMapUV", "setAlbedoMap", "setAlbedoMapUVShift"]),
    ("ColorBaseBlock", "BT_Base", ["setPositions", "setNormals", "setColor"]),
    ("FlirBlock", "BT_Flir", ["setFlirMap"]),
    (
        "DamageBlock",
        "BT_Damage",
        [
            "setAlbedoMapUV",
            "setNormalMapUV",
            "setPerVertexArguments",
            "setAlbedoMap",
            "setNormalMap",
            "setMask",
            "setMaskRGBA",
            "setArgument",
        ],
    ),
    ("BoneBlock", "BT_Bone", ["setBoneWeights", "setBoneIndices", "setBones", "getBoneNames", "setBoneNames", "setSkinBox"]),
    ("NumberBlock", "BT_Number", ["setUVParams"]),
    (
        "EmissiveBlock",
        "BT_Emissive",
        ["setEmissiveMap", "setEmissiveMapUV", "setAmount", "setColor", "setEmissiveType", "setUVShift"],
    ),
    ("EmissiveColorBlock", "BT_Emissive", ["setColor", "setAmount"]),
    ("AoBlock", "BT_Ao", ["setAoMap", "setAoMapUV", "setAoShift", "setAoAnimationArgument"]),
    ("DecalBlock", "BT_Decal", ["setDecalMap", "setDecalMapUV", "setDecalShift"]),
    ("NormalBlock", "BT_Normal", ["setNormalMap", "setNormalMapUV"]),
    ("AormsBlock", "BT_Aorms", ["setAormsMap", "setAormsMapUV"]),
    ("GlassFilterBlock", "BT_Glass", ["setColorMap", "setInstrumental", "setColor"]),
]


@pytest.fixture(scope="session")
def blockprobe():
    """Runs a block's own check (the node's build does it in the module)."""
    return importlib.import_module("pyvkm_block_probe_3%d" % sys.version_info[1])


def own_methods(cls):
    return [k for k in cls.__dict__ if not k.startswith("_") or k == "__repr__"]


def test_classes_follow_the_interface_in_registration_order(pyvkm):
    names = list(vars(pyvkm))
    order = [names.index(n) for n in ["AnimationNode", "IBlock"] + [c for c, _, _ in BLOCK_CLASSES]]
    assert order == sorted(order)
    assert names.index("GlassFilterBlock") < names.index("Connector")
    assert own_methods(pyvkm.IBlock) == ["getTypeName"]
    for cls_name, _, methods in BLOCK_CLASSES:
        cls = getattr(pyvkm, cls_name)
        assert cls.__bases__ == (pyvkm.IBlock,)
        assert own_methods(cls) == methods + ["__repr__"]


def test_type_names_and_text_forms(pyvkm):
    for cls_name, type_name, _ in BLOCK_CLASSES:
        block = getattr(pyvkm, cls_name)()
        assert block.getTypeName() == type_name
        if cls_name != "BoneBlock":
            assert repr(block) == "pyvkm::%s(%s)" % (cls_name, type_name)
    assert repr(pyvkm.BoneBlock()) == "pyvkm::BoneBlock(BT_Bone; )"


def test_bare_interface_has_no_type(pyvkm, blockprobe):
    block = pyvkm.IBlock()
    assert repr(block).startswith("<")  # the interpreter's default form
    for use in (block.getTypeName, lambda: blockprobe.validate(block)):
        with pytest.raises(RuntimeError) as e:
            use()
        assert str(e.value) == "Calling pure virtual function."


def test_bone_names(pyvkm):
    block = pyvkm.BoneBlock()
    assert block.getBoneNames() == []
    block.setBoneNames(["b1", "b2"])
    assert repr(block) == "pyvkm::BoneBlock(BT_Bone; b1,b2,)"
    names = block.getBoneNames()
    assert names == ["b1", "b2"]
    names.append("b3")  # a copy: the block keeps its own list
    assert block.getBoneNames() == ["b1", "b2"]
    block.setBoneNames(("r\u00e4der",))  # replaces the list; any sequence of texts
    assert block.getBoneNames() == ["r\u00e4der"]
    assert repr(block) == "pyvkm::BoneBlock(BT_Bone; r\u00e4der,)"
    block.setBoneNames([])
    assert repr(block) == "pyvkm::BoneBlock(BT_Bone; )"


def test_bones_and_skin_box(pyvkm):
    block = pyvkm.BoneBlock()
    bones = [pyvkm.Bone("a"), pyvkm.Bone("b")]
    block.setBones(bones)
    block.setBones([])
    block.setSkinBox((0, 1, 2, 3, 4, 5))
    block.setSkinBox([0.5] * 6)
    for box in [(0, 1, 2, 3, 4), (0,) * 7, ("a",) * 6]:
        with pytest.raises(TypeError):
            block.setSkinBox(box)
    with pytest.raises(TypeError):
        block.setBones([pyvkm.Node("not a bone")])


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda m: m.BaseBlock().setAlbedoMap(None), TypeError),
        (lambda m: m.BaseBlock().setAlbedoMap("a\0b"), ValueError),
        (lambda m: m.DamageBlock().setMaskRGBA("m\0"), ValueError),
        (lambda m: m.BoneBlock().setBoneNames(["ok", None]), TypeError),
        (lambda m: m.BoneBlock().setBoneNames(["ok", "a\0b"]), ValueError),
        (lambda m: m.BoneBlock().setBones([m.Bone("a"), None]), TypeError),
        (lambda m: m.BaseBlock().setAlbedoMapUVShift(None), TypeError),
        (lambda m: m.EmissiveBlock().setAmount(None), TypeError),
        # Each property setter takes its own property class.
        (lambda m: m.BaseBlock().setAlbedoMapUVShift(m.PropertyFloat3()), TypeError),
        (lambda m: m.ColorBaseBlock().setColor(m.PropertyFloat2()), TypeError),
        (lambda m: m.EmissiveColorBlock().setAmount(m.PropertyFloat3()), TypeError),
        (lambda m: m.BaseBlock().setPositions(None), TypeError),
        (lambda m: m.BaseBlock().setPositions(["x"]), TypeError),
        (lambda m: m.DamageBlock().setArgument(1.5), TypeError),
        (lambda m: m.DamageBlock().setArgument(2**31), TypeError),
        (lambda m: m.NumberBlock().setUVParams(1, 0.0, 2), TypeError),
    ],
)
def test_refused_arguments(pyvkm, call, error):
    with pytest.raises(error):
        call(pyvkm)


def test_float_array_setters_follow_the_first_axis(pyvkm):
    block = pyvkm.NormalBlock()
    block.setNormalMapUV((0, 0.5, 1, 1))
    block.setNormalMapUV([[0], [0.5]])  # further dimensions of 1 are copied whole
    with pytest.raises(IndexError) as e:
        block.setNormalMapUV([[0, 0], [1, 1]])
    assert str(e.value) == "index 2 is out of bounds for axis 0 with size 2"


def test_numpy_arrays(pyvkm, blockprobe, np):
    block = pyvkm.BaseBlock()
    block.setPositions(np.zeros(9, dtype=np.float64))
    block.setNormals(np.zeros((9, 1), dtype=np.float32))  # further dimensions of 1 are copied whole
    block.setAlbedoMapUV(np.zeros(6, dtype=np.int32))
    block.setAlbedoMap("a.dds")
    assert blockprobe.validate(block) == ""
    with pytest.raises(IndexError) as e:
        block.setNormals(np.zeros((2, 3), dtype=np.float32))
    assert str(e.value) == "index 2 is out of bounds for axis 0 with size 2"

    bones = pyvkm.BoneBlock()
    bones.setBoneWeights(np.array([0.25, 0.25, 0.25, 0.25], dtype=np.float32))
    bones.setBoneIndices(np.array([0, 1, 2, 3], dtype=np.uint32))
    assert blockprobe.validate(bones) == ""


# Check tables: each step changes the block once more, and the block then
# answers the message shown, so every message appears in the order checked.
def base_steps(m):
    return [
        (lambda b: None, "Vetices positions aren't set."),
        (lambda b: b.setPositions([0.0] * 9), "Invalid normals."),
        (lambda b: b.setNormals([0.0] * 6), "Invalid normals."),  # 2 normals for 3 positions
        (lambda b: b.setNormals([0.0] * 11), "Invalid albedo texture coordinates."),  # 11 // 3 == 3
        (lambda b: b.setAlbedoMapUV([0.0] * 4), "Invalid albedo texture coordinates."),
        (lambda b: b.setAlbedoMapUV([0.0] * 7), "Albedo isn't set."),  # 7 // 2 == 3
        (lambda b: b.setAlbedoMap("albedo.dds"), ""),
        (lambda b: b.setAlbedoMapUVShift(m.PropertyFloat2((1, 2))), ""),
        (lambda b: b.setAlbedoMap(""), "Albedo isn't set."),
        (lambda b: b.setPositions([]), "Vetices positions aren't set."),
    ]


def color_base_steps(m):
    return [
        (lambda b: None, "Vetices positions aren't set."),
        (lambda b: b.setPositions([0.0] * 6), "Invalid normals."),
        (lambda b: b.setNormals([0.0] * 3), "Invalid normals."),
        (lambda b: b.setNormals([0.0] * 6), "Color not set."),
        (lambda b: b.setColor(m.PropertyFloat3((1, 0, 0))), ""),
        (lambda b: b.setNormals([]), "Invalid normals."),
    ]


def normal_steps(m):
    return [
        (lambda b: None, "Normal block: Invalid texture coordinates."),
        (lambda b: b.setNormalMapUV([0.0, 1.0]), "Normal block: normal texture isn't set."),
        (lambda b: b.setNormalMap("normal.dds"), ""),
        (lambda b: b.setNormalMapUV([]), "Normal block: Invalid texture coordinates."),
    ]


def flir_steps(m):
    return [
        (lambda b: None, "Flir map isn't set."),
        (lambda b: b.setFlirMap("flir.dds"), ""),
        (lambda b: b.setFlirMap(""), "Flir map isn't set."),
    ]


def damage_steps(m):
    return [
        (lambda b: None, "Damage block: argument is not set."),
        (lambda b: b.setArgument(4), "Damage block: Invalid albedo texture coordinates."),
        (lambda b: b.setPerVertexArguments([1.0, 2.0]), "Damage block: Only one way to set argument is possible."),
        (lambda b: b.setArgument(-1), "Damage block: Invalid albedo texture coordinates."),  # unset again
        (lambda b: b.setAlbedoMapUV([0.0, 0.0]), "Damage block: Albedo isn't set."),
        (
            lambda b: b.setNormalMapUV([0.0, 0.0]),
            "Damage block: Normal map texture coordinates are set but texture isn't.",
        ),
        (lambda b: b.setNormalMap("damage_n.dds"), "Damage block: Albedo isn't set."),
        (lambda b: b.setNormalMapUV([]), "Damage block: Normal map texture coordinates aren't set."),
        (lambda b: b.setNormalMap(""), "Damage block: Albedo isn't set."),
        (lambda b: b.setAlbedoMap("damage.dds"), ""),
        (lambda b: b.setPerVertexArguments([]), "Damage block: argument is not set."),
        (lambda b: b.setArgument(0), ""),
        (lambda b: b.setAlbedoMapUV([]), "Damage block: Invalid albedo texture coordinates."),
    ]


def aorms_steps(m):
    return [
        (lambda b: None, "Aorms block: Invalid texture coordinates."),
        (lambda b: b.setAormsMapUV([0.0, 0.0]), "Aorms block: aorms texture isn't set."),
        (lambda b: b.setAormsMap("aorms.dds"), ""),
    ]


def bone_steps(m):
    return [
        (lambda b: None, "Bone weights aren't set."),
        (lambda b: b.setBoneWeights([1.0, 0.0, 0.0]), "Bone indices aren't set."),
        # Fewer than 4 weights: the index count is refused before any weight check.
        (lambda b: b.setBoneIndices([0, 1, 2]), "Invalid size of bone indices."),
        (lambda b: b.setBoneIndices([0, 1, 2, 3, 0, 0, 0, 0]), "Invalid size of bone weights."),
        (lambda b: b.setBoneWeights([0.5, 0.5, 0, 0, 1, 0, 0, 0]), ""),
        (lambda b: b.setBoneWeights([0.5, 0.5, 0, 0, 0.5, 0.4, 0, 0]), "Bone weights are not normalized."),
        (lambda b: b.setBoneWeights([0.5, 0.5, 0, 0, 0.99995, 0, 0, 0]), ""),  # within 0.0001
        (lambda b: b.setBoneWeights([0.5, 0.5, 0, 0, 1.0002, 0, 0, 0]), "Bone weights are not normalized."),
        (lambda b: b.setBoneWeights([0.5, 0.5, 0, 0, 1.0, 0, 0]), "Invalid size of bone weights."),
        (lambda b: b.setBoneIndices([]), "Bone indices aren't set."),
    ]


def emissive_steps(m):
    return [
        (lambda b: None, "Emissive block: Texture coordinates are not set."),
        (lambda b: b.setEmissiveMapUV([0.0, 0.0]), "Emissive block: Emissive texture isn't set."),
        (lambda b: b.setEmissiveMap("glow.dds"), ""),
        (lambda b: b.setEmissiveMapUV([]), "Emissive block: Texture coordinates are not set."),
        # With a colour, neither map nor coordinates are needed.
        (lambda b: b.setColor(m.PropertyFloat3((1, 1, 1))), ""),
        (lambda b: b.setEmissiveMap(""), ""),
        (lambda b: (b.setAmount(m.PropertyFloat(2.0)), b.setEmissiveType(5), b.setUVShift(m.PropertyFloat2())), ""),
    ]


def emissive_color_steps(m):
    return [
        (lambda b: None, "Color not set."),
        (lambda b: b.setAmount(m.PropertyFloat(1.0)), "Color not set."),
        (lambda b: b.setColor(m.PropertyFloat3()), ""),
    ]


def ao_steps(m):
    return [
        (lambda b: None, "AO block: Invalid texture coordinates."),
        (lambda b: b.setAoMapUV([0.0, 0.0]), "AO block: AO texture isn't set."),
        (lambda b: b.setAoMap("ao.dds"), ""),
        (lambda b: (b.setAoShift(m.PropertyFloat2()), b.setAoAnimationArgument(3)), ""),
    ]


def decal_steps(m):
    return [
        (lambda b: None, "Decal block: Invalid texture coordinates."),
        (lambda b: b.setDecalMapUV([0.0, 0.0]), "Decal block: decal texture isn't set."),
        (lambda b: b.setDecalMap("decal.dds"), ""),
        (lambda b: b.setDecalShift(m.PropertyFloat2()), ""),
    ]


def glass_steps(m):
    return [
        (lambda b: None, ""),
        (lambda b: (b.setInstrumental(True), b.setColor(m.PropertyFloat3()), b.setColorMap("c.dds")), ""),
    ]


def number_steps(m):
    return [
        (lambda b: None, "Number block: None of arguments were set."),
        # Negative arguments are stored as "not set".
        (lambda b: b.setUVParams(-5, 1.0, -1, 2.0), "Number block: None of arguments were set."),
        (lambda b: b.setUVParams(3, 0.0, -1, 0.0), ""),
        (lambda b: b.setUVParams(-1, 0.0, 7, 0.5), ""),
        (lambda b: b.setUVParams(-2, 0.0, -9, 0.5), "Number block: None of arguments were set."),
    ]


@pytest.mark.parametrize(
    "cls_name, steps",
    [
        ("BaseBlock", base_steps),
        ("ColorBaseBlock", color_base_steps),
        ("NormalBlock", normal_steps),
        ("FlirBlock", flir_steps),
        ("DamageBlock", damage_steps),
        ("AormsBlock", aorms_steps),
        ("BoneBlock", bone_steps),
        ("EmissiveBlock", emissive_steps),
        ("EmissiveColorBlock", emissive_color_steps),
        ("AoBlock", ao_steps),
        ("DecalBlock", decal_steps),
        ("GlassFilterBlock", glass_steps),
        ("NumberBlock", number_steps),
    ],
)
def test_checks_in_order(pyvkm, blockprobe, cls_name, steps):
    block = getattr(pyvkm, cls_name)()
    for i, (change, message) in enumerate(steps(pyvkm)):
        change(block)
        assert (i, blockprobe.validate(block)) == (i, message)


def test_base_vertex_counts_round_down(pyvkm, blockprobe):
    # 7 position floats, 6 normal floats and 4 coordinates all make 2 vertices.
    block = pyvkm.BaseBlock()
    block.setPositions([0.0] * 7)
    block.setNormals([0.0] * 6)
    block.setAlbedoMapUV([0.0] * 4)
    block.setAlbedoMap("a.dds")
    assert blockprobe.validate(block) == ""

