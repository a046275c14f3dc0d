# Fake lights end to end: a script fills light records, hands them to the four light sets
# and saves; every file must equal, byte for byte, what the reference encoder vkm10 makes
# of the model that the script built and that the enabled passes left.

import gc
from dataclasses import dataclass

import pytest

import vkm10 as v
# The transform trees of the merge tests, in the script and as the file holds them.
from test_pass_merge import TREES, script_tree_node, tree_node

f32 = v.f32
NONE = v.NONE
NAN = float("nan")
INF = float("inf")

SWITCHES = ("optimizeTransformations", "mergePopertiesSets", "optimizeTextureChannels", "mergeNodes",
            "extremlyOptimizeMeshes", "optimizeVertexCache")
TREE, SETS, MERGE = "optimizeTransformations", "mergePopertiesSets", "mergeNodes"
BOX = (-10.0, -10.0, -10.0, 10.0, 10.0, 10.0)


@pytest.fixture(autouse=True)
def switch_on(pyvkm):
    """Every pass off unless a test switches some on; all six are on again afterwards."""

    def only(*names):
        for name in SWITCHES:
            pyvkm.enable_model_optimization(name, name in names)

    only()
    yield only
    for name in SWITCHES:
        pyvkm.enable_model_optimization(name, True)


def save(model, path):
    assert model.save(str(path), 10) == ""
    return path.read_bytes()


def check(actual, expected_model):
    expected = v.encode(expected_model)
    assert actual == expected, v.diff(expected, actual)


def rows_moving(x, y, z):
    return [(1, 0, 0, x), (0, 1, 0, y), (0, 0, 1, z), (0, 0, 0, 1)]


# ---- Records and materials as the file holds them ---------------------------------------


def flipped(corner):
    """A texture corner (u, v) as stored: (u, 1 - v) in f32."""
    u, w = corner
    return (f32(u), f32(1.0 - f32(w)))


def omni_record(pos=(0.0, 0.0, 0.0), uv1=(0.0, 1.0), uv2=(0.0, 1.0), size=0.0, link=0):
    """The saved record of a light given (pos, uv1, uv2, size) by the script; the default
    is a record the script never touched."""
    return v.FakeOmniLight(tuple(f32(x) for x in pos), flipped(uv1), flipped(uv2), f32(size), link)


def spot_record(pos=(0.0, 0.0, 0.0), uv1=(0.0, 1.0), uv2=(0.0, 1.0), size=0.0, link=0,
                back1=None, back2=None, back_side=0):
    """As omni_record; a back corner the script never set keeps the stored initial back
    rectangle (0, 0)-(0.25, 0.5)."""
    omni = omni_record(pos, uv1, uv2, size, link)
    back1 = (0.0, 0.0) if back1 is None else flipped(back1)
    back2 = (0.25, 0.5) if back2 is None else flipped(back2)
    return v.FakeSpotLight(omni.position, omni.uv1, omni.uv2, omni.size, link, back1, back2, back_side)


def omni_material(material_name="fake_omni_lights2", texture=None, arg=None):
    uniforms = [v.FloatProperty("shiftToCamera", 0.0), v.Vec3fProperty("sizeFactors", (20.0, 1000.0, 0.0)),
                v.FloatProperty("luminance", 1.0)]
    return _material(material_name, uniforms, texture, arg)


def spot_material(material_name="fake_spot_lights2_wdir", texture=None, arg=None):
    uniforms = [v.FloatProperty("shiftToCamera", 0.0), v.FloatProperty("maxDistance", 1000.0),
                v.FloatProperty("minSizeInPixels", 20.0), v.Vec3fProperty("coneSetup", (1.0, 0.8, 0.05)),
                v.FloatProperty("luminance", 1.0)]
    return _material(material_name, uniforms, texture, arg)


def _material(material_name, uniforms, texture, arg):
    if arg is not None:
        uniforms.append(v.FloatProperty("arg", arg))
    mat = v.Material("", blending=1, material_name=material_name, uniforms=uniforms)
    if texture is not None:
        mat.textures[0] = v.Texture(texture)
    return mat


def set_uniform(mat, prop):
    """Replaces the uniform of that name in its place."""
    i = next(k for k, u in enumerate(mat.uniforms) if u.name == prop.name)
    mat.uniforms[i] = prop


# ---- One set on the transform "lamps" ---------------------------------------------------


def lamp_model(m, *sets, box=BOX):
    """A model with the transform "lamps" at (1, 2, 3) under the root and the sets on it."""
    model = m.Model()
    lamps = model.getRootTransform().addChild(m.Transform("lamps", rows_moving(1, 2, 3)))
    for s in sets:
        s.setControlNode(lamps)
        assert model.addRenderNode(s) == ""
    if box is not None:
        model.setBBox(box)
    return model


def lamp_expected(nodes, box=BOX):
    """The expected model: the root, "lamps" at (1, 2, 3) and the nodes made by nodes(lamps)."""
    m = v.Model()
    lamps = m.root.add(v.TransformNode("lamps", matrix=v.translation(1, 2, 3)))
    m.render_nodes += nodes(lamps)
    m.bbox = m.user_box = box
    return m


def omni_light(m, pos, uv1, uv2, size):
    light = m.FakeOmniLight()
    light.setPos(pos)
    light.setUV(uv1, uv2)
    light.setSize(size)
    return light


