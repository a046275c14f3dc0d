import struct

import pytest

from render_helpers import built, own_methods, positions, single, uv

NO_ARG = 0xFFFFFFFF
RENDER, SKIN, NUMBER = 11, 17, 23
IDX = "index {0} is out of bounds for axis 0 with size {0}"

PBR_METHODS = [
    "getName",
    "setIndices",
    "setShadowCaster",
    "setTransparentMode",
    "setOpacityValue",
    "setDecalId",
    "addBlock",
    "setTwoSided",
    "setPurposeWaterMask",
    "setControlNode",
    "getBlock",
    "addTransparentPivot",
    "setOpacityFresnelPower",
    "setOpacityFresnelFactor",
    "__repr__",
]


# ---- Building blocks of the tests -------------------------------------------


def base_block(m, n=3, albedo="albedo.dds"):
    b = m.BaseBlock()
    b.setPositions(positions(n))
    b.setNormals([0.0, 0.0, 1.0] * n)
    b.setAlbedoMapUV(uv(n))
    b.setAlbedoMap(albedo)
    return b


def normal_block(m, n=3):
    b = m.NormalBlock()
    b.setNormalMap("normal.dds")
    b.setNormalMapUV(uv(n, 0.25))
    return b


def damage_block(m, n=3, argument=None, per_vertex=None):
    b = m.DamageBlock()
    b.setAlbedoMap("damage.dds")
    b.setAlbedoMapUV(uv(n, 0.125))
    if argument is not None:
        b.setArgument(argument)
    if per_vertex is not None:
        b.setPerVertexArguments(per_vertex)
    return b


def bone_block(m, n=3, bones=()):
    b = m.BoneBlock()
    b.setBoneWeights([1.0, 0.0, 0.0, 0.0] * n)
    b.setBoneIndices([c for i in range(n) for c in (i % 2 + 1, 0, 0, 0)])
    b.setBones(list(bones))
    return b


def number_block(m):
    b = m.NumberBlock()
    b.setUVParams(3, 0.5, -1, 2.0)
    return b


def decal_block(m, n=3):
    b = m.DecalBlock()
    b.setDecalMap("decal.dds")
    b.setDecalMapUV(uv(n, 0.0625))
    return b


def ao_block(m, n=3):
    b = m.AoBlock()
    b.setAoMap("ao.dds")
    b.setAoMapUV(uv(n, 0.03125))
    return b


def emissive_color_block(m):
    b = m.EmissiveColorBlock()
    b.setColor(m.PropertyFloat3((1, 0, 0)))
    return b


def glass_block(m):
    b = m.GlassFilterBlock()
    b.setInstrumental(True)
    return b


def make_node(m, blocks, cls="PBRNode", indices=(0, 1, 2), control="ctl", material="mat"):
    node = getattr(m, cls)("node", material)
    for b in blocks:
        node.addBlock(b)
    node.setIndices(list(indices))
    if control is not None:
        node.setControlNode(m.Node(control) if isinstance(control, str) else control)
    return node


# ---- Registration ----------------------------------------------------------------


def test_classes_in_registration_order(pyvkm):
    names = list(vars(pyvkm))
    order = [names.index(n) for n in ("GlassFilterBlock", "IRenderNode", "Connector", "PropertyFloat3", "PBRNode", "GlassNode")]
    assert order == sorted(order)
    assert pyvkm.IRenderNode.__bases__ == (pybind_object(pyvkm),)
    assert pyvkm.PBRNode.__bases__ == (pyvkm.IRenderNode,)
    assert pyvkm.GlassNode.__bases__ == (pyvkm.PBRNode,)
    assert own_methods(pyvkm.IRenderNode) == ["hasBlock"]
    assert own_methods(pyvkm.PBRNode) == PBR_METHODS
    assert own_methods(pyvkm.GlassNode) == ["setTransparentMode", "setGlassType", "__repr__"]


def pybind_object(m):
    return m.Node.__bases__[0]


def test_bare_interface_builds_nothing(pyvkm, render):
    node = pyvkm.IRenderNode()
    assert node.hasBlock("BT_Base") is False
    assert repr(node).startswith("<")  # the interpreter's default form
    assert render.build(node) == ""
    assert render.model_nodes(node) == []


