# Shell and segments nodes end to end, and a model that holds every kind of node at once:
# every saved file must equal, byte for byte, what the reference encoder vkm10 makes of the
# model that the script built and that the enabled passes left.

import array
import gc

import pytest

import vkm10 as v
from conftest import SWITCHES
from test_fake_lights import (check, omni_light, omni_material, omni_record, rows_moving, save, spot_material,
                              spot_record)
from test_lights import DUMMY, grown
from test_pass_mesh import MESH, MESH_INDICES, V0, V1, V2, FAR_V2
from test_save import base_material, base_vertices, indexed, render_node
from test_save_mesh_nodes import (QUAD, QUAD_INDICES, colour_node, colour_nodes, deck_node, deck_nodes, flat,
                                  mirror_node, mirror_nodes, passes_on)

f32 = v.f32
P = v.POSITION0
NAN = float("nan")
WELD, CACHE = "extremlyOptimizeMeshes", "optimizeVertexCache"


@pytest.fixture(autouse=True)
def passes_off(switch_on):
    """Every pass off unless a test switches some on; all six are on again afterwards."""
    switch_on()


def box_of(points, shift=(0.0, 0.0, 0.0)):
    """The box of the points moved by shift, in f32."""
    return tuple(f32(min(p[k] for p in points) + shift[k]) for k in range(3)) + tuple(
        f32(max(p[k] for p in points) + shift[k]) for k in range(3))


# ---- Shell nodes -------------------------------------------------------------------------------


def shell(m, name="hull_shell", positions=QUAD, indices=QUAD_INDICES, control=None):
    node = m.ShellNode(name)
    node.setPositions(flat(positions))
    node.setIndices(list(indices))
    if control is not None:
        node.setControlNode(control)
    return node


def shell_record(control, name="hull_shell", positions=QUAD, indices=QUAD_INDICES):
    return v.ShellNode(name, control=control, vertex_format={P: 3},
                       vertices={P: (3, [f32(c) for c in flat(positions)])}, indices=v.Indices(list(indices)))


def empty_shell(control, name="hull_shell"):
    """A shell whose build never succeeded: no vertex format, no vertices, no indices."""
    return v.ShellNode(name, control=control)


def hull_model(m, *nodes):
    """A model with the transform "hull" at (1, 2, 3) under the root and the nodes on it."""
    model = m.Model()
    hull = model.getRootTransform().addChild(m.Transform("hull", rows_moving(1, 2, 3)))
    for node in nodes:
        node.setControlNode(hull)
        if isinstance(node, m.SegmentsNode):
            model.addSegmentsNode(node)
        else:
            model.addShellNode(node)
    return model


def hull_expected(nodes, points=None):
    """The expected model: the root, "hull" at (1, 2, 3) and the shells that nodes(hull)
    makes; the bounding box around the points moved by (1, 2, 3)."""
    m = v.Model()
    hull = m.root.add(v.TransformNode("hull", matrix=v.translation(1, 2, 3)))
    m.shell_nodes += nodes(hull)
    if points:
        m.bbox = m.user_box = box_of(points, (1.0, 2.0, 3.0))
    return m


def test_shell_node_file(pyvkm, tmp_path):
    model = hull_model(pyvkm, shell(pyvkm))
    check(save(model, tmp_path / "m.vkm"), hull_expected(lambda c: [shell_record(c)], QUAD))


def test_setters_replace_and_the_build_copies_the_latest(pyvkm, tmp_path):
    node = pyvkm.ShellNode("hull_shell")
    node.setPositions([9.0] * 12)
    node.setPositions(flat(QUAD))  # replaces: positions are not appended
    node.setIndices([0, 1, 2, 0, 2, 3, 3, 2, 1])
    node.setIndices(QUAD_INDICES)
    model = hull_model(pyvkm, node)
    check(save(model, tmp_path / "m.vkm"), hull_expected(lambda c: [shell_record(c)], QUAD))


@pytest.mark.parametrize(
    "positions, indices",
    [
        (None, QUAD_INDICES),  # "Vetex attribute POSITION0 isn't set."
        (QUAD, None),  # "Indices aren't set."
        (QUAD, [0, 1, 4]),  # an index past the last vertex
        (QUAD, [0, 1, NAN]),  # NaN names no vertex
        (flat(QUAD)[:-1], QUAD_INDICES),  # a partial vertex
    ],
    ids=["no positions", "no indices", "index out of range", "NaN index", "partial vertex"],
)
def test_a_failed_build_adds_the_shell_without_geometry(pyvkm, tmp_path, positions, indices):
    node = pyvkm.ShellNode("hull_shell")
    if positions is not None:
        node.setPositions(positions if not isinstance(positions[0], tuple) else flat(positions))
    if indices is not None:
        node.setIndices(indices)
    model = hull_model(pyvkm, node)
    check(save(model, tmp_path / "m.vkm"), hull_expected(lambda c: [empty_shell(c)]))