def test_fake_omni_set_file(pyvkm, tmp_path):
    lamps = pyvkm.FakeOmniLights("lamps_omni")
    a = omni_light(pyvkm, (0.5, -1.0, 2.0), (0.25, 0.1), (0.5, 0.3), 2.0)
    b = omni_light(pyvkm, (0.25, 0.5, -0.75), (0.0, 0.0), (1.0, 1.0), 0.5)
    lamps.set([a, b, a])  # one record may stand twice
    lamps.setTexture("Lights/Glow_A.DDS")
    lamps.setMinSizeInPixels(10)
    lamps.setLuminance(pyvkm.PropertyFloat(0.75))
    lamps.setShiftToCamera(0.125)
    model = lamp_model(pyvkm, lamps, box=None)

    def nodes(parent):
        mat = omni_material(texture="Lights/Glow_A.DDS")
        mat.uniforms = [v.FloatProperty("shiftToCamera", 0.125), v.Vec3fProperty("sizeFactors", (10.0, 1000.0, 0.0)),
                        v.FloatProperty("luminance", 0.75)]
        ra = omni_record((0.5, -1.0, 2.0), (0.25, 0.1), (0.5, 0.3), 2.0)
        rb = omni_record((0.25, 0.5, -0.75), (0.0, 0.0), (1.0, 1.0), 0.5)
        return [v.FakeOmniLightsNode("lamps_omni", material=mat, parents=[parent], lights=[ra, rb, ra])]

    # The light cubes (position -/+ size / 2) moved by (1, 2, 3) make the box.
    check(save(model, tmp_path / "m.vkm"), lamp_expected(nodes, box=(0.5, 0.0, 2.0, 2.5, 2.75, 6.0)))


def test_fake_spot_set_file(pyvkm, tmp_path):
    beams = pyvkm.FakeSpotLights("beams")
    plain = pyvkm.FakeSpotLight()  # back rectangle and direction keep their initial values
    plain.setPos((0.1, 0.2, 0.3))
    turned = pyvkm.FakeSpotLight()
    turned.setPos((-1, 0, 4))
    turned.setUV((0.5, 0.5), (0.75, 1.0))
    turned.setSize(3)
    turned.setBackUV((0.5, 0.0), (1.0, 0.5))
    turned.setDirection((0.0, 0.6, -0.8))
    turned.setBackSide(True)
    beams.set([plain, turned])
    beams.setTexture("Lights/Beam.dds")
    beams.setMinSizeInPixels(4)
    beams.setMaxDistance(250)
    beams.setConeSetup((0.9, 0.7, 0.1))
    beams.setShiftToCamera(-0.5)
    beams.setLuminance(pyvkm.PropertyFloat(3, [(1.0, 2.0), (0.0, 1.0)]))
    model = lamp_model(pyvkm, beams)

    def nodes(parent):
        mat = spot_material(texture="Lights/Beam.dds")
        mat.uniforms = [v.FloatProperty("shiftToCamera", -0.5), v.FloatProperty("maxDistance", 250.0),
                        v.FloatProperty("minSizeInPixels", 4.0), v.Vec3fProperty("coneSetup", (0.9, 0.7, 0.1)),
                        v.AnimatedFloatProperty("luminance", 3, [(0.0, 1.0), (1.0, 2.0)])]
        lights = [spot_record((0.1, 0.2, 0.3)),
                  spot_record((-1, 0, 4), (0.5, 0.5), (0.75, 1.0), 3, back1=(0.5, 0.0), back2=(1.0, 0.5), back_side=1)]
        return [v.FakeSpotLightsNode("beams", version=2, material=mat, parents=[v.FakeSpotParent(parent)],
                                     lights=lights, directions=[(0.0, 1.0, 0.0), (0.0, 0.6, -0.8)])]

    check(save(model, tmp_path / "m.vkm"), lamp_expected(nodes))


def ramp_and_flat_animation():
    """Light 0 ramps from 0 to 1; the keys of light 1 reduce to their first key."""
    return [(0, [(1.0, 1.0), (0.0, 0.0)]), (1, [(0.0, 1.0), (0.5, 1.0005), (1.0, 1.0)])]


RAMP_AND_FLAT = [f32(i / 127) for i in range(128)] + [1.0] * 128


def test_animated_fake_omni_file(pyvkm, tmp_path):
    blink = pyvkm.AnimatedFakeOmniLight("blink")
    blink.set([omni_light(pyvkm, (0, 0, 1), (0, 0), (1, 1), 1), omni_light(pyvkm, (0, 0, -1), (0, 0), (1, 1), 1)])
    blink.setAnimationArg(2.9)
    blink.setLightsAnimation(ramp_and_flat_animation())
    blink.setMaxDistance(300)
    model = lamp_model(pyvkm, blink)

    def nodes(parent):
        mat = omni_material("animated_fake_omni_lights2", arg=f32(2.9))
        set_uniform(mat, v.Vec3fProperty("sizeFactors", (20.0, 300.0, 0.0)))
        lights = [omni_record((0, 0, 1), (0, 0), (1, 1), 1), omni_record((0, 0, -1), (0, 0), (1, 1), 1)]
        return [v.AnimatedFakeOmniLightsNode("blink", material=mat, parents=[parent], lights=lights,
                                             argument=2, values=RAMP_AND_FLAT)]

    check(save(model, tmp_path / "m.vkm"), lamp_expected(nodes))


def test_animated_fake_spot_file(pyvkm, tmp_path):
    flash = pyvkm.AnimatedFakeSpotLight("flash")
    first, second = pyvkm.FakeSpotLight(), pyvkm.FakeSpotLight()
    second.setDirection((1, 0, 0))
    second.setPos((2, 0, 0))
    flash.set([first, second])
    flash.setAnimationArg(0.5)  # truncated to 0
    flash.setLightsAnimation(ramp_and_flat_animation())
    model = pyvkm.Model()
    # The animated set's own setControlNode.
    flash.setControlNode(model.getRootTransform())
    assert model.addRenderNode(flash) == ""
    model.setBBox(BOX)

    # The set with directions takes the shader with directions, animated or not.
    mat = spot_material("fake_spot_lights2_wdir", arg=0.5)
    m = v.Model(bbox=BOX, user_box=BOX)
    m.render_nodes.append(v.AnimatedFakeSpotLightsNode(
        "flash", version=2, material=mat, parents=[v.FakeSpotParent(m.root)],
        lights=[spot_record(), spot_record((2, 0, 0))], directions=[(0.0, 1.0, 0.0), (1.0, 0.0, 0.0)],
        argument=0, values=RAMP_AND_FLAT))
    check(save(model, tmp_path / "m.vkm"), m)


# ---- Setters read back from the saved records -------------------------------------------


@dataclass
class Expected:
    """The records of a set with one light: the node, its light and its material."""

    node: object
    light: object
    material: object


