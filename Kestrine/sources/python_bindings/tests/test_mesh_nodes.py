# ColorNode, MirrorNode and DeckNode: registration, what construction and the setters
# put into the model node and its material, the build messages in their check order,
# rebuilds, and arguments that are refused.

import math

import pytest

from conftest import SWITCHES
from render_helpers import built, own_methods, positions, single, uv

NO_ARG = 0xFFFFFFFF
P, N, T, B, TC0, TC1, COLOR2 = 0, 1, 2, 3, 4, 5, 26
IDX = "index {0} is out of bounds for axis 0 with size {0}"
CAST = ("Unable to cast Python instance to C++ type (#define PYBIND11_DETAILED_ERROR_MESSAGES or compile in "
        "debug mode for details)")

MIRROR_METHODS = ["setPositions", "setNormals", "setIndices", "setTexture", "setTextureCoordinates",
                  "setControlNode", "__repr__"]
COLOR_METHODS = ["setPositions", "setNormals", "setIndices", "setColor", "setControlNode", "__repr__"]
DECK_METHODS = ["setPositions", "setNormals", "setBaseTiledMap", "setNormalTiledMap", "setAormsTiledMap",
                "setBaseMap", "setAormsMap", "setDamageMap", "setDamageMask", "setDamageMaskRGBA", "setTiledUV",
                "setRegularUV", "setRainMask", "setIndices", "setTransparentMode", "setDecalId", "setArgument",
                "setPerVertexArguments", "setControlNode", "__repr__"]
REQUIRED_MAPS = ["setBaseTiledMap", "setNormalTiledMap", "setAormsTiledMap", "setBaseMap", "setAormsMap"]


# ---- Building blocks of the tests -------------------------------------------


def colour(m, n=3, indices=(0, 1, 2), control="ctl"):
    node = m.ColorNode("panel", "paint")
    node.setPositions(positions(n))
    node.setNormals([0.0, 0.0, 1.0] * n)
    node.setIndices(list(indices))
    if control:
        node.setControlNode(m.Node(control))
    return node


def mirror(m, n=3, indices=(0, 1, 2), control="ctl"):
    node = m.MirrorNode("mirror", "glass")
    node.setPositions(positions(n))
    node.setNormals([0.0, 0.0, 1.0] * n)
    node.setTextureCoordinates(uv(n))
    node.setIndices(list(indices))
    node.setTexture("mirror.dds")
    if control:
        node.setControlNode(m.Node(control))
    return node


def deck(m, n=3, indices=(0, 1, 2), control="ctl", per_vertex=None, argument=None):
    node = m.DeckNode("deck", "planks")
    node.setPositions(positions(n))
    node.setNormals([0.0, 0.0, 1.0] * n)
    node.setTiledUV(uv(n))
    node.setRegularUV(uv(n, 0.25))
    node.setIndices(list(indices))
    for setter in REQUIRED_MAPS:
        getattr(node, setter)(setter[3:] + ".dds")
    if per_vertex is not None:
        node.setPerVertexArguments(per_vertex)
    if argument is not None:
        node.setArgument(argument)
    if control:
        node.setControlNode(m.Node(control))
    return node


# ---- Registration ----------------------------------------------------------------


def test_classes_in_registration_order(pyvkm):
    names = list(vars(pyvkm))
    order = [names.index(n) for n in ("PBRNode", "GlassNode", "MirrorNode", "ColorNode", "DeckNode")]
    assert order == sorted(order)
    for cls in ("MirrorNode", "ColorNode", "DeckNode"):
        assert getattr(pyvkm, cls).__bases__ == (pyvkm.IRenderNode,)
    assert own_methods(pyvkm.MirrorNode) == MIRROR_METHODS
    assert own_methods(pyvkm.ColorNode) == COLOR_METHODS
    assert own_methods(pyvkm.DeckNode) == DECK_METHODS


def test_no_blocks(pyvkm):
    for node in (colour(pyvkm), mirror(pyvkm), deck(pyvkm)):
        assert node.hasBlock("BT_Base") is False
        assert pyvkm.IRenderNode.hasBlock(node, "BT_Base") is False


