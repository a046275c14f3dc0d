# Omni and spot lights end to end: a script makes lights, hands them properties and adds them
# to a model; every saved file must equal, byte for byte, what the reference encoder vkm10
# makes of the model that the script built.

import ctypes
import ctypes.util
import gc

import pytest

import vkm10 as v
from keys_reference import reduce_keys, sample
from conftest import SWITCHES
from test_fake_lights import check, rows_moving, save

f32 = v.f32
NONE = v.NONE
NAN = float("nan")
INF = float("inf")
DUMMY = "_DUMMY_NAME_"
BOX = (-10.0, -20.0, -30.0, 10.0, 20.0, 30.0)
# Tolerance of the reduction of the lights' keys.
LIGHT_TOLERANCE = 0.001


@pytest.fixture(autouse=True)
def passes_off(switch_on):
    """Every pass off unless a test switches some on; all six are on again afterwards."""
    switch_on()


# ---- Lights on the transform "lamps" -------------------------------------------------------


def lamp_model(m, *lights, bbox=BOX):
    """A model with the transform "lamps" at (1, 2, 3) under the root and the lights on it."""
    model = m.Model()
    lamps = model.getRootTransform().addChild(m.Transform("lamps", rows_moving(1, 2, 3)))
    for light in lights:
        light.setControlNode(lamps)
        model.addLight(light)
    if bbox is not None:
        model.setBBox(bbox)
    return model


def grown(box, d):
    """The box with d taken from each min and added to each max, in f32."""
    return tuple(f32(c - d) for c in box[:3]) + tuple(f32(c + d) for c in box[3:])


def lamp_expected(lights, bbox=BOX, light_box=None, distance=0.0):
    """The expected model: the root, "lamps" at (1, 2, 3) and the lights made by lights(lamps);
    the light box is the bounding box grown by the largest distance unless given."""
    m = v.Model()
    lamps = m.root.add(v.TransformNode("lamps", matrix=v.translation(1, 2, 3)))
    m.lights += lights(lamps)
    m.bbox = m.user_box = bbox
    m.light_box = light_box if light_box is not None else grown(bbox, distance)
    return m


def anim(argument, keys):
    return v.AnimatedFloatProperty(DUMMY, argument, [(t, f32(x)) for t, x in keys])


# ---- Files ------------------------------------------------------------------------------------


def test_new_lights_hold_the_default_properties(pyvkm, tmp_path):
    omni, spot = pyvkm.OmniLight("bulb"), pyvkm.SpotLight("beam")
    model = lamp_model(pyvkm, omni, spot)
    check(save(model, tmp_path / "m.vkm"),
          lamp_expected(lambda c: [v.LightNode("bulb", control=c), v.LightNode("beam", control=c, kind=1)]))


def test_omni_light_with_constant_properties(pyvkm, tmp_path):
    omni = pyvkm.OmniLight("bulb")
    omni.setColor(pyvkm.PropertyFloat3((1.0, 0.5, 0.1)))
    omni.setBrightness(pyvkm.PropertyFloat(2.5))
    omni.setDistance(pyvkm.PropertyFloat(12.0))
    omni.setSpecularAmount(pyvkm.PropertyFloat(0.75))
    omni.setSoftness(pyvkm.PropertyFloat(0.3))
    model = lamp_model(pyvkm, omni)

    # Each slot holds the script's property itself, with the name it carries.
    def lights(c):
        return [v.LightNode("bulb", control=c, color=v.Vec3fProperty(DUMMY, (1.0, 0.5, f32(0.1))),
                            brightness=v.FloatProperty(DUMMY, 2.5), distance=v.FloatProperty(DUMMY, 12.0),
                            specular_amount=v.FloatProperty(DUMMY, 0.75), softness=v.FloatProperty(DUMMY, f32(0.3)))]

    check(save(model, tmp_path / "m.vkm"), lamp_expected(lights, distance=12.0))


