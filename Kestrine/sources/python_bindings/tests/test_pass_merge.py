# Saves with the material merge, texture-channel and node-merging passes switched
# on alone or together, compared byte for byte with the reference encoder fed with
# the model that the passes must leave.

from dataclasses import dataclass, field

import pytest

import vkm10 as v

SETS, TEX, MERGE = "mergePopertiesSets", "optimizeTextureChannels", "mergeNodes"

BOX = (-1.0, -1.0, -1.0, 10.0, 10.0, 10.0)
INDICES = (0, 1, 2)
NUMBERS = (3, 0.5, v.NONE, 2.0)  # the number block's parameters (second argument unset)
VIS_ARGUMENT = 2

# Texture-coordinate sets of three vertices. "a~" lies within 0.001 of "a" everywhere,
# "a+" does not.
UVS = {
    "a": (0.0, 0.0, 1.0, 0.0, 0.0, 1.0),
    "a~": (0.0005, 0.0, 1.0005, -0.0005, 0.0, 0.9995),
    "a+": (0.002, 0.0, 1.0, 0.0, 0.0, 1.0),
    "b": (0.5, 0.5, 0.25, 0.75, 0.125, 0.0),
    "c": (0.75, 0.25, 0.5, 0.5, 1.0, 0.125),
}

# Per block kind: block type id (the build applies blocks in ascending id order),
# the texture role of its coordinate set, its texture slot and file, and the zero
# tangent and binormal attributes that it adds.
BLOCKS = {
    "base": (0, 0, 0, "albedo.dds", ()),
    "normal": (1, 1, 1, "normal.dds", (v.TANGENT0, v.BINORMAL0)),
    "damage": (3, 5, 5, "damage.dds", (v.TANGENT1, v.BINORMAL1)),
    "aorms": (4, 12, 13, "aorms.dds", ()),
    "decal": (8, 3, 3, "decal.dds", ()),
    "bone": (5, None, None, None, ()),
    "number": (10, None, None, None, ()),
}


@dataclass(frozen=True)
class Layout:
    """The blocks of a mesh, (kind, uv set[, damage argument]), and what the
    texture-channel pass leaves of its sets: the sets in their new order and the
    role -> set map."""

    blocks: tuple
    sets: tuple
    roles: dict = field(hash=False)

    def sorted_blocks(self):
        return sorted(self.blocks, key=lambda b: BLOCKS[b[0]][0])

    def built(self):
        """The sets and roles as the build hands them out, one set per block with
        coordinates, in block order."""
        with_uv = [b for b in self.sorted_blocks() if BLOCKS[b[0]][1] is not None]
        return tuple(b[1] for b in with_uv), {BLOCKS[b[0]][1]: k for k, b in enumerate(with_uv)}

    def damage_argument(self):
        return next((b[2] for b in self.blocks if b[0] == "damage"), v.NONE)

    def has(self, kind):
        return any(b[0] == kind for b in self.blocks)


BASE = Layout((("base", "a"),), ("a",), {0: 0})
# Base and normal map read one set: the second is folded into the first.
FOLD = Layout((("base", "a"), ("normal", "a"), ("aorms", "b")), ("a", "b"), {0: 0, 1: 0, 12: 1})
WITHIN = Layout((("base", "a"), ("normal", "a~")), ("a",), {0: 0, 1: 0})
BEYOND = Layout((("base", "a"), ("normal", "a+")), ("a", "a+"), {0: 0, 1: 1})
# The decal role (3) comes before the aorms role (12): their sets change places.
REORDER = Layout((("decal", "c"), ("aorms", "b"), ("base", "a")), ("a", "c", "b"), {0: 0, 3: 1, 12: 2})
FOLD_REORDER = Layout((("base", "a"), ("aorms", "b"), ("decal", "a")), ("a", "b"), {0: 0, 3: 0, 12: 1})
NORMAL_A = Layout((("base", "a"), ("normal", "a")), ("a",), {0: 0, 1: 0})
NORMAL_B = Layout((("base", "a"), ("normal", "b")), ("a", "b"), {0: 0, 1: 1})
DAMAGE3 = Layout((("base", "a"), ("damage", "b", 3)), ("a", "b"), {0: 0, 5: 1})
DAMAGE4 = Layout((("base", "a"), ("damage", "b", 4)), ("a", "b"), {0: 0, 5: 1})
NUMBER = Layout((("base", "a"), ("number",)), ("a",), {0: 0})
SKIN = Layout((("base", "a"), ("bone",)), ("a",), {0: 0})