# ---- Construction ----------------------------------------------------------------


@pytest.mark.parametrize(
    "cls, shader, vertex_format, channels, uniforms",
    [
        ("ColorNode", "color_material", {P: 4, N: 3}, {}, {"color": "color = vec3(1.000000,0.000000,0.000000);"}),
        ("MirrorNode", "mirror_material", {P: 4, N: 3, TC0: 2}, {0: 0},
         {"color": "color = vec3(1.000000,0.000000,0.000000);"}),
        ("DeckNode", "deck_material", {P: 4, N: 3, T: 3, B: 3, TC0: 2, TC1: 2},
         {0: 0, 1: 0, 2: 0, 3: 1, 4: 1, 7: 1}, {}),
    ],
)
def test_construction_makes_the_render_node(pyvkm, render, cls, shader, vertex_format, channels, uniforms):
    node = getattr(pyvkm, cls)("hull plate", "steel")
    (n,) = render.model_nodes(node)
    assert (n["type"], n["name"], n["parents"], n["indices"], n["attributes"]) == (11, "hull plate", [None], [], {})
    mat = n["material"]
    assert (mat["name"], mat["material_name"], mat["blending"], mat["decal"]) == ("steel", shader, 0, 0)
    assert mat["vertex_format"] == vertex_format
    assert mat["channels"] == channels
    assert mat["uniforms"] == uniforms
    assert mat["textures"] == {}
    assert repr(node) == "pyvkm::%s(hull plate)" % cls


def test_text_forms(pyvkm, render):
    assert repr(colour(pyvkm)) == "pyvkm::ColorNode(panel)"
    assert repr(mirror(pyvkm)) == "pyvkm::MirrorNode(mirror)"
    node = deck(pyvkm, n=6, indices=range(6), per_vertex=[1, 1, 1, 2, 2, 2])
    assert repr(node) == "pyvkm::DeckNode(deck)"
    assert render.model_node_names(node) == "deck"
    built(render, node)
    # The split nodes carry no name: every name followed by ",".
    assert repr(node) == "pyvkm::DeckNode(,,)"
    assert pyvkm.ColorNode("", "m").__repr__() == "pyvkm::ColorNode()"


# ---- Build messages ----------------------------------------------------------------

# The checks of each class in their order. Each row's node has its own problem and
# every problem of the rows below it, so the first failing check must win.
COLOR_CHECKS = [
    ("no positions", "Vetex attribute POSITION0 isn't set."),
    ("no normals", "Vetex attribute NORMAL0 isn't set."),
    ("no indices", "Indices aren't set."),
    ("vertex data", "Vertex data is invalid."),
    ("index range", "Indices are out of range."),
]
MIRROR_CHECKS = [
    ("no positions", "Vetex attribute POSITION0 isn't set."),
    ("no normals", "Vetex attribute NORMAL0 isn't set."),
    ("no tiled uv", "Vetex attribute TEXCOORD0 isn't set."),
    ("no indices", "Indices are empty."),
    ("no texture", "Texture aren't set."),
    ("vertex data", "Vertex data is invalid."),
    ("index range", "Indices are out of range."),
]
DECK_CHECKS = [
    ("no positions", "Vetex attribute POSITION0 isn't set."),
    ("no normals", "Vetex attribute NORMAL0 isn't set."),
    ("no tiled uv", "Vetex attribute TEXCOORD0 isn't set."),
    ("no regular uv", "Vetex attribute TEXCOORD1 isn't set."),
    ("both damage ways", "Only one way to set damage argument is possible."),
    ("no indices", "Indices aren't set."),
    ("no setBaseTiledMap", "baseTiledMap isn't set."),
    ("no setNormalTiledMap", "normalTiledMap isn't set."),
    ("no setAormsTiledMap", "aormsTiledMap isn't set."),
    ("no setBaseMap", "baseMap isn't set."),
    ("no setAormsMap", "aormsMap isn't set."),
    ("vertex data", "Vertex data is invalid."),
    ("damage values", "Vertex data is invalid."),
    ("index range", "Indices are out of range."),
    ("no control", "Control node isn't set."),
]