def test_a_failed_second_build_keeps_the_first_geometry(pyvkm, tmp_path):
    node = shell(pyvkm)
    model = hull_model(pyvkm, node)
    node.setIndices([0, 1, 7])
    model.addShellNode(node)  # the build fails: the node is added again as it stands
    check(save(model, tmp_path / "m.vkm"), hull_expected(lambda c: [shell_record(c)] * 2, QUAD))


def test_later_setters_reach_the_file_only_through_a_build(pyvkm, tmp_path):
    node = shell(pyvkm)
    model = hull_model(pyvkm, node)
    node.setIndices([0, 1, 2])
    other = model.getRootTransform().addChild(pyvkm.Node("other"))
    node.setControlNode(other)  # the control node changes at once

    m = hull_expected(lambda c: [])
    vother = m.root.add(v.Node("other"))
    m.shell_nodes.append(shell_record(vother))
    m.bbox = m.user_box = box_of(QUAD)
    check(save(model, tmp_path / "m.vkm"), m)


SHELL_ARRAYS = {
    "tuple": (tuple, tuple),
    "array": (lambda x: array.array("f", x), lambda x: array.array("I", x)),
    "memoryview": (lambda x: memoryview(array.array("d", x)), lambda x: memoryview(array.array("q", x))),
    "floats as indices": (list, lambda x: [float(i) for i in x]),
}


@pytest.mark.parametrize("kind", SHELL_ARRAYS)
def test_array_kinds_give_one_file(pyvkm, tmp_path, kind):
    floats, uints = SHELL_ARRAYS[kind]
    node = pyvkm.ShellNode("hull_shell")
    node.setPositions(floats(flat(QUAD)))
    node.setIndices(uints(QUAD_INDICES))
    check(save(hull_model(pyvkm, node), tmp_path / "m.vkm"), hull_expected(lambda c: [shell_record(c)], QUAD))


def test_numpy_arrays_give_one_file(pyvkm, tmp_path, np):
    node = pyvkm.ShellNode("hull_shell")
    node.setPositions(np.array(QUAD, dtype=np.float64).reshape(-1, 1))  # a column reads as a flat array
    node.setIndices(np.array(QUAD_INDICES, dtype=np.int16))
    check(save(hull_model(pyvkm, node), tmp_path / "m.vkm"), hull_expected(lambda c: [shell_record(c)], QUAD))
    with pytest.raises(IndexError, match="^index 4 is out of bounds for axis 0 with size 4$"):
        node.setPositions(np.array(QUAD, dtype=np.float32))


# ---- Segments nodes ------------------------------------------------------------------------------

SEGMENTS = [((0.0, 0.0, 0.0), (1.0, 0.0, 0.5)), ((-1.0, 2.0, 0.25), (0.0, 0.0, 0.0))]


def segments(m, name="rails", pairs=SEGMENTS):
    node = m.SegmentsNode(name)
    node.set(pairs)
    return node


def segments_record(control, name="rails", pairs=SEGMENTS):
    return v.SegmentsNode(name, control=control, segments=[tuple(tuple(f32(c) for c in p) for p in s) for s in pairs])


def test_segments_node_file(pyvkm, tmp_path):
    model = hull_model(pyvkm, segments(pyvkm))
    check(save(model, tmp_path / "m.vkm"),
          hull_expected(lambda c: [segments_record(c)], [p for s in SEGMENTS for p in s]))


def test_empty_and_replaced_segment_lists(pyvkm, tmp_path):
    never, emptied, replaced = pyvkm.SegmentsNode("never"), segments(pyvkm, "emptied"), segments(pyvkm, "replaced")
    emptied.set([])
    replaced.set([((5.0, 5.0, 5.0), (6.0, 6.0, 6.0))])  # replaces the first list
    model = hull_model(pyvkm, never, emptied, replaced)
    pair = [((5.0, 5.0, 5.0), (6.0, 6.0, 6.0))]
    check(save(model, tmp_path / "m.vkm"),
          hull_expected(lambda c: [segments_record(c, "never", []), segments_record(c, "emptied", []),
                                   segments_record(c, "replaced", pair)], pair[0]))


