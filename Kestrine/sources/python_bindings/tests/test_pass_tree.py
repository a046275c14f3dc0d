"""The node-tree clean-up on the save road: whole files written by Model.save, compared byte
for byte with the reference encoder's bytes of the model that the clean-up must leave."""

import pytest

import vkm10 as v

OTHER_PASSES = (
    "mergePopertiesSets",
    "optimizeTextureChannels",
    "mergeNodes",
    "extremlyOptimizeMeshes",
    "optimizeVertexCache",
)
TRIANGLE = [0, 0, 0, 1, 0, 0, 0, 1, 0]
BOX = (-1, -1, -1, 1, 1, 1)
USER_BOX = (-2, -2, -2, 2, 2, 2)


@pytest.fixture
def only_tree_pass(pyvkm):
    """Only the clean-up runs on the save road; every switch is on again afterwards."""
    for name in OTHER_PASSES:
        pyvkm.enable_model_optimization(name, False)
    pyvkm.enable_model_optimization("optimizeTransformations", True)
    yield
    for name in OTHER_PASSES + ("optimizeTransformations",):
        pyvkm.enable_model_optimization(name, True)


def rows(x, y, z):
    """A translation in the script's four rows (column-vector layout)."""
    return [(1, 0, 0, x), (0, 1, 0, y), (0, 0, 1, z), (0, 0, 0, 1)]


def add_mesh(pyvkm, model, control, name, color=(0.5, 0.25, 1.0)):
    """A PBR node with a colour base block (the unit triangle) hung on control."""
    node = pyvkm.PBRNode("ignored", name)
    block = pyvkm.ColorBaseBlock()
    block.setPositions(TRIANGLE)
    block.setNormals([0, 0, 1] * 3)
    block.setColor(pyvkm.PropertyFloat3(color))
    node.addBlock(block)
    node.setIndices([0, 1, 2])
    node.setControlNode(control)
    assert model.addRenderNode(node) == ""


def expected_mesh(parent, name, offset=(0, 0, 0), color=(0.5, 0.25, 1.0)):
    """The render node that add_mesh builds, its triangle moved by offset."""
    material = v.Material(
        name,
        material_name="color_material",
        vertex_format={v.POSITION0: 4, v.NORMAL0: 3},
        uniforms=[v.Vec3fProperty("color", tuple(v.f32(c) for c in color))],
    )
    positions = []
    for i in range(0, 9, 3):
        positions += [TRIANGLE[i] + offset[0], TRIANGLE[i + 1] + offset[1], TRIANGLE[i + 2] + offset[2], 0]
    return v.RenderNode(
        "",
        material=material,
        parents=[v.RenderParent(parent)],
        vertices={v.POSITION0: v.Attribute(4, positions), v.NORMAL0: v.Attribute(3, [0, 0, 1] * 3)},
        indices=v.Indices([0, 1, 2]),
    )


def saved(model, tmp_path):
    model.setBBox(BOX)
    model.setUserBox(USER_BOX)
    path = tmp_path / "model.vkm"
    assert model.save(str(path), 10) == ""
    return path.read_bytes()


def expect(expected, actual):
    expected.bbox = BOX
    expected.user_box = USER_BOX
    want = v.encode(expected)
    assert actual == want, v.diff(want, actual)


def test_transform_baked_into_a_mesh(pyvkm, only_tree_pass, tmp_path):
    model = pyvkm.Model()
    root = model.getRootTransform()
    t = root.addChild(pyvkm.Transform("t", rows(1, 2, 3)))
    add_mesh(pyvkm, model, t, "paint")

    actual = saved(model, tmp_path)

    # The mesh takes the matrix and hangs on an unnamed holder, which the collapse of
    # the top makes the transform root; the old root and t are taken out.
    holder = v.Node("")
    expect(v.Model(holder, render_nodes=[expected_mesh(holder, "paint", (1, 2, 3))]), actual)
    assert root.getName() == "_DELETED_"
    assert t.getName() == "_DELETED_"


def test_switch_off_keeps_the_tree(pyvkm, only_tree_pass, tmp_path):
    pyvkm.enable_model_optimization("optimizeTransformations", False)
    model = pyvkm.Model()
    root = model.getRootTransform()
    t = root.addChild(pyvkm.Transform("t", rows(1, 2, 3)))
    add_mesh(pyvkm, model, t, "paint")

    actual = saved(model, tmp_path)

    top = v.Node("root")
    kept = top.add(v.TransformNode("t", matrix=v.translation(1, 2, 3)))
    expect(v.Model(top, render_nodes=[expected_mesh(kept, "paint")]), actual)
    assert root.getName() == "root"