def uniform(prop):
    return lambda e: set_uniform(e.material, prop)


def light_fields(**fields):
    return lambda e: [setattr(e.light, k, x) for k, x in fields.items()]


def direction(d):
    def change(e):
        e.node.directions = [d]

    return change


BOTH = [
    ("position", lambda m, s, l: l.setPos((1.5, -2, 0.1)), light_fields(position=(1.5, -2.0, f32(0.1)))),
    ("texture rectangle", lambda m, s, l: l.setUV((0.25, 0.1), (0.5, 0.3)),
     light_fields(uv1=(0.25, f32(0.9)), uv2=(0.5, f32(0.7)))),
    ("size", lambda m, s, l: l.setSize(2.5), light_fields(size=2.5)),
    ("position twice", lambda m, s, l: (l.setPos((1, 1, 1)), l.setPos((0, 0, 7))), light_fields(position=(0, 0, 7.0))),
    ("texture", lambda m, s, l: s.setTexture("Lights/Glow.DDS"),
     lambda e: e.material.textures.__setitem__(0, v.Texture("Lights/Glow.DDS"))),
    ("texture twice", lambda m, s, l: (s.setTexture("a.dds"), s.setTexture("b.dds")),
     lambda e: e.material.textures.__setitem__(0, v.Texture("b.dds"))),
    ("shift to camera", lambda m, s, l: s.setShiftToCamera(0.25), uniform(v.FloatProperty("shiftToCamera", 0.25))),
    ("luminance", lambda m, s, l: s.setLuminance(m.PropertyFloat(0.5)), uniform(v.FloatProperty("luminance", 0.5))),
    ("animated luminance", lambda m, s, l: s.setLuminance(m.PropertyFloat(4, [(1.0, 2.0), (0.0, 1.0)])),
     uniform(v.AnimatedFloatProperty("luminance", 4, [(0.0, 1.0), (1.0, 2.0)]))),
    ("luminance twice", lambda m, s, l: (s.setLuminance(m.PropertyFloat(0.5)), s.setLuminance(m.PropertyFloat(2.0))),
     uniform(v.FloatProperty("luminance", 2.0))),
]

OMNI = [
    ("min size in pixels", lambda m, s, l: s.setMinSizeInPixels(10),
     uniform(v.Vec3fProperty("sizeFactors", (10.0, 1000.0, 0.0)))),
    ("max distance", lambda m, s, l: s.setMaxDistance(500), uniform(v.Vec3fProperty("sizeFactors", (20.0, 500.0, 0.0)))),
    ("both size factors", lambda m, s, l: (s.setMaxDistance(500), s.setMinSizeInPixels(10), s.setMaxDistance(600)),
     uniform(v.Vec3fProperty("sizeFactors", (10.0, 600.0, 0.0)))),
]

SPOT = [
    ("min size in pixels", lambda m, s, l: s.setMinSizeInPixels(10), uniform(v.FloatProperty("minSizeInPixels", 10.0))),
    ("max distance", lambda m, s, l: s.setMaxDistance(500), uniform(v.FloatProperty("maxDistance", 500.0))),
    ("cone setup", lambda m, s, l: s.setConeSetup((0.5, 0.25, 0.125)),
     uniform(v.Vec3fProperty("coneSetup", (0.5, 0.25, 0.125)))),
    ("back rectangle", lambda m, s, l: l.setBackUV((0.25, 0.1), (0.5, 0.3)),
     light_fields(back_uv1=(0.25, f32(0.9)), back_uv2=(0.5, f32(0.7)))),
    ("back side", lambda m, s, l: l.setBackSide(True), light_fields(back_side=1)),
    ("back side off again", lambda m, s, l: (l.setBackSide(True), l.setBackSide(False)), light_fields(back_side=0)),
    ("direction", lambda m, s, l: l.setDirection((0.0, 0.0, -2.0)), direction((0.0, 0.0, -2.0))),
    ("zero direction", lambda m, s, l: l.setDirection((0, 0, 0)), direction((0.0, 0.0, 0.0))),
]


def expected_one_light(kind, parent):
    if kind == "omni":
        mat, light = omni_material(), omni_record()
        node = v.FakeOmniLightsNode("lamp", material=mat, parents=[parent], lights=[light])
    else:
        mat, light = spot_material(), spot_record()
        node = v.FakeSpotLightsNode("lamp", version=2, material=mat, parents=[v.FakeSpotParent(parent)],
                                    lights=[light], directions=[(0.0, 1.0, 0.0)])
    return Expected(node, light, mat)


CASES = [("omni",) + c for c in BOTH + OMNI] + [("spot",) + c for c in BOTH + SPOT]


@pytest.mark.parametrize("kind, name, script, change", CASES, ids=[c[0] + ": " + c[1] for c in CASES])
def test_setter_effects_in_the_file(pyvkm, tmp_path, kind, name, script, change):
    if kind == "omni":
        lamp, light = pyvkm.FakeOmniLights("lamp"), pyvkm.FakeOmniLight()
    else:
        lamp, light = pyvkm.FakeSpotLights("lamp"), pyvkm.FakeSpotLight()
    script(pyvkm, lamp, light)
    lamp.set([light])
    model = lamp_model(pyvkm, lamp)

    def nodes(parent):
        e = expected_one_light(kind, parent)
        change(e)
        return [e.node]

    check(save(model, tmp_path / "m.vkm"), lamp_expected(nodes))


@pytest.mark.parametrize("kind", ["omni", "spot"])
def test_changes_after_adding_reach_the_file(pyvkm, tmp_path, kind):
    # The model holds the set's node itself: setters after addRenderNode still count, and
    # the last control node holds. A record changed after set is not seen until set again.
    if kind == "omni":
        lamp, light = pyvkm.FakeOmniLights("lamp"), pyvkm.FakeOmniLight()
    else:
        lamp, light = pyvkm.FakeSpotLights("lamp"), pyvkm.FakeSpotLight()
    lamp.set([light])
    model = pyvkm.Model()
    root = model.getRootTransform()
    lamp.setControlNode(root)
    assert model.addRenderNode(lamp) == ""
    lamps = root.addChild(pyvkm.Transform("lamps", rows_moving(1, 2, 3)))
    lamp.setControlNode(lamps)
    lamp.setShiftToCamera(0.5)
    light.setSize(9)
    model.setBBox(BOX)
    path = tmp_path / "m.vkm"

    def nodes(parent, size):
        e = expected_one_light(kind, parent)
        set_uniform(e.material, v.FloatProperty("shiftToCamera", 0.5))
        e.light.size = size
        return [e.node]

    check(save(model, path), lamp_expected(lambda parent: nodes(parent, 0.0)))
    lamp.set([light])
    check(save(model, path), lamp_expected(lambda parent: nodes(parent, 9.0)))


