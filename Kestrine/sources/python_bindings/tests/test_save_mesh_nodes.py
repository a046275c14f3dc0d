# Colour, mirror and deck nodes saved: whole files compared byte for byte with the
# reference encoder vkm10 fed with the model that the script built, once with every
# optimisation pass off and once with all six on.

import array
import math

import pytest

import vkm10 as v
from conftest import SWITCHES

P, N, T, B = v.POSITION0, v.NORMAL0, v.TANGENT0, v.BINORMAL0
TC0, TC1, COLOR2 = v.TEXCOORD0, v.TEXCOORD1, v.COLOR2
NONE = v.NONE


@pytest.fixture
def passes_off(switch_on):
    switch_on()


@pytest.fixture(params=[False, True], ids=["passes off", "passes on"])
def passes_on(request, switch_on):
    """All six passes off or all on."""
    switch_on(*(SWITCHES if request.param else ()))
    return request.param


# ---- Meshes ---------------------------------------------------------------------------

# A quad of two triangles; its indices name the vertices in their order, so that no
# mesh pass has anything to change.
QUAD = [(0.0, 0.0, 0.0), (2.0, 0.0, 0.0), (2.0, 1.5, 0.25), (0.0, 1.5, 0.25)]
QUAD_NORMALS = [(0.0, 0.0, 1.0)] * 4
QUAD_UV = [(0.0, 0.0), (1.0, 0.0), (1.0, 0.75), (0.0, 0.75)]
QUAD_INDICES = [0, 1, 2, 0, 2, 3]

# The deck: four triangles over seven vertices. Vertex 1 gets opposite texture
# directions from its two triangles (the axis fallback of the tangent frame), vertices
# 4 to 6 lie where u runs against x (the bitangent turns round), and vertex 2 lies off
# the plane of its normal (the tangent loses its part along the normal).
DECK = [(0.0, 0.0, 0.0), (2.0, 0.0, 0.0), (2.0, 2.0, 2.0), (0.0, 2.0, 0.0), (4.0, 0.0, 0.0),
        (4.0, 2.0, 0.0), (6.0, 2.0, 0.0)]
DECK_NORMALS = [(0.0, 0.0, 1.0)] * 7
TILED = [(0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 1.0), (0.0, 0.0), (0.0, 1.0), (-1.0, 1.0)]
REGULAR = [(x / 8, y / 4) for x, y, _ in DECK]
DECK_INDICES = [0, 1, 2, 0, 2, 3, 1, 4, 5, 4, 6, 5]
# Triangles 0 and 1 carry damage value 3, triangle 3 value 5; triangle 2 mixes them.
PER_VERTEX = [3.0, 3.0, 3.0, 3.0, 5.0, 5.0, 5.0]

# Texture slot of each deck map setter.
DECK_MAPS = {
    "setBaseTiledMap": (0, "Deck/Planks_D.DDS"),
    "setNormalTiledMap": (1, "Deck/Planks_N.dds"),
    "setAormsTiledMap": (2, "Deck/Planks_AORMS.dds"),
    "setBaseMap": (3, "Deck/Deck_D.dds"),
    "setAormsMap": (4, "Deck/Deck_AORMS.dds"),
    "setRainMask": (5, "Deck/Rain_Mask.dds"),
    "setDamageMask": (6, "Deck/Damage_Mask.dds"),
    "setDamageMap": (7, "Deck/Damage_D.dds"),
    "setDamageMaskRGBA": (9, "Deck/Damage_RGBA.dds"),
}


def flat(rows):
    return [c for row in rows for c in row]


def four_floats(points):
    """Script positions as the render mesh holds them: (x, y, z, 0.0)."""
    return [c for p in points for c in (*p, 0.0)]


# ---- The tangent frame, in f32 ---------------------------------------------------------

f = v.f32


def add(a, b):
    return tuple(f(x + y) for x, y in zip(a, b))


def sub(a, b):
    return tuple(f(x - y) for x, y in zip(a, b))


def scale(a, s):
    return tuple(f(x * s) for x in a)


def dot(a, b):
    return f(f(f(a[0] * b[0]) + f(a[1] * b[1])) + f(a[2] * b[2]))


def cross(a, b):
    return (f(f(a[1] * b[2]) - f(a[2] * b[1])), f(f(a[2] * b[0]) - f(a[0] * b[2])),
            f(f(a[0] * b[1]) - f(a[1] * b[0])))


def length(a):
    return f(math.sqrt(dot(a, a)))