def node_with_problems(m, cls, problems):
    node = getattr(m, cls)("n", "mat")
    if "no positions" not in problems:
        node.setPositions(positions(3))
    if "no normals" not in problems:
        # Normals of two vertices on a three-vertex mesh.
        node.setNormals([0.0, 0.0, 1.0] * (2 if "vertex data" in problems else 3))
    setter = {"MirrorNode": "setTextureCoordinates", "DeckNode": "setTiledUV"}.get(cls)
    if setter and "no tiled uv" not in problems:
        getattr(node, setter)(uv(3))
    if cls == "DeckNode":
        if "no regular uv" not in problems:
            node.setRegularUV(uv(3, 0.25))
        if "damage values" in problems:
            node.setPerVertexArguments([1.0, 1.0])  # two values for three vertices
        if "both damage ways" in problems:
            node.setArgument(4)
        for map_setter in REQUIRED_MAPS:
            if "no " + map_setter not in problems:
                getattr(node, map_setter)("map.dds")
        if "no control" not in problems:
            node.setControlNode(m.Node("ctl"))
    if cls == "MirrorNode" and "no texture" not in problems:
        node.setTexture("mirror.dds")
    if "no indices" not in problems:
        node.setIndices([0, 1, 3] if "index range" in problems else [0, 1, 2])
    return node


@pytest.mark.parametrize(
    "cls, checks", [("ColorNode", COLOR_CHECKS), ("MirrorNode", MIRROR_CHECKS), ("DeckNode", DECK_CHECKS)]
)
def test_build_messages_in_check_order(pyvkm, render, cls, checks):
    problems = [p for p, _ in checks]
    for row, (_, message) in enumerate(checks + [(None, "")]):
        node = node_with_problems(pyvkm, cls, set(problems[row:]))
        assert render.add_render_node(node) == message, problems[row:]
        assert len(render.added_nodes()) == (1 if message == "" else 0)


def test_deck_checks_the_damage_ways_before_the_maps(pyvkm, render):
    node = deck(pyvkm, per_vertex=[1, 1, 1], argument=2)
    node.setBaseTiledMap("")
    assert render.build(node) == "Only one way to set damage argument is possible."
    node.setPerVertexArguments([])
    assert render.build(node) == "baseTiledMap isn't set."


def test_deck_optional_maps(pyvkm, render):
    node = deck(pyvkm)
    assert single(render, node)["material"]["textures"] == {
        0: "BaseTiledMap.dds", 1: "NormalTiledMap.dds", 2: "AormsTiledMap.dds", 3: "BaseMap.dds", 4: "AormsMap.dds"}
    node.setAormsTiledMap("")
    node.setBaseMap("")
    assert render.build(node) == "aormsTiledMap isn't set."
    node.setAormsTiledMap("tiled.dds")
    assert render.build(node) == "baseMap isn't set."


def test_mirror_texture_after_indices(pyvkm, render):
    node = mirror(pyvkm)
    node.setTexture("")
    assert render.build(node) == "Texture aren't set."
    node.setIndices([])
    assert render.build(node) == "Indices are empty."


def test_deck_without_damage_argument_builds(pyvkm, render):
    n = single(render, deck(pyvkm))
    assert n["damage"] == [NO_ARG]
    assert COLOR2 not in n["attributes"]


def test_deck_damage_argument(pyvkm, render):
    node = deck(pyvkm, argument=7)
    assert single(render, node)["damage"] == [7]
    node.setArgument(-1)  # not set again
    assert single(render, node)["damage"] == [NO_ARG]
    node.setArgument(-5)  # any other negative number is an argument: it counts as set
    node.setPerVertexArguments([1, 1, 1])
    assert render.build(node) == "Only one way to set damage argument is possible."


@pytest.mark.parametrize(
    "make, indices",
    [
        (colour, (0, 1, 2, 2)),
        (mirror, (0, 1, 2, 2, 1)),
        (deck, (0, 1, 2, 2)),
    ],
)
def test_a_trailing_incomplete_triangle_is_no_fault(pyvkm, render, make, indices):
    n = single(render, make(pyvkm, indices=indices))
    assert n["indices"] == list(indices)