def test_one_property_for_two_sets(pyvkm, tmp_path):
    # Each material holds a copy named "luminance"; the script's property keeps its name.
    glow = pyvkm.PropertyFloat(0.5)
    omni, spot = pyvkm.FakeOmniLights("omni"), pyvkm.FakeSpotLights("spot")
    omni.setLuminance(glow)
    spot.setLuminance(glow)
    glow.set(0.25)  # a new property in the script object: the copies stay
    spot.set([pyvkm.FakeSpotLight()])
    assert repr(glow) == "pyvkm::PropertyFloat(_DUMMY_NAME_ = 0.250000;)"
    model = lamp_model(pyvkm, omni, spot)

    def nodes(parent):
        om, sm = omni_material(), spot_material()
        set_uniform(om, v.FloatProperty("luminance", 0.5))
        set_uniform(sm, v.FloatProperty("luminance", 0.5))
        return [v.FakeOmniLightsNode("omni", material=om, parents=[parent]),
                v.FakeSpotLightsNode("spot", version=2, material=sm, parents=[v.FakeSpotParent(parent)],
                                     lights=[spot_record()], directions=[(0.0, 1.0, 0.0)])]

    check(save(model, tmp_path / "m.vkm"), lamp_expected(nodes))


# ---- Empty light lists and the animation table --------------------------------------------


def test_empty_light_lists_save(pyvkm, tmp_path):
    omni, spot = pyvkm.FakeOmniLights("omni"), pyvkm.FakeSpotLights("spot")
    blink, flash = pyvkm.AnimatedFakeOmniLight("blink"), pyvkm.AnimatedFakeSpotLight("flash")
    for s in (omni, spot, blink, flash):
        s.set([])
    blink.setAnimationArg(1)
    flash.setAnimationArg(2)
    blink.setLightsAnimation([])
    model = lamp_model(pyvkm, omni, spot, blink, flash, box=None)

    def nodes(parent):
        # A spot set that never got lights keeps version 1 and the shader without directions.
        return [
            v.FakeOmniLightsNode("omni", material=omni_material(), parents=[parent]),
            v.FakeSpotLightsNode("spot", material=spot_material("fake_spot_lights2"),
                                 parents=[v.FakeSpotParent(parent)]),
            v.AnimatedFakeOmniLightsNode("blink", material=omni_material("animated_fake_omni_lights2", arg=1.0),
                                         parents=[parent], argument=1),
            v.AnimatedFakeSpotLightsNode("flash", material=spot_material("animated_fake_spot_lights2", arg=2.0),
                                         parents=[v.FakeSpotParent(parent)], argument=2),
        ]

    # No light: the box stays empty.
    check(save(model, tmp_path / "m.vkm"), lamp_expected(nodes, box=v.EMPTY_BOX))


def test_empty_list_clears_omni_lights_and_leaves_spot_lights(pyvkm, tmp_path):
    omni, spot = pyvkm.FakeOmniLights("omni"), pyvkm.FakeSpotLights("spot")
    omni.set([pyvkm.FakeOmniLight()])
    spot.set([pyvkm.FakeSpotLight()])
    omni.set([])
    spot.set([])
    model = lamp_model(pyvkm, omni, spot)

    def nodes(parent):
        return [v.FakeOmniLightsNode("omni", material=omni_material(), parents=[parent]),
                v.FakeSpotLightsNode("spot", version=2, material=spot_material(), parents=[v.FakeSpotParent(parent)],
                                     lights=[spot_record()], directions=[(0.0, 1.0, 0.0)])]

    check(save(model, tmp_path / "m.vkm"), lamp_expected(nodes))


ANIMATED = {
    "omni": ("AnimatedFakeOmniLight", "FakeOmniLight", "model::AnimatedFakeOmniLightsNode"),
    "spot": ("AnimatedFakeSpotLight", "FakeSpotLight", "model::AnimatedFakeSpotLightsNode"),
}


def animated_set(m, kind, lights):
    cls, light, _ = ANIMATED[kind]
    s = getattr(m, cls)("anim")
    s.set([getattr(m, light)() for _ in range(lights)])
    return s


@pytest.mark.parametrize("kind", ["omni", "spot"])
@pytest.mark.parametrize(
    "argument, stored, message",
    [
        (2.9, 2, ""),
        (0.5, 0, ""),
        (-0.5, 0, ""),
        (-1.5, NONE, "Argument of animated fake omni lights must be valid. Node id: {}."),
        (NAN, NONE, "Argument of animated fake omni lights must be valid. Node id: {}."),
        (5e9, NONE, "Argument of animated fake omni lights must be valid. Node id: {}."),
        (1e6, 1000000, ""),
    ],
)
def test_animation_argument(pyvkm, tmp_path, kind, argument, stored, message):
    s = animated_set(pyvkm, kind, 1)
    s.setAnimationArg(argument)
    s.setLightsAnimation([(0, [(0.0, 0.5)])])
    model = lamp_model(pyvkm, s)
    path = tmp_path / "m.vkm"
    assert model.save(str(path), 10) == message.format(ANIMATED[kind][2])
    if message:
        assert not path.exists()
        return

    def nodes(parent):
        if kind == "omni":
            return [v.AnimatedFakeOmniLightsNode(
                "anim", material=omni_material("animated_fake_omni_lights2", arg=f32(argument)), parents=[parent],
                lights=[omni_record()], argument=stored, values=[0.5] * 128)]
        return [v.AnimatedFakeSpotLightsNode(
            "anim", version=2, material=spot_material(arg=f32(argument)), parents=[v.FakeSpotParent(parent)],
            lights=[spot_record()], directions=[(0.0, 1.0, 0.0)], argument=stored, values=[0.5] * 128)]

    check(path.read_bytes(), lamp_expected(nodes))