def test_spot_light_with_animated_properties(pyvkm, tmp_path):
    spot = pyvkm.SpotLight("beam")
    spot.setColor(pyvkm.PropertyFloat3(4, [(1.0, (0.0, 0.0, 1.0)), (0.0, (1.0, 1.0, 1.0))]))
    spot.setBrightness(pyvkm.PropertyFloat(7, [(0.0, 0.0), (0.5, 3.0), (1.0, 0.0)]))
    # The largest key of an animated distance grows the light box, not its last.
    spot.setDistance(pyvkm.PropertyFloat(2, [(0.0, 2.0), (0.5, 9.0), (1.0, 5.0)]))
    spot.setPhi(pyvkm.PropertyFloat(0.8))
    spot.setTheta(pyvkm.PropertyFloat(1, [(0.0, 0.5), (0.5, 0.25), (1.0, 0.5)], False))
    spot.setSpecularAmount(pyvkm.PropertyFloat(0.0))
    spot.setSoftness(pyvkm.PropertyFloat(11, [(0.0, 0.5), (1.0, 0.5)]))  # reduced to one key
    model = lamp_model(pyvkm, spot)

    def lights(c):
        color = v.AnimatedVec3fProperty(DUMMY, 4, [(0.0, (1.0, 1.0, 1.0)), (1.0, (0.0, 0.0, 1.0))])
        return [v.LightNode("beam", control=c, kind=1, color=color,
                            brightness=anim(7, [(0.0, 0.0), (0.5, 3.0), (1.0, 0.0)]),
                            distance=anim(2, [(0.0, 2.0), (0.5, 9.0), (1.0, 5.0)]),
                            phi=v.FloatProperty(DUMMY, f32(0.8)),
                            theta=anim(1, [(0.0, 0.5), (0.5, 0.25), (1.0, 0.5)]),
                            specular_amount=v.FloatProperty(DUMMY, 0.0),
                            softness=anim(11, [(0.0, 0.5)]))]

    # The handle count comes from the light's arguments: 11 is the largest.
    check(save(model, tmp_path / "m.vkm"), lamp_expected(lights, distance=9.0))


@pytest.mark.parametrize(
    "distances, grow",
    [
        ([3.0], 3.0),
        ([3.0, (0, [(0.0, 2.0), (1.0, 7.0)])], 7.0),  # one light static, one animated
        ([-4.0], 0.0),  # a negative distance never shrinks the box
        ([], 0.0),  # the default distance 0
        ([(5, [])], 0.0),  # an animated distance without keys
    ],
)
def test_light_box_grows_the_bounding_box_by_the_largest_distance(pyvkm, tmp_path, distances, grow):
    lights = []
    for i, d in enumerate(distances or [None]):
        light = pyvkm.OmniLight("l%d" % i)
        if d is not None:
            light.setDistance(pyvkm.PropertyFloat(*d) if isinstance(d, tuple) else pyvkm.PropertyFloat(d))
        lights.append(light)
    model = lamp_model(pyvkm, *lights)

    def expected(c):
        out = []
        for i, d in enumerate(distances or [None]):
            node = v.LightNode("l%d" % i, control=c)
            if isinstance(d, tuple):
                node.distance = anim(d[0], d[1])
            elif d is not None:
                node.distance = v.FloatProperty(DUMMY, d)
            out.append(node)
        return out

    check(save(model, tmp_path / "m.vkm"), lamp_expected(expected, distance=grow))


