# The save road end to end: a script builds a model, Model.save writes it, and the file
# must equal, byte for byte, what the reference encoder vkm10 makes of the model that the
# script built (after the two preparation steps and the box completion).

import gc
import os
import struct
import subprocess
import sys

import pytest

import vkm10 as v
from conftest import MODULE_NAME, MODULES_DIR

NONE = v.NONE
P, N, TANGENT, BINORMAL = v.POSITION0, v.NORMAL0, v.TANGENT0, v.BINORMAL0
TC0, TC1, TC2 = v.TEXCOORD0, v.TEXCOORD1, v.TEXCOORD2
COLOR1 = v.COLOR1
IDX = "index {0} is out of bounds for axis 0 with size {0}"
BONES_NEED_A_BOX = "if the model has bones, then you need to set a bounding box."

@pytest.fixture(autouse=True)
def passes_off(switch_on):
    """Every optimisation pass off, so a file holds the model exactly as the script built
    it; the switches are process-wide, so they go back to their defaults (all on)."""
    switch_on()


def save(model, path, version=10):
    assert model.save(str(path), version) == ""
    return path.read_bytes()


def check(actual, expected_model):
    expected = v.encode(expected_model)
    assert actual == expected, v.diff(expected, actual)


# ---- The one-triangle mesh ----------------------------------------------------------------

TRI_POSITIONS = [0.0, 0.0, 0.0, 2.0, 0.0, 0.0, 0.0, 1.0, 0.5]
TRI_NORMALS = [0.0, 0.0, 1.0] * 3
TRI_UV = [0.0, 0.0, 1.0, 0.0, 0.0, 1.0]
NORMAL_UV = [0.25, 0.75, 0.5, 0.75, 0.25, 1.0]
AORMS_UV = [0.125, 0.0, 0.375, 0.0, 0.125, 0.5]
ALBEDO = "Textures/Hull_Diffuse.DDS"
# The triangle under a transform that moves by (1, 2, 3).
TRI_BOX = (1.0, 2.0, 3.0, 3.0, 3.0, 3.5)


def rows_moving(x, y, z):
    """A script matrix (rows in the column-vector layout) that moves by (x, y, z)."""
    return [(1, 0, 0, x), (0, 1, 0, y), (0, 0, 1, z), (0, 0, 0, 1)]


def four_floats(positions):
    """Script positions (x, y, z) as the render mesh holds them: (x, y, z, 0.0)."""
    out = []
    for i in range(0, len(positions), 3):
        out += list(positions[i:i + 3]) + [0.0]
    return out


def base_block(m, normals=TRI_NORMALS, albedo=ALBEDO):
    b = m.BaseBlock()
    b.setPositions(TRI_POSITIONS)
    b.setNormals(normals)
    b.setAlbedoMapUV(TRI_UV)
    b.setAlbedoMap(albedo)
    return b


def normal_block(m):
    b = m.NormalBlock()
    b.setNormalMap("Textures/Hull_Normal.dds")
    b.setNormalMapUV(NORMAL_UV)
    return b


def aorms_block(m):
    b = m.AormsBlock()
    b.setAormsMap("Textures/Hull_AORMS.dds")
    b.setAormsMapUV(AORMS_UV)
    return b


def indexed(m, indices, *extra):
    """A PBR node with a base block, the given indices and further blocks."""
    node = m.PBRNode("n", "hull_mat")
    node.addBlock(base_block(m))
    for b in extra:
        node.addBlock(b)
    node.setIndices(indices)
    return node


def base_material(name="hull_mat", material_name="def_material", **fields):
    """The material of a node whose only block is a base block."""
    mat = v.Material(name, material_name=material_name,
                     vertex_format={P: 4, N: 3, TC0: 2}, channels={0: 0}, **fields)
    mat.textures[0] = v.Texture(ALBEDO)
    return mat


def base_vertices(normals=TRI_NORMALS):
    return {P: (4, four_floats(TRI_POSITIONS)), N: (3, list(normals)), TC0: (2, TRI_UV)}


def two_sided(vertices, indices):
    """The mesh after the back faces are added: a copy of every vertex with negated normals
    appended, and every triangle again, reversed, on the copies."""
    first = vertices[min(vertices)]
    n = len(first[1]) // first[0]
    out = {}
    for sid, (comps, data) in vertices.items():
        back = [-x for x in data] if sid in (N, v.NORMAL1) else list(data)
        out[sid] = (comps, list(data) + back)
    back_faces = []
    for t in range(0, len(indices), 3):
        a, b, c = indices[t:t + 3]
        back_faces += [a + n, c + n, b + n]
    return out, list(indices) + back_faces


def zero_normals_repaired(vertices):
    """Normals whose squared length (in f32) is below 0.0001 become (0, 1, 0)."""
    comps, data = vertices[N]
    data = list(data)
    for i in range(0, len(data) - 2, 3):
        x, y, z = data[i:i + 3]
        if v.f32(v.f32(v.f32(y * y) + v.f32(x * x)) + v.f32(z * z)) < 0.0001:
            data[i:i + 3] = [0.0, 1.0, 0.0]
    return {**vertices, N: (comps, data)}


def hull_model(m, node):
    """A model with the transform "hull" at (1, 2, 3) under the root and the node on it."""
    model = m.Model()
    hull = model.getRootTransform().addChild(m.Transform("hull", rows_moving(1, 2, 3)))
    node.setControlNode(hull)
    assert model.addRenderNode(node) == ""
    return model