@pytest.mark.parametrize("kind", ["omni", "spot"])
@pytest.mark.parametrize(
    "lights, animation",
    [
        (2, None),  # no table
        (2, [(0, [(0.0, 1.0)])]),  # a table for one light of two
        (2, [(0, [(0.0, 1.0)]), (2, [(0.0, 1.0)])]),  # light 1 missing: no table at all
        (2, [(1, [(0.0, 1.0)]), (0, [(0.0, 1.0)])]),  # out of order: no table
        (0, [(0, [(0.0, 1.0)])]),  # a table without lights
    ],
)
def test_tables_that_do_not_fit_are_refused_at_the_save(pyvkm, tmp_path, kind, lights, animation):
    s = animated_set(pyvkm, kind, lights)
    s.setAnimationArg(1)
    if animation is not None:
        s.setLightsAnimation(animation)
    model = lamp_model(pyvkm, s)
    path = tmp_path / "m.vkm"
    assert model.save(str(path), 10) == "Invalid data size. Node id: %s." % ANIMATED[kind][2]
    assert not path.exists()
    # A fitting table later saves.
    s.setLightsAnimation([(i, [(0.0, 1.0)]) for i in range(lights)])
    assert model.save(str(path), 10) == ""


def test_light_without_keys_is_zero(pyvkm, tmp_path):
    s = animated_set(pyvkm, "omni", 2)
    s.setAnimationArg(3)
    s.setLightsAnimation([(0, []), (1, [(0.5, 2.0)])])
    model = lamp_model(pyvkm, s)

    def nodes(parent):
        return [v.AnimatedFakeOmniLightsNode(
            "anim", material=omni_material("animated_fake_omni_lights2", arg=3.0), parents=[parent],
            lights=[omni_record()] * 2, argument=3, values=[0.0] * 128 + [2.0] * 128)]

    check(save(model, tmp_path / "m.vkm"), lamp_expected(nodes))


# ---- Merging -----------------------------------------------------------------------------

@dataclass(frozen=True)
class LightSet:
    kind: str = "omni"  # omni, spot, animated omni, animated spot
    control: str = "t"
    texture: str = "glow.dds"
    lights: int = 1


O, OU, S, SU = LightSet(), LightSet(control="u"), LightSet("spot"), LightSet("spot", "u")


@dataclass(frozen=True)
class MergeCase:
    id: str
    switches: tuple
    tree: str
    sets: tuple
    records: tuple  # the records of the file: the sets merged into each, in order


MERGE_CASES = [
    MergeCase("omni, one control", (MERGE,), "one", (O, O), ((0, 1),)),
    MergeCase("omni, one control, off", (), "one", (O, O), ((0,), (1,))),
    MergeCase("omni, two controls", (MERGE,), "two", (O, OU, O), ((0, 1, 2),)),
    MergeCase("omni, other texture", (MERGE,), "one", (O, LightSet(texture="other.dds")), ((0,), (1,))),
    MergeCase("omni, lod as common ancestor", (MERGE,), "lod", (O, OU), ((0,), (1,))),
    MergeCase("omni, lod above the common ancestor", (MERGE,), "below lod", (O, OU), ((0, 1),)),
    MergeCase("omni, visibility in between", (MERGE,), "vis between", (O, OU), ((0,), (1,))),
    MergeCase("spot, one control", (MERGE,), "one", (S, S), ((0, 1),)),
    MergeCase("spot, two controls", (MERGE,), "two", (S, SU, S), ((0, 1, 2),)),
    MergeCase("spot, two controls, off", (), "two", (S, SU, S), ((0,), (1,), (2,))),
    MergeCase("spot, other texture", (MERGE,), "one", (S, LightSet("spot", texture="other.dds")), ((0,), (1,))),
    MergeCase("spot, lod as common ancestor", (MERGE,), "lod", (S, SU), ((0,), (1,))),
    MergeCase("spot, visibility in between", (MERGE,), "vis between", (S, SU), ((0,), (1,))),
    # The omni sets merge first; the spot set, alone in its group, follows.
    MergeCase("omni, spot, omni", (MERGE,), "one", (O, S, O), ((0, 2), (1,))),
    # Animated sets are never merged, but their equal materials become one.
    MergeCase("animated omni", (MERGE,), "one", (LightSet("animated omni"),) * 2, ((0,), (1,))),
    MergeCase("animated spot", (MERGE,), "one", (LightSet("animated spot"),) * 2, ((0,), (1,))),
    # A set without lights has no primitives: the pass drops it.
    MergeCase("empty set dropped", (MERGE,), "one", (O, LightSet(lights=0), O), ((0, 2),)),
    MergeCase("empty set, off", (), "one", (O, LightSet(lights=0), O), ((0,), (1,), (2,))),
    MergeCase("empty spot set dropped", (MERGE,), "one", (S, LightSet("spot", lights=0)), ((0,),)),
    # The material merge alone shares equal materials and merges no node.
    MergeCase("equal materials", (SETS,), "two", (O, OU), ((0,), (1,))),
]


def light_pos(i, k):
    """Where light k of set i stands."""
    return (float(i), float(k), 0.0)


def script_set(m, i, spec, control):
    spot = "spot" in spec.kind
    cls = {"omni": "FakeOmniLights", "spot": "FakeSpotLights", "animated omni": "AnimatedFakeOmniLight",
           "animated spot": "AnimatedFakeSpotLight"}[spec.kind]
    s = getattr(m, cls)("set%d" % i)
    lights = []
    for k in range(spec.lights):
        light = m.FakeSpotLight() if spot else m.FakeOmniLight()
        light.setPos(light_pos(i, k))
        light.setSize(1.0)
        if spot:
            light.setDirection((0.0, 0.0, 1.0 + i))
        lights.append(light)
    s.set(lights)
    s.setTexture(spec.texture)
    if "animated" in spec.kind:
        s.setAnimationArg(1)
        s.setLightsAnimation([(k, [(0.0, 1.0)]) for k in range(spec.lights)])
    s.setControlNode(control)
    return s