def test_segment_sequences_of_any_kind_give_one_file(pyvkm, tmp_path):
    points = [p for s in SEGMENTS for p in s]
    expected = hull_expected(lambda c: [segments_record(c)], points)
    for kind in (tuple, lambda pairs: [[list(p) for p in s] for s in pairs]):
        check(save(hull_model(pyvkm, segments(pyvkm, pairs=kind(SEGMENTS))), tmp_path / "m.vkm"), expected)


def test_segments_from_numpy(pyvkm, tmp_path, np):
    node = segments(pyvkm, pairs=np.array(SEGMENTS, dtype=np.float32))
    check(save(hull_model(pyvkm, node), tmp_path / "m.vkm"),
          hull_expected(lambda c: [segments_record(c)], [p for s in SEGMENTS for p in s]))


def test_odd_segment_values_are_written_as_given(pyvkm, tmp_path):
    pairs = [((NAN, -1e39, 1e39), (float("inf"), 0.1, -0.0))]
    model = hull_model(pyvkm, segments(pyvkm, pairs=pairs))
    model.setBBox((0, 0, 0, 1, 1, 1))
    m = hull_expected(lambda c: [segments_record(c, pairs=pairs)])
    m.bbox = m.user_box = (0.0, 0.0, 0.0, 1.0, 1.0, 1.0)
    check(save(model, tmp_path / "m.vkm"), m)


@pytest.mark.parametrize(
    "pairs",
    [
        [((0, 0, 0),)],
        [((0, 0, 0), (1, 1))],
        [((0, 0, 0), (1, 1, 1), (2, 2, 2))],
        [((0, 0, 0), None)],
        [None],
        [((0, 0, "0"), (1, 1, 1))],
        (0, 0, 0, 1, 1, 1),
        None,
        "segments",
    ],
)
def test_refused_segment_lists_leave_the_node(pyvkm, tmp_path, pairs):
    node = segments(pyvkm)
    with pytest.raises(TypeError):
        node.set(pairs)
    check(save(hull_model(pyvkm, node), tmp_path / "m.vkm"),
          hull_expected(lambda c: [segments_record(c)], [p for s in SEGMENTS for p in s]))


# ---- Shells and segments in the passes -------------------------------------------------------------


def test_shells_take_the_transform_they_hang_on(pyvkm, switch_on, tmp_path):
    # "hull" is baked into the shell and the segments, which end on the unnamed node that took
    # its place and then the place of the root; an empty segments node is dropped.
    model = hull_model(pyvkm, shell(pyvkm), segments(pyvkm), pyvkm.SegmentsNode("empty"))
    switch_on(*SWITCHES)
    moved = [(x + 1.0, y + 2.0, z + 3.0) for x, y, z in QUAD]
    moved_pairs = [tuple((x + 1.0, y + 2.0, z + 3.0) for x, y, z in s) for s in SEGMENTS]
    m = v.Model(v.Node(""))
    m.shell_nodes += [shell_record(m.root, positions=moved), segments_record(m.root, pairs=moved_pairs)]
    m.bbox = m.user_box = box_of(moved + [p for s in moved_pairs for p in s])
    check(save(model, tmp_path / "m.vkm"), m)


@pytest.mark.parametrize("weld", [False, True])
def test_shells_are_welded_like_meshes(pyvkm, switch_on, tmp_path, weld):
    # The mesh passes treat a shell as a render mesh: near and equal vertices weld, unused ones
    # go, and so does the triangle that the weld makes degenerate.
    positions = [p for p, _, _ in MESH]
    model = pyvkm.Model()
    model.addShellNode(shell(pyvkm, positions=positions, indices=MESH_INDICES, control=model.getRootTransform()))
    model.setBBox((0, 0, 0, 1, 1, 1))
    switch_on(*((WELD, CACHE) if weld else (CACHE,)))
    m = v.Model(bbox=(0.0, 0.0, 0.0, 1.0, 1.0, 1.0), user_box=(0.0, 0.0, 0.0, 1.0, 1.0, 1.0))
    if weld:
        kept = [p for p, _, _ in (V0, V1, V2, FAR_V2)]
        m.shell_nodes.append(shell_record(m.root, positions=kept, indices=[0, 1, 2, 0, 2, 1, 3, 1, 2]))
    else:
        m.shell_nodes.append(shell_record(m.root, positions=positions, indices=MESH_INDICES))
    check(save(model, tmp_path / "m.vkm"), m)