def test_color_and_mirror_without_control_node_build(pyvkm, render):
    # Only the deck links its control node at the build; the other two link at once.
    for make in (colour, mirror):
        assert single(render, make(pyvkm, control=None))["parents"] == [None]


# ---- What the setters and the build put into the node -------------------------------------


@pytest.mark.parametrize("make", [colour, mirror, deck])
def test_positions_become_four_floats(pyvkm, render, make):
    node = make(pyvkm, n=0, indices=(0, 1))
    node.setPositions([1.0, 2.0, 3.0, 4.0, 5.0, 6.0])
    node.setNormals([0.0, 0.0, 1.0] * 2)
    if make is mirror:
        node.setTextureCoordinates(uv(2))
    if make is deck:
        node.setTiledUV(uv(2))
        node.setRegularUV(uv(2))
    n = single(render, node)
    assert n["attributes"][P] == (4, [1.0, 2.0, 3.0, 0.0, 4.0, 5.0, 6.0, 0.0])


@pytest.mark.parametrize("make", [colour, mirror, deck])
def test_positions_append_and_the_other_setters_replace(pyvkm, render, make):
    node = make(pyvkm)
    node.setPositions(positions(3))  # three more vertices after the first three
    node.setNormals([0.0, 1.0, 0.0] * 6)
    node.setNormals([0.0, 0.0, 1.0] * 6)
    node.setIndices([5, 4, 3])
    node.setIndices([0, 1, 2, 3, 4, 5])
    if make is mirror:
        node.setTextureCoordinates(uv(6))
    if make is deck:
        node.setTiledUV(uv(6))
        node.setRegularUV(uv(6, 0.25))
    n = single(render, node)
    assert n["attributes"][P] == (4, [c for i in range(6) for c in (float(i % 3), float(i % 3 % 2), 0.0, 0.0)])
    assert n["attributes"][N] == (3, [0.0, 0.0, 1.0] * 6)
    assert n["indices"] == [0, 1, 2, 3, 4, 5]


@pytest.mark.parametrize("make", [colour, mirror, deck])
def test_seven_floats_leave_a_partial_vertex(pyvkm, render, make):
    node = make(pyvkm, n=0, indices=(0, 1, 1))
    node.setPositions([1, 2, 3, 4, 5, 6, 7])
    node.setNormals([0, 0, 1] * 2)
    for setter in ("setTextureCoordinates", "setTiledUV", "setRegularUV"):
        if hasattr(node, setter):
            getattr(node, setter)(uv(2))
    # x0 y0 z0 0 x1 y1 z1 0 x2 0: not whole vertices of four floats.
    assert render.build(node) == "Vertex data is invalid."
    # Each call starts its own vertices: a later call does not complete the partial one.
    node.setPositions([8, 9])
    assert render.build(node) == "Vertex data is invalid."
    assert render.model_nodes(node)[0]["attributes"] == {}


def test_color_set_color_replaces_the_uniform(pyvkm, render):
    node = colour(pyvkm)
    node.setColor(0.5, 0.25, 1.0)
    assert single(render, node)["material"]["uniforms"] == {"color": "color = vec3(0.500000,0.250000,1.000000);"}
    node.setColor(0, 1, 0)  # at once, also for a node already built
    assert render.model_nodes(node)[0]["material"]["uniforms"] == {
        "color": "color = vec3(0.000000,1.000000,0.000000);"}


def test_mirror_texture_in_slot_zero(pyvkm, render):
    n = single(render, mirror(pyvkm))
    assert n["material"]["textures"] == {0: "mirror.dds"}
    assert n["material"]["channels"] == {0: 0}
    assert n["attributes"][TC0] == (2, uv(3))


def test_control_node_links_at_once_or_at_the_build(pyvkm, render):
    for make in (colour, mirror):
        node = make(pyvkm, control="first")
        assert render.model_nodes(node)[0]["parents"] == ["first"]
        node.setControlNode(pyvkm.Node("second"))
        assert render.model_nodes(node)[0]["parents"] == ["second"]
        assert single(render, node)["parents"] == ["second"]
    node = deck(pyvkm, control="first")
    assert render.model_nodes(node)[0]["parents"] == [None]
    assert single(render, node)["parents"] == ["first"]