def expected_material(spec):
    if spec.kind == "omni":
        return omni_material(texture=spec.texture)
    if spec.kind == "animated omni":
        return omni_material("animated_fake_omni_lights2", texture=spec.texture, arg=1.0)
    if spec.kind == "spot" and spec.lights == 0:
        return spot_material("fake_spot_lights2", texture=spec.texture)
    return spot_material(texture=spec.texture, arg=1.0 if "animated" in spec.kind else None)


def merge_expected(case):
    model = v.Model(bbox=BOX, user_box=BOX)
    nodes = {"root": model.root}
    for name, parent, kind in TREES[case.tree]:
        nodes[name] = nodes[parent].add(tree_node(name, kind))
    shared = {}
    for record in case.records:
        members = [(i, case.sets[i]) for i in record]
        first = members[0][1]
        mat = expected_material(first)
        if case.switches:  # equal materials become one object
            mat = shared.setdefault(repr(mat), mat)
        links, lights, directions = [], [], []
        for i, spec in members:
            control = nodes[spec.control]
            link = next((j for j, n in enumerate(links) if n is control), len(links))
            if link == len(links):
                links.append(control)
            for k in range(spec.lights):
                if "spot" in spec.kind:
                    lights.append(spot_record(light_pos(i, k), size=1.0, link=link))
                    directions.append((0.0, 0.0, 1.0 + i))
                else:
                    lights.append(omni_record(light_pos(i, k), size=1.0, link=link))
        # A merged group is a new node without a name; a set alone keeps its node.
        name = "set%d" % record[0] if len(record) == 1 else ""
        extra = {}
        if "animated" in first.kind:
            extra = dict(argument=1, values=[1.0] * 128 * first.lights)
        if "spot" in first.kind:
            cls = v.AnimatedFakeSpotLightsNode if "animated" in first.kind else v.FakeSpotLightsNode
            version = 2 if directions else 1
            node = cls(name, version=version, material=mat, parents=[v.FakeSpotParent(n) for n in links],
                       lights=lights, directions=directions, **extra)
        else:
            cls = v.AnimatedFakeOmniLightsNode if "animated" in first.kind else v.FakeOmniLightsNode
            node = cls(name, material=mat, parents=links, lights=lights, **extra)
        model.render_nodes.append(node)
    return model


@pytest.mark.parametrize("case", MERGE_CASES, ids=lambda c: c.id)
def test_merged_sets(pyvkm, switch_on, tmp_path, case):
    model = pyvkm.Model()
    nodes = {"root": model.getRootTransform()}
    for name, parent, kind in TREES[case.tree]:
        nodes[name] = nodes[parent].addChild(script_tree_node(pyvkm, name, kind))
    sets = [script_set(pyvkm, i, spec, nodes[spec.control]) for i, spec in enumerate(case.sets)]
    for s in sets:
        assert model.addRenderNode(s) == ""
    model.setBBox(BOX)
    switch_on(*case.switches)
    check(save(model, tmp_path / "m.vkm"), merge_expected(case))
    # The script's sets still hold their own nodes.
    assert [repr(s) for s in sets] == [repr(s).split("(")[0] + "(set%d)" % i for i, s in enumerate(sets)]


# ---- The tree pass and all passes ---------------------------------------------------------


@pytest.mark.parametrize("switches", [(), (TREE,), SWITCHES])
def test_lights_take_the_transform_they_hang_on(pyvkm, switch_on, tmp_path, switches):
    first, second = pyvkm.FakeOmniLights("first"), pyvkm.FakeOmniLights("second")
    first.set([omni_light(pyvkm, (0.5, 0, 0), (0, 0), (1, 1), 1)])
    second.set([omni_light(pyvkm, (0, 0.5, 0), (0, 0), (1, 1), 1)])
    beam = pyvkm.FakeSpotLights("beam")
    light = pyvkm.FakeSpotLight()
    light.setPos((0, 0, 0.5))
    light.setDirection((0, 0, 2))
    beam.set([light])
    model = lamp_model(pyvkm, first, second, beam)
    switch_on(*switches)
    actual = save(model, tmp_path / "m.vkm")

    if not switches:
        def nodes(parent):
            return [v.FakeOmniLightsNode("first", material=omni_material(), parents=[parent],
                                         lights=[omni_record((0.5, 0, 0), (0, 0), (1, 1), 1)]),
                    v.FakeOmniLightsNode("second", material=omni_material(), parents=[parent],
                                         lights=[omni_record((0, 0.5, 0), (0, 0), (1, 1), 1)]),
                    v.FakeSpotLightsNode("beam", version=2, material=spot_material(),
                                         parents=[v.FakeSpotParent(parent)], lights=[spot_record((0, 0, 0.5))],
                                         directions=[(0.0, 0.0, 2.0)])]

        check(actual, lamp_expected(nodes))
        return

    # "lamps" is baked into the lights, which hang on the unnamed node that took its place
    # and then the place of the root, left without users; the directions come out
    # normalised. With every pass on the two omni sets merge as well.
    m = v.Model(v.Node(""), bbox=BOX, user_box=BOX)
    a = omni_record((1.5, 2, 3), (0, 0), (1, 1), 1)
    b = omni_record((1, 2.5, 3), (0, 0), (1, 1), 1)
    spot = v.FakeSpotLightsNode("beam", version=2, material=spot_material(), parents=[v.FakeSpotParent(m.root)],
                                lights=[spot_record((1, 2, 3.5))], directions=[(0.0, 0.0, 1.0)])
    if MERGE in switches:
        m.render_nodes += [v.FakeOmniLightsNode("", material=omni_material(), parents=[m.root], lights=[a, b]), spot]
    else:
        m.render_nodes += [v.FakeOmniLightsNode("first", material=omni_material(), parents=[m.root], lights=[a]),
                           v.FakeOmniLightsNode("second", material=omni_material(), parents=[m.root], lights=[b]),
                           spot]
    check(actual, m)