def test_a_shell_welded_to_nothing_is_dropped(pyvkm, switch_on, tmp_path):
    # Every triangle degenerate: the weld leaves no index, and the empty shell goes.
    model = pyvkm.Model()
    flat_shell = shell(pyvkm, positions=[(0, 0, 0), (1, 0, 0), (2, 0, 0)], indices=[0, 1, 2],
                       control=model.getRootTransform())
    model.addShellNode(flat_shell)
    switch_on(WELD)
    check(save(model, tmp_path / "m.vkm"), v.Model())


# ---- Every kind of node at once ---------------------------------------------------------------------


def every_kind(m):
    """A model with a connector, a shell, segments lists (one empty), omni and spot lights and
    render nodes of the script classes. The lights and the connector hang on "lamps" at
    (1, 2, 3), which no pass can move into them; everything else on the root."""
    model = m.Model()
    root = model.getRootTransform()
    lamps = root.addChild(m.Transform("lamps", rows_moving(1, 2, 3)))

    hook = m.Connector("hook")
    hook.setControlNode(lamps)
    hook.setPropertyFloat("mass", 2.0)
    model.addConnector(hook)

    model.addShellNode(shell(m, control=root))
    rails, empty = segments(m), m.SegmentsNode("empty")
    empty.set([])
    for node in (rails, empty):
        node.setControlNode(root)
        model.addSegmentsNode(node)

    omni = m.OmniLight("bulb")
    omni.setDistance(m.PropertyFloat(2.0))
    spot = m.SpotLight("beam")
    spot.setAngles(m.PropertyFloat(1.0), m.PropertyFloat(1.0))
    for light in (omni, spot):
        light.setControlNode(lamps)
        model.addLight(light)

    fake_omni = m.FakeOmniLights("sprites")
    fake_omni.set([omni_light(m, (0.5, 0.0, 0.0), (0.0, 0.0), (1.0, 1.0), 1.0)])
    fake_spot = m.FakeSpotLights("beams")
    fake_spot.set([m.FakeSpotLight()])
    blink = m.AnimatedFakeOmniLight("blink")
    blink.set([omni_light(m, (0.0, 0.5, 0.0), (0.0, 0.0), (1.0, 1.0), 1.0)])
    blink.setAnimationArg(3)
    blink.setLightsAnimation([(0, [(0.0, 1.0)])])
    pbr = indexed(m, [0, 1, 2])
    for node in (pbr, colour_node(m), mirror_node(m), deck_node(m), fake_omni, fake_spot, blink):
        node.setControlNode(root)
        assert model.addRenderNode(node) == ""
    model.setBBox((-5.0, -5.0, -5.0, 5.0, 5.0, 5.0))
    return model


def test_every_kind_of_node_at_once(pyvkm, passes_on, tmp_path):
    model = every_kind(pyvkm)
    m = v.Model(bbox=(-5.0, -5.0, -5.0, 5.0, 5.0, 5.0), user_box=(-5.0, -5.0, -5.0, 5.0, 5.0, 5.0))
    lamps = m.root.add(v.TransformNode("lamps", matrix=v.translation(1, 2, 3)))
    m.connectors.append(v.Connector("hook", control=lamps, properties=[v.FloatProperty("mass", 2.0)]))
    m.shell_nodes += [shell_record(m.root), segments_record(m.root)]
    if not passes_on:
        m.shell_nodes.append(segments_record(m.root, "empty", []))  # the merge pass drops it
    m.lights += [v.LightNode("bulb", control=lamps, distance=v.FloatProperty(DUMMY, 2.0)),
                 v.LightNode("beam", control=lamps, kind=1, phi=v.FloatProperty(DUMMY, 1.0),
                             theta=v.FloatProperty("EMPTY_NAME", 0.0))]
    m.light_box = grown(m.bbox, 2.0)
    m.render_nodes.append(render_node(m.root, base_material(), base_vertices()))
    m.render_nodes += colour_nodes()(m.root) + mirror_nodes(m.root) + deck_nodes(m.root)
    m.render_nodes += [
        v.FakeOmniLightsNode("sprites", material=omni_material(), parents=[m.root],
                             lights=[omni_record((0.5, 0.0, 0.0), (0.0, 0.0), (1.0, 1.0), 1.0)]),
        v.FakeSpotLightsNode("beams", version=2, material=spot_material(), parents=[v.FakeSpotParent(m.root)],
                             lights=[spot_record()], directions=[(0.0, 1.0, 0.0)]),
        v.AnimatedFakeOmniLightsNode("blink", material=omni_material("animated_fake_omni_lights2", arg=3.0),
                                     parents=[m.root], argument=3, values=[1.0] * 128,
                                     lights=[omni_record((0.0, 0.5, 0.0), (0.0, 0.0), (1.0, 1.0), 1.0)]),
    ]
    if passes_on:
        # The merge pass takes every node that may merge out of the list (the last entry
        # fills each freed place) and appends it again: the animated set, which never
        # merges, ends up first.
        m.render_nodes.insert(0, m.render_nodes.pop())
    check(save(model, tmp_path / "m.vkm"), m)