@dataclass(frozen=True)
class Mesh:
    control: str = "t"
    layout: Layout = BASE
    shift: float = 0.0  # moves the positions along x, so that meshes differ
    material: str = "mat"  # the material's NAME
    indices: tuple = INDICES
    glass: int | None = None  # a glass node with this transparent mode (1 is its own)
    water: bool = False  # water-mask purpose
    again: bool = False  # the previous script node added once more


# Transform trees under the root: (name, parent, kind).
T, LOD, VIS, BONE = "transform", "lod", "visibility", "bone"
TREES = {
    "one": (("t", "root", T),),
    "two": (("t", "root", T), ("u", "root", T)),
    "lod": (("lod", "root", LOD), ("t", "lod", T), ("u", "lod", T)),
    "below lod": (("lod", "root", LOD), ("s", "lod", T), ("t", "s", T), ("u", "s", T)),
    "vis between": (("t", "root", T), ("vis", "root", VIS), ("u", "vis", T)),
    "vis above": (("vis", "root", VIS), ("t", "vis", T), ("u", "vis", T)),
    "bone": (("t", "root", T), ("b", "root", BONE)),
}


@dataclass(frozen=True)
class Case:
    id: str
    switches: tuple
    tree: str
    meshes: tuple
    records: tuple  # the render records of the file: the meshes merged into each, in order
    materials: tuple  # per record, the entry of the material table that it uses


M0, M2, M4 = Mesh(), Mesh(shift=2.0), Mesh(shift=4.0)
U2 = Mesh("u", shift=2.0)