def hull_expected(nodes, box=TRI_BOX):
    """The expected model: the root, "hull" at (1, 2, 3) and the render nodes made by
    nodes(hull)."""
    m = v.Model()
    hull = m.root.add(v.TransformNode("hull", matrix=v.translation(1, 2, 3)))
    m.render_nodes += nodes(hull)
    m.bbox = m.user_box = box
    return m


def render_node(hull, material, vertices, indices=(0, 1, 2), cls=v.RenderNode, **fields):
    return cls("", material=material, parents=[v.RenderParent(hull)], vertices=vertices,
               indices=v.Indices(list(indices)), **fields)


# Each case: a script that builds the PBR or glass node (and may change it after it was
# added), and the expected material and render node built from what the blocks and
# setters do.


def base_nodes(hull):
    return [render_node(hull, base_material(), base_vertices())]


def base_model(m):
    node = m.PBRNode("hull_node", "hull_mat")
    node.addBlock(base_block(m))
    node.setIndices([0, 1, 2])
    return hull_model(m, node)


def case_base(m):
    return base_model(m), base_nodes


def case_two_sided_with_a_zero_normal(m):
    normals = [0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0]
    node = m.PBRNode("hull_node", "hull_mat")
    node.addBlock(base_block(m, normals))
    node.setIndices([0, 1, 2])
    node.setTwoSided(True)
    model = hull_model(m, node)

    def expected(hull):
        # Back faces first, then the zero normals of both copies are repaired.
        vertices, indices = two_sided(base_vertices(normals), [0, 1, 2])
        assert indices == [0, 1, 2, 3, 5, 4]
        vertices = zero_normals_repaired(vertices)
        assert vertices[N][1] == [0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, -1, 0, 1, 0, 0, 0, -1]
        return [render_node(hull, base_material(), vertices, indices)]

    return model, expected


def case_normal_and_aorms(m):
    node = m.PBRNode("hull_node", "hull_mat")
    # Added in reverse order: applied base, normal, aorms.
    node.addBlock(aorms_block(m))
    node.addBlock(normal_block(m))
    node.addBlock(base_block(m))
    node.setIndices([0, 1, 2])
    node.setShadowCaster(2)
    node.setTransparentMode(2)
    model = hull_model(m, node)
    node.setDecalId(9)  # a material setter after the build still reaches the file
    return model, lambda hull: normal_and_aorms_nodes(hull, blending=2, second_shadow=1, decal=9)


def normal_and_aorms_nodes(hull, two_sided_mesh=False, **material_fields):
    """Base, normal and aorms blocks: texture-coordinate sets 0, 1 and 2 for the roles 0, 1
    and 12; zero tangents and binormals from the normal block."""
    mat = v.Material(
        "hull_mat", material_name="def_material",
        vertex_format={P: 4, N: 3, TANGENT: 3, BINORMAL: 3, TC0: 2, TC1: 2, TC2: 2},
        channels={0: 0, 1: 1, 12: 2}, **material_fields,
    )
    mat.textures[0] = v.Texture(ALBEDO)
    mat.textures[1] = v.Texture("Textures/Hull_Normal.dds")
    mat.textures[13] = v.Texture("Textures/Hull_AORMS.dds")
    vertices = base_vertices()
    vertices[TANGENT] = (3, [0.0] * 9)
    vertices[BINORMAL] = (3, [0.0] * 9)
    vertices[TC1] = (2, NORMAL_UV)
    vertices[TC2] = (2, AORMS_UV)
    indices = [0, 1, 2]
    if two_sided_mesh:
        vertices, indices = two_sided(vertices, indices)
    return [render_node(hull, mat, vertices, indices)]


def case_water_mask_and_pivot(m):
    node = m.PBRNode("hull_node", "hull_mat")
    node.addBlock(base_block(m))
    node.setIndices([0, 1, 2])
    node.setPurposeWaterMask()
    model = hull_model(m, node)
    node.addTransparentPivot([0.5, 0.25, 1.0])

    def expected(hull):
        # The purpose gives version 1; the writer raises it to 2 for the pivot.
        return [render_node(hull, base_material(), base_vertices(), version=1, purpose=1,
                            pivots=[(0.5, 0.25, 1.0)])]

    return model, expected


def case_number_node(m):
    node = m.PBRNode("hull_node", "hull_mat")
    number = m.NumberBlock()
    number.setUVParams(3, 0.5, -7, 2.0)
    node.addBlock(number)
    node.addBlock(base_block(m))
    node.setIndices([0, 1, 2])
    model = hull_model(m, node)

    def expected(hull):
        mat = base_material()
        mat.vertex_format[COLOR1] = 1
        vertices = base_vertices()
        vertices[COLOR1] = (1, [0.0, 0.0, 0.0])
        return [render_node(hull, mat, vertices, cls=v.NumberNode, numbers=[[(3, 0.5, NONE, 2.0)]])]

    return model, expected


def case_glass(m):
    node = m.GlassNode("canopy_node", "canopy")
    node.addBlock(base_block(m))
    tint = m.GlassFilterBlock()
    tint.setColor(m.PropertyFloat3((0.5, 0.25, 1.0)))
    tint.setColorMap("Glass/Tint.DDS")
    node.addBlock(tint)
    node.setIndices([0, 1, 2])
    node.setTransparentMode(3)  # the filter block sets blending 1 again at the build
    node.setShadowCaster(1)
    model = hull_model(m, node)

    def expected(hull):
        mat = base_material("canopy", "glass_material", blending=1, shadow_caster=0)
        mat.textures[14] = v.Texture("Glass/Tint.DDS")
        mat.uniforms.append(v.Vec3fProperty("color", (0.5, 0.25, 1.0)))
        return [render_node(hull, mat, base_vertices())]

    return model, expected