# ---- Refusals -------------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda m, model: model.addShellNode(None), TypeError),
        (lambda m, model: model.addShellNode(m.SegmentsNode("s")), TypeError),
        (lambda m, model: model.addSegmentsNode(None), TypeError),
        (lambda m, model: model.addSegmentsNode(m.ShellNode("s")), TypeError),
        (lambda m, model: m.ShellNode(None), TypeError),
        (lambda m, model: m.SegmentsNode(None), TypeError),
        (lambda m, model: m.ShellNode("a\0"), ValueError),
        (lambda m, model: m.SegmentsNode("\0b"), ValueError),
        (lambda m, model: m.ShellNode(), TypeError),
        (lambda m, model: m.ShellNode("s").setControlNode(None), TypeError),
        (lambda m, model: m.SegmentsNode("s").setControlNode(None), TypeError),
        (lambda m, model: m.SegmentsNode("s").setControlNode(m.Connector("c")), TypeError),
        (lambda m, model: m.ShellNode("s").setPositions(None), TypeError),
        (lambda m, model: m.ShellNode("s").setPositions("0 0 0"), TypeError),
        (lambda m, model: m.ShellNode("s").setPositions([0, 0, "0"]), TypeError),
        (lambda m, model: m.ShellNode("s").setPositions([[0, 0], [0]]), TypeError),  # ragged
        (lambda m, model: m.ShellNode("s").setPositions([[0, 0, 0], [1, 1, 1]]), IndexError),
        (lambda m, model: m.ShellNode("s").setPositions(1.0), IndexError),
        (lambda m, model: m.ShellNode("s").setIndices(None), TypeError),
        (lambda m, model: m.ShellNode("s").setIndices([0, 1, None]), TypeError),
        (lambda m, model: m.ShellNode("s").setIndices([[0, 1, 2], [2, 1, 0]]), IndexError),
        (lambda m, model: m.ShellNode("s").setIndices(3), IndexError),
    ],
)
def test_refused_arguments(pyvkm, tmp_path, call, error):
    model = pyvkm.Model()
    with pytest.raises(error):
        call(pyvkm, model)
    check(save(model, tmp_path / "m.vkm"), v.Model())


def test_shell_without_control_node_is_refused_at_the_save(pyvkm, tmp_path):
    for node in (shell(pyvkm), segments(pyvkm)):
        model = pyvkm.Model()
        if isinstance(node, pyvkm.ShellNode):
            model.addShellNode(node)
        else:
            model.addSegmentsNode(node)
        name = "hull_shell" if isinstance(node, pyvkm.ShellNode) else "rails"
        assert model.save(str(tmp_path / "m.vkm"), 10) == "Control node isn't set. BaseShellNode: %s." % name
        assert not (tmp_path / "m.vkm").exists()


# ---- Text forms and live objects ---------------------------------------------------------------------


def test_text_forms(pyvkm):
    assert repr(pyvkm.ShellNode("hull_shell")) == "pyvkm::ShellNode(hull_shell)"
    assert repr(pyvkm.SegmentsNode("rails")) == "pyvkm::SegmentsNode(rails)"
    assert repr(pyvkm.ShellNode("")) == "pyvkm::ShellNode()"
    assert repr(pyvkm.SegmentsNode("ründ ☃")) == "pyvkm::SegmentsNode(ründ ☃)"


def test_dropped_shells_free_their_objects(pyvkm, tmp_path):
    gc.collect()
    before = pyvkm.get_num_alived_objects()
    model = hull_model(pyvkm, shell(pyvkm), segments(pyvkm))
    save(model, tmp_path / "m.vkm")
    assert pyvkm.get_num_alived_objects() > before
    del model
    gc.collect()
    assert pyvkm.get_num_alived_objects() == before
