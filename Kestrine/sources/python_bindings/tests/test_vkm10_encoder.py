# Self-checks of the reference encoder on tiny cases with hand-laid bytes.

import struct

import pytest

import vkm10 as v


def h(text):
    """Bytes from hex text (blanks ignored)."""
    return bytes.fromhex(text)


def u32(*values):
    return b"".join(x.to_bytes(4, "little") for x in values)


FF = "ff ff ff ff"
ONE_F = "00 00 80 3f"
BIG_D = "00 00 00 e0 ff ff ef 47"  # f32 max widened to f64
NEG_BIG_D = "00 00 00 e0 ff ff ef c7"
EMPTY_BOX_D = h((BIG_D + " ") * 3 + (NEG_BIG_D + " ") * 3)


def record(write, obj):
    w = v.Writer()
    getattr(w, write)(obj)
    return w.getvalue(), w.strings


def test_empty_model():
    table = b"model::RootNode\0model::Property<unsigned int>\0__VERSION__\0model::Node\0"
    expected = (
        b"VKM" + h("0a 00") + u32(len(table)) + table + bytes(8)
        + u32(0, 0, 0, 1, 1, 2, 3)  # root head: sid, no name, 0, one property: version 3
        + EMPTY_BOX_D * 3
        + u32(0, 0, 0)  # no materials, 0, no handles
        + u32(1) + u32(3, 4) + b"root" + u32(0, 0)  # one node "root", no properties
        + h(FF)  # its parent
        + u32(0)  # no groups
    )
    assert v.encode(v.Model()) == expected


@pytest.mark.parametrize(
    "prop, value, strings",
    [
        (v.FloatProperty("f", 0.5), "00 00 00 3f", [b"f"]),
        (v.UIntProperty("__VERSION__", 2), "02 00 00 00", [b"__VERSION__"]),
        (v.Vec2fProperty("uv", (1.0, 2.0)), ONE_F + "00 00 00 40", [b"uv"]),
        (v.Vec3fProperty("c", (1.0, 0.0, -2.0)), ONE_F + "00 00 00 00 00 00 00 c0", [b"c"]),
        (v.Vec4fProperty("q", (0.0, 0.0, 0.0, 1.0)), "00" * 12 + ONE_F, [b"q"]),
        (v.StringProperty("s", "abc"), "02 00 00 00", [b"s", b"abc"]),
        (v.StringProperty("same", "same"), "01 00 00 00", [b"same"]),
        (v.ArgumentProperty("a", 7), "07 00 00 00", [b"a"]),
        (v.ArgumentProperty(), FF, [b"UnNamed"]),
        (
            v.AnimatedFloatProperty("op", 3, [(0.0, 1.0), (1.0, 0.5)]),
            "03 00 00 00 02 00 00 00" + "00" * 8 + ONE_F + "00 00 00 00 00 00 f0 3f" + "00 00 00 3f",
            [b"op"],
        ),
        (
            v.AnimatedVec2fProperty("t", 9, [(0.5, (1.0, 0.0))]),
            "09 00 00 00 01 00 00 00" + "00 00 00 00 00 00 e0 3f" + ONE_F + "00 00 00 00",
            [b"t"],
        ),
        (v.AnimatedVec4fProperty("e"), FF + "00 00 00 00", [b"e"]),
    ],
)
def test_property_records(prop, value, strings):
    data, pooled = record("property", prop)
    assert data == u32(0, 1) + h(value)
    assert pooled == [prop.CLASS_NAME.encode()] + strings


@pytest.mark.parametrize(
    "indices, expected",
    [
        (v.Indices([0, 1, 2]), "00 03 00 00 00 05 00 00 00 00 01 02"),
        (v.Indices([0, 300, 2]), "01 03 00 00 00 05 00 00 00 00 00 2c 01 02 00"),
        (v.Indices([70000, 1], 1), "02 02 00 00 00 01 00 00 00 70 11 01 00 01 00 00 00"),
        (v.Indices([255, 256]), "01 02 00 00 00 05 00 00 00 ff 00 00 01"),
        (v.Indices([], 6), "00 00 00 00 00 06 00 00 00"),
    ],
)
def test_index_lists(indices, expected):
    assert record("indices", indices)[0] == h(expected)


def test_vertex_data():
    verts = {v.TEXCOORD0: v.Attribute(2, [7, 8, 9, 10]), v.POSITION0: (3, [1, 2, 3, 4, 5, 6])}
    floats = [1, 2, 3, 7, 8, 4, 5, 6, 9, 10]
    expected = u32(2, 5) + struct.pack("<10f", *floats)
    assert record("vertices", verts)[0] == expected
    assert record("vertices", {})[0] == u32(0, 0)
    one = {v.NORMAL0: (0, []), v.POSITION0: (3, [0, 0, 1])}
    assert record("vertices", one)[0] == u32(1, 3) + h("00" * 8 + ONE_F)
    for bad in ({v.POSITION0: (3, [0.0] * 7)}, {v.POSITION0: (3, [0.0] * 6), v.NORMAL0: (3, [0.0] * 3)}):
        with pytest.raises(v.WriteError, match="^Vertex data is invalid.$"):
            record("vertices", bad)