def case_one_property_for_two_setters(m):
    node = m.PBRNode("hull_node", "hull_mat")
    opacity = m.PropertyFloat(0.5)
    node.setOpacityValue(opacity)
    node.setOpacityFresnelPower(opacity)
    # The material holds named copies: the script's property keeps its name.
    assert repr(opacity) == "pyvkm::PropertyFloat(_DUMMY_NAME_ = 0.500000;)"
    node.setOpacityFresnelFactor(m.PropertyFloat(2, [(1.0, 3.0), (0.0, 1.0)]))
    glow = m.EmissiveColorBlock()
    glow.setColor(m.PropertyFloat3((1.0, 0.5, 0.25)))
    glow.setAmount(opacity)
    node.addBlock(glow)
    node.addBlock(base_block(m))
    node.setIndices([0, 1, 2])
    # The block keeps the property it was given; the script object now wraps a new one.
    opacity.set(0.75)
    model = hull_model(m, node)
    node.setOpacityFresnelPower(opacity)  # replaces that uniform in place, after the build

    def expected(hull):
        mat = base_material(material_name="self_illum_material")
        mat.uniforms += [
            v.FloatProperty("opacityValue", 0.5),
            v.FloatProperty("opacityFresnelPower", 0.75),
            v.AnimatedFloatProperty("opacityFresnelFactor", 2, [(0.0, 1.0), (1.0, 3.0)]),
            v.FloatProperty("selfIlluminationValue", 0.5),
            v.Vec3fProperty("selfIlluminationColor", (1.0, 0.5, 0.25)),
        ]
        return [render_node(hull, mat, base_vertices())]

    return model, expected


SINGLE_NODE_CASES = [
    case_base,
    case_two_sided_with_a_zero_normal,
    case_normal_and_aorms,
    case_water_mask_and_pivot,
    case_number_node,
    case_glass,
    case_one_property_for_two_setters,
]


@pytest.mark.parametrize("case", SINGLE_NODE_CASES, ids=lambda c: c.__name__[5:])
def test_one_node_files(pyvkm, tmp_path, case):
    model, nodes = case(pyvkm)
    check(save(model, tmp_path / "m.vkm"), hull_expected(nodes))


def test_empty_model_file(pyvkm, tmp_path):
    check(save(pyvkm.Model(), tmp_path / "m.vkm"), v.Model())


# ---- Transform tree and connectors ----------------------------------------------------------


def test_connectors_under_a_transform(pyvkm, tmp_path):
    model = pyvkm.Model()
    root = model.getRootTransform()
    mount = root.addChild(pyvkm.Transform("mount", rows_moving(0, 0, 4)))
    hook = pyvkm.Connector("hook")
    hook.setControlNode(root)
    hook.setControlNode(mount)  # the later control node holds
    hook.setPropertyFloat("mass", 1.5)
    hook.setPropertyString("kind", "Tow Hook")
    hook.setPropertyFloat("mass", 2.5)
    hook.setPropertyString("note", "heavy")
    hook.setPropertyFloat("note", 0.25)  # replaces the text property in its place
    seat = pyvkm.Connector("seat")
    seat.setControlNode(root)
    model.addConnector(hook)
    model.addConnector(seat)

    m = v.Model()
    vmount = m.root.add(v.TransformNode("mount", matrix=v.translation(0, 0, 4)))
    m.connectors += [
        v.Connector("hook", control=vmount, properties=[
            v.FloatProperty("mass", 2.5), v.StringProperty("kind", "Tow Hook"), v.FloatProperty("note", 0.25)]),
        v.Connector("seat", control=m.root),
    ]
    # Nothing with a box: the bounding box and the user box stay empty.
    check(save(model, tmp_path / "m.vkm"), m)


def test_many_connector_properties_keep_their_places(pyvkm, tmp_path):
    model = pyvkm.Model()
    hook = pyvkm.Connector("hook")
    hook.setControlNode(model.getRootTransform())
    names = ["p%d" % i for i in range(300)]
    for i, name in enumerate(names):
        hook.setPropertyFloat(name, i)
    for i, name in enumerate(reversed(names[::3])):  # every third replaced, last first
        hook.setPropertyString(name, "s%d" % i)
    hook.setPropertyFloat("p0", -1.0)
    hook.setPropertyFloat("last", 7.0)
    model.addConnector(hook)

    replaced = {name: "s%d" % i for i, name in enumerate(reversed(names[::3]))}
    expected = [v.StringProperty(n, replaced[n]) if n in replaced else v.FloatProperty(n, i) for i, n in enumerate(names)]
    expected[0] = v.FloatProperty("p0", -1.0)
    expected.append(v.FloatProperty("last", 7.0))
    m = v.Model()
    m.connectors.append(v.Connector("hook", control=m.root, properties=expected))
    check(save(model, tmp_path / "m.vkm"), m)


