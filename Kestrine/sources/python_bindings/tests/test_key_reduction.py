# Every caller that reduces animation keys keeps exactly the keys of the reference reduction
# (keys_reference) on seeded random curves of every shape a script may give: the property
# classes, the three animation channels, the animated fake lights and the spot light's
# computed inner angle. Every saved file must equal, byte for byte, what the reference
# encoder vkm10 makes of the reference's keys.

import math
import random

import pytest

import vkm10 as v
from keys_reference import FLOAT, POSITION, ROTATION, VEC, prepare_keys, sample
from test_fake_lights import lamp_expected as fake_lamp_expected
from test_fake_lights import lamp_model as fake_lamp_model
from test_fake_lights import check, omni_material, omni_record, save
from test_lights import DUMMY, cone_keys, lamp_expected, lamp_model
from test_save import base_block, base_material, base_vertices, hull_expected, hull_model, render_node

f32 = v.f32
NAN = float("nan")
INF = float("inf")

# Tolerances of the callers: properties and lights, and the animation channels (a
# single-precision constant).
PROPERTY_TOLERANCE = 0.001
CHANNEL_TOLERANCE = f32(0.0001)

SHAPES = ["noisy", "smooth", "stepped", "walk", "near the tolerance", "equal times", "NaN and infinite values",
          "grid"]


def seeds(shape):
    """Two curves of each shape; many short grid curves, each a few keys."""
    return range(1, 41 if shape == "grid" else 3)


@pytest.fixture(autouse=True)
def passes_off(switch_on):
    """Every pass off, so a file holds the keys as the script's call left them."""
    switch_on()