def test_interface_method_asks_the_object_class(pyvkm):
    node = make_node(pyvkm, [base_block(pyvkm)])
    assert pyvkm.IRenderNode.hasBlock(node, "BT_Base") is True
    assert pyvkm.IRenderNode.hasBlock(node, "BT_Normal") is False


# ---- Build messages ----------------------------------------------------------------

# The build's checks in their order. Each row's node has its own problem and
# every problem of the rows below it, so the first failing check must win.
PROBLEMS = ["number and bone", "no base", "unsupported", "no indices", "block check", "vertex data", "index range"]


def node_with_problems(m, cls, problems):
    blocks = []
    if "number and bone" in problems:
        blocks += [number_block(m), bone_block(m, bones=[m.Bone("b")])]
    if "no base" not in problems:
        blocks.append(base_block(m))
    if "unsupported" in problems:
        blocks.append(glass_block(m) if cls == "PBRNode" else decal_block(m))
    if "block check" in problems:
        blocks.append(m.AormsBlock())
    # Normal-map coordinates of two vertices on a three-vertex mesh.
    blocks.append(normal_block(m, 2 if "vertex data" in problems else 3))
    if "no indices" in problems:
        indices = []
    elif "index range" in problems:
        indices = [0, 1, 3]
    else:
        indices = [0, 1, 2]
    return make_node(m, blocks, cls, indices, material="Hull")


@pytest.mark.parametrize(
    "cls, messages",
    [
        (
            "PBRNode",
            [
                "You can not use bone(skin) and number at the same time.",
                "Material Hull must have the following blocks BT_Base.",
                "Material Hull doesn't support block BT_Glass.",
                "Indices aren't set.",
                "Aorms block: Invalid texture coordinates.",
                "Vertex data is invalid.",
                "Indices are out of range.",
                "",
            ],
        ),
        (
            "GlassNode",
            [
                "You can not use bone(skin) and number at the same time.",
                "Material Hull must have the following blocks BT_Base.",
                "Material Hull doesn't support block BT_Decal.",
                "Indices aren't set.",
                "Aorms block: Invalid texture coordinates.",
                "Vertex data is invalid.",
                "Indices are out of range.",
                "",
            ],
        ),
    ],
)
def test_build_messages_in_check_order(pyvkm, render, cls, messages):
    for row, message in enumerate(messages):
        node = node_with_problems(pyvkm, cls, set(PROBLEMS[row:]))
        assert render.build(node) == message, PROBLEMS[row:]


@pytest.mark.parametrize(
    "cls, make, supported",
    [
        ("PBRNode", glass_block, False),
        ("PBRNode", emissive_color_block, True),
        ("PBRNode", ao_block, True),
        ("PBRNode", decal_block, True),
        ("PBRNode", number_block, True),
        ("GlassNode", glass_block, True),
        ("GlassNode", emissive_color_block, False),
        ("GlassNode", ao_block, False),
        ("GlassNode", decal_block, False),
        ("GlassNode", number_block, False),
        ("GlassNode", lambda m: bone_block(m, bones=[m.Bone("b")]), True),
        ("GlassNode", lambda m: damage_block(m, argument=1), True),
    ],
)
def test_supported_blocks(pyvkm, render, cls, make, supported):
    extra = make(pyvkm)
    node = make_node(pyvkm, [extra, base_block(pyvkm)], cls, material="M")
    expected = "" if supported else "Material M doesn't support block %s." % extra.getTypeName()
    assert render.build(node) == expected


@pytest.mark.parametrize(
    "blocks, message",
    [
        # The descriptor check comes before the index check.
        (lambda m: [glass_block(m), base_block(m)], "Material m doesn't support block BT_Glass."),
        # Whatever else is missing, the base block is asked for first.
        (lambda m: [m.NormalBlock(), glass_block(m)], "Material m must have the following blocks BT_Base."),
        (lambda m: [], "Material m must have the following blocks BT_Base."),
        # The number/bone check comes before everything else.
        (lambda m: [m.NumberBlock(), m.BoneBlock()], "You can not use bone(skin) and number at the same time."),
    ],
)
def test_checks_before_the_indices(pyvkm, render, blocks, message):
    node = make_node(pyvkm, blocks(pyvkm), indices=(), material="m")
    assert render.build(node) == message