def test_tree_with_animation_and_visibility(pyvkm, tmp_path):
    model = pyvkm.Model()
    root = model.getRootTransform()
    body = root.addChild(pyvkm.Transform("body", rows_moving(0, 0, 10)))
    door = body.addChild(pyvkm.AnimationNode("door"))
    door.setBaseMatrix(rows_moving(1, 0, 0))
    door.setBasePosition((0.5, 0, 0))
    door.setBaseRotation((1, 0, 0, 0))
    door.setBaseScale((1, 2, 1))
    # Out of time order, and the middle key lies on the line: it is dropped.
    door.setPositionAnimation([(1, [(1.0, (1, 0, 0)), (0.0, (0, 0, 0)), (0.5, (0.5, 0, 0))])])
    door.setRotationAnimation([(2, [(0.0, (1, 0, 0, 0)), (1.0, (0, 0, 0, 1))])])
    wheel = body.addChild(pyvkm.AnimationNode("wheel"))
    wheel.setScaleAnimation([(4, [(0.0, (1, 1, 1)), (1.0, (2, 2, 2))])])
    lamp_vis = body.addChild(pyvkm.VisibilityNode("lamp_vis"))
    lamp_vis.setArguments([
        (5, [(-1.0, 1.0), (0.0, 0.0), (0.5, 1.0), (0.8, 0.0)]),
        (3, [(0.2, 1.0)]),
        (7, [(0.2, 0.0), (0.5, 1.0)]),
        (6, []),
    ])
    lamp_vis.addChild(pyvkm.Node("lamp"))
    lod = root.addChild(pyvkm.Lod("lod", [10, 50]))
    lod.addChild(pyvkm.NumberRoot("digits")).setControls([(1, 0.5, -1, 2.0)])
    root.addChild(pyvkm.Bone("bone", rows_moving(0, 1, 0), rows_moving(0, -1, 0)))
    node = pyvkm.PBRNode("door_node", "door_mat")
    node.addBlock(base_block(pyvkm))
    node.setIndices([0, 1, 2])
    node.setControlNode(door)
    assert model.addRenderNode(node) == ""

    m = v.Model()
    vbody = m.root.add(v.TransformNode("body", matrix=v.translation(0, 0, 10)))
    vdoor = vbody.add(v.ArgAnimationNode(
        "door", matrix=v.translation(1, 0, 0),
        position=[v.PositionChannel(1, [(0.0, (0.0, 0.0, 0.0)), (1.0, (1.0, 0.0, 0.0))])],
        rotation=[v.RotationChannel(2, [(0.0, (0.0, 0.0, 0.0, 1.0)), (1.0, (0.0, 0.0, 1.0, 0.0))])],
        base_position=(0.5, 0.0, 0.0), base_rotation=(0.0, 0.0, 0.0, 1.0), base_scale=(1.0, 2.0, 1.0)))
    vbody.add(v.ArgAnimationNode(
        "wheel", scale=[v.ScaleChannel(4, [], [(0.0, (1.0, 1.0, 1.0)), (1.0, (2.0, 2.0, 2.0))])]))
    vis = vbody.add(v.ArgVisibilityNode("lamp_vis", visibility=[
        (3, [(-1.0, 1.0)]),
        (5, [(-1.0, 0.0), (0.5, v.f32(0.8))]),
        (7, [(0.5, 1.0001)]),
    ]))
    vis.add(v.Node("lamp"))
    vlod = m.root.add(v.LodNode("lod", levels=[(0.0, 100.0), (100.0, 2500.0)]))
    vlod.add(v.TmpNumberRoot("digits"))
    m.root.add(v.Bone("bone", matrix=v.translation(0, 1, 0), inv_base_matrix=v.translation(0, -1, 0)))
    m.render_nodes.append(render_node(vdoor, base_material("door_mat"), base_vertices()))
    # The door at the default pose (every argument 0): scaled by (1, 2, 1), then moved by
    # the base position (0.5, 0, 0), the base matrix (1, 0, 0) and the body (0, 0, 10).
    m.bbox = m.user_box = (1.5, 0.0, 10.0, 3.5, 2.0, 10.5)
    check(save(model, tmp_path / "m.vkm"), m)


# ---- Materials shared and merged ------------------------------------------------------------


def two_equal_nodes(pyvkm):
    model = pyvkm.Model()
    hull = model.getRootTransform().addChild(pyvkm.Transform("hull", rows_moving(1, 2, 3)))
    for name in ("a", "b"):
        node = pyvkm.PBRNode(name, "hull_mat")
        node.addBlock(base_block(pyvkm))
        node.setIndices([0, 1, 2])
        node.setControlNode(hull)
        assert model.addRenderNode(node) == ""
    return model


@pytest.mark.parametrize("merge", [False, True])
def test_equal_materials_merge_only_under_their_switch(pyvkm, tmp_path, merge):
    pyvkm.enable_model_optimization("mergePopertiesSets", merge)
    first, second = base_material(), base_material()
    if merge:
        second = first
    expected = hull_expected(lambda hull: [render_node(hull, first, base_vertices()),
                                           render_node(hull, second, base_vertices())])
    check(save(two_equal_nodes(pyvkm), tmp_path / "m.vkm"), expected)


def test_one_node_added_twice_shares_its_material(pyvkm, tmp_path):
    node = pyvkm.PBRNode("hull_node", "hull_mat")
    node.addBlock(base_block(pyvkm))
    node.setIndices([0, 1, 2])
    model = hull_model(pyvkm, node)
    assert model.addRenderNode(node) == ""
    mat = base_material()
    check(save(model, tmp_path / "m.vkm"),
          hull_expected(lambda hull: [render_node(hull, mat, base_vertices())] * 2))


# ---- Skinned nodes --------------------------------------------------------------------------


def skinned_model(pyvkm, two_sided=False):
    model = pyvkm.Model()
    spine = model.getRootTransform().addChild(pyvkm.Bone("spine", rows_moving(0, 1, 0)))
    arm = spine.addChild(pyvkm.Bone("arm"))
    bones = pyvkm.BoneBlock()
    bones.setBoneWeights([1, 0, 0, 0, 1, 0, 0, 0, 0.5, 0.5, 0, 0])
    bones.setBoneIndices([0, 0, 0, 0, 1, 0, 0, 0, 1, 258, 0, 0])
    bones.setBones([arm])
    bones.setSkinBox((-1, -1, -1, 1, 1, 1))
    node = pyvkm.PBRNode("skin_node", "skin_mat")
    node.addBlock(bones)
    node.addBlock(base_block(pyvkm))
    node.setIndices([0, 1, 2])
    node.setControlNode(spine)
    node.setTwoSided(two_sided)
    assert model.addRenderNode(node) == ""
    return model