def test_deck_material_settings(pyvkm, render):
    node = deck(pyvkm)
    node.setTransparentMode(2)
    node.setDecalId(255)
    for setter, slot in (("setDamageMap", 7), ("setDamageMask", 6), ("setDamageMaskRGBA", 9), ("setRainMask", 5)):
        getattr(node, setter)("slot%d.dds" % slot)
    n = single(render, node)
    assert (n["material"]["blending"], n["material"]["decal"]) == (2, 255)
    assert {s: n["material"]["textures"][s] for s in (5, 6, 7, 9)} == {s: "slot%d.dds" % s for s in (5, 6, 7, 9)}
    # A mode that is not 0 to 3 leaves the blending as the build before set it.
    node.setTransparentMode(5)
    assert single(render, node)["material"]["blending"] == 2
    node.setTransparentMode(0)
    assert single(render, node)["material"]["blending"] == 0
    for mode in (-1, 4, 6, 2**40):
        node.setTransparentMode(mode)
        assert single(render, node)["material"]["blending"] == 0


def test_deck_tangents_of_a_triangle(pyvkm, render):
    node = pyvkm.DeckNode("deck", "planks")
    node.setPositions([0, 0, 0, 2, 0, 0, 0, 2, 0, 9, 9, 9])
    node.setNormals([0, 0, 1] * 4)
    node.setTiledUV([0, 0, 1, 0, 0, 1, 0.5, 0.5])
    node.setRegularUV([0] * 8)
    node.setIndices([0, 1, 2])
    for setter in REQUIRED_MAPS:
        getattr(node, setter)("m.dds")
    node.setControlNode(pyvkm.Node("ctl"))
    n = single(render, node)
    # u runs along x, v along y; vertex 3 is in no triangle: the axis fallback.
    assert n["attributes"][T] == (3, [1, 0, 0] * 3 + [-1, 0, 0])
    assert n["attributes"][B] == (3, [0, 1, 0] * 3 + [0, -1, 0])
    assert n["material"]["vertex_format"] == {P: 4, N: 3, T: 3, B: 3, TC0: 2, TC1: 2}


def test_deck_split_by_damage_argument(pyvkm, render):
    node = deck(pyvkm, n=6, indices=range(6), per_vertex=[2, 2, 2, 1, 1, 1])
    (own,) = render.model_nodes(node)
    nodes = built(render, node)
    # The split nodes stand in the list instead of the render node itself.
    assert [(n["damage"], n["parents"]) for n in nodes] == [([1], ["ctl"]), ([2], ["ctl"])]
    assert own["address"] not in [n["address"] for n in nodes]
    for n in nodes:
        assert n["indices"] == [0, 1, 2]
        assert COLOR2 not in n["attributes"]
        assert COLOR2 not in n["material"]["vertex_format"]
        assert len(n["attributes"][T][1]) == 9
    assert nodes[0]["material"]["address"] == nodes[1]["material"]["address"] != own["material"]["address"]
    assert render.add_render_node(node) == ""
    assert len(render.added_nodes()) == 2


def test_deck_split_keeps_mixed_triangles(pyvkm, render):
    # Values 0, 0, 1, 1 on four vertices: no triangle of one value, no split.
    node = deck(pyvkm, n=4, indices=(0, 1, 2, 1, 2, 3), per_vertex=[0, 0, 1, 1])
    n = single(render, node)
    assert n["name"] == "deck"
    assert n["attributes"][COLOR2] == (1, [0, 0, 1, 1])
    assert n["material"]["vertex_format"][COLOR2] == 1
    # One triangle of value 1 and the mixed one, which keeps the node's own argument.
    node.setIndices([2, 3, 3, 0, 1, 2])
    nodes = built(render, node)
    assert [(n["damage"], n["indices"]) for n in nodes] == [([1], [0, 1, 1]), ([NO_ARG], [0, 1, 2])]