def test_blocks_are_checked_in_type_order(pyvkm, render):
    # Added decal first: the base block's message still comes first.
    node = make_node(pyvkm, [pyvkm.DecalBlock(), pyvkm.BaseBlock()])
    assert render.build(node) == "Vetices positions aren't set."
    node = make_node(pyvkm, [pyvkm.DecalBlock(), base_block(pyvkm), pyvkm.NormalBlock()])
    assert render.build(node) == "Normal block: Invalid texture coordinates."


def test_bare_block_raises(pyvkm, render):
    node = make_node(pyvkm, [pyvkm.IBlock()])
    with pytest.raises(RuntimeError) as e:
        render.build(node)
    assert str(e.value) == "Calling pure virtual function."
    # In a list that already holds a block, adding it asks for its type.
    with pytest.raises(RuntimeError):
        make_node(pyvkm, [base_block(pyvkm), pyvkm.IBlock()])


def seven_float_positions(m):
    b = base_block(m, n=2)
    b.setPositions([0, 0, 0, 1, 1, 0, 5])  # passes the base check: two vertices
    return [b]


@pytest.mark.parametrize(
    "blocks, indices, message",
    [
        # Attributes that disagree on the vertex count, whatever reads them later.
        (seven_float_positions, (0, 1, 1), "Vertex data is invalid."),
        (lambda m: [base_block(m), normal_block(m, n=4)], (0, 1, 2), "Vertex data is invalid."),
        (lambda m: [base_block(m), damage_block(m, per_vertex=[1, 1])], (0, 1, 2), "Vertex data is invalid."),
        (lambda m: [base_block(m), damage_block(m, argument=2, n=2)], (0, 1, 2), "Vertex data is invalid."),
        # Indices that name no vertex, before the damage split reads them.
        (lambda m: [base_block(m)], (0, 1, 3), "Indices are out of range."),
        (lambda m: [base_block(m)], (0, 1, 0xFFFFFFFF), "Indices are out of range."),
        (lambda m: [base_block(m), damage_block(m, per_vertex=[1, 1, 1])], (0, 1, 2, 2, 1, 3), "Indices are out of range."),
        # A trailing incomplete triangle is no fault of the data.
        (lambda m: [base_block(m)], (0, 1, 2, 2), ""),
        (lambda m: [base_block(m), number_block(m)], (0, 1, 2), ""),
    ],
)
def test_mesh_data_checks(pyvkm, render, blocks, indices, message):
    node = make_node(pyvkm, blocks(pyvkm), indices=indices)
    assert render.add_render_node(node) == message
    assert len(render.added_nodes()) == (1 if message == "" else 0)


# ---- Blocks of a node --------------------------------------------------------------


def test_has_block_and_get_block(pyvkm):
    base, normal = base_block(pyvkm), normal_block(pyvkm)
    node = make_node(pyvkm, [normal, base])
    assert node.getBlock("BT_Base") is base
    assert node.getBlock("BT_Normal") is normal
    for name in ("BT_Base", "BT_Normal"):
        assert node.hasBlock(name) is True
    for name in ("BT_Flir", "BT_Number", "bt_base", "BT_BASE", "", "UNKNOWN", "BT_Base "):
        assert node.hasBlock(name) is False
        assert node.getBlock(name) is None


def test_a_block_replaces_the_one_of_its_type(pyvkm, render):
    node = make_node(pyvkm, [base_block(pyvkm), pyvkm.EmissiveBlock()])
    color = pyvkm.ColorBaseBlock()
    node.addBlock(color)
    emissive = emissive_color_block(pyvkm)
    node.addBlock(emissive)
    assert node.getBlock("BT_Base") is color
    assert node.getBlock("BT_Emissive") is emissive
    # The colour base block has no colour: its own check answers.
    assert render.build(node) == "Vetices positions aren't set."