def skinned_expected(box, two_sided_mesh=False):
    m = v.Model()
    spine = m.root.add(v.Bone("spine", matrix=v.translation(0, 1, 0)))
    arm = spine.add(v.Bone("arm"))
    mat = base_material("skin_mat")
    mat.vertex_format[COLOR1] = 4
    vertices = base_vertices()
    # The fourth position float of each vertex carries its four bone indices as bytes,
    # each cut to its low 8 bits (258 -> 2).
    tags = [struct.unpack("<f", bytes(b))[0] for b in ((0, 0, 0, 0), (1, 0, 0, 0), (1, 2, 0, 0))]
    vertices[P][1][3::4] = tags
    vertices[COLOR1] = (4, [1.0, 0, 0, 0, 1.0, 0, 0, 0, 0.5, 0.5, 0, 0])
    indices = [0, 1, 2]
    if two_sided_mesh:
        vertices, indices = two_sided(vertices, indices)
    m.render_nodes.append(v.SkinNode("", version=1, material=mat, bones=[spine, arm],
                                     skin_box=(-1.0, -1.0, -1.0, 1.0, 1.0, 1.0), vertices=vertices,
                                     indices=v.Indices(indices)))
    m.bbox = m.user_box = box
    return m


@pytest.mark.parametrize("two_sided_mesh", [False, True])
def test_skinned_model_needs_a_bounding_box(pyvkm, tmp_path, two_sided_mesh):
    model = skinned_model(pyvkm, two_sided_mesh)
    path = tmp_path / "skin.vkm"
    assert model.save(str(path), 10) == BONES_NEED_A_BOX
    model.setBBox((0, 0, float("nan"), 1, 1, 1))  # a NaN makes the box invalid
    assert model.save(str(path), 10) == BONES_NEED_A_BOX
    model.setBBox((3, 0, 0, 1, 1, 1))  # min above max
    assert model.save(str(path), 10) == BONES_NEED_A_BOX
    assert os.listdir(tmp_path) == []
    # The refused saves completed no box (the user box copies the box set now), and the
    # preparation that ran before each refusal added the back faces once.
    model.setBBox((-2, -2, -2, 2, 2, 2))
    check(save(model, path), skinned_expected((-2.0, -2.0, -2.0, 2.0, 2.0, 2.0), two_sided_mesh))


# ---- Array arguments ------------------------------------------------------------------------


def normal_and_aorms_model(pyvkm, floats, uints):
    node = pyvkm.PBRNode("hull_node", "hull_mat")
    base = pyvkm.BaseBlock()
    base.setPositions(floats(TRI_POSITIONS))
    base.setNormals(floats(TRI_NORMALS))
    base.setAlbedoMapUV(floats(TRI_UV))
    base.setAlbedoMap(ALBEDO)
    normal = pyvkm.NormalBlock()
    normal.setNormalMap("Textures/Hull_Normal.dds")
    normal.setNormalMapUV(floats(NORMAL_UV))
    aorms = pyvkm.AormsBlock()
    aorms.setAormsMap("Textures/Hull_AORMS.dds")
    aorms.setAormsMapUV(floats(AORMS_UV))
    for b in (base, normal, aorms):
        node.addBlock(b)
    node.setIndices(uints([0, 1, 2]))
    node.setTwoSided(True)
    return hull_model(pyvkm, node)


def test_numpy_arrays_and_lists_give_one_file(pyvkm, tmp_path, np):
    from_lists = save(normal_and_aorms_model(pyvkm, list, list), tmp_path / "lists.vkm")
    from_tuples = save(normal_and_aorms_model(pyvkm, tuple, tuple), tmp_path / "tuples.vkm")
    from_numpy = save(normal_and_aorms_model(pyvkm, lambda x: np.array(x, dtype=np.float32),
                                             lambda x: np.array(x, dtype=np.uint32)),
                      tmp_path / "numpy.vkm")
    columns = save(normal_and_aorms_model(pyvkm, lambda x: np.array(x, dtype=np.float32).reshape(-1, 1),
                                          lambda x: np.array(x, dtype=np.uint32).reshape(-1, 1)),
                   tmp_path / "columns.vkm")
    check(from_lists, hull_expected(lambda hull: normal_and_aorms_nodes(hull, two_sided_mesh=True)))
    assert from_numpy == from_lists
    assert columns == from_lists
    assert from_tuples == from_lists


def test_buffers_and_lists_give_one_file(pyvkm, tmp_path):
    # Without numpy (the 3.13 interpreter): sequences and buffers agree.
    import array

    from_lists = save(normal_and_aorms_model(pyvkm, list, list), tmp_path / "lists.vkm")
    from_buffers = save(normal_and_aorms_model(pyvkm, lambda x: array.array("f", x),
                                               lambda x: array.array("I", x)),
                        tmp_path / "buffers.vkm")
    assert from_buffers == from_lists


SETTERS = [
    ("BaseBlock", "setPositions", "f"),
    ("BaseBlock", "setNormals", "f"),
    ("BaseBlock", "setAlbedoMapUV", "f"),
    ("NormalBlock", "setNormalMapUV", "f"),
    ("AormsBlock", "setAormsMapUV", "f"),
    ("BoneBlock", "setBoneIndices", "u"),
    ("PBRNode", "setIndices", "u"),
]