def test_rebuild_clears_the_split_and_the_damage_values(pyvkm, render):
    node = deck(pyvkm, n=6, indices=range(6), per_vertex=[2, 2, 2, 1, 1, 1])
    assert len(built(render, node)) == 2
    node.setPerVertexArguments([])
    node.setArgument(4)
    n = single(render, node)
    assert (n["name"], n["damage"]) == ("deck", [4])
    assert COLOR2 not in n["attributes"]
    assert COLOR2 not in n["material"]["vertex_format"]
    assert repr(node) == "pyvkm::DeckNode(deck)"


def test_failed_rebuild_drops_the_split_nodes(pyvkm, render):
    node = deck(pyvkm, n=6, indices=range(6), per_vertex=[2, 2, 2, 1, 1, 1])
    assert len(built(render, node)) == 2
    node.setIndices([])
    assert render.build(node) == "Indices aren't set."
    (own,) = render.model_nodes(node)
    # The render node keeps the data of the last build that got through, with its
    # damage values, and the material still describes it.
    assert own["attributes"][COLOR2] == (1, [2, 2, 2, 1, 1, 1])
    assert own["material"]["vertex_format"][COLOR2] == 1


def test_rebuild_takes_the_current_data(pyvkm, render):
    node = deck(pyvkm)
    first = single(render, node)
    node.setPositions(positions(3))
    node.setNormals([0.0, 0.0, 1.0] * 6)
    node.setTiledUV(uv(6))
    node.setRegularUV(uv(6, 0.25))
    node.setIndices([3, 4, 5])
    second = single(render, node)
    # The same node again, with the new mesh and its own tangents.
    assert second["address"] == first["address"]
    assert len(second["attributes"][P][1]) == 24
    assert len(second["attributes"][T][1]) == 18
    assert second["indices"] == [3, 4, 5]


@pytest.mark.parametrize("make", [colour, mirror, deck])
def test_added_twice_adds_the_same_node(pyvkm, render, make):
    node = make(pyvkm)
    assert render.add_render_node(node) == ""
    assert render.add_render_node(node) == ""
    first, second = render.added_nodes()
    assert first["address"] == second["address"]


@pytest.mark.parametrize("make", [colour, mirror, deck])
def test_failed_build_leaves_the_built_node(pyvkm, render, make):
    node = make(pyvkm)
    first = single(render, node)
    node.setIndices([0, 1, 7])
    assert render.build(node) == "Indices are out of range."
    assert render.model_nodes(node) == [first]


# ---- Saves that reach the script as errors -------------------------------------------------


@pytest.mark.parametrize("make", [colour, mirror])
def test_save_without_control_node_raises(pyvkm, tmp_path, make):
    model = pyvkm.Model()
    assert model.addRenderNode(make(pyvkm, control=None)) == ""
    with pytest.raises(IndexError, match=r"^invalid unordered_map<K, T> key$"):
        model.save(str(tmp_path / "m.vkm"), 10)


@pytest.mark.parametrize("make", [colour, mirror, deck])
def test_save_with_control_node_outside_the_tree_raises(pyvkm, tmp_path, make):
    model = pyvkm.Model()
    assert model.addRenderNode(make(pyvkm, control="elsewhere")) == ""
    with pytest.raises(IndexError, match=r"^invalid unordered_map<K, T> key$"):
        model.save(str(tmp_path / "m.vkm"), 10)


# ---- Refused arguments --------------------------------------------------------------------

NAN = float("nan")