def test_node_keeps_its_blocks_alive(pyvkm):
    node = pyvkm.PBRNode("n", "m")
    node.addBlock(base_block(pyvkm, albedo="kept.dds"))
    block = node.getBlock("BT_Base")
    assert repr(block) == "pyvkm::BaseBlock(BT_Base)"
    assert node.getBlock("BT_Base") is block


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda m, n: n.addBlock(None), TypeError),
        (lambda m, n: n.addBlock(m.Node("x")), TypeError),
        (lambda m, n: n.setControlNode(None), TypeError),
        (lambda m, n: n.setOpacityValue(None), TypeError),
        (lambda m, n: n.setOpacityFresnelPower(m.PropertyFloat2()), TypeError),
        (lambda m, n: n.getBlock(None), TypeError),
        (lambda m, n: n.getBlock("BT_Base\0"), ValueError),
        (lambda m, n: n.hasBlock("BT_Base\0"), ValueError),
        (lambda m, n: n.setDecalId(256), TypeError),
        (lambda m, n: n.setDecalId(-1), TypeError),
        (lambda m, n: n.addTransparentPivot([1, 2]), TypeError),
        (lambda m, n: n.addTransparentPivot([1, 2, 3, 4]), TypeError),
        (lambda m, n: m.PBRNode("n", None), TypeError),
        (lambda m, n: m.PBRNode("n\0", "m"), ValueError),
        (lambda m, n: m.GlassNode("n", "m\0"), ValueError),
        (lambda m, n: m.GlassNode("n"), TypeError),
    ],
)
def test_refused_arguments(pyvkm, call, error):
    with pytest.raises(error):
        call(pyvkm, pyvkm.PBRNode("n", "m"))


# ---- Text forms ----------------------------------------------------------------


def test_text_forms_before_and_after_build(pyvkm, render):
    for cls in ("PBRNode", "GlassNode"):
        node = make_node(pyvkm, [base_block(pyvkm)], cls, material="shared")
        assert repr(node) == "pyvkm::%s(EMPTY PBRNode)" % cls
        assert node.getName() == "EMPTY PBRNode"
        assert render.model_nodes(node) == [None]
        nodes = built(render, node)
        # The first constructor text is not kept: the built node has no name.
        assert [n["name"] for n in nodes] == [""]
        assert nodes[0]["material"]["name"] == "shared"
        assert repr(node) == "pyvkm::%s()" % cls
        assert node.getName() == ""


def test_model_node_names(pyvkm, render):
    assert render.model_node_names(pyvkm.IRenderNode()) == "EMPTY_NODE"
    node = make_node(pyvkm, [base_block(pyvkm)])
    assert render.model_node_names(node) == "EMPTY_NODE"
    built(render, node)
    assert render.model_node_names(node) == ""
    split = split_node(pyvkm)
    built(render, split)
    assert render.model_node_names(split) == ",,"


# ---- Rebuilds ----------------------------------------------------------------


def test_every_build_makes_new_nodes_on_the_one_material(pyvkm, render):
    node = make_node(pyvkm, [base_block(pyvkm)])
    assert render.add_render_node(node) == ""
    assert render.add_render_node(node) == ""
    first, second = render.added_nodes()
    assert first["address"] != second["address"]
    assert first["material"]["address"] == second["material"]["address"]
    # The blocks are applied anew: the positions are not appended twice.
    assert first["attributes"] == second["attributes"]
    assert [n["address"] for n in render.model_nodes(node)] == [second["address"]]


def test_failed_build_adds_nothing(pyvkm, render):
    node = make_node(pyvkm, [base_block(pyvkm)], indices=())
    assert render.add_render_node(node) == "Indices aren't set."
    assert render.added_nodes() == []
    split = split_node(pyvkm)
    assert render.add_render_node(split) == ""
    assert [n["damage"] for n in render.added_nodes()] == [[1], [2]]


def test_rebuild_forgets_the_split_of_the_build_before(pyvkm, render):
    damage = damage_block(pyvkm, n=6, per_vertex=[1, 1, 1, 2, 2, 2])
    node = make_node(pyvkm, [base_block(pyvkm, n=6), damage], indices=range(6))
    assert [n["damage"] for n in built(render, node)] == [[1], [2]]

    damage.setPerVertexArguments([])
    damage.setArgument(4)
    nodes = built(render, node)
    assert [(n["type"], n["damage"]) for n in nodes] == [(RENDER, [4])]


def test_failed_rebuild_leaves_no_nodes_of_earlier_builds(pyvkm, render):
    damage = damage_block(pyvkm, n=6, per_vertex=[1, 1, 1, 2, 2, 2])
    node = make_node(pyvkm, [base_block(pyvkm, n=6), damage], indices=range(6))
    assert len(built(render, node)) == 2
    node.addTransparentPivot([1, 2, 3])
    node.setIndices([])
    assert render.build(node) == "Indices aren't set."
    assert render.model_nodes(node) == [None]
    assert repr(node) == "pyvkm::PBRNode(EMPTY PBRNode)"
    node.addTransparentPivot([4, 5, 6])  # no node to take it