def normalized(a):
    n = length(a)
    return scale(a, f(1.0 / n)) if n > 0.0 else a


def tangent_frames(points, normals, uvs, indices):
    """Per vertex (tangent, bitangent): texture directions summed over the triangles,
    made orthogonal to the normal, with the axis fallback and the turned bitangent."""
    zero = (0.0, 0.0, 0.0)
    sdirs, tdirs = [zero] * len(points), [zero] * len(points)
    for k in range(0, len(indices) - 2, 3):
        i0, i1, i2 = indices[k:k + 3]
        s1, t1 = f(uvs[i1][0] - uvs[i0][0]), f(uvs[i1][1] - uvs[i0][1])
        s2, t2 = f(uvs[i2][0] - uvs[i0][0]), f(uvs[i2][1] - uvs[i0][1])
        d = f(f(s1 * t2) - f(s2 * t1))
        if abs(d) < f(1e-5):
            continue
        e1, e2 = sub(points[i1], points[i0]), sub(points[i2], points[i0])
        sdir = tuple(f(x / d) for x in sub(scale(e1, t2), scale(e2, t1)))
        tdir = tuple(f(x / d) for x in sub(scale(e2, s1), scale(e1, s2)))
        for i in (i0, i1, i2):
            sdirs[i], tdirs[i] = add(sdirs[i], sdir), add(tdirs[i], tdir)
    frames = []
    for n, s, t in zip(normals, sdirs, tdirs):
        g = sub(s, scale(n, dot(n, s)))
        if length(g) < f(0.01):
            along_z, along_y = (n[1], -n[0], 0.0), (-n[2], 0.0, n[0])
            g = along_z if length(along_z) > length(along_y) else along_y
        g = normalized(g)
        b = normalized(cross(n, g))
        if dot(b, t) < 0.0:
            b = tuple(-x for x in b)
        frames.append((g, b))
    return frames


def test_tangent_frames_of_the_deck():
    # The reference itself: the cases that the deck mesh is built to reach.
    frames = tangent_frames(DECK, DECK_NORMALS, TILED, DECK_INDICES)
    assert frames[0] == ((1.0, 0.0, 0.0), (0.0, 1.0, 0.0))  # (4, 0, 2) loses its z
    assert frames[1] == ((-1.0, 0.0, 0.0), (-0.0, 1.0, -0.0))  # fallback, then turned
    assert frames[4] == ((-1.0, 0.0, 0.0), (-0.0, 1.0, -0.0))  # turned round


# ---- Script models ----------------------------------------------------------------------


def rows_moving(x, y, z):
    return [(1, 0, 0, x), (0, 1, 0, y), (0, 0, 1, z), (0, 0, 0, 1)]


def script_model(m, passes_on, *nodes):
    """The nodes on the transform "hull" at (1, 2, 3) with the passes off; on the root
    transform with the passes on (which would otherwise move the transform into the
    vertices)."""
    model = m.Model()
    root = model.getRootTransform()
    control = root if passes_on else root.addChild(m.Transform("hull", rows_moving(1, 2, 3)))
    for node in nodes:
        node.setControlNode(control)
        assert model.addRenderNode(node) == ""
    return model


def colour_node(m, floats=list, uints=list):
    node = m.ColorNode("panel", "paint")
    node.setPositions(floats(flat(QUAD)))
    node.setNormals(floats(flat(QUAD_NORMALS)))
    node.setIndices(uints(QUAD_INDICES))
    return node


def mirror_node(m, floats=list, uints=list):
    node = m.MirrorNode("mirror", "glass")
    node.setPositions(floats(flat(QUAD)))
    node.setNormals(floats(flat(QUAD_NORMALS)))
    node.setTextureCoordinates(floats(flat(QUAD_UV)))
    node.setIndices(uints(QUAD_INDICES))
    node.setTexture("Mirrors/Rear_View.DDS")
    return node


def deck_node(m, floats=list, uints=list, per_vertex=None):
    node = m.DeckNode("deck", "planks")
    # Two calls: the vertices of the second follow those of the first.
    node.setPositions(floats(flat(DECK[:3])))
    node.setPositions(floats(flat(DECK[3:])))
    node.setNormals(floats(flat(DECK_NORMALS)))
    node.setTiledUV(floats(flat(TILED)))
    node.setRegularUV(floats(flat(REGULAR)))
    node.setIndices(uints(DECK_INDICES))
    for setter, (_, name) in DECK_MAPS.items():
        getattr(node, setter)(name)
    if per_vertex is None:
        node.setArgument(7)
        node.setTransparentMode(2)
        node.setDecalId(200)
    else:
        node.setPerVertexArguments(floats(per_vertex))
    return node


