"""The mesh passes of Model.save ("extremlyOptimizeMeshes", "optimizeVertexCache"): whole
files compared byte for byte with the reference encoder."""

import random

import pytest

import vkm10 as v

OTHER_SWITCHES = ("optimizeTransformations", "mergePopertiesSets", "optimizeTextureChannels", "mergeNodes")
WELD = "extremlyOptimizeMeshes"
CACHE = "optimizeVertexCache"
BOX = (0.0, 0.0, 0.0, 1.0, 1.0, 1.0)
NAN = float("nan")


@pytest.fixture
def switches(pyvkm):
    """Only the mesh passes run; every switch is back on (its default) afterwards."""
    for name in OTHER_SWITCHES:
        pyvkm.enable_model_optimization(name, False)
    yield lambda name, on: pyvkm.enable_model_optimization(name, on)
    for name in OTHER_SWITCHES + (WELD, CACHE):
        pyvkm.enable_model_optimization(name, True)


def f32s(values):
    return [v.f32(x) for x in values]


def script_model(pyvkm, vertices, indices):
    """A model with one PBR node (base block only) on the root transform. vertices: a list
    of (position, normal, uv) tuples."""
    model = pyvkm.Model()
    node = pyvkm.PBRNode("mesh", "stone")
    block = pyvkm.BaseBlock()
    block.setPositions([c for p, _, _ in vertices for c in p])
    block.setNormals([c for _, n, _ in vertices for c in n])
    block.setAlbedoMapUV([c for _, _, t in vertices for c in t])
    block.setAlbedoMap("Rock.dds")
    node.addBlock(block)
    node.setIndices(indices)
    node.setControlNode(model.getRootTransform())
    assert model.addRenderNode(node) == ""
    model.setBBox(BOX)
    model.setUserBox(BOX)
    return model


def expected_model(vertices, indices):
    """The reference model of what the script model holds after the save's passes."""
    m = v.Model()
    material = v.Material("stone", material_name="def_material",
                          vertex_format={v.POSITION0: 4, v.NORMAL0: 3, v.TEXCOORD0: 2}, channels={0: 0})
    material.textures[0] = v.Texture("Rock.dds")
    m.render_nodes.append(v.RenderNode(
        "", material=material, parents=[v.RenderParent(m.root)],
        vertices={v.POSITION0: v.Attribute(4, f32s(c for p, _, _ in vertices for c in (*p, 0.0))),
                  v.NORMAL0: v.Attribute(3, f32s(c for _, n, _ in vertices for c in n)),
                  v.TEXCOORD0: v.Attribute(2, f32s(c for _, _, t in vertices for c in t))},
        indices=v.Indices(list(indices))))
    m.bbox = BOX
    m.user_box = BOX
    return m


def saved(model, tmp_path, name="m.vkm"):
    path = tmp_path / name
    assert model.save(str(path), 10) == ""
    return path.read_bytes()


def assert_same(expected, actual):
    assert actual == expected, v.diff(expected, actual)


UP = (0.0, 0.0, 1.0)
V0 = ((0.0, 0.0, 0.0), UP, (0.0, 0.0))
V1 = ((1.0, 0.0, 0.0), UP, (1.0, 0.0))
V2 = ((0.0, 1.0, 0.0), UP, (0.0, 1.0))
NEAR_V0 = ((0.000005, 0.0, 0.0), UP, (0.0, 0.0))  # 5e-6 from V0: welds
FAR_V2 = ((0.0, 1.00002, 0.0), UP, (0.0, 1.0))  # 2e-5 from V2: stays
UNUSED = ((7.0, 7.0, 7.0), UP, (0.5, 0.5))
# Vertex 3 welds into 0, vertex 4 is a copy of 1, vertex 5 is unused; the third triangle
# becomes 0, 0, 1 and goes.
MESH = [V0, V1, V2, NEAR_V0, V1, UNUSED, FAR_V2]
MESH_INDICES = [0, 1, 2, 3, 2, 4, 0, 3, 1, 6, 4, 2]


def test_weld_merges_near_and_equal_vertices_and_drops_unused_ones_and_degenerate_triangles(
        pyvkm, switches, tmp_path):
    # Three triangles over four vertices leave the vertex cache nothing to gain.
    actual = saved(script_model(pyvkm, MESH, MESH_INDICES), tmp_path)
    assert_same(v.encode(expected_model([V0, V1, V2, FAR_V2], [0, 1, 2, 0, 2, 1, 3, 1, 2])), actual)


def test_with_the_switches_off_the_mesh_is_written_as_given(pyvkm, switches, tmp_path):
    switches(WELD, False)
    switches(CACHE, False)
    actual = saved(script_model(pyvkm, MESH, MESH_INDICES), tmp_path)
    assert_same(v.encode(expected_model(MESH, MESH_INDICES)), actual)