# ---- Bad input -------------------------------------------------------------------------------


def test_odd_numbers_are_written_as_given(pyvkm, switch_on, tmp_path):
    # NaN, infinite and negative values are no error of the sets: they reach the file.
    omni, spot = pyvkm.FakeOmniLights("omni"), pyvkm.FakeSpotLights("spot")
    light = omni_light(pyvkm, (NAN, -1, INF), (NAN, -0.5), (-INF, 2), -2)
    omni.set([light])
    omni.setMinSizeInPixels(NAN)
    omni.setMaxDistance(-5)
    omni.setShiftToCamera(INF)
    beam = pyvkm.FakeSpotLight()
    beam.setSize(NAN)
    beam.setDirection((NAN, -INF, 0))
    beam.setBackUV((-1, NAN), (0, 0))
    spot.set([beam])
    spot.setConeSetup((NAN, -1, 0))
    spot.setMaxDistance(-INF)
    model = lamp_model(pyvkm, omni, spot)
    path = tmp_path / "m.vkm"

    def nodes(parent):
        om, sm = omni_material(), spot_material()
        set_uniform(om, v.FloatProperty("shiftToCamera", INF))
        set_uniform(om, v.Vec3fProperty("sizeFactors", (NAN, -5.0, 0.0)))
        set_uniform(sm, v.FloatProperty("maxDistance", -INF))
        set_uniform(sm, v.Vec3fProperty("coneSetup", (NAN, -1.0, 0.0)))
        return [v.FakeOmniLightsNode("omni", material=om, parents=[parent],
                                     lights=[omni_record((NAN, -1, INF), (NAN, -0.5), (-INF, 2), -2)]),
                v.FakeSpotLightsNode("spot", version=2, material=sm, parents=[v.FakeSpotParent(parent)],
                                     lights=[spot_record(size=NAN, back1=(-1, NAN), back2=(0, 0))],
                                     directions=[(NAN, -INF, 0.0)])]

    check(save(model, path), lamp_expected(nodes))
    # A box made from the light cubes, and every pass, take them as well.
    model.setBBox((1, 1, 1, 0, 0, 0))  # min above max: the save makes the box
    assert model.save(str(path), 10) == ""
    switch_on(*SWITCHES)
    assert model.save(str(path), 10) == ""


def refusals():
    def light_list(m, s):
        return m.FakeSpotLight() if isinstance(s, m.FakeOmniLights) else m.FakeOmniLight()

    return [
        # Records of the other kind, None and other objects in the list.
        ("set", lambda m, s: [light_list(m, s)], TypeError),
        ("set", lambda m, s: [None], TypeError),
        ("set", lambda m, s: [record(m, s), None], TypeError),
        ("set", lambda m, s: None, TypeError),
        ("set", lambda m, s: [m.Node("n")], TypeError),
        ("set", lambda m, s: record(m, s), TypeError),
        ("setTexture", lambda m, s: None, TypeError),
        ("setTexture", lambda m, s: "a\0b.dds", ValueError),
        ("setLuminance", lambda m, s: None, TypeError),
        ("setLuminance", lambda m, s: 0.5, TypeError),
        ("setLuminance", lambda m, s: m.PropertyFloat3(), TypeError),
        ("setControlNode", lambda m, s: None, TypeError),
        ("setControlNode", lambda m, s: s, TypeError),
        ("setMinSizeInPixels", lambda m, s: None, TypeError),
        ("setMaxDistance", lambda m, s: "1", TypeError),
        ("setShiftToCamera", lambda m, s: None, TypeError),
    ]


def record(m, s):
    return m.FakeOmniLight() if isinstance(s, m.FakeOmniLights) else m.FakeSpotLight()


SET_CLASSES = ["FakeOmniLights", "AnimatedFakeOmniLight", "FakeSpotLights", "AnimatedFakeSpotLight"]


@pytest.mark.parametrize("cls", SET_CLASSES)
def test_refused_arguments_leave_the_set(pyvkm, tmp_path, cls):
    s = getattr(pyvkm, cls)("set")
    kept = record(pyvkm, s)
    s.set([kept])
    for method, argument, error in refusals():
        with pytest.raises(error):
            getattr(s, method)(argument(pyvkm, s))
    if "Animated" in cls:
        for argument, error in [(None, TypeError), ([(0, [(NAN, 1.0)])], ValueError), ([(0, None)], TypeError),
                                ([(2**70, [])], TypeError), ([(0, [(0.0, 1.0, 2.0)])], TypeError),
                                ([0], TypeError)]:
            with pytest.raises(error):
                s.setLightsAnimation(argument)
        with pytest.raises(TypeError):
            s.setAnimationArg(None)
        s.setAnimationArg(1)
        s.setLightsAnimation([(0, [(0.0, 0.5)])])
        # A NaN time leaves the table as it was.
        with pytest.raises(ValueError):
            s.setLightsAnimation([(0, [(0.0, 0.25), (NAN, 1.0)])])
    model = lamp_model(pyvkm, s)
    # The file holds the one light and the initial settings ("arg" 1 for the animated sets).
    animated, spot = "Animated" in cls, "Spot" in cls
    extra = dict(argument=1, values=[0.5] * 128) if animated else {}

    def nodes(parent):
        if spot:
            node_cls = v.AnimatedFakeSpotLightsNode if animated else v.FakeSpotLightsNode
            return [node_cls("set", version=2, material=spot_material(arg=1.0 if animated else None),
                             parents=[v.FakeSpotParent(parent)], lights=[spot_record()],
                             directions=[(0.0, 1.0, 0.0)], **extra)]
        mat = omni_material("animated_fake_omni_lights2", arg=1.0) if animated else omni_material()
        node_cls = v.AnimatedFakeOmniLightsNode if animated else v.FakeOmniLightsNode
        return [node_cls("set", material=mat, parents=[parent], lights=[omni_record()], **extra)]

    check(save(model, tmp_path / "m.vkm"), lamp_expected(nodes))