def make(pyvkm, cls):
    return pyvkm.PBRNode("n", "m") if cls == "PBRNode" else getattr(pyvkm, cls)()


@pytest.mark.parametrize("cls, setter, kind", SETTERS)
def test_two_dimensional_numpy_arrays(pyvkm, np, cls, setter, kind):
    dtype = np.float32 if kind == "f" else np.uint32
    obj = make(pyvkm, cls)
    for shape in ((2, 3), (3, 3), (4, 2)):
        with pytest.raises(IndexError) as e:
            getattr(obj, setter)(np.zeros(shape, dtype=dtype))
        assert str(e.value) == IDX.format(shape[0])


@pytest.mark.parametrize("cls, setter, kind", SETTERS)
def test_two_dimensional_lists(pyvkm, cls, setter, kind):
    obj = make(pyvkm, cls)
    with pytest.raises(IndexError) as e:
        getattr(obj, setter)([[0, 1, 2], [2, 1, 0]])
    assert str(e.value) == IDX.format(2)
    with pytest.raises(IndexError) as e:
        getattr(obj, setter)(1)
    assert str(e.value) == "too many indices for an array"


def test_a_refused_array_leaves_the_saved_data(pyvkm, tmp_path):
    node = pyvkm.PBRNode("hull_node", "hull_mat")
    block = base_block(pyvkm)
    node.addBlock(block)
    node.setIndices([0, 1, 2])
    with pytest.raises(IndexError):
        node.setIndices([[2, 1, 0], [0, 1, 2]])
    with pytest.raises(IndexError):
        block.setPositions([[5.0, 5.0, 5.0], [6.0, 6.0, 6.0]])
    model = hull_model(pyvkm, node)
    check(save(model, tmp_path / "m.vkm"), hull_expected(base_nodes))


# ---- Save messages --------------------------------------------------------------------------


@pytest.mark.parametrize("version", [10, 10 + 65536, 10 - 65536, 10 + 5 * 65536])
def test_versions_cut_to_16_bits_write_format_10(pyvkm, tmp_path, version):
    check(save(base_model(pyvkm), tmp_path / "m.vkm", version), hull_expected(base_nodes))


@pytest.mark.parametrize(
    "version, shown",
    [(11, 11), (9, 9), (0, 0), (11 + 65536, 11), (-1, 65535), (65535, 65535), (-65536, 0)],
)
def test_unsupported_versions(pyvkm, tmp_path, version, shown):
    path = tmp_path / "m.vkm"
    assert base_model(pyvkm).save(str(path), version) == "Unsupported version %d" % shown
    assert os.listdir(tmp_path) == []


def test_versions_beyond_the_integer_range_are_refused(pyvkm, tmp_path):
    model = base_model(pyvkm)
    for version in (2**63, -(2**63) - 1, 10.0, "10", None):
        with pytest.raises(TypeError):
            model.save(str(tmp_path / "m.vkm"), version)
    assert os.listdir(tmp_path) == []


def test_unwritable_paths(pyvkm, tmp_path):
    model = base_model(pyvkm)
    for path in (str(tmp_path / "no such folder" / "m.vkm"), str(tmp_path), str(tmp_path) + "/", ""):
        assert model.save(path, 10) == "Can't write to file " + path
    assert os.listdir(tmp_path) == []