def test_setters_after_a_build_reach_only_later_builds(pyvkm, render):
    node = make_node(pyvkm, [base_block(pyvkm)])
    first = single(render, node)
    node.setIndices([2, 1, 0])
    node.setControlNode(pyvkm.Node("other"))
    assert single(render, node)["indices"] == [2, 1, 0]
    assert first["indices"] == [0, 1, 2]
    assert single(render, node)["parents"] == ["other"]


# ---- Material ----------------------------------------------------------------


def material_of(render, node):
    return single(render, node)["material"]


def test_new_materials(pyvkm, render):
    pbr = material_of(render, make_node(pyvkm, [base_block(pyvkm)], "PBRNode", material="a"))
    glass = material_of(render, make_node(pyvkm, [base_block(pyvkm)], "GlassNode", material="b"))
    assert (pbr["name"], pbr["material_name"], pbr["blending"]) == ("a", "def_material", 0)
    assert (glass["name"], glass["material_name"], glass["blending"]) == ("b", "glass_instrumental_material", 1)
    for m in (pbr, glass):
        assert (m["shadow_caster"], m["second_shadow"], m["one_sided"], m["decal"]) == (1, 0, 1, 0)
        assert m["uniforms"] == {}


def test_material_setters_after_the_build_change_the_built_material(pyvkm, render):
    node = make_node(pyvkm, [base_block(pyvkm)])
    nodes = built(render, node)
    node.setTransparentMode(2)
    node.setDecalId(255)
    node.setShadowCaster(1)
    node.setOpacityValue(pyvkm.PropertyFloat(0.25))
    # The nodes of the last build hold the same material object.
    m = render.model_nodes(node)[0]["material"]
    assert m["address"] == nodes[0]["material"]["address"]
    assert (m["blending"], m["decal"], m["shadow_caster"]) == (2, 255, 0)
    assert m["uniforms"] == {"opacityValue": "opacityValue = 0.250000;"}


@pytest.mark.parametrize(
    "modes, first, second",
    [
        ([], 1, 0),
        ([0], 1, 0),
        ([1], 0, 0),
        ([2], 1, 1),
        ([2, 1], 0, 1),  # nothing clears the second flag
        ([1, 0], 1, 0),
        ([1, 3], 0, 0),
        ([1, -1], 0, 0),
    ],
)
def test_shadow_modes(pyvkm, render, modes, first, second):
    node = make_node(pyvkm, [base_block(pyvkm)])
    for mode in modes:
        node.setShadowCaster(mode)
    m = material_of(render, node)
    assert (m["shadow_caster"], m["second_shadow"]) == (first, second)


@pytest.mark.parametrize(
    "cls, modes, blending",
    [
        ("PBRNode", [3], 3),
        ("PBRNode", [2, 4], 2),
        ("PBRNode", [1, 0], 0),
        ("PBRNode", [2, -1], 2),
        ("PBRNode", [6], 0),
        ("GlassNode", [3], 3),
        ("GlassNode", [6], 6),
        ("GlassNode", [3, 2], 3),
        ("GlassNode", [0], 1),
        ("GlassNode", [3, 1], 1),
    ],
)
def test_transparent_modes(pyvkm, render, cls, modes, blending):
    node = make_node(pyvkm, [base_block(pyvkm)], cls)
    for mode in modes:
        node.setTransparentMode(mode)
    assert material_of(render, node)["blending"] == blending


@pytest.mark.parametrize(
    "types, instrumental, name",
    [
        ([], None, "glass_instrumental_material"),
        ([1], None, "glass_material"),
        ([1, 0], None, "glass_instrumental_material"),
        ([1, 2], None, "glass_material"),
        # A glass filter block decides name and blending again at the build.
        ([1], True, "glass_instrumental_material"),
        ([0], False, "glass_material"),
    ],
)
def test_glass_types(pyvkm, render, types, instrumental, name):
    node = make_node(pyvkm, [base_block(pyvkm)], "GlassNode")
    node.setTransparentMode(6)
    for t in types:
        node.setGlassType(t)
    if instrumental is not None:
        b = pyvkm.GlassFilterBlock()
        b.setInstrumental(instrumental)
        node.addBlock(b)
    m = material_of(render, node)
    assert (m["material_name"], m["blending"]) == (name, 6 if instrumental is None else 1)