@pytest.mark.parametrize(
    "light_box, written",
    [
        ((-1.0, -1.0, -1.0, 2.0, 2.0, 2.0), (-1.0, -1.0, -1.0, 2.0, 2.0, 2.0)),  # kept as set
        ((0.0, 0.0, 0.0, 0.0, 0.0, 0.0), (0.0, 0.0, 0.0, 0.0, 0.0, 0.0)),  # a point is valid
        ((1.0, 0.0, 0.0, 0.0, 1.0, 1.0), None),  # min x above max x: computed
        ((0.0, 0.0, 0.0, 1.0, NAN, 1.0), None),  # NaN: computed
        (v.EMPTY_BOX, None),
    ],
)
def test_light_box_set_by_the_script(pyvkm, tmp_path, light_box, written):
    light = pyvkm.OmniLight("bulb")
    light.setDistance(pyvkm.PropertyFloat(1.5))
    model = lamp_model(pyvkm, light)
    model.setLightBox(light_box)

    def lights(c):
        return [v.LightNode("bulb", control=c, distance=v.FloatProperty(DUMMY, 1.5))]

    first = save(model, tmp_path / "first.vkm")
    check(first, lamp_expected(lights, light_box=written, distance=1.5))
    # The completed box stays in the model.
    assert save(model, tmp_path / "second.vkm") == first


def test_light_box_of_a_model_without_a_bounding_box(pyvkm, tmp_path):
    # Nothing gives a bounding box: the light box grows the empty box, which stays empty.
    light = pyvkm.OmniLight("bulb")
    light.setDistance(pyvkm.PropertyFloat(5.0))
    model = lamp_model(pyvkm, light, bbox=None)

    def lights(c):
        return [v.LightNode("bulb", control=c, distance=v.FloatProperty(DUMMY, 5.0))]

    check(save(model, tmp_path / "m.vkm"), lamp_expected(lights, bbox=v.EMPTY_BOX, light_box=v.EMPTY_BOX))


# ---- Volume settings -----------------------------------------------------------------------

P = lambda x: ("float", x)  # noqa: E731 - a constant PropertyFloat
A = ("animated", None)  # an animated PropertyFloat: volume setters take float properties only


def volume_property(m, spec):
    kind, x = spec
    return m.PropertyFloat(x) if kind == "float" else m.PropertyFloat(3, [(0.0, 1.0), (1.0, 2.0)])


VOLUME_CASES = [
    # (calls, expected changes of the light node)
    ([], {}),
    ([("setVolumeRadiusFactor", P(0.0))], {}),  # the default value on a light without volume
    ([("setVolumeDensityFactor", P(1.0))], {}),
    ([("setVolumeNearDistance", P(0.0))], {}),
    ([("setVolumeType", 4)], {}),
    ([("setVolumeRadiusFactor", A)], {}),
    ([("setVolumeRadiusFactor", P(0.5))], {"radius_factor": 0.5}),
    ([("setVolumeDensityFactor", P(0.25))], {"density_factor": 0.25}),
    ([("setVolumeNearDistance", P(2.0))], {"near_distance": 2.0}),
    ([("setVolumeType", 2)], {"volume_type": 2}),
    ([("setVolumeType", 300)], {"volume_type": 300}),  # the file holds its low byte
    # The last call wins: back to the default value, the setting stays a volume setting.
    ([("setVolumeRadiusFactor", P(0.5)), ("setVolumeRadiusFactor", P(0.0))], {"radius_factor": 0.0}),
    ([("setVolumeDensityFactor", P(0.5)), ("setVolumeDensityFactor", P(1.0))], {"density_factor": 1.0}),
    ([("setVolumeType", 1), ("setVolumeType", 4)], {"volume_type": 4}),
    ([("setVolumeNearDistance", P(3.0)), ("setVolumeNearDistance", A)], {"near_distance": 3.0}),
    ([("setVolumeRadiusFactor", P(NAN))], {"radius_factor": NAN}),
    ([("setVolumeRadiusFactor", P(0.5)), ("setVolumeDensityFactor", P(2.0)), ("setVolumeNearDistance", P(0.1)),
      ("setVolumeType", 0)],
     {"radius_factor": 0.5, "density_factor": 2.0, "near_distance": 0.1, "volume_type": 0}),
]