def test_nan_positions(pyvkm, switches, tmp_path):
    # A NaN counts as within the tolerance of any value: vertex 3 welds into vertex 0. Vertex
    # 4 differs from every other vertex in y, z and its texture coordinates and stays.
    nan_v0 = ((NAN, 0.0, 0.0), UP, (0.0, 0.0))
    nan_far = ((NAN, 5.0, 5.0), UP, (0.75, 0.75))
    actual = saved(script_model(pyvkm, [V0, V1, V2, nan_v0, nan_far], [0, 1, 2, 3, 2, 1, 4, 1, 2]), tmp_path)
    assert_same(v.encode(expected_model([V0, V1, V2, nan_far], [0, 1, 2, 0, 2, 1, 3, 1, 2])), actual)


def grid(w, h, seed):
    """A w x h grid of quads: its vertices and its triangles in a shuffled order."""
    vertices = [((float(x), float(y), 0.0), UP, (x / w, y / h)) for y in range(h + 1) for x in range(w + 1)]
    triangles = []
    for y in range(h):
        for x in range(w):
            a = y * (w + 1) + x
            b, c = a + 1, a + w + 1
            triangles += [(a, b, c), (b, c + 1, c)]
    random.Random(seed).shuffle(triangles)
    return vertices, [i for t in triangles for i in t]


def acmr(indices, cache=16):
    """Average cache miss ratio of a FIFO post-transform cache of 16 vertices."""
    stamps, time, misses = {}, cache + 1, 0
    for index in indices:
        if time - stamps.get(index, 0) > cache:
            stamps[index] = time
            time += 1
            misses += 1
    return misses / (len(indices) // 3)


def triangle_set(indices):
    out = []
    for i in range(0, len(indices) - len(indices) % 3, 3):
        t = indices[i:i + 3]
        k = t.index(min(t))
        out.append(tuple(t[k:] + t[:k]))
    return sorted(out)


def test_vertex_cache_reorders_a_shuffled_grid(pyvkm, switches, tmp_path):
    vertices, shuffled = grid(12, 12, seed=7)
    expected = v.encode(expected_model(vertices, shuffled))
    actual = saved(script_model(pyvkm, vertices, shuffled), tmp_path)

    # Everything but the index values is as given: 169 vertices, so one byte per index
    # after the record's width code, count and primitive type.
    record = bytes([0]) + len(shuffled).to_bytes(4, "little") + (5).to_bytes(4, "little")
    start = expected.index(record + bytes(shuffled)) + len(record)
    end = start + len(shuffled)
    assert len(actual) == len(expected)
    assert actual[:start] == expected[:start]
    assert actual[end:] == expected[end:]

    reordered = list(actual[start:end])
    assert reordered != shuffled
    assert triangle_set(reordered) == triangle_set(shuffled)
    assert acmr(reordered) < acmr(shuffled) - 0.01

    # Saved again, the order is kept: no order is clearly better.
    assert saved_again(pyvkm, vertices, reordered, tmp_path) == actual


def saved_again(pyvkm, vertices, indices, tmp_path):
    return saved(script_model(pyvkm, vertices, indices), tmp_path, "again.vkm")


def test_vertex_cache_switch_off_keeps_the_order(pyvkm, switches, tmp_path):
    switches(CACHE, False)
    vertices, shuffled = grid(12, 12, seed=7)
    actual = saved(script_model(pyvkm, vertices, shuffled), tmp_path)
    assert_same(v.encode(expected_model(vertices, shuffled)), actual)


def test_saving_twice_writes_the_same_bytes(pyvkm, switches, tmp_path):
    vertices, shuffled = grid(6, 6, seed=3)
    model = script_model(pyvkm, vertices + [NEAR_V0], shuffled + [len(vertices), 1, 7])
    first = saved(model, tmp_path, "first.vkm")
    assert saved(model, tmp_path, "second.vkm") == first


@pytest.mark.parametrize("weld", [True, False])
@pytest.mark.parametrize("indices", [[0, 1, 2, 0], [0, 1], [0, 1, 2, 2, 1]])
def test_a_list_that_is_not_triangles_never_aborts(pyvkm, switches, tmp_path, weld, indices):
    switches(WELD, weld)
    switches(CACHE, True)
    corners = [((0, 0, 0), (0, 0, 1), (0, 0)), ((1, 0, 0), (0, 0, 1), (1, 0)), ((0, 1, 0), (0, 0, 1), (0, 1))]
    model = script_model(pyvkm, corners, indices)
    # Either a message or a file; the process lives on.
    assert isinstance(model.save(str(tmp_path / "odd.vkm"), 10), str)