def test_relative_and_unicode_paths(pyvkm, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    expected = v.encode(hull_expected(base_nodes))
    assert base_model(pyvkm).save("relative.vkm", 10) == ""
    assert base_model(pyvkm).save("mödel ☃.vkm", 10) == ""
    assert (tmp_path / "relative.vkm").read_bytes() == expected
    assert (tmp_path / "mödel ☃.vkm").read_bytes() == expected
    assert sorted(os.listdir(tmp_path)) == ["mödel ☃.vkm", "relative.vkm"]


def test_a_dangling_link_gets_its_target_made(pyvkm, tmp_path):
    os.mkdir(tmp_path / "out")
    os.symlink("../model.vkm", tmp_path / "out" / "link.vkm")
    assert base_model(pyvkm).save(str(tmp_path / "out" / "link.vkm"), 10) == ""
    assert os.path.islink(tmp_path / "out" / "link.vkm")
    assert (tmp_path / "model.vkm").read_bytes() == v.encode(hull_expected(base_nodes))


def test_a_fifo_without_a_reader_fails_the_save(tmp_path):
    # Run apart: a save that waited for a reader would never return.
    from conftest import run_child

    fifo = str(tmp_path / "pipe.vkm")
    os.mkfifo(fifo)
    result = run_child("print(pyvkm.Model().save(%r, 10))" % fifo, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "Can't write to file %s\n" % fifo


def invalid_handle_model(pyvkm):
    model = pyvkm.Model()
    door = model.getRootTransform().addChild(pyvkm.AnimationNode("door"))
    door.setPositionAnimation([(-1, [(0.0, (1, 2, 3))])])
    return model


@pytest.mark.parametrize(
    "make, version, message",
    [
        (base_model, 11, "Unsupported version 11"),
        (skinned_model, 10, BONES_NEED_A_BOX),
        (invalid_handle_model, 10, "Node 'door' has invalid position handle."),
    ],
)
def test_failed_save_keeps_the_old_file(pyvkm, tmp_path, make, version, message):
    path = tmp_path / "m.vkm"
    old = save(base_model(pyvkm), path)
    assert make(pyvkm).save(str(path), version) == message
    assert path.read_bytes() == old
    assert os.listdir(tmp_path) == ["m.vkm"]


def connector_without_control(pyvkm):
    model = pyvkm.Model()
    model.addConnector(pyvkm.Connector("loose"))
    return model


def connector_outside_the_tree(pyvkm):
    model = pyvkm.Model()
    hook = pyvkm.Connector("hook")
    hook.setControlNode(pyvkm.Node("elsewhere"))
    model.addConnector(hook)
    return model


def mesh_outside_the_tree(pyvkm):
    model = pyvkm.Model()
    node = indexed(pyvkm, [0, 1, 2])
    node.setControlNode(pyvkm.Transform("elsewhere"))
    assert model.addRenderNode(node) == ""
    return model


def skin_on_a_plain_node(pyvkm):
    # A skin node takes only bones as parents: a plain control node leaves entry 0 empty.
    model = pyvkm.Model()
    control = model.getRootTransform().addChild(pyvkm.Node("plain"))
    bones = pyvkm.BoneBlock()
    bones.setBoneWeights([1, 0, 0, 0] * 3)
    bones.setBoneIndices([0, 0, 0, 0] * 3)
    node = indexed(pyvkm, [0, 1, 2], bones)
    node.setControlNode(control)
    assert model.addRenderNode(node) == ""
    model.setBBox((0, 0, 0, 1, 1, 1))
    return model


@pytest.mark.parametrize(
    "make", [connector_without_control, connector_outside_the_tree, mesh_outside_the_tree, skin_on_a_plain_node]
)
def test_lookups_outside_the_tree_raise(pyvkm, tmp_path, make):
    # Not a model-library message: the writer's out-of-range lookup reaches the script.
    path = tmp_path / "m.vkm"
    old = save(base_model(pyvkm), path)
    with pytest.raises(IndexError, match=r"^invalid unordered_map<K, T> key$"):
        make(pyvkm).save(str(path), 10)
    assert path.read_bytes() == old
    assert os.listdir(tmp_path) == ["m.vkm"]


def test_root_transform_under_another_node(pyvkm, tmp_path):
    # The walk starts at the root transform; its outside parent is not written.
    model = pyvkm.Model()
    pyvkm.Node("outer").addChild(model.getRootTransform())
    check(save(model, tmp_path / "m.vkm"), v.Model())


def test_failed_write_keeps_the_old_file(tmp_path):
    # The new file outgrows the process's file-size limit: the write fails half way.
    path = tmp_path / "m.vkm"
    old = b"old model file, not to be lost\n"
    path.write_bytes(old)
    script = (
        "import resource, signal\n"
        f"import {MODULE_NAME} as m\n"
        "signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
        "resource.setrlimit(resource.RLIMIT_FSIZE, (64, 64))\n"
        "print(m.Model().save(%r, 10))\n" % str(path)
    )
    env = dict(os.environ, PYTHONPATH=MODULES_DIR)
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "Can't write to file %s\n" % path
    assert path.read_bytes() == old
    assert os.listdir(tmp_path) == ["m.vkm"]


def test_two_saves_write_the_same_bytes(pyvkm, tmp_path):
    model, nodes = case_two_sided_with_a_zero_normal(pyvkm)
    first = save(model, tmp_path / "first.vkm")
    second = save(model, tmp_path / "second.vkm")
    assert second == first  # the back faces are added once
    check(second, hull_expected(nodes))


def test_a_node_added_after_a_save_gets_its_own_back_faces(pyvkm, tmp_path):
    node = pyvkm.PBRNode("hull_node", "hull_mat")
    node.addBlock(base_block(pyvkm))
    node.setIndices([0, 1, 2])
    node.setTwoSided(True)
    model = hull_model(pyvkm, node)
    save(model, tmp_path / "first.vkm")
    # A second build: a new model node on the same (two-sided) material.
    assert model.addRenderNode(node) == ""
    mat = base_material()
    vertices, indices = two_sided(base_vertices(), [0, 1, 2])
    check(save(model, tmp_path / "second.vkm"),
          hull_expected(lambda hull: [render_node(hull, mat, vertices, indices)] * 2))


# ---- Boxes ----------------------------------------------------------------------------------

EMPTY = v.EMPTY_BOX
USER = (-1.0, -1.0, -1.0, 1.0, 1.0, 1.0)
SET = (-5.0, -6.0, -7.0, 5.0, 6.0, 7.0)
LIGHT = (0.0, 0.0, 0.0, 9.0, 9.0, 9.0)
NAN = float("nan")


@pytest.mark.parametrize(
    "bbox, user, light, expected",
    [
        (None, None, None, (TRI_BOX, TRI_BOX)),
        (None, USER, None, (TRI_BOX, USER)),
        (SET, None, None, (SET, SET)),
        (SET, USER, LIGHT, (SET, USER)),
        ((1.0, 0.0, 0.0, 0.0, 1.0, 1.0), None, None, (TRI_BOX, TRI_BOX)),  # min x above max x
        ((0.0, 0.0, 0.0, 1.0, 1.0, NAN), None, None, (TRI_BOX, TRI_BOX)),
        (None, (0.0, 2.0, 0.0, 1.0, 1.0, 1.0), None, (TRI_BOX, TRI_BOX)),  # invalid user box
        (None, None, LIGHT, (TRI_BOX, TRI_BOX)),
        (None, None, EMPTY, (TRI_BOX, TRI_BOX)),
        # Stored as f32: 0.1 is written as the f32 nearest to it, widened.
        ((0.1, 0.2, 0.3, 1e10, 2.5, 3.0), None, None, ((0.1, 0.2, 0.3, 1e10, 2.5, 3.0),) * 2),
        (SET, SET, None, (SET, SET)),
    ],
)
def test_box_rules(pyvkm, tmp_path, bbox, user, light, expected):
    model = base_model(pyvkm)
    for setter, box in (("setBBox", bbox), ("setUserBox", user), ("setLightBox", light)):
        if box is not None:
            getattr(model, setter)(box)
    m = hull_expected(base_nodes)
    m.bbox, m.user_box = expected
    m.light_box = EMPTY  # without lights always the empty box
    first = save(model, tmp_path / "first.vkm")
    check(first, m)
    # The completed boxes stay in the model.
    assert save(model, tmp_path / "second.vkm") == first


def test_boxes_of_a_model_without_meshes(pyvkm, tmp_path):
    model = pyvkm.Model()
    model.setLightBox(LIGHT)
    check(save(model, tmp_path / "empty.vkm"), v.Model())
    model = pyvkm.Model()
    model.setUserBox(USER)
    m = v.Model()
    m.user_box = USER
    check(save(model, tmp_path / "user.vkm"), m)


@pytest.mark.parametrize("box", [(1, 2, 3, 4, 5), (1, 2, 3, 4, 5, 6, 7), None, (1, 2, 3, 4, 5, "6")])
def test_boxes_need_six_numbers(pyvkm, box):
    model = pyvkm.Model()
    for setter in ("setBBox", "setUserBox", "setLightBox"):
        with pytest.raises(TypeError):
            getattr(model, setter)(box)


# ---- Model basics ---------------------------------------------------------------------------


def test_model_basics(pyvkm):
    model = pyvkm.Model()
    assert repr(model) == "pyvkm::Model()"
    assert model.getName() == ""
    root = model.getRootTransform()
    assert root is model.getRootTransform()
    assert repr(root) == "pyvkm::Node(root)"
    assert root.getName() == "root"


def test_bare_render_interface_adds_nothing(pyvkm, tmp_path):
    model = pyvkm.Model()
    assert model.addRenderNode(pyvkm.IRenderNode()) == ""
    check(save(model, tmp_path / "m.vkm"), v.Model())


@pytest.mark.parametrize(
    "make, message",
    [
        (lambda m: m.PBRNode("n", "mat"), "Material mat must have the following blocks BT_Base."),
        (lambda m: indexed(m, []), "Indices aren't set."),
        (lambda m: indexed(m, [0, 1, 3]), "Indices are out of range."),
        (lambda m: indexed(m, [0, 1, 2], m.AormsBlock()), "Aorms block: Invalid texture coordinates."),
        (lambda m: indexed(m, [0, 1, 2], m.GlassFilterBlock()), "Material hull_mat doesn't support block BT_Glass."),
    ],
)
def test_failed_builds_add_nothing(pyvkm, tmp_path, make, message):
    model = pyvkm.Model()
    node = make(pyvkm)
    node.setControlNode(model.getRootTransform())
    assert model.addRenderNode(node) == message
    check(save(model, tmp_path / "m.vkm"), v.Model())


def test_raising_build_adds_nothing(pyvkm, tmp_path):
    model = pyvkm.Model()
    node = pyvkm.PBRNode("n", "hull_mat")
    node.addBlock(pyvkm.IBlock())  # the only block: nothing asks for its type yet
    node.setIndices([0, 1, 2])
    node.setControlNode(model.getRootTransform())
    with pytest.raises(RuntimeError, match="^Calling pure virtual function.$"):
        model.addRenderNode(node)
    check(save(model, tmp_path / "m.vkm"), v.Model())


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda m, model: model.addRenderNode(None), TypeError),
        (lambda m, model: model.addRenderNode(m.Node("n")), TypeError),
        (lambda m, model: model.addConnector(None), TypeError),
        (lambda m, model: model.addConnector(m.Node("n")), TypeError),
        (lambda m, model: model.save(None, 10), TypeError),
        (lambda m, model: model.save("m.vkm"), TypeError),
        (lambda m, model: model.save("m\0.vkm", 10), ValueError),
        (lambda m, model: model.save("\0", 10), ValueError),
        (lambda m, model: m.Model("name"), TypeError),
    ],
)
def test_refused_arguments(pyvkm, tmp_path, monkeypatch, call, error):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(error):
        call(pyvkm, base_model(pyvkm))
    assert os.listdir(tmp_path) == []


# ---- Live objects ---------------------------------------------------------------------------


def test_dropped_model_frees_its_objects(pyvkm, tmp_path):
    gc.collect()
    before = pyvkm.get_num_alived_objects()
    model = pyvkm.Model()
    root = model.getRootTransform()
    body = root.addChild(pyvkm.Transform("body", rows_moving(0, 0, 1)))
    door = body.addChild(pyvkm.AnimationNode("door"))
    door.addChild(pyvkm.Bone("hinge"))
    node = pyvkm.PBRNode("n", "mat")
    node.addBlock(base_block(pyvkm))
    node.setIndices([0, 1, 2])
    node.setOpacityValue(pyvkm.PropertyFloat(0.5))
    node.setControlNode(door)
    assert model.addRenderNode(node) == ""
    hook = pyvkm.Connector("hook")
    hook.setControlNode(body)
    hook.setPropertyFloat("mass", 1.0)
    model.addConnector(hook)
    save(model, tmp_path / "m.vkm")
    assert pyvkm.get_num_alived_objects() > before
    # Dropping the model and the script's objects frees every model object.
    del model, root, body, door, node, hook
    gc.collect()
    assert pyvkm.get_num_alived_objects() == before