@pytest.mark.parametrize("kind", ["OmniLight", "SpotLight"])
@pytest.mark.parametrize("calls, changes", VOLUME_CASES)
def test_volume_settings(pyvkm, tmp_path, kind, calls, changes):
    light = getattr(pyvkm, kind)("lamp")
    for method, arg in calls:
        getattr(light, method)(arg if method == "setVolumeType" else volume_property(pyvkm, arg))
    model = lamp_model(pyvkm, light)

    def lights(c):
        node = v.LightNode("lamp", control=c, kind=1 if kind == "SpotLight" else 0)
        for field, value in changes.items():
            setattr(node, field, value if field == "volume_type" else v.FloatProperty(DUMMY, f32(value)))
        if changes:
            node.version = 3
        return [node]

    check(save(model, tmp_path / "m.vkm"), lamp_expected(lights))


# ---- Shared properties and late changes ----------------------------------------------------------


def test_one_property_for_two_slots_and_two_lights(pyvkm, tmp_path):
    value = pyvkm.PropertyFloat(0.5)
    a, b = pyvkm.OmniLight("a"), pyvkm.SpotLight("b")
    a.setBrightness(value)
    a.setSoftness(value)
    b.setPhi(value)
    b.setVolumeDensityFactor(value)
    # A new value of the script object is a new property: the lights keep the old one.
    value.set(0.75)
    a.setDistance(value)
    assert repr(value) == "pyvkm::PropertyFloat(_DUMMY_NAME_ = 0.750000;)"
    model = lamp_model(pyvkm, a, b)

    def lights(c):
        half = v.FloatProperty(DUMMY, 0.5)
        return [v.LightNode("a", control=c, brightness=half, softness=half, distance=v.FloatProperty(DUMMY, 0.75)),
                v.LightNode("b", control=c, kind=1, phi=half, density_factor=half, version=3)]

    check(save(model, tmp_path / "m.vkm"), lamp_expected(lights, distance=0.75))


def test_changes_after_adding_reach_the_file(pyvkm, tmp_path):
    light = pyvkm.SpotLight("beam")
    model = lamp_model(pyvkm, light)
    light.setBrightness(pyvkm.PropertyFloat(4.0))
    light.setVolumeType(3)
    other = model.getRootTransform().addChild(pyvkm.Node("other"))
    light.setControlNode(other)  # the later control node holds

    m = lamp_expected(lambda c: [])
    vother = m.root.add(v.Node("other"))
    m.lights.append(v.LightNode("beam", control=vother, kind=1, brightness=v.FloatProperty(DUMMY, 4.0),
                                volume_type=3, version=3))
    check(save(model, tmp_path / "m.vkm"), m)


def test_a_light_added_twice_is_written_twice(pyvkm, tmp_path):
    light = pyvkm.OmniLight("bulb")
    model = lamp_model(pyvkm, light)
    model.addLight(light)
    check(save(model, tmp_path / "m.vkm"), lamp_expected(lambda c: [v.LightNode("bulb", control=c)] * 2))


# ---- Spot light angles -----------------------------------------------------------------------

_libm = ctypes.CDLL(ctypes.util.find_library("m"))
for _name in ("tanf", "atanf"):
    getattr(_libm, _name).restype = ctypes.c_float
    getattr(_libm, _name).argtypes = [ctypes.c_float]


def inner_angle(phi, s):
    """2 atan(tan(phi / 2) (1 - s)), every step in f32."""
    half = _libm.tanf(f32(phi * 0.5))
    return f32(2.0 * _libm.atanf(f32(half * f32(1.0 - s))))


def cone_keys(phi, s):
    """The inner cone over time; phi and s are a constant or a list of keys."""
    def at(curve, t):
        if not isinstance(curve, list):
            return curve
        return sample(curve, t) if curve else 0.0

    keys = []
    t = f32(-1.0)
    while t <= 1.0:
        keys.append((t, inner_angle(at(phi, t), at(s, t))))
        t = f32(t + f32(0.001))
    assert len(keys) == 2001
    reduced = reduce_keys(keys, LIGHT_TOLERANCE)
    return reduced if len(reduced) != len(keys) else keys