def test_opacity_properties_are_named_copies(pyvkm, render):
    node = make_node(pyvkm, [base_block(pyvkm)])
    value = pyvkm.PropertyFloat(0.5)
    node.setOpacityValue(value)
    node.setOpacityFresnelPower(value)
    node.setOpacityFresnelFactor(pyvkm.PropertyFloat(2, [(0, 1), (1, 3)]))
    value.set(0.75)  # the material holds its own copies
    node.setOpacityValue(pyvkm.PropertyFloat(0.125))  # replaces the uniform of that name
    assert repr(value) == "pyvkm::PropertyFloat(_DUMMY_NAME_ = 0.750000;)"
    assert material_of(render, node)["uniforms"] == {
        "opacityValue": "opacityValue = 0.125000;",
        "opacityFresnelPower": "opacityFresnelPower = 0.500000;",
        "opacityFresnelFactor": "opacityFresnelFactor = animation(2, 0.000000,1.000000,1.000000,3.000000);",
    }


def test_two_sided_flag_clears_one_sided_at_the_build(pyvkm, render):
    node = make_node(pyvkm, [base_block(pyvkm)])
    node.setTwoSided(True)
    assert material_of(render, node)["one_sided"] == 0
    node.setTwoSided(False)  # the material stays two-sided
    assert material_of(render, node)["one_sided"] == 0
    assert material_of(render, make_node(pyvkm, [base_block(pyvkm)]))["one_sided"] == 1


# ---- Node classes ----------------------------------------------------------------


def test_plain_render_node(pyvkm, render):
    node = make_node(pyvkm, [base_block(pyvkm)], control="hull")
    n = single(render, node)
    assert (n["type"], n["parents"], n["damage"], n["purpose"], n["version"]) == (RENDER, ["hull"], [NO_ARG], 0, 0)
    assert (n["primitive"], n["indices"]) == (5, [0, 1, 2])
    assert n["attributes"][0] == (4, [0, 0, 0, 0, 1, 1, 0, 0, 2, 0, 0, 0])


def test_water_mask(pyvkm, render):
    node = make_node(pyvkm, [base_block(pyvkm)])
    node.setPurposeWaterMask()
    n = single(render, node)
    assert (n["type"], n["purpose"], n["version"]) == (RENDER, 1, 1)
    # No effect on number and skin nodes.
    node.addBlock(number_block(pyvkm))
    n = single(render, node)
    assert (n["type"], n["purpose"], n["version"]) == (NUMBER, 0, 0)
    glass = make_node(pyvkm, [base_block(pyvkm), bone_block(pyvkm, bones=[pyvkm.Bone("b")])], "GlassNode")
    glass.setPurposeWaterMask()
    assert single(render, glass)["type"] == SKIN


def test_number_node(pyvkm, render):
    node = make_node(pyvkm, [number_block(pyvkm), base_block(pyvkm)], control="digits")
    n = single(render, node)
    assert (n["type"], n["parents"]) == (NUMBER, ["digits"])
    assert n["numbers"] == [[(3, 0.5, NO_ARG, 2.0)]]
    assert n["attributes"][21] == (1, [0.0, 0.0, 0.0])
    assert n["material"]["vertex_format"][21] == 1


def position_tags(attribute):
    """The fourth float of every vertex as its four bytes."""
    floats = attribute[1]
    return [tuple(struct.pack("<f", floats[i])) for i in range(3, len(floats), 4)]


@pytest.mark.parametrize("control_is_bone", [True, False])
def test_skin_node(pyvkm, render, control_is_bone):
    control = pyvkm.Bone("root") if control_is_bone else pyvkm.Node("root")
    bones = [pyvkm.Bone("b1"), pyvkm.Bone("b2")]
    skin = bone_block(pyvkm, bones=bones)
    skin.setSkinBox((0, 0, 0, 1, 1, 1))
    node = make_node(pyvkm, [skin, base_block(pyvkm)], control=control)
    n = single(render, node)
    # The skin node takes only bones as parents: a node leaves entry 0 empty.
    assert n["type"] == SKIN
    assert n["parents"] == ["root" if control_is_bone else None, "b1", "b2"]
    assert n["skin_box"] == (0, 0, 0, 1, 1, 1)
    assert n["version"] == 1
    assert position_tags(n["attributes"][0]) == [(1, 0, 0, 0), (2, 0, 0, 0), (1, 0, 0, 0)]