@pytest.mark.parametrize(
    "call, error",
    [
        # Texts: None, an embedded NUL.
        (lambda m: m.ColorNode(None, "m"), TypeError),
        (lambda m: m.MirrorNode("n", None), TypeError),
        (lambda m: m.DeckNode("n"), TypeError),
        (lambda m: m.ColorNode("n\0", "m"), ValueError),
        (lambda m: m.MirrorNode("n", "m\0x"), ValueError),
        (lambda m: m.DeckNode("\0", "m"), ValueError),
        (lambda m: mirror(m).setTexture(None), TypeError),
        (lambda m: mirror(m).setTexture("a\0b"), ValueError),
        (lambda m: deck(m).setBaseTiledMap(None), TypeError),
        (lambda m: deck(m).setRainMask("rain\0"), ValueError),
        # Objects.
        (lambda m: colour(m).setControlNode(None), TypeError),
        (lambda m: mirror(m).setControlNode(None), TypeError),
        (lambda m: deck(m).setControlNode(None), TypeError),
        (lambda m: deck(m).setControlNode(m.ColorNode("n", "m")), TypeError),
        # Numbers out of their range.
        (lambda m: deck(m).setDecalId(256), TypeError),
        (lambda m: deck(m).setDecalId(-1), TypeError),
        (lambda m: deck(m).setDecalId(1.0), TypeError),
        (lambda m: deck(m).setArgument(2**31), TypeError),
        (lambda m: deck(m).setTransparentMode(2**63), TypeError),
        (lambda m: deck(m).setTransparentMode(None), TypeError),
        (lambda m: colour(m).setColor(1, 0), TypeError),
        (lambda m: colour(m).setColor(None, 0, 0), TypeError),
        # Arrays.
        (lambda m: mirror(m).setPositions(None), TypeError),
        (lambda m: mirror(m).setPositions([[0, 0, 0]]), IndexError),
        (lambda m: mirror(m).setPositions("0 0 0"), TypeError),
        (lambda m: deck(m).setNormals([0, 0, "1"]), TypeError),
        (lambda m: deck(m).setTiledUV(1.0), IndexError),
        (lambda m: deck(m).setIndices([0, 1, None]), TypeError),
        (lambda m: mirror(m).setIndices([[0, 1], [1, 2]]), IndexError),
        (lambda m: colour(m).setNormals(None), TypeError),
        (lambda m: colour(m).setIndices("012"), TypeError),
        (lambda m: mirror(m).setTextureCoordinates([[0, 0], [1, 1]]), IndexError),
        (lambda m: deck(m).setPerVertexArguments([[1], [1, 2]]), TypeError),  # ragged
        (lambda m: deck(m).setPerVertexArguments(3.0), IndexError),
        (lambda m: colour(m).setPositions([[0, 0, 0], [1, 1, 1]]), RuntimeError),
        (lambda m: colour(m).setPositions(5.0), TypeError),
    ],
)
def test_refused_arguments(pyvkm, call, error):
    with pytest.raises(error):
        call(pyvkm)


@pytest.mark.parametrize(
    "setter, value, error, text",
    [
        ("setNormals", [[0, 0, 1], [0, 0, 1]], IndexError, IDX.format(2)),
        ("setIndices", [[0, 1, 2], [2, 1, 0]], IndexError, IDX.format(2)),
        ("setIndices", 7, IndexError, "too many indices for an array"),
        # setPositions reads element by element: a row is no number, a single number
        # has no elements.
        ("setPositions", [[0, 0, 0], [1, 1, 1]], RuntimeError, CAST),
        ("setPositions", 5.0, TypeError, "iteration over a 0-d array"),
    ],
)
def test_refused_array_texts(pyvkm, setter, value, error, text):
    with pytest.raises(error) as e:
        getattr(colour(pyvkm), setter)(value)
    assert str(e.value) == text


def test_refused_arguments_change_nothing(pyvkm, render):
    node = colour(pyvkm)
    for bad in ([[0, 0, 0], [1, 1, 1]], 1.0, None):
        with pytest.raises((RuntimeError, TypeError)):
            node.setPositions(bad)
    with pytest.raises(IndexError):
        node.setIndices([[0, 1, 2], [0, 1, 2]])
    d = deck(pyvkm)
    with pytest.raises(TypeError):
        d.setPositions([0, 0, "x"])
    with pytest.raises(IndexError):
        d.setIndices([[0, 1], [1, 2]])
    assert len(single(render, node)["attributes"][P][1]) == 12
    assert single(render, d)["indices"] == [0, 1, 2]


