import gc

import pytest

IDENTITY_ROWS = [(1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1)]


def test_text_forms(pyvkm):
    cases = [
        (pyvkm.Node("hull"), "pyvkm::Node(hull)"),
        (pyvkm.Transform("t"), "pyvkm::Transform(t)"),
        (pyvkm.Transform("t2", IDENTITY_ROWS), "pyvkm::Transform(t2)"),
        (pyvkm.Lod("lod", [10, 50]), "pyvkm::Lod(lod)"),
        (pyvkm.NumberRoot("num"), "pyvkm::NumberRoot(num)"),
        (pyvkm.VisibilityNode("vis"), "pyvkm::VisibilityNode(vis)"),
        (pyvkm.AnimationNode("anim"), "pyvkm::AnimationNode(anim)"),
        (pyvkm.Bone("b"), "pyvkm::Bone(b)"),
        (pyvkm.Bone("b2", IDENTITY_ROWS, IDENTITY_ROWS), "pyvkm::Bone(b2)"),
        (pyvkm.Node(""), "pyvkm::Node()"),
        (pyvkm.Node("naïve ☃"), "pyvkm::Node(naïve ☃)"),
    ]
    for obj, text in cases:
        assert repr(obj) == text
    assert pyvkm.Bone("bone").getName() == "bone"
    assert pyvkm.Node("n").getName() == "n"


def test_add_child_returns_the_same_object_and_refuses_cycles(pyvkm):
    root = pyvkm.Node("root")
    child = pyvkm.Transform("child")
    grandchild = pyvkm.AnimationNode("grandchild")
    assert root.addChild(child) is child
    assert child.addChild(grandchild) is grandchild
    for parent, node in [(grandchild, root), (child, child), (grandchild, child)]:
        with pytest.raises(ValueError):
            parent.addChild(node)
    with pytest.raises(TypeError):
        root.addChild(None)
    # Moving a node to another parent is allowed.
    other = pyvkm.Node("other")
    assert other.addChild(grandchild) is grandchild


@pytest.mark.parametrize(
    "call",
    [
        lambda m: m.Transform("t", [(1, 0, 0, 0)] * 3),
        lambda m: m.Transform("t").setMatrix([]),
        lambda m: m.Bone("b", IDENTITY_ROWS, [(1, 0, 0, 0)]),
    ],
)
def test_short_matrices_are_refused(pyvkm, call):
    with pytest.raises(ValueError):
        call(pyvkm)


@pytest.mark.parametrize(
    "call",
    [
        lambda m: m.Transform("t", [(1, 0, 0)] * 4),
        lambda m: m.Transform("t", [(1, 0, 0, 0, 0)] * 4),
        lambda m: m.Transform("t", [("a", 0, 0, 0)] * 4),
        lambda m: m.Transform(None),
        lambda m: m.Node(name="x"),
        lambda m: m.AnimationNode("a").setBaseRotation((1, 0, 0)),
        lambda m: m.AnimationNode("a").setPositionAnimation([(0, [(0, (1, 2))])]),
        lambda m: m.NumberRoot("n").setControls([(1, 2, 3)]),
    ],
)
def test_shapes_that_do_not_convert(pyvkm, call):
    with pytest.raises(TypeError):
        call(pyvkm)


def test_embedded_nul_in_a_name(pyvkm):
    with pytest.raises(ValueError):
        pyvkm.Node("a\0b")


def test_nan_key_times_are_refused(pyvkm):
    node = pyvkm.AnimationNode("a")
    with pytest.raises(ValueError):
        node.setPositionAnimation([(0, [(float("nan"), (0, 0, 0))])])


def test_setters_accept_their_forms(pyvkm):
    node = pyvkm.AnimationNode("a")
    node.setBaseMatrix(IDENTITY_ROWS)
    node.setPositionAnimation([(1, [(0, (0, 0, 0)), (1, (1, 2, 3))]), (-1, [])])
    node.setRotationAnimation([(2, [(0, (1, 0, 0, 0)), (1, (0, 0, 0, 1))])])
    node.setScaleAnimation([(3, [(0.5, (1, 1, 1))])])
    node.setBasePosition((1, 2, 3))
    node.setBaseRotation((1, 0, 0, 0))
    node.setBaseScale((2, 2, 2))
    vis = pyvkm.VisibilityNode("v")
    vis.setArguments([(3, [(0.2, 1.0)]), (4, [])])
    num = pyvkm.NumberRoot("n")
    num.setControls([(1, 0.5, -1, 2.0), (float("nan"), 0, 2**40, 0)])
    bone = pyvkm.Bone("b")
    bone.setMatrix(IDENTITY_ROWS)
    bone.setInvertedBaseBoneMatrix(IDENTITY_ROWS)


def test_live_object_count_follows_script_objects(pyvkm):
    gc.collect()
    before = pyvkm.get_num_alived_objects()
    nodes = [pyvkm.Node("n%d" % i) for i in range(5)]
    assert pyvkm.get_num_alived_objects() == before + 5
    kept = nodes[0]
    del nodes
    gc.collect()
    assert pyvkm.get_num_alived_objects() == before + 1
    del kept
    gc.collect()
    assert pyvkm.get_num_alived_objects() == before
    prop = pyvkm.PropertyFloat(1.0)
    assert pyvkm.get_num_alived_objects() == before + 1
    prop.set(2.0)
    assert pyvkm.get_num_alived_objects() == before + 1
    del prop
    assert pyvkm.get_num_alived_objects() == before


def test_trees_never_given_to_a_model_are_freed(pyvkm):
    gc.collect()
    before = pyvkm.get_num_alived_objects()
    for _ in range(2000):
        a = pyvkm.Transform("a")
        a.addChild(pyvkm.Transform("b")).addChild(pyvkm.Bone("c"))
    del a
    assert pyvkm.get_num_alived_objects() == before

    # A child the script still holds outlives its parent, as the root of its
    # own subtree; the parent's other children go with it.
    top = pyvkm.Node("top")
    kept = top.addChild(pyvkm.Node("kept"))
    kept.addChild(pyvkm.Node("below"))
    top.addChild(pyvkm.Node("dropped"))
    assert pyvkm.get_num_alived_objects() == before + 4
    del top
    assert pyvkm.get_num_alived_objects() == before + 2
    pyvkm.Node("new top").addChild(kept)
    assert pyvkm.get_num_alived_objects() == before + 2
    del kept
    assert pyvkm.get_num_alived_objects() == before


def test_a_model_keeps_its_tree_and_frees_it_when_it_goes(pyvkm):
    gc.collect()
    before = pyvkm.get_num_alived_objects()
    model = pyvkm.Model()
    model.getRootTransform().addChild(pyvkm.Transform("a")).addChild(pyvkm.Node("b"))
    leaf = model.getRootTransform().addChild(pyvkm.Node("leaf"))
    # Model: root node and the root transform; then a, b and leaf.
    assert pyvkm.get_num_alived_objects() == before + 5
    del model
    assert pyvkm.get_num_alived_objects() == before + 1
    assert leaf.getName() == "leaf"
    del leaf
    assert pyvkm.get_num_alived_objects() == before