def test_reference_reduction():
    # The reference itself: a straight line keeps its ends, a bend keeps its corner.
    line = [(float(i), float(i)) for i in range(5)]
    assert reduce_keys(line, LIGHT_TOLERANCE) == [line[0], line[-1]]
    bent = [(0.0, 0.0), (1.0, 1.0), (2.0, 0.0)]
    assert reduce_keys(bent, LIGHT_TOLERANCE) == bent
    assert len(reduce_keys([(0.0, NAN), (1.0, NAN), (2.0, NAN)], LIGHT_TOLERANCE)) == 3  # never near: all kept
    assert cone_keys(1.0, [(0.0, 0.0), (1.0, 0.0)]) == [(-1.0, 1.0)]


def angles_model(m, phi, s, then=None):
    spot = m.SpotLight("beam")
    spot.setAngles(phi, s)
    if then:
        then(spot)
    return lamp_model(m, spot)


def angles_expected(phi, theta):
    return lamp_expected(lambda c: [v.LightNode("beam", control=c, kind=1, phi=phi, theta=theta)])


@pytest.mark.parametrize("phi, s", [(1.0, 0.0), (1.0, 1.0), (1.0, 0.5), (0.0, 0.3), (2.5, -0.5), (NAN, 0.0),
                                    (INF, 0.5)])
def test_angles_of_constant_properties(pyvkm, tmp_path, phi, s):
    model = angles_model(pyvkm, pyvkm.PropertyFloat(phi), pyvkm.PropertyFloat(s))
    theta = v.FloatProperty("EMPTY_NAME", inner_angle(phi, s))
    check(save(model, tmp_path / "m.vkm"), angles_expected(v.FloatProperty(DUMMY, f32(phi)), theta))


def test_angles_known_values():
    assert inner_angle(1.0, 0.0) == 1.0
    assert inner_angle(1.0, 1.0) == 0.0


PHI_KEYS = [(0.0, 0.5), (1.0, 1.5)]
S_KEYS = [(0.0, 1.0), (0.5, 0.0)]


@pytest.mark.parametrize(
    "phi, s, argument",
    [
        ((6, PHI_KEYS), 0.25, 6),  # phi animated: its argument
        (1.0, (9, S_KEYS), 9),  # only s animated: the argument of s
        ((6, PHI_KEYS), (9, S_KEYS), 6),  # both: phi's
        ((6, []), 0.5, 6),  # no keys: phi counts as 0 at every time
        ((NONE, PHI_KEYS), 0.0, NONE),  # an animated phi without argument
        ((6, [(0.0, NAN), (1.0, 1.0)]), 0.0, 6),  # NaN samples: every one kept
        ((6, [(0.0, INF), (1.0, INF)]), 0.5, 6),
    ],
)
def test_angles_of_animated_properties(pyvkm, tmp_path, phi, s, argument):
    def script(x):
        return pyvkm.PropertyFloat(x[0], x[1], False) if isinstance(x, tuple) else pyvkm.PropertyFloat(x)

    model = angles_model(pyvkm, script(phi), script(s))

    def curve(x):
        return [(t, f32(y)) for t, y in x[1]] if isinstance(x, tuple) else x

    keys = cone_keys(curve(phi), curve(s))
    phi_property = anim(phi[0], phi[1]) if isinstance(phi, tuple) else v.FloatProperty(DUMMY, f32(phi))
    theta = v.AnimatedFloatProperty("EMPTY_NAME", argument, keys)
    check(save(model, tmp_path / "m.vkm"), angles_expected(phi_property, theta))


def test_theta_after_angles_replaces_the_computed_one(pyvkm, tmp_path):
    theta = pyvkm.PropertyFloat(0.125)
    model = angles_model(pyvkm, pyvkm.PropertyFloat(1.0), pyvkm.PropertyFloat(0.5), lambda s: s.setTheta(theta))
    check(save(model, tmp_path / "m.vkm"),
          angles_expected(v.FloatProperty(DUMMY, 1.0), v.FloatProperty(DUMMY, 0.125)))