def curve(shape, seed, components, tolerance, n=300):
    """n script keys (time, value tuple) of the shape, every number an f32, in the order a
    script might give them; "grid" curves are short, with values a little more than the
    tolerance apart, so a key is often near one kept curve and far from the next."""
    rng = random.Random("%s/%d/%d" % (shape, seed, components))
    if shape == "grid":
        n = rng.randrange(2, 13)
    times = [f32(i / n) for i in range(n)]
    if shape in ("equal times", "grid"):
        slots = max(1, n // rng.randrange(1, 8))
        times = [f32(math.floor(rng.random() * slots) / slots) for _ in range(n)]
    freq = [0.5 + 6 * rng.random() for _ in range(components)]
    phase = [6.3 * rng.random() for _ in range(components)]
    level = [rng.random() for _ in range(components)]
    walk = [0.0] * components
    keys = []
    for i, t in enumerate(times):
        step = shape == "stepped" and rng.random() < 0.05
        if step and keys and rng.random() < 0.5:
            t = keys[-1][0]  # a step at one time: two keys there
        value = []
        for c in range(components):
            smooth = math.sin(freq[c] * t * 6.3 + phase[c])
            if shape == "noisy":
                x = rng.random()
            elif shape in ("smooth", "NaN and infinite values"):
                x = smooth
            elif shape == "stepped":
                if step:
                    level[c] = rng.random()
                x = level[c]
            elif shape == "walk":
                walk[c] += (rng.random() - 0.5) * 6 * tolerance
                x = walk[c]
            elif shape == "near the tolerance":
                x = 0.25 * t + (rng.random() - 0.5) * 3 * tolerance
            elif shape == "equal times":
                x = smooth if rng.random() < 0.5 else rng.random()
            else:
                x = math.floor(rng.random() * 4) * 0.75 * tolerance
            value.append(x)
        if shape == "NaN and infinite values" and rng.random() < 0.03:
            value[rng.randrange(components)] = rng.choice([NAN, INF, -INF])
        keys.append((t, tuple(f32(x) for x in value)))
    if shape == "NaN and infinite values":
        keys[0] = (-INF, keys[0][1])
        keys[-1] = (INF, keys[-1][1])
    if shape in ("stepped", "equal times", "grid"):
        rng.shuffle(keys)
    return keys


def scalar(keys):
    return [(t, x[0]) for t, x in keys]


def unit(keys):
    """The keys with each value scaled to length 1 (in f32), as rotations are given."""
    out = []
    for t, q in keys:
        length = math.sqrt(sum(x * x for x in q))
        out.append((t, tuple(f32(x / length) for x in q) if length > 0 and math.isfinite(length) else q))
    return out


def quaternion(q):
    """A script rotation (w, x, y, z) as the model holds it: (x, y, z, w)."""
    w, x, y, z = q
    return (x, y, z, w)


@pytest.mark.parametrize("shape", SHAPES)
def test_property_float_and_float3_keys(pyvkm, tmp_path, shape):
    lights, expected = [], []
    for seed in seeds(shape):
        one = scalar(curve(shape, seed, 1, PROPERTY_TOLERANCE))
        three = curve(shape, seed, 3, PROPERTY_TOLERANCE)
        also = scalar(curve(shape, seed + 10, 1, PROPERTY_TOLERANCE))
        light = pyvkm.OmniLight("bulb%d" % seed)
        light.setBrightness(pyvkm.PropertyFloat(seed, one))
        light.setColor(pyvkm.PropertyFloat3(seed, three))
        softness = pyvkm.PropertyFloat()
        softness.setAnim(seed, also, True)
        light.setSoftness(softness)
        lights.append(light)
        expected.append((seed, one, three, also))
    model = lamp_model(pyvkm, *lights)

    def nodes(c):
        return [v.LightNode("bulb%d" % seed, control=c,
                            brightness=v.AnimatedFloatProperty(DUMMY, seed, prepare_keys(one, PROPERTY_TOLERANCE)),
                            color=v.AnimatedVec3fProperty(DUMMY, seed, prepare_keys(three, PROPERTY_TOLERANCE, VEC)),
                            softness=v.AnimatedFloatProperty(DUMMY, seed, prepare_keys(also, PROPERTY_TOLERANCE)))
                for seed, one, three, also in expected]

    check(save(model, tmp_path / "m.vkm"), lamp_expected(nodes))


@pytest.mark.parametrize("shape", SHAPES)
def test_property_float2_keys(pyvkm, tmp_path, shape):
    for seed in seeds(shape):
        keys = curve(shape, seed, 2, PROPERTY_TOLERANCE)
        block = base_block(pyvkm)
        block.setAlbedoMapUVShift(pyvkm.PropertyFloat2(4, keys))
        node = pyvkm.PBRNode("n", "hull_mat")
        node.addBlock(block)
        node.setIndices([0, 1, 2])
        model = hull_model(pyvkm, node)

        shift = v.AnimatedVec2fProperty("diffuseShift", 4, prepare_keys(keys, PROPERTY_TOLERANCE, VEC))
        check(save(model, tmp_path / "m.vkm"),
              hull_expected(lambda hull: [render_node(hull, base_material(uniforms=[shift]), base_vertices())]))


@pytest.mark.parametrize("shape", SHAPES)
def test_animation_channel_keys(pyvkm, tmp_path, shape):
    model = pyvkm.Model()
    node = model.getRootTransform().addChild(pyvkm.AnimationNode("door"))
    moves = [(seed, curve(shape, seed, 3, CHANNEL_TOLERANCE)) for seed in seeds(shape)]
    turns = [(seed, unit(curve(shape, seed, 4, CHANNEL_TOLERANCE))) for seed in seeds(shape)]
    sizes = [(seed, curve(shape, seed + 10, 3, CHANNEL_TOLERANCE)) for seed in seeds(shape)]
    node.setPositionAnimation(moves)
    node.setRotationAnimation(turns)
    node.setScaleAnimation(sizes)

    m = v.Model()
    m.root.add(v.ArgAnimationNode(
        "door",
        position=[v.PositionChannel(a, prepare_keys(keys, CHANNEL_TOLERANCE, POSITION)) for a, keys in moves],
        rotation=[v.RotationChannel(a, prepare_keys([(t, quaternion(q)) for t, q in keys], CHANNEL_TOLERANCE,
                                                    ROTATION)) for a, keys in turns],
        scale=[v.ScaleChannel(a, [], prepare_keys(keys, CHANNEL_TOLERANCE, POSITION)) for a, keys in sizes]))
    check(save(model, tmp_path / "m.vkm"), m)


@pytest.mark.parametrize("shape", SHAPES)
def test_fake_light_animation_keys(pyvkm, tmp_path, shape):
    curves = [scalar(curve(shape, seed, 1, PROPERTY_TOLERANCE)) for seed in seeds(shape)]
    blink = pyvkm.AnimatedFakeOmniLight("blink")
    blink.set([pyvkm.FakeOmniLight() for _ in curves])
    blink.setAnimationArg(1)
    blink.setLightsAnimation(list(enumerate(curves)))
    model = fake_lamp_model(pyvkm, blink)

    values = []
    for keys in curves:
        kept = prepare_keys(keys, PROPERTY_TOLERANCE)
        values += [sample(kept, i * 1.0 / 127, FLOAT) for i in range(128)]

    def nodes(parent):
        return [v.AnimatedFakeOmniLightsNode("blink", material=omni_material("animated_fake_omni_lights2", arg=1.0),
                                             parents=[parent], lights=[omni_record() for _ in curves], argument=1,
                                             values=values)]

    check(save(model, tmp_path / "m.vkm"), fake_lamp_expected(nodes))


@pytest.mark.parametrize("shape", SHAPES)
def test_spot_light_angle_keys(pyvkm, tmp_path, shape):
    # phi and s are reduced as properties; their curves sampled at 2001 times give the inner
    # angle's keys, reduced in turn.
    phi_keys = scalar(curve(shape, 1, 1, PROPERTY_TOLERANCE, n=60))
    s_keys = scalar(curve(shape, 2, 1, PROPERTY_TOLERANCE, n=60))
    spot = pyvkm.SpotLight("beam")
    spot.setAngles(pyvkm.PropertyFloat(5, phi_keys), pyvkm.PropertyFloat(6, s_keys))
    model = lamp_model(pyvkm, spot)

    phi, s = prepare_keys(phi_keys, PROPERTY_TOLERANCE), prepare_keys(s_keys, PROPERTY_TOLERANCE)
    theta = v.AnimatedFloatProperty("EMPTY_NAME", 5, cone_keys(phi, s))
    check(save(model, tmp_path / "m.vkm"),
          lamp_expected(lambda c: [v.LightNode("beam", control=c, kind=1, phi=v.AnimatedFloatProperty(DUMMY, 5, phi),
                                               theta=theta)]))