CASES = [
    # Node merging.
    Case("one transform", (MERGE,), "one", (M0, M2), ((0, 1),), (0,)),
    Case("one transform, off", (), "one", (M0, M2), ((0,), (1,)), (0, 1)),
    Case("two controls", (MERGE,), "two", (M0, U2, M4), ((0, 1, 2),), (0,)),
    Case("two controls, off", (), "two", (M0, U2, M4), ((0,), (1,), (2,)), (0, 1, 2)),
    Case("damage arguments", (MERGE,), "one",
         (Mesh(layout=DAMAGE3), Mesh(layout=DAMAGE4, shift=2.0), Mesh(layout=DAMAGE3, shift=4.0)),
         ((0, 1, 2),), (0,)),
    Case("different materials", (MERGE,), "one", (M0, Mesh(shift=2.0, material="other")), ((0,), (1,)), (0, 1)),
    Case("lod as common ancestor", (MERGE,), "lod", (M0, U2), ((0,), (1,)), (0, 0)),
    Case("lod above the common ancestor", (MERGE,), "below lod", (M0, U2), ((0, 1),), (0,)),
    Case("visibility in between", (MERGE,), "vis between", (M0, U2), ((0,), (1,)), (0, 0)),
    Case("visibility above both", (MERGE,), "vis above", (M0, U2), ((0, 1),), (0,)),
    # A number node is merged after the render nodes: its record goes to the end.
    Case("number node first", (MERGE,), "lod", (Mesh(layout=NUMBER, shift=4.0), M0, U2), ((1,), (2,), (0,)),
         (0, 0, 1)),
    Case("lod, off", (), "lod", (Mesh(layout=NUMBER, shift=4.0), M0, U2), ((0,), (1,), (2,)), (0, 1, 2)),
    # Glass blending 1 keeps meshes apart, blending 3 does not.
    Case("glass", (MERGE,), "one", (Mesh(glass=1), Mesh(shift=2.0, glass=1)), ((0,), (1,)), (0, 0)),
    Case("glass, mode 3", (MERGE,), "one", (Mesh(glass=3), Mesh(shift=2.0, glass=3)), ((0, 1),), (0,)),
    # Only meshes of one purpose merge; the merged node keeps it.
    Case("water masks", (MERGE,), "two", (Mesh(water=True), Mesh("u", shift=2.0, water=True)), ((0, 1),), (0,)),
    Case("water mask and plain", (MERGE,), "one", (Mesh(water=True), M2), ((0,), (1,)), (0, 0)),
    # A skin node is no candidate: it keeps its place, the members leave theirs.
    Case("skin node stays", (MERGE,), "bone", (M0, Mesh("b", layout=SKIN, shift=4.0), M2), ((1,), (0, 2)), (0, 1)),
    # Two indices make no triangle: the node is dropped before the merging.
    Case("no primitives", (MERGE,), "one", (M0, Mesh(shift=4.0, material="other", indices=(0, 1)), M2),
         ((0, 2),), (0,)),
    Case("no primitives, off", (), "one", (M0, Mesh(shift=4.0, material="other", indices=(0, 1)), M2),
         ((0,), (1,), (2,)), (0, 1, 2)),
    # Material merge alone.
    Case("equal materials", (SETS,), "two", (M0, U2), ((0,), (1,)), (0, 0)),
    Case("equal materials around another", (SETS,), "one", (M0, Mesh(shift=2.0, material="other"), M4),
         ((0,), (1,), (2,)), (0, 1, 0)),
    Case("equal materials, off", (), "two", (M0, U2), ((0,), (1,)), (0, 1)),
    # Texture channels alone.
    Case("folded set", (TEX,), "one", (Mesh(layout=FOLD),), ((0,),), (0,)),
    Case("folded set, off", (), "one", (Mesh(layout=FOLD),), ((0,),), (0,)),
    Case("set within tolerance", (TEX,), "one", (Mesh(layout=WITHIN),), ((0,),), (0,)),
    Case("set beyond tolerance", (TEX,), "one", (Mesh(layout=BEYOND),), ((0,),), (0,)),
    Case("sets renumbered", (TEX,), "one", (Mesh(layout=REORDER),), ((0,),), (0,)),
    Case("sets renumbered, off", (), "one", (Mesh(layout=REORDER),), ((0,),), (0,)),
    Case("folded and renumbered", (TEX,), "one", (Mesh(layout=FOLD_REORDER),), ((0,),), (0,)),
    # One script node added twice: one material, which the pass copies for each node.
    Case("shared material copied", (TEX,), "one", (M0, Mesh(again=True)), ((0,), (1,)), (0, 1)),
    Case("shared material, off", (), "one", (M0, Mesh(again=True)), ((0,), (1,)), (0, 0)),
    # All three: the copies are shared again and merged.
    Case("all three", (SETS, TEX, MERGE), "two",
         (Mesh(layout=NORMAL_A), Mesh("u", layout=NORMAL_A, shift=2.0)), ((0, 1),), (0,)),
    # After the texture pass the two materials differ in their sets.
    Case("sets keep apart", (TEX, MERGE), "one",
         (Mesh(layout=NORMAL_A), Mesh(layout=NORMAL_B, shift=2.0)), ((0,), (1,)), (0, 1)),
    Case("sets keep apart, no texture pass", (MERGE,), "one",
         (Mesh(layout=NORMAL_A), Mesh(layout=NORMAL_B, shift=2.0)), ((0, 1),), (0,)),
]


def positions(shift):
    return (shift, 0.0, 0.0, shift + 1.0, 0.0, 0.0, shift, 1.0, 0.0)


# ---- The script's model ---------------------------------------------------------------