def test_phi_after_angles_keeps_the_computed_theta(pyvkm, tmp_path):
    model = angles_model(pyvkm, pyvkm.PropertyFloat(1.0), pyvkm.PropertyFloat(1.0),
                         lambda s: s.setPhi(pyvkm.PropertyFloat(2.0)))
    check(save(model, tmp_path / "m.vkm"),
          angles_expected(v.FloatProperty(DUMMY, 2.0), v.FloatProperty("EMPTY_NAME", 0.0)))


# ---- The passes ----------------------------------------------------------------------------------


def test_lights_keep_their_transform_under_every_pass(pyvkm, switch_on, tmp_path):
    # A light cannot take a matrix: "lamps" stays, and as the only child of an unused root it
    # becomes the root itself.
    omni = pyvkm.OmniLight("bulb")
    omni.setDistance(pyvkm.PropertyFloat(1.0))
    model = lamp_model(pyvkm, omni, pyvkm.SpotLight("beam"))
    switch_on(*SWITCHES)

    m = v.Model(v.TransformNode("lamps", matrix=v.translation(1, 2, 3)), bbox=BOX, user_box=BOX,
                light_box=grown(BOX, 1.0))
    m.lights += [v.LightNode("bulb", control=m.root, distance=v.FloatProperty(DUMMY, 1.0)),
                 v.LightNode("beam", control=m.root, kind=1)]
    check(save(model, tmp_path / "m.vkm"), m)


# ---- Refusals --------------------------------------------------------------------------------------


def test_a_bare_light_is_refused(pyvkm, tmp_path):
    model = lamp_model(pyvkm)
    bare = pyvkm.ILight()
    with pytest.raises(TypeError, match="bare ILight"):
        model.addLight(bare)
    for method in ("setVolumeRadiusFactor", "setVolumeDensityFactor", "setVolumeNearDistance"):
        with pytest.raises(TypeError, match="bare ILight"):
            getattr(bare, method)(pyvkm.PropertyFloat(0.5))
    with pytest.raises(TypeError, match="bare ILight"):
        bare.setVolumeType(2)
    check(save(model, tmp_path / "m.vkm"), lamp_expected(lambda c: [], light_box=v.EMPTY_BOX))


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda m, model: model.addLight(None), TypeError),
        (lambda m, model: model.addLight(m.Node("n")), TypeError),
        (lambda m, model: model.addLight(m.FakeOmniLights("n")), TypeError),
        (lambda m, model: m.OmniLight(None), TypeError),
        (lambda m, model: m.SpotLight(), TypeError),
        (lambda m, model: m.OmniLight("a\0b"), ValueError),
        (lambda m, model: m.ILight("name"), TypeError),
        (lambda m, model: m.OmniLight("n").setColor(None), TypeError),
        (lambda m, model: m.OmniLight("n").setColor(m.PropertyFloat(1.0)), TypeError),
        (lambda m, model: m.OmniLight("n").setColor((1.0, 1.0, 1.0)), TypeError),
        (lambda m, model: m.OmniLight("n").setBrightness(m.PropertyFloat3()), TypeError),
        (lambda m, model: m.OmniLight("n").setBrightness(1.0), TypeError),
        (lambda m, model: m.OmniLight("n").setDistance(None), TypeError),
        (lambda m, model: m.SpotLight("n").setSpecularAmount(m.PropertyFloat2()), TypeError),
        (lambda m, model: m.SpotLight("n").setSoftness(NAN), TypeError),
        (lambda m, model: m.SpotLight("n").setPhi(None), TypeError),
        (lambda m, model: m.SpotLight("n").setTheta("0.5"), TypeError),
        (lambda m, model: m.SpotLight("n").setAngles(m.PropertyFloat(1.0), None), TypeError),
        (lambda m, model: m.SpotLight("n").setAngles(None, m.PropertyFloat(1.0)), TypeError),
        (lambda m, model: m.SpotLight("n").setAngles(m.PropertyFloat(1.0)), TypeError),
        (lambda m, model: m.OmniLight("n").setPhi(m.PropertyFloat(1.0)), AttributeError),
        (lambda m, model: m.OmniLight("n").setControlNode(None), TypeError),
        (lambda m, model: m.OmniLight("n").setControlNode(m.ShellNode("s")), TypeError),
        (lambda m, model: m.SpotLight("n").setVolumeType(-1), TypeError),
        (lambda m, model: m.SpotLight("n").setVolumeType(2**32), TypeError),
        (lambda m, model: m.SpotLight("n").setVolumeType(2.0), TypeError),
        (lambda m, model: m.SpotLight("n").setVolumeType(None), TypeError),
        (lambda m, model: m.SpotLight("n").setVolumeRadiusFactor(None), TypeError),
        (lambda m, model: m.SpotLight("n").setVolumeNearDistance(0.5), TypeError),
    ],
)
def test_refused_arguments(pyvkm, tmp_path, call, error):
    model = lamp_model(pyvkm)
    with pytest.raises(error):
        call(pyvkm, model)
    check(save(model, tmp_path / "m.vkm"), lamp_expected(lambda c: [], light_box=v.EMPTY_BOX))