# ---- Expected models --------------------------------------------------------------------


def expected_model(passes_on, nodes_on):
    """The reference model: the tree as the script built it, the render nodes that
    nodes_on(control) makes, and the boxes around them (moved by (1, 2, 3) with the
    passes off)."""
    model = v.Model()
    control = model.root if passes_on else model.root.add(v.TransformNode("hull", matrix=v.translation(1, 2, 3)))
    model.render_nodes += nodes_on(control)
    shift = (0.0, 0.0, 0.0) if passes_on else (1.0, 2.0, 3.0)
    points = [node.vertices[P][1] for node in model.render_nodes]
    xyz = [[p[i] for p in points for i in range(k, len(p), 4)] for k in range(3)]
    model.bbox = model.user_box = tuple(min(c) + s for c, s in zip(xyz, shift)) + tuple(
        max(c) + s for c, s in zip(xyz, shift))
    return model


def render_node(name, material, links, vertices, indices):
    return v.RenderNode(name, material=material, parents=[v.RenderParent(n, a) for n, a in links],
                        vertices=vertices, indices=v.Indices(list(indices)))


def colour_material(colour=(1.0, 0.0, 0.0)):
    return v.Material("paint", material_name="color_material", vertex_format={P: 4, N: 3},
                      uniforms=[v.Vec3fProperty("color", colour)])


def quad_vertices():
    return {P: (4, four_floats(QUAD)), N: (3, flat(QUAD_NORMALS))}


def colour_nodes(colour=(1.0, 0.0, 0.0)):
    return lambda control: [render_node("panel", colour_material(colour), [(control, NONE)], quad_vertices(),
                                        QUAD_INDICES)]


def mirror_nodes(control):
    mat = v.Material("glass", material_name="mirror_material", vertex_format={P: 4, N: 3, TC0: 2},
                     channels={0: 0}, uniforms=[v.Vec3fProperty("color", (1.0, 0.0, 0.0))])
    mat.textures[0] = v.Texture("Mirrors/Rear_View.DDS")
    vertices = {**quad_vertices(), TC0: (2, flat(QUAD_UV))}
    return [render_node("mirror", mat, [(control, NONE)], vertices, QUAD_INDICES)]


def deck_material(**fields):
    mat = v.Material("planks", material_name="deck_material",
                     vertex_format={P: 4, N: 3, T: 3, B: 3, TC0: 2, TC1: 2},
                     channels={0: 0, 1: 0, 2: 0, 3: 1, 4: 1, 7: 1}, **fields)
    for slot, name in DECK_MAPS.values():
        mat.textures[slot] = v.Texture(name)
    return mat


def deck_vertices(rows, tag=0.0):
    """The deck's attributes for the listed vertices; tag goes into the fourth position
    float (the parent link of the vertex)."""
    frames = tangent_frames(DECK, DECK_NORMALS, TILED, DECK_INDICES)
    return {
        P: (4, [c for i in rows for c in (*DECK[i], tag)]),
        N: (3, [c for i in rows for c in DECK_NORMALS[i]]),
        T: (3, [c for i in rows for c in frames[i][0]]),
        B: (3, [c for i in rows for c in frames[i][1]]),
        TC0: (2, [c for i in rows for c in TILED[i]]),
        TC1: (2, [c for i in rows for c in REGULAR[i]]),
    }


def deck_nodes(control):
    return [render_node("deck", deck_material(blending=2, decal=200), [(control, 7)], deck_vertices(range(7)),
                        DECK_INDICES)]


# The split: one node per damage value in ascending order, the mixed triangle with the
# deck's own argument (none); each node holds the vertices its triangles use, in their
# order, and its triangles renumbered.
SPLIT = [(3, [0, 1, 2, 3], [0, 1, 2, 0, 2, 3]), (5, [4, 5, 6], [0, 2, 1]), (NONE, [1, 4, 5], [0, 1, 2])]