def test_material_with_one_texture():
    mat = v.Material("m")
    mat.textures[0] = v.Texture("Textures/Rock.DDS")
    identity = (ONE_F + "00" * 16) * 3 + ONE_F
    expected = (
        u32(10)
        + u32(0) + h("00")  # BLENDING
        + u32(1, 0)  # DEPTH_BIAS
        + u32(2, 27) + bytes(27)  # VERTEX_FORMAT
        + u32(3, 13) + h(FF * 13)  # TEXTURE_COORDINATES_CHANNELS
        + u32(4, 5)  # MATERIAL_NAME ""
        + u32(6, 7)  # NAME "m"
        + u32(8) + h("01")  # SHADOWS: caster only
        + u32(9, 1, 0) + h(FF) + u32(10, 2, 2, 10, 6) + h(identity)  # TEXTURES: slot 0
        + u32(11, 0, 12, 0)  # UNIFORMS, ANIMATED_UNIFORMS
    )
    data, strings = record("material", mat)
    assert data == expected
    assert strings == [b"BLENDING", b"DEPTH_BIAS", b"VERTEX_FORMAT", b"TEXTURE_COORDINATES_CHANNELS",
                       b"MATERIAL_NAME", b"", b"NAME", b"m", b"SHADOWS", b"TEXTURES", b"textures/rock.dds",
                       b"UNIFORMS", b"ANIMATED_UNIFORMS"]
    assert mat.textures[0].file_name == "Textures/Rock.DDS"


def test_material_optional_entries_and_slot_rule():
    mat = v.Material(blending=0x101, billboard=1, decal=3, second_shadow=1,
                     vertex_format={v.POSITION0: 4, v.NORMAL0: 3, v.TEXCOORD0: 2}, channels={0: 0})
    mat.textures[13] = v.Texture("b")
    mat.textures[2] = v.Texture("a")
    mat.uniforms += [v.ArgumentProperty("x", 1), v.FloatProperty("y", 1.0)]
    data, strings = record("material", mat)
    assert data[:4] == u32(12)
    assert data[8:9] == h("01")  # low byte of the blending
    assert data[21:52] == h("1b 00 00 00 04 03 00 00 02") + bytes(22)
    assert data[56:64] == u32(13, 0) and data[64:112] == h(FF * 12)
    assert b"a" not in strings and b"b" in strings
    sid = strings.index
    assert data.endswith(u32(sid(b"BILLBOARD")) + h("00 06") + u32(sid(b"DECAL")) + h("03"))
    uniforms = u32(sid(b"UNIFORMS"), 1, sid(b"model::Property<float>"), sid(b"y"))
    animated = u32(sid(b"ANIMATED_UNIFORMS"), 1, sid(b"model::ArgumentProperty"), sid(b"x"), 1)
    assert uniforms + h(ONE_F) + animated in data
    shadows = u32(sid(b"SHADOWS"))
    assert data[data.index(shadows) + 4] == 5
    assert mat.textures[2].file_name == "a"  # the encoder leaves the model as it was


def test_lower_table():
    assert v.lower("Textures/Rock.DDS") == "textures/rock.dds"
    assert v.lower("\u0416\u018e\u10a0\u0130\U0001D400") == "\u0436\u0258\u10d0\u0130\U0001D400"


