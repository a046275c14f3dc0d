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