def split_nodes(passes_on):
    def nodes(control):
        mat = deck_material()  # one copy for all the split nodes, without the damage values
        if not passes_on:
            return [render_node("", mat, [(control, value)], deck_vertices(rows), indices)
                    for value, rows, indices in SPLIT]
        # The merge puts them together again: one link per damage value, each vertex
        # tagged with its link, the triangles after the vertices before them.
        vertices, indices = {}, []
        for link, (_, rows, part) in enumerate(SPLIT):
            indices += [len(vertices.get(P, (4, []))[1]) // 4 + i for i in part]
            for sid, (comps, data) in deck_vertices(rows, float(link)).items():
                vertices.setdefault(sid, (comps, []))[1].extend(data)
        return [render_node("", mat, [(control, value) for value, _, _ in SPLIT], vertices, indices)]

    return nodes


# ---- The files ----------------------------------------------------------------------------


def saved(model, path):
    assert model.save(str(path), 10) == ""
    return path.read_bytes()


def check(actual, expected_model):
    expected = v.encode(expected_model)
    assert actual == expected, v.diff(expected, actual)


def case_colour(m):
    return [colour_node(m)], colour_nodes()


def case_colour_with_set_color(m):
    node = colour_node(m)
    node.setColor(0.5, 0.5, 0.5)
    node.setColor(0.25, 0.5, 1.0)  # replaces the uniform in its place
    return [node], colour_nodes((0.25, 0.5, 1.0))


def case_mirror(m):
    return [mirror_node(m)], mirror_nodes


def case_deck(m):
    return [deck_node(m)], deck_nodes


CASES = [case_colour, case_colour_with_set_color, case_mirror, case_deck]


@pytest.mark.parametrize("case", CASES, ids=lambda c: c.__name__[5:])
def test_one_node(pyvkm, passes_on, tmp_path, case):
    nodes, expected = case(pyvkm)
    model = script_model(pyvkm, passes_on, *nodes)
    check(saved(model, tmp_path / "m.vkm"), expected_model(passes_on, expected))


def test_deck_split_by_damage_argument(pyvkm, passes_on, tmp_path):
    model = script_model(pyvkm, passes_on, deck_node(pyvkm, per_vertex=PER_VERTEX))
    check(saved(model, tmp_path / "m.vkm"), expected_model(passes_on, split_nodes(passes_on)))


def test_three_classes_in_one_model(pyvkm, passes_on, tmp_path):
    model = script_model(pyvkm, passes_on, colour_node(pyvkm), mirror_node(pyvkm), deck_node(pyvkm))
    # With the passes on, each node is alone in its merge group and keeps its place.
    expected = expected_model(passes_on, lambda c: colour_nodes()(c) + mirror_nodes(c) + deck_nodes(c))
    check(saved(model, tmp_path / "m.vkm"), expected)


def test_node_added_twice_is_written_twice(pyvkm, passes_off, tmp_path):
    node = colour_node(pyvkm)
    model = script_model(pyvkm, False, node)
    assert model.addRenderNode(node) == ""
    check(saved(model, tmp_path / "m.vkm"), expected_model(False, lambda c: colour_nodes()(c) * 2))


# ---- Array arguments ----------------------------------------------------------------------

ARRAY_KINDS = {
    "list": (list, list),
    "tuple": (tuple, tuple),
    "array": (lambda x: array.array("f", x), lambda x: array.array("I", x)),
    "memoryview": (lambda x: memoryview(array.array("f", x)), lambda x: memoryview(array.array("I", x))),
}


def all_three(m, floats, uints):
    return (colour_node(m, floats, uints), mirror_node(m, floats, uints),
            deck_node(m, floats, uints, per_vertex=PER_VERTEX))


@pytest.mark.parametrize("kind", ARRAY_KINDS)
def test_array_kinds_give_one_file(pyvkm, passes_off, tmp_path, kind):
    floats, uints = ARRAY_KINDS[kind]
    expected = saved(script_model(pyvkm, False, *all_three(pyvkm, list, list)), tmp_path / "lists.vkm")
    assert saved(script_model(pyvkm, False, *all_three(pyvkm, floats, uints)), tmp_path / "kind.vkm") == expected


def test_numpy_arrays_give_one_file(pyvkm, passes_off, tmp_path, np):
    expected = saved(script_model(pyvkm, False, *all_three(pyvkm, list, list)), tmp_path / "lists.vkm")
    for floats, uints in [
        (lambda x: np.array(x, dtype=np.float32), lambda x: np.array(x, dtype=np.uint32)),
        (lambda x: np.array(x, dtype=np.float64), lambda x: np.array(x, dtype=np.int64)),
    ]:
        model = script_model(pyvkm, False, *all_three(pyvkm, floats, uints))
        assert saved(model, tmp_path / "numpy.vkm") == expected