def test_render_node_file():
    m = v.Model()
    t = m.root.add(v.TransformNode("t", matrix=v.translation(1, 2, 3)))
    mat = v.Material()
    m.render_nodes.append(v.RenderNode("r", material=mat, parents=[v.RenderParent(t, 4)],
                                       vertices={v.POSITION0: (4, [0.0, 0.0, 1.0, 0.0])},
                                       indices=v.Indices([0, 0, 0]), pivots=[(1.0, 0.0, 0.0)]))
    strings = [b"model::RootNode", b"model::Property<unsigned int>", b"__VERSION__", b"BLENDING",
               b"DEPTH_BIAS", b"VERTEX_FORMAT", b"TEXTURE_COORDINATES_CHANNELS", b"MATERIAL_NAME", b"",
               b"NAME", b"SHADOWS", b"TEXTURES", b"UNIFORMS", b"ANIMATED_UNIFORMS", b"model::Node",
               b"model::TransformNode", b"RENDER_NODES", b"model::RenderNode"]
    table = b"".join(s + b"\0" for s in strings)
    material = (u32(10, 3) + h("00") + u32(4, 0, 5, 27) + bytes(27) + u32(6, 13) + h(FF * 13)
                + u32(7, 8, 9, 8, 10) + h("01") + u32(11, 0, 12, 0, 13, 0))
    matrix = lambda *last: b"".join(struct.pack("<d", x) for x in (1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0) + last)
    expected = (
        b"VKM" + h("0a 00") + u32(len(table)) + table + bytes(8)
        + u32(0, 0, 0, 1, 1, 2, 3) + EMPTY_BOX_D * 3 + u32(1) + material + u32(0, 5)  # handles: argument 4
        + u32(2)
        + u32(14, 4) + b"root" + u32(0, 0)
        + u32(15, 1) + b"t" + u32(0, 0) + matrix(1, 2, 3, 1)
        + h(FF) + u32(0)  # parents
        + u32(1, 16, 1)  # one group of one node
        + u32(17, 1) + b"r" + u32(0, 1, 1, 2, 2)  # head, version raised to 2 by the pivot
        + u32(0, 0)  # 0, material 0
        + u32(1, 1, 4)  # one link: node 1, argument 4
        + u32(1, 4) + h("00" * 8 + ONE_F + "00" * 4)  # vertex data
        + h("00 03 00 00 00 05 00 00 00 00 00 00")  # index list
        + u32(0, 1) + h(ONE_F + "00" * 8)  # purpose, one pivot
    )
    assert v.encode(m) == expected, v.diff(expected, v.encode(m))
    assert m.render_nodes[0].version == 0

    m.render_nodes[0].pivots = [(0.0, 0.0, 0.0)] * 7
    with pytest.raises(v.WriteError, match="^Too much transparent pivots.$"):
        v.encode(m)


def test_lookups_and_refusals():
    m = v.Model()
    m.connectors.append(v.Connector("c", control=v.Node("outside")))
    with pytest.raises(IndexError, match=r"^invalid unordered_map<K, T> key$"):
        v.encode(m)
    m.connectors[0].control = m.root
    m.shell_nodes.append(v.SegmentsNode("s"))
    with pytest.raises(v.WriteError, match="^Control node isn't set. BaseShellNode: s.$"):
        v.encode(m)
    m.shell_nodes[0].control = m.root
    m.root.add(v.ArgAnimationNode("a", rotation=[v.RotationChannel()]))
    with pytest.raises(v.WriteError, match="^Node 'a' has invalid rotation handle.$"):
        v.encode(m)


@pytest.mark.parametrize(
    "lights, values, ok",
    [(2, 256, True), (2, 257, True), (2, 255, False), (2, 258, False), (0, 0, True), (0, 128, False)],
)
def test_animated_fake_light_table(lights, values, ok):
    m = v.Model()
    node = v.AnimatedFakeOmniLightsNode("f", material=v.Material(), parents=[m.root], argument=0,
                                        lights=[v.FakeOmniLight()] * lights, values=[0.0] * values)
    m.render_nodes.append(node)
    if ok:
        data = v.encode(m)
        # ... lights (48 bytes each), argument 0, 128, the count and the floats; then the file ends.
        assert data.endswith(u32(lights) + bytes(48 * lights) + u32(0, 128, values) + bytes(4 * values))
    else:
        message = r"^Invalid data size. Node id: model::AnimatedFakeOmniLightsNode.$"
        with pytest.raises(v.WriteError, match=message):
            v.encode(m)


def test_light_node_records():
    m = v.Model()
    light = v.LightNode("l", control=m.root)
    m.lights.append(light)
    # Strings 0-3: root class, version property, node class; then the group and the light's.
    props = (u32(6, 7) + bytes(12) + u32(8, 9) + bytes(4) + u32(8, 10) + bytes(4) + u32(8, 11) + bytes(4)
             + u32(8, 12) + bytes(4) + u32(8, 13) + h(ONE_F) + u32(8, 14) + bytes(4))
    head = u32(1, 4, 1) + u32(5, 1) + b"l" + u32(0) + u32(1, 1, 2)
    assert v.encode(m).endswith(head + u32(2) + u32(0) + h("00") + u32(7) + props + h("00"))

    light.version, light.volume_type, light.kind = 3, 2, 1
    light.texture = v.Texture("T")
    volume = u32(8, 15) + bytes(4) + u32(8, 16) + h(ONE_F) + u32(8, 17) + bytes(4) + h("02")
    texture = h("01" + FF) + u32(18, 2, 2, 10, 6) + h((ONE_F + "00" * 16) * 3 + ONE_F)
    assert v.encode(m).endswith(head + u32(3) + u32(0) + h("01") + u32(10) + props + volume + texture)
