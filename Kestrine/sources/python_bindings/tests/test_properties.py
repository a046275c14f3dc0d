import math

import pytest


def test_constructor_overloads_and_text_forms(pyvkm):
    cases = [
        (pyvkm.PropertyFloat(), "pyvkm::PropertyFloat(_DUMMY_NAME_ = 0.000000;)"),
        (pyvkm.PropertyFloat(0.5), "pyvkm::PropertyFloat(_DUMMY_NAME_ = 0.500000;)"),
        # A single integer reaches the float constructor.
        (pyvkm.PropertyFloat(5), "pyvkm::PropertyFloat(_DUMMY_NAME_ = 5.000000;)"),
        # An argument and keys: reduced by default.
        (
            pyvkm.PropertyFloat(3, [(0, 0), (0.5, 0.5), (1, 1)]),
            "pyvkm::PropertyFloat(_DUMMY_NAME_ = animation(3, 0.000000,0.000000,1.000000,1.000000);)",
        ),
        (
            pyvkm.PropertyFloat(3, [(0, 0), (0.5, 0.5), (1, 1)], False),
            "pyvkm::PropertyFloat(_DUMMY_NAME_ = animation(3, "
            "0.000000,0.000000,0.500000,0.500000,1.000000,1.000000);)",
        ),
        # Descending times are stored ascending.
        (
            pyvkm.PropertyFloat(1, [(1, 2), (0, 7)], False),
            "pyvkm::PropertyFloat(_DUMMY_NAME_ = animation(1, 0.000000,7.000000,1.000000,2.000000);)",
        ),
        (pyvkm.PropertyFloat2(), "pyvkm::PropertyFloat2(_DUMMY_NAME_ = vec2(0.000000,0.000000);)"),
        (pyvkm.PropertyFloat2((1, 2)), "pyvkm::PropertyFloat2(_DUMMY_NAME_ = vec2(1.000000,2.000000);)"),
        # Two keys of the same value: only the first stays.
        (
            pyvkm.PropertyFloat2(-1, [(0, (1, 1)), (1, (1, 1))]),
            "pyvkm::PropertyFloat2(_DUMMY_NAME_ = animation(4294967295, 0.000000,vec2(1.000000,1.000000));)",
        ),
        (pyvkm.PropertyFloat3(), "pyvkm::PropertyFloat3(_DUMMY_NAME_ = vec3(0.000000,0.000000,0.000000);)"),
        (
            pyvkm.PropertyFloat3((1, 2, 3)),
            "pyvkm::PropertyFloat3(_DUMMY_NAME_ = vec3(1.000000,2.000000,3.000000);)",
        ),
    ]
    for obj, text in cases:
        assert repr(obj) == text


@pytest.mark.parametrize(
    "middle, kept",
    [
        (0.5, 2),  # on the line
        (0.5009, 2),  # within 0.001
        (0.5011, 3),  # beyond 0.001
    ],
)
def test_float_key_reduction_tolerance(pyvkm, middle, kept):
    p = pyvkm.PropertyFloat(0, [(0, 0), (0.5, middle), (1, 1)])
    assert repr(p).count(",") == 2 * kept


def test_setters_replace_the_property(pyvkm):
    p = pyvkm.PropertyFloat(1.0)
    p.setAnim(2, [(0, 1), (1, 2)], True)
    assert "animation(2," in repr(p)
    p.set(4)
    assert repr(p) == "pyvkm::PropertyFloat(_DUMMY_NAME_ = 4.000000;)"
    q = pyvkm.PropertyFloat3()
    q.setAnim(5, [(0, (0, 0, 0)), (1, (1, 1, 1))])
    assert "animation(5," in repr(q)
    q.set((7, 8, 9))
    assert "vec3(7.000000,8.000000,9.000000)" in repr(q)


def test_nan_key_time_is_refused(pyvkm):
    with pytest.raises(ValueError):
        pyvkm.PropertyFloat(0, [(math.nan, 1), (0, 2)])
    with pytest.raises(ValueError):
        pyvkm.PropertyFloat3(0, [(math.nan, (1, 2, 3))])


@pytest.mark.parametrize(
    "make",
    [
        lambda m: m.PropertyFloat2((1, 2, 3)),
        lambda m: m.PropertyFloat3((1, 2)),
        lambda m: m.PropertyFloat(0, [(0, "x")]),
        lambda m: m.PropertyFloat(value=1.0),
        lambda m: m.PropertyFloat(None),
    ],
)
def test_shapes_that_do_not_convert(pyvkm, make):
    with pytest.raises(TypeError):
        make(pyvkm)


# Keys that the kept curve can never come near: two keys at one time (also
# when the times are equal only as f32, or True beside 1.0), NaN and infinite
# values (1e39 is infinite as f32). Each is kept once, so the reduction ends;
# run in a child so that a reduction that never ends cannot hang the suite.
UNREDUCIBLE_KEYS = [
    [(0.0, 0.0), (0.0, 1.0)],
    [(0.1, 0.0), (0.1 + 1e-12, 1.0)],
    [(True, 0.0), (1.0, 1.0)],
    [(0.0, 0.0), (0.5, float("nan")), (1.0, 1.0)],
    [(0.0, 0.0), (0.5, float("inf")), (1.0, 0.0)],
    [(0.0, 0.0), (0.5, 1e39), (1.0, 0.0)],
    [(0.0, float("nan")), (1.0, float("nan"))],
]


def test_key_reduction_ends_in_every_family():
    from conftest import run_child

    code = """
nan, inf = float("nan"), float("inf")
def vec(v, n):
    return tuple([v] * n)
for keys in %r:
    p1 = pyvkm.PropertyFloat(0, keys)
    p2 = pyvkm.PropertyFloat2(0, [(t, vec(v, 2)) for t, v in keys])
    p3 = pyvkm.PropertyFloat3(0, [(t, vec(v, 3)) for t, v in keys])
    p2.setAnim(1, [(t, vec(v, 2)) for t, v in keys])
    p3.setAnim(1, [(t, vec(v, 3)) for t, v in keys])
    node = pyvkm.AnimationNode("a")
    node.setPositionAnimation([(0, [(t, vec(v, 3)) for t, v in keys])])
    node.setRotationAnimation([(0, [(t, vec(v, 4)) for t, v in keys])])
    node.setScaleAnimation([(0, [(t, vec(v, 3)) for t, v in keys])])
    print(repr(p1).count(","), repr(p2).count("vec2"), repr(p3).count("vec3"))
""" % (UNREDUCIBLE_KEYS,)
    result = run_child(code, timeout=120)
    assert result.returncode == 0, result.stderr
    # Every key is kept, once.
    expected = ["%d %d %d" % (2 * len(k), len(k), len(k)) for k in UNREDUCIBLE_KEYS]
    assert result.stdout.split("\n")[:-1] == expected


def test_stepped_keys_keep_their_order(pyvkm):
    p = pyvkm.PropertyFloat(0, [(0, 0), (0.25, 0), (0.5, 0), (0.5, 1), (1, 1)])
    text = "pyvkm::PropertyFloat(_DUMMY_NAME_ = animation(0, %s);)"
    assert repr(p) == text % "0.000000,0.000000,0.500000,0.000000,0.500000,1.000000,1.000000,1.000000"