def test_numpy_shapes(pyvkm, render, np):
    node = colour(pyvkm, n=0, indices=())
    # A column of single numbers reads like a flat array.
    node.setPositions(np.array(positions(3), dtype=np.float32).reshape(-1, 1))
    node.setNormals(np.array([0, 0, 1] * 3, dtype=np.float64).reshape(-1, 1))
    node.setIndices(np.array([0, 1, 2], dtype=np.int64))
    n = single(render, node)
    assert n["attributes"][P][1] == [0, 0, 0, 0, 1, 1, 0, 0, 2, 0, 0, 0]
    for shape in ((3, 3), (1, 9), (3, 0)):
        with pytest.raises(RuntimeError):
            node.setPositions(np.zeros(shape, dtype=np.float32))
    with pytest.raises(TypeError):
        node.setPositions(np.float32(1.0))
    node.setPositions(np.zeros((0, 3), dtype=np.float32))  # no elements: nothing appended
    with pytest.raises(IndexError) as e:
        node.setNormals(np.zeros((3, 3), dtype=np.float32))
    assert str(e.value) == IDX.format(3)
    d = deck(pyvkm)
    d.setPositions(np.array([1, 2, 3], dtype=np.float32))
    with pytest.raises(IndexError):
        d.setPositions(np.zeros((2, 3), dtype=np.float32))
    d.setIndices(np.array([0.0, 1.9, 2.0]))  # cast as every index array is
    assert len(single(render, node)["attributes"][P][1]) == 12


@pytest.mark.parametrize("make", [mirror, deck])
def test_indices_convert_as_every_index_array(pyvkm, render, make):
    # Deck and mirror indices take numbers as the colour node's do: floats are cut toward
    # zero, NaN and -1 name no vertex (0xFFFFFFFF), 2**32 wraps to 0.
    node = make(pyvkm)
    for indices in ([0, 1, -1], [0.0, 1.0, NAN], [0, 1, 2**32 + 3]):
        node.setIndices(indices)
        assert render.build(node) == "Indices are out of range."
    node.setIndices([2**32, 1.5, 2.0])
    assert single(render, node)["indices"] == [0, 1, 2]


# ---- Numbers that are not numbers ---------------------------------------------------------


@pytest.fixture(params=[False, True], ids=["passes off", "passes on"])
def passes(request, switch_on):
    switch_on(*(SWITCHES if request.param else ()))
    return request.param


def test_nan_data_builds_and_saves(pyvkm, passes, tmp_path):
    model = pyvkm.Model()
    root = model.getRootTransform()
    c = colour(pyvkm, n=0, control=None)
    c.setPositions([NAN, 0, 0, 1, NAN, 0, 0, 1, NAN])
    c.setNormals([0, 0, NAN] * 3)
    c.setColor(NAN, 0, 0)
    d = deck(pyvkm, n=6, indices=range(6), control=None, per_vertex=[NAN, NAN, NAN, 1, 1, math.inf])
    d.setNormals([NAN] * 18)
    d.setTiledUV([NAN] * 12)
    m = mirror(pyvkm, control=None)
    m.setTextureCoordinates([NAN, math.inf, -math.inf, 0, 0, 0])
    for node in (c, d, m):
        node.setControlNode(root)
        assert model.addRenderNode(node) == ""
    assert model.save(str(tmp_path / "m.vkm"), 10) == ""
    assert (tmp_path / "m.vkm").exists()


def test_nan_indices_of_a_colour_node(pyvkm, render):
    # A float index converts like a number control: NaN names no vertex.
    node = colour(pyvkm)
    node.setIndices([0.0, 1.0, NAN])
    assert render.build(node) == "Indices are out of range."
    node.setIndices([0.0, 1.9, 2.5])
    assert single(render, node)["indices"] == [0, 1, 2]


def test_nan_damage_values_split_without_an_argument(pyvkm, render):
    node = deck(pyvkm, n=6, indices=range(6), per_vertex=[NAN, NAN, NAN, -1, -1, -1])
    nodes = built(render, node)
    # Neither NaN nor a negative value is an argument: both land in one node.
    assert [n["damage"] for n in nodes] == [[NO_ARG]]
    assert nodes[0]["indices"] == [0, 1, 2, 3, 4, 5]