def test_refused_angles_leave_the_light(pyvkm, tmp_path):
    spot = pyvkm.SpotLight("beam")
    with pytest.raises(TypeError):
        spot.setAngles(pyvkm.PropertyFloat(2.0), None)
    model = lamp_model(pyvkm, spot)
    check(save(model, tmp_path / "m.vkm"), lamp_expected(lambda c: [v.LightNode("beam", control=c, kind=1)]))


def test_light_without_control_node_is_refused_at_the_save(pyvkm, tmp_path):
    model = pyvkm.Model()
    model.addLight(pyvkm.OmniLight("loose"))
    with pytest.raises(IndexError, match=r"^invalid unordered_map<K, T> key$"):
        model.save(str(tmp_path / "m.vkm"), 10)
    assert not (tmp_path / "m.vkm").exists()


# ---- Text forms, classes and live objects ---------------------------------------------------------


def test_text_forms_and_names(pyvkm):
    assert repr(pyvkm.OmniLight("bulb")) == "pyvkm::OmniLight(bulb)"
    assert repr(pyvkm.SpotLight("beam")) == "pyvkm::SpotLight(beam)"
    assert repr(pyvkm.SpotLight("")) == "pyvkm::SpotLight()"
    assert repr(pyvkm.OmniLight("lämp ☃")) == "pyvkm::OmniLight(lämp ☃)"
    # The interface keeps the interpreter's default text.
    assert repr(pyvkm.ILight()).startswith("<%s.ILight object at " % pyvkm.__name__)
    assert issubclass(pyvkm.OmniLight, pyvkm.ILight) and issubclass(pyvkm.SpotLight, pyvkm.ILight)
    assert not issubclass(pyvkm.SpotLight, pyvkm.OmniLight)


def test_dropped_lights_free_their_objects(pyvkm, tmp_path):
    gc.collect()
    before = pyvkm.get_num_alived_objects()
    spot = pyvkm.SpotLight("beam")
    spot.setAngles(pyvkm.PropertyFloat(1, [(0.0, 1.0), (1.0, 0.5)]), pyvkm.PropertyFloat(0.25))
    spot.setVolumeRadiusFactor(pyvkm.PropertyFloat(2.0))
    model = lamp_model(pyvkm, spot, pyvkm.OmniLight("bulb"))
    save(model, tmp_path / "m.vkm")
    assert pyvkm.get_num_alived_objects() > before
    del model, spot
    gc.collect()
    assert pyvkm.get_num_alived_objects() == before