def test_no_control_node_leaves_link_zero_empty(pyvkm, render):
    node = make_node(pyvkm, [base_block(pyvkm)], control=None)
    assert single(render, node)["parents"] == [None]
    node = make_node(pyvkm, [base_block(pyvkm), number_block(pyvkm)], control=None)
    assert single(render, node)["parents"] == [None]
    node = make_node(pyvkm, [base_block(pyvkm), bone_block(pyvkm, bones=[pyvkm.Bone("b")])], control=None)
    assert single(render, node)["parents"] == [None, "b"]


def test_texture_coordinate_sets_follow_the_type_order(pyvkm, render):
    # Added in reverse order; applied base, normal, AO, decal.
    node = make_node(pyvkm, [decal_block(pyvkm), ao_block(pyvkm), normal_block(pyvkm), base_block(pyvkm)])
    n = single(render, node)
    m = n["material"]
    assert m["channels"] == {0: 0, 1: 1, 9: 2, 3: 3}
    for k, scale in enumerate([0.5, 0.25, 0.03125, 0.0625]):
        assert n["attributes"][4 + k] == (2, uv(3, scale))
        assert m["vertex_format"][4 + k] == 2
    assert m["textures"] == {0: "albedo.dds", 1: "normal.dds", 3: "decal.dds", 9: "ao.dds"}


def test_damage_argument_of_the_node(pyvkm, render):
    node = make_node(pyvkm, [base_block(pyvkm), damage_block(pyvkm, argument=7)])
    n = single(render, node)
    assert (n["type"], n["damage"]) == (RENDER, [7])
    node = make_node(pyvkm, [base_block(pyvkm), bone_block(pyvkm, bones=[pyvkm.Bone("b")]), damage_block(pyvkm, argument=7)])
    n = single(render, node)
    assert (n["type"], n["damage"]) == (SKIN, [7, 7])  # one argument for the whole skin node


# ---- Damage split ----------------------------------------------------------------


def split_node(m, cls="PBRNode", per_vertex=(2, 2, 2, 1, 1, 1), indices=range(6), extra=()):
    damage = damage_block(m, n=6, per_vertex=list(per_vertex))
    return make_node(m, [base_block(m, n=6), damage, *extra], cls, indices, control="hull")


def test_split_by_damage_argument(pyvkm, render):
    node = split_node(pyvkm)
    nodes = built(render, node)
    assert [(n["type"], n["damage"], n["parents"]) for n in nodes] == [(RENDER, [1], ["hull"]), (RENDER, [2], ["hull"])]
    for n, first in zip(nodes, (3, 0)):
        assert n["indices"] == [0, 1, 2]
        assert n["attributes"][0][1] == [c for i in range(first, first + 3) for c in (i, i % 2, 0, 0)]
        assert 26 not in n["attributes"]
        assert 26 not in n["material"]["vertex_format"]
    # The split nodes share one copy of the material, not the node's own.
    assert nodes[0]["material"]["address"] == nodes[1]["material"]["address"]
    assert repr(node) == "pyvkm::PBRNode()"


def test_split_keeps_every_triangle(pyvkm, render):
    # The second triangle mixes the values 1 and 2.
    node = split_node(pyvkm, per_vertex=(1, 1, 1, 1, 2, 2))
    nodes = built(render, node)
    assert [n["damage"] for n in nodes] == [[1], [NO_ARG]]
    assert sum(len(n["indices"]) for n in nodes) == 6


def test_split_keeps_class_numbers_and_purpose(pyvkm, render):
    node = split_node(pyvkm, extra=[number_block(pyvkm)])
    nodes = built(render, node)
    assert [(n["type"], n["numbers"], n["damage"]) for n in nodes] == [
        (NUMBER, [[(3, 0.5, NO_ARG, 2.0)]], [1]),
        (NUMBER, [[(3, 0.5, NO_ARG, 2.0)]], [2]),
    ]
    water = split_node(pyvkm)
    water.setPurposeWaterMask()
    assert [(n["purpose"], n["version"]) for n in built(render, water)] == [(1, 1), (1, 1)]