def script_tree_node(m, name, kind):
    if kind == T:
        return m.Transform(name)
    if kind == LOD:
        return m.Lod(name, [10.0, 50.0])
    if kind == BONE:
        return m.Bone(name)
    node = m.VisibilityNode(name)
    node.setArguments([(VIS_ARGUMENT, [(0.0, 0.0), (0.5, 1.0)])])
    return node


def script_block(m, block, mesh, control):
    kind = block[0]
    file = BLOCKS[kind][3]
    if kind == "base":
        b = m.BaseBlock()
        b.setPositions(positions(mesh.shift))
        b.setNormals((0.0, 0.0, 1.0) * 3)
        b.setAlbedoMapUV(UVS[block[1]])
        b.setAlbedoMap(file)
    elif kind == "normal":
        b = m.NormalBlock()
        b.setNormalMapUV(UVS[block[1]])
        b.setNormalMap(file)
    elif kind == "damage":
        b = m.DamageBlock()
        b.setAlbedoMapUV(UVS[block[1]])
        b.setAlbedoMap(file)
        b.setArgument(block[2])
    elif kind == "aorms":
        b = m.AormsBlock()
        b.setAormsMapUV(UVS[block[1]])
        b.setAormsMap(file)
    elif kind == "decal":
        b = m.DecalBlock()
        b.setDecalMapUV(UVS[block[1]])
        b.setDecalMap(file)
    elif kind == "bone":
        b = m.BoneBlock()
        b.setBoneWeights((1.0, 0.0, 0.0, 0.0) * 3)
        b.setBoneIndices((0, 0, 0, 0) * 3)
        b.setBones([control])
    else:
        b = m.NumberBlock()
        a1, v1, _, v2 = NUMBERS
        b.setUVParams(a1, v1, -1, v2)
    return b


def script_model(m, case):
    model = m.Model()
    nodes = {"root": model.getRootTransform()}
    for name, parent, kind in TREES[case.tree]:
        nodes[name] = nodes[parent].addChild(script_tree_node(m, name, kind))
    node = None
    for mesh in case.meshes:
        if not mesh.again:
            if mesh.glass is None:
                node = m.PBRNode("mesh", mesh.material)
            else:
                node = m.GlassNode("mesh", mesh.material)
                node.setTransparentMode(mesh.glass)
            if mesh.water:
                node.setPurposeWaterMask()
            for block in mesh.layout.blocks:
                node.addBlock(script_block(m, block, mesh, nodes[mesh.control]))
            node.setIndices(mesh.indices)
            node.setControlNode(nodes[mesh.control])
        assert model.addRenderNode(node) == ""
    model.setBBox(BOX)
    model.setUserBox(BOX)
    return model


# ---- The model that the passes must leave -----------------------------------------------


def tree_node(name, kind):
    if kind == T:
        return v.TransformNode(name)
    if kind == LOD:
        return v.LodNode(name, levels=[(0.0, 100.0), (100.0, 2500.0)])
    if kind == BONE:
        return v.Bone(name)
    return v.ArgVisibilityNode(name, visibility=[(VIS_ARGUMENT, [(0.5, 1.0001)])])


def sets_and_roles(mesh, case):
    layout = mesh.layout
    return (layout.sets, layout.roles) if TEX in case.switches else layout.built()


def attributes(mesh, case, link):
    """The vertex attributes of a mesh, its vertices following parent link `link`."""
    p = positions(mesh.shift)
    attrs = {
        v.POSITION0: [x for i in range(3) for x in p[3 * i:3 * i + 3] + (float(link),)],
        v.NORMAL0: [0.0, 0.0, 1.0] * 3,
    }
    counts = {v.POSITION0: 4, v.NORMAL0: 3}
    for block in mesh.layout.blocks:
        for semantic in BLOCKS[block[0]][4]:
            attrs[semantic], counts[semantic] = [0.0] * 9, 3
    if mesh.layout.has("number"):
        attrs[v.COLOR1], counts[v.COLOR1] = [0.0] * 3, 1
    if mesh.layout.has("bone"):  # the weights; bone indices 0 leave the fourth position float 0
        attrs[v.COLOR1], counts[v.COLOR1] = [1.0, 0.0, 0.0, 0.0] * 3, 4
    for k, name in enumerate(sets_and_roles(mesh, case)[0]):
        attrs[v.TEXCOORD[k]], counts[v.TEXCOORD[k]] = list(UVS[name]), 2
    return attrs, counts