@pytest.mark.parametrize(
    "make, error",
    [
        (lambda m, cls: getattr(m, cls)(None), TypeError),
        (lambda m, cls: getattr(m, cls)("a\0b"), ValueError),
        (lambda m, cls: getattr(m, cls)(), TypeError),
        (lambda m, cls: getattr(m, cls)("a", "b"), TypeError),
    ],
)
@pytest.mark.parametrize("cls", SET_CLASSES)
def test_refused_constructions(pyvkm, make, error, cls):
    with pytest.raises(error):
        make(pyvkm, cls)


@pytest.mark.parametrize(
    "method, arguments",
    [
        ("setPos", [(1, 2)]),
        ("setPos", [None]),
        ("setPos", [(1, 2, "3")]),
        ("setUV", [(1, 2)]),
        ("setUV", [(1, 2, 3), (1, 2)]),
        ("setUV", [None, (1, 2)]),
        ("setSize", [None]),
        ("setSize", ["1"]),
    ],
)
@pytest.mark.parametrize("cls", ["FakeOmniLight", "FakeSpotLight"])
def test_refused_record_arguments(pyvkm, method, arguments, cls):
    with pytest.raises(TypeError):
        getattr(getattr(pyvkm, cls)(), method)(*arguments)


@pytest.mark.parametrize(
    "method, arguments",
    [("setBackUV", [(1, 2)]), ("setBackUV", [(1, 2), None]), ("setDirection", [(1, 2)]),
     ("setDirection", [None]), ("setBackSide", ["yes"]), ("setBackSide", [])],
)
def test_refused_spot_record_arguments(pyvkm, method, arguments):
    with pytest.raises(TypeError):
        getattr(pyvkm.FakeSpotLight(), method)(*arguments)


@pytest.mark.parametrize("cls", ["FakeSpotLights", "AnimatedFakeSpotLight"])
def test_refused_cone_setups(pyvkm, cls):
    s = getattr(pyvkm, cls)("beam")
    for setup in ((1, 2), (1, 2, 3, 4), None, (1, "2", 3)):
        with pytest.raises(TypeError):
            s.setConeSetup(setup)


# ---- Text forms, classes and live objects ------------------------------------------------------


def test_text_forms_and_classes(pyvkm):
    assert repr(pyvkm.FakeOmniLights("lamps")) == "pyvkm::FakeOmniLights(lamps)"
    assert repr(pyvkm.FakeSpotLights("beams")) == "pyvkm::FakeSpotLights(beams)"
    # The animated classes show the wrapped class's name, which ends in "s".
    assert repr(pyvkm.AnimatedFakeOmniLight("blink")) == "pyvkm::AnimatedFakeOmniLights(blink)"
    assert repr(pyvkm.AnimatedFakeSpotLight("flash")) == "pyvkm::AnimatedFakeSpotLights(flash)"
    assert repr(pyvkm.FakeOmniLights("")) == "pyvkm::FakeOmniLights()"
    assert repr(pyvkm.FakeOmniLights("lämp ☃")) == "pyvkm::FakeOmniLights(lämp ☃)"
    # The records keep the interpreter's default text.
    assert repr(pyvkm.FakeOmniLight()).startswith("<%s.FakeOmniLight object at " % pyvkm.__name__)
    assert repr(pyvkm.FakeSpotLight()).startswith("<%s.FakeSpotLight object at " % pyvkm.__name__)

    assert issubclass(pyvkm.AnimatedFakeOmniLight, pyvkm.FakeOmniLights)
    assert issubclass(pyvkm.AnimatedFakeSpotLight, pyvkm.FakeSpotLights)
    for cls in SET_CLASSES:
        assert issubclass(getattr(pyvkm, cls), pyvkm.IRenderNode)
        assert getattr(pyvkm, cls)("x").hasBlock("BT_Base") is False
    assert not issubclass(pyvkm.FakeSpotLight, pyvkm.FakeOmniLight)
    assert not issubclass(pyvkm.FakeOmniLight, pyvkm.FakeSpotLight)


def test_class_order_in_the_module(pyvkm):
    names = list(vars(pyvkm))
    order = ["IRenderNode", "FakeOmniLight", "FakeOmniLights", "AnimatedFakeOmniLight", "FakeSpotLight",
             "FakeSpotLights", "AnimatedFakeSpotLight", "Connector"]
    assert [names.index(n) for n in order] == sorted(names.index(n) for n in order)


@pytest.mark.parametrize(
    "cls, methods",
    [
        ("FakeOmniLight", "setPos setUV setSize"),
        ("FakeOmniLights", "set setTexture setMinSizeInPixels setMaxDistance setLuminance setShiftToCamera "
                           "setControlNode __repr__"),
        ("AnimatedFakeOmniLight", "setAnimationArg setLightsAnimation setControlNode __repr__"),
        ("FakeSpotLight", "setPos setUV setSize setBackUV setDirection setBackSide"),
        ("FakeSpotLights", "set setTexture setMinSizeInPixels setMaxDistance setLuminance setShiftToCamera "
                           "setConeSetup setControlNode __repr__"),
        ("AnimatedFakeSpotLight", "setAnimationArg setLightsAnimation setControlNode __repr__"),
    ],
)
def test_methods_in_registration_order(pyvkm, cls, methods):
    own = [n for n in vars(getattr(pyvkm, cls)) if n == "__repr__" or not n.startswith("_")]
    assert own == methods.split()


def test_dropped_sets_free_their_objects(pyvkm, tmp_path):
    gc.collect()
    before = pyvkm.get_num_alived_objects()
    omni = pyvkm.AnimatedFakeOmniLight("blink")
    omni.set([pyvkm.FakeOmniLight()])
    omni.setLuminance(pyvkm.PropertyFloat(0.5))
    omni.setAnimationArg(1)
    omni.setLightsAnimation([(0, [(0.0, 1.0)])])
    spot = pyvkm.FakeSpotLights("beam")
    spot.set([pyvkm.FakeSpotLight()])
    model = lamp_model(pyvkm, omni, spot)
    save(model, tmp_path / "m.vkm")
    assert pyvkm.get_num_alived_objects() > before
    del model, omni, spot
    gc.collect()
    assert pyvkm.get_num_alived_objects() == before