def test_skinned_node_is_not_split(pyvkm, render):
    node = split_node(pyvkm, extra=[bone_block(pyvkm, n=6, bones=[pyvkm.Bone("b")])])
    n = single(render, node)
    assert (n["type"], n["damage"]) == (SKIN, [NO_ARG, NO_ARG])
    assert n["attributes"][26] == (1, [2, 2, 2, 1, 1, 1])


def test_transparent_pivots(pyvkm, render):
    node = make_node(pyvkm, [base_block(pyvkm)])
    node.addTransparentPivot([9, 9, 9])  # before the build: lost
    assert single(render, node)["pivots"] == []
    node.addTransparentPivot((1, 2, 3))
    node.addTransparentPivot([4.5, 5, 6])
    assert render.model_nodes(node)[0]["pivots"] == [(1, 2, 3), (4.5, 5, 6)]

    split = split_node(pyvkm)
    assert len(built(render, split)) == 2
    split.addTransparentPivot([7, 8, 9])
    assert [n["pivots"] for n in render.model_nodes(split)] == [[(7, 8, 9)], [(7, 8, 9)]]

    skin = make_node(pyvkm, [base_block(pyvkm), bone_block(pyvkm, bones=[pyvkm.Bone("b")])])
    assert single(render, skin)["pivots"] == []
    skin.addTransparentPivot([1, 1, 1])
    assert render.model_nodes(skin)[0]["pivots"] == [(1, 1, 1)]


# ---- Array arguments ----------------------------------------------------------------


def test_indices_from_lists_and_sequences(pyvkm, render):
    node = make_node(pyvkm, [base_block(pyvkm)])
    for value in ([2, 0, 1], (2, 0, 1), [2.9, 0.2, 1.5], [[2], [0], [1]]):
        node.setIndices(value)
        assert single(render, node)["indices"] == [2, 0, 1]


def test_numpy_arrays(pyvkm, render, np):
    block = pyvkm.BaseBlock()
    block.setPositions(np.array(positions(3), dtype=np.float32))
    block.setNormals(np.array([0, 0, 1] * 3, dtype=np.float64))
    block.setAlbedoMapUV(np.array(uv(3), dtype=np.float32).reshape(6, 1))
    block.setAlbedoMap("a.dds")
    node = make_node(pyvkm, [block])
    for value in (
        np.array([2, 0, 1], dtype=np.uint32),
        np.array([2, 0, 1], dtype=np.int64),
        np.array([2.5, 0, 1], dtype=np.float32),
        np.array([[2], [0], [1]], dtype=np.uint32),
    ):
        node.setIndices(value)
        n = single(render, node)
        assert n["indices"] == [2, 0, 1]
    assert n["attributes"][4] == (2, uv(3))
    with pytest.raises(IndexError) as e:
        node.setIndices(np.zeros((2, 3), dtype=np.uint32))
    assert str(e.value) == IDX.format(2)
    with pytest.raises(IndexError) as e:
        block.setPositions(np.zeros((2, 3), dtype=np.float32))
    assert str(e.value) == IDX.format(2)


def test_two_dimensional_lists(pyvkm, render):
    node = make_node(pyvkm, [base_block(pyvkm)])
    with pytest.raises(IndexError) as e:
        node.setIndices([[0, 1, 2], [2, 1, 0]])
    assert str(e.value) == IDX.format(2)
    with pytest.raises(IndexError) as e:
        node.setIndices(5)
    assert str(e.value) == "too many indices for an array"
    # The indices stay as they were.
    assert single(render, node)["indices"] == [0, 1, 2]

    block = pyvkm.BaseBlock()
    with pytest.raises(IndexError) as e:
        block.setPositions([[0.0, 0.0, 0.0], [1.0, 0.0, 0.0]])
    assert str(e.value) == IDX.format(2)
    # A 6 x 1 array is copied as 6 floats: two vertices.
    block = base_block(pyvkm, n=2)
    block.setPositions([[0.0], [0.0], [0.0], [1.0], [1.0], [0.0]])
    n = single(render, make_node(pyvkm, [block], indices=(0, 1, 0)))
    assert n["attributes"][0] == (4, [0, 0, 0, 0, 1, 1, 0, 0])