def material(mesh, case):
    _, counts = attributes(mesh, case, 0)
    mat = v.Material(mesh.material, material_name="def_material", vertex_format=counts,
                     channels=dict(sets_and_roles(mesh, case)[1]))
    if mesh.glass is not None:
        mat.material_name, mat.blending = "glass_instrumental_material", mesh.glass
    for block in mesh.layout.blocks:
        _, _, slot, file, _ = BLOCKS[block[0]]
        if slot is not None:
            mat.textures[slot] = v.Texture(file)
    return mat


def expected_model(case):
    model = v.Model(bbox=BOX, user_box=BOX)
    nodes = {"root": model.root}
    for name, parent, kind in TREES[case.tree]:
        nodes[name] = nodes[parent].add(tree_node(name, kind))
    table = {}
    for record, entry in zip(case.records, case.materials):
        members = [case.meshes[i] for i in record]
        if entry not in table:
            table[entry] = material(members[0], case)
        links, vertices, indices, count = [], {}, [], 0
        for mesh in members:
            link = (nodes[mesh.control], mesh.layout.damage_argument())
            j = next((k for k, (n, a) in enumerate(links) if n is link[0] and a == link[1]), len(links))
            if j == len(links):
                links.append(link)
            attrs, counts = attributes(mesh, case, j)
            indices += [count + i for i in mesh.indices]
            count += 3
            for semantic, data in attrs.items():
                vertices.setdefault(semantic, (counts[semantic], []))[1].extend(data)
        node = dict(material=table[entry], vertices=vertices, indices=v.Indices(indices))
        layout = members[0].layout
        if layout.has("bone"):
            # Link 0 and the one bone of the bone block: the control bone twice.
            model.render_nodes.append(v.SkinNode("", bones=[links[0][0]] * 2, **node))
            continue
        node["parents"] = [v.RenderParent(n, a) for n, a in links]
        if members[0].water:
            node.update(purpose=1, version=1)
        if layout.has("number"):
            model.render_nodes.append(v.NumberNode("", numbers=[[NUMBERS]], **node))
        else:
            model.render_nodes.append(v.RenderNode("", **node))
    return model


@pytest.mark.parametrize("case", CASES, ids=lambda c: c.id)
def test_saved_file(pyvkm, switch_on, tmp_path, case):
    model = script_model(pyvkm, case)
    switch_on(*case.switches)
    path = tmp_path / "model.vkm"
    assert model.save(str(path), 10) == ""
    expected = v.encode(expected_model(case))
    actual = path.read_bytes()
    assert actual == expected, v.diff(expected, actual)


@pytest.mark.parametrize("switches, message", [((TEX,), "Empty texture channel"), ((), "")])
def test_role_without_its_set(pyvkm, switch_on, tmp_path, switches, message):
    # The infrared map's role names the first set, which a colour mesh does not have.
    base = pyvkm.ColorBaseBlock()
    base.setPositions(positions(0.0))
    base.setNormals((0.0, 0.0, 1.0) * 3)
    base.setColor(pyvkm.PropertyFloat3((1.0, 0.0, 0.0)))
    flir = pyvkm.FlirBlock()
    flir.setFlirMap("flir.dds")
    node = pyvkm.PBRNode("mesh", "mat")
    node.addBlock(base)
    node.addBlock(flir)
    node.setIndices(INDICES)
    model = pyvkm.Model()
    node.setControlNode(model.getRootTransform())
    assert model.addRenderNode(node) == ""
    switch_on(*switches)
    path = tmp_path / "model.vkm"
    assert model.save(str(path), 10) == message
    assert path.exists() == (message == "")