def test_animation_without_keys_is_written_as_a_transform(pyvkm, only_tree_pass, tmp_path):
    model = pyvkm.Model()
    root = model.getRootTransform()
    lod = root.addChild(pyvkm.Lod("lod", [10]))
    anim = lod.addChild(pyvkm.AnimationNode("anim"))
    anim.setBasePosition((1, 0, 0))
    add_mesh(pyvkm, model, anim, "paint")

    actual = saved(model, tmp_path)

    # Under the lod node the transform stays; the lod node becomes the top.
    top = v.LodNode("lod", levels=[(0.0, 100.0)])
    transform = top.add(v.TransformNode("anim", matrix=v.translation(1, 0, 0)))
    expect(v.Model(top, render_nodes=[expected_mesh(transform, "paint")]), actual)
    assert anim.getName() == "_DELETED_"
    assert lod.getName() == "lod"


def test_identity_and_hidden_visibility_nodes_are_dissolved(pyvkm, only_tree_pass, tmp_path):
    model = pyvkm.Model()
    root = model.getRootTransform()
    hidden = root.addChild(pyvkm.VisibilityNode("hidden"))
    hidden.setArguments([(20, [(0.0, 0.0)])])  # never shown: no range
    identity = hidden.addChild(pyvkm.Transform("identity", rows(0, 0, 0)))
    add_mesh(pyvkm, model, identity, "paint")
    shown = root.addChild(pyvkm.VisibilityNode("shown"))
    shown.setArguments([(20, [(0.0, 1.0)])])
    hook = pyvkm.Connector("hook")
    hook.setControlNode(shown)
    model.addConnector(hook)

    actual = saved(model, tmp_path)

    top = v.Node("root")
    kept = top.add(v.ArgVisibilityNode("shown", visibility=[(20, [(-1.0, 1.0)])]))
    expected = v.Model(top, render_nodes=[expected_mesh(top, "paint")])
    expected.connectors.append(v.Connector("hook", control=kept))
    expect(expected, actual)
    assert hidden.getName() == "_DELETED_"
    assert identity.getName() == "_DELETED_"
    assert shown.getName() == "shown"


def test_nothing_is_taken_out_below_a_lod_node(pyvkm, only_tree_pass, tmp_path):
    model = pyvkm.Model()
    lod = model.getRootTransform().addChild(pyvkm.Lod("lod", [10]))
    lod.addChild(pyvkm.Node("plain"))
    lod.addChild(pyvkm.Bone("bone"))
    t = lod.addChild(pyvkm.Transform("t", rows(0, 0, 4)))
    add_mesh(pyvkm, model, t, "paint")

    actual = saved(model, tmp_path)

    top = v.LodNode("lod", levels=[(0.0, 100.0)])
    top.add(v.Node("plain"))
    top.add(v.Bone("bone"))
    kept = top.add(v.TransformNode("t", matrix=v.translation(0, 0, 4)))
    expect(v.Model(top, render_nodes=[expected_mesh(kept, "paint")]), actual)


def test_a_connector_keeps_its_transform(pyvkm, only_tree_pass, tmp_path):
    model = pyvkm.Model()
    t = model.getRootTransform().addChild(pyvkm.Transform("t", rows(0, 3, 0)))
    hook = pyvkm.Connector("hook")
    hook.setControlNode(t)
    model.addConnector(hook)
    add_mesh(pyvkm, model, t, "paint")

    actual = saved(model, tmp_path)

    # The mesh moves to a holder at t's place; the connector cannot take the matrix,
    # so t stays under the holder, which becomes the top.
    holder = v.Node("")
    kept = holder.add(v.TransformNode("t", matrix=v.translation(0, 3, 0)))
    expected = v.Model(holder, render_nodes=[expected_mesh(holder, "paint", (0, 3, 0))])
    expected.connectors.append(v.Connector("hook", control=kept))
    expect(expected, actual)
    assert t.getName() == "t"


def test_a_second_save_writes_the_same_file(pyvkm, only_tree_pass, tmp_path):
    model = pyvkm.Model()
    t = model.getRootTransform().addChild(pyvkm.Transform("t", rows(1, 2, 3)))
    add_mesh(pyvkm, model, t, "paint")
    first = saved(model, tmp_path)
    assert saved(model, tmp_path) == first


def test_dead_ends_are_removed(pyvkm, only_tree_pass, tmp_path):
    model = pyvkm.Model()
    root = model.getRootTransform()
    t = root.addChild(pyvkm.Transform("t", rows(1, 2, 3)))
    add_mesh(pyvkm, model, t, "paint")
    # Branches that no content node uses: an animated node with keys and a chain of
    # transforms under it.
    spinner = root.addChild(pyvkm.AnimationNode("spinner"))
    spinner.setPositionAnimation([(3, [(0.0, (0, 0, 0)), (1.0, (0, 0, 1))])])
    leaf = spinner.addChild(pyvkm.Transform("a", rows(0, 0, 1))).addChild(pyvkm.Transform("b", rows(0, 1, 0)))

    actual = saved(model, tmp_path)

    holder = v.Node("")
    expect(v.Model(holder, render_nodes=[expected_mesh(holder, "paint", (1, 2, 3))]), actual)
    assert spinner.getName() == "_DELETED_"
    assert leaf.getName() == "_DELETED_"
