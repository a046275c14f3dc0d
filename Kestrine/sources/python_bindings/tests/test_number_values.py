# Script values given to number arguments: float, double, every integer type, bool, and the
# numbers in tuples, pairs, keys and lists.
#
# - A value that pybind11's own casters take converts to the same number: numpy's 0-d and 1-d
#   arrays of one number included, through int() or float() after their __index__ or
#   __float__ refused them with a TypeError.
# - A TypeError raised by the value's __index__, __int__, __float__ or __bool__ means "not this
#   kind of number": the conversion goes on as pybind11's does and, failing that, the next
#   overload tries, then the call raises its TypeError "incompatible function arguments".
# - Any other exception of the value's code leaves the call unchanged, also when raised in the
#   second try through int() or float(): the one that int(x), float(x) or bool(x) let out.
# - An integer argument reads __index__ first, whatever its type, where __index__ and
#   __int__ disagree.
#
# The number probe takes every C++ number type with the module's casters; the reference probe
# is the same module with pybind11's own casters.

import importlib
import operator
import os
import sys
import warnings
from decimal import Decimal

import pytest

import number_values as nv
from conftest import SWITCHES

MINOR = sys.version_info[1]
INCOMPATIBLE = "incompatible (function|constructor) arguments"


@pytest.fixture(scope="module")
def ours():
    return importlib.import_module("pyvkm_number_probe_3%d" % MINOR)


@pytest.fixture(scope="module")
def theirs():
    return importlib.import_module("pyvkm_number_reference_3%d" % MINOR)


def numpy_or_none():
    try:
        import numpy
    except ImportError:
        return None
    return numpy


# ---- Against pybind11's own casters -------------------------------------------------------

def probe_calls(m):
    """name -> call(value), each number argument of the probe, alone and as an item."""
    calls = {name: getattr(m, name) for name in (
        "float_", "double_", "int8", "uint8", "int16", "uint16", "int32", "uint32", "long_", "ulong", "int64",
        "uint64", "bool_", "float_or_int", "int_or_float", "uint_or_int", "bool_or_int", "float_or_other",
        "int32_or_other", "uint8_or_other", "bool_or_other", "floats", "uint32s")}
    calls.update({
        "float of a pair": lambda v: m.pair((v, 1)),
        "int64 of a pair": lambda v: m.pair((1.0, v)),
        "double of a tuple": lambda v: m.tuple((v, 1, True)),
        "uint8 of a tuple": lambda v: m.tuple((1.0, v, True)),
        "bool of a tuple": lambda v: m.tuple((1.0, 1, v)),
        "float of an array": lambda v: m.array3([1.0, v, 1.0]),
        "float in a list": lambda v: m.floats([1.0, v]),
        "uint32 in a list": lambda v: m.uint32s([1, v]),
        "argument of a key": lambda v: m.keys([(v, [(0.0, 1.0)])]),
        "time of a key": lambda v: m.keys([(1, [(v, 1.0)])]),
        "value of a key": lambda v: m.keys([(1, [(0.0, v)])]),
    })
    return calls


def test_values_convert_as_with_pybind11s_casters(ours, theirs):
    """Every value through every number argument: the outcome is the one of pybind11's casters,
    but where the value's own code raised an exception other than TypeError (pybind11 swallowed
    it; here it ends the call), or where an unsigned argument read __index__ (pybind11 reads
    __int__ there)."""
    our_calls, their_calls = probe_calls(ours), probe_calls(theirs)
    unexplained, explained = [], {}
    with warnings.catch_warnings():
        # numpy's warnings of the values (complex to real, the truth of an empty array, ...).
        warnings.simplefilter("ignore")
        for label, make in nv.values(numpy_or_none()):
            for name, call in our_calls.items():
                mine, pybind = nv.outcome(call, make()), nv.outcome(their_calls[name], make())
                if mine == pybind:
                    continue
                why = nv.explain(make, mine, pybind, lambda v, call=call: nv.outcome(call, v),
                                 lambda v, name=name: nv.outcome(their_calls[name], v))
                if why is None:
                    unexplained.append("%s(%s): %r, pybind11's casters %r" % (name, label, mine, pybind))
                else:
                    explained.setdefault(why, []).append((name, label))
    assert not unexplained, "\n".join(unexplained)
    # Both kinds of difference occur: the comparison saw the cases it is for.
    assert ("int32", "__index__ raises KeyboardInterrupt") in explained["script exception"]
    assert ("float_", "int subclass 2**1100") in explained["script exception"]
    assert ("uint8", "__index__ 1, __int__ 2") in explained["__index__ first"]


# ---- Values taken again, refused, and kept -----------------------------------------------

@pytest.fixture
def passes_off(switch_on):
    switch_on()


class Scenes:
    """Saves small models around one call, so that a test sees what the call stored."""

    def __init__(self, pyvkm, folder):
        self.m = pyvkm
        self.path = os.path.join(str(folder), "m.vkm")

    def saved(self, build):
        model = self.m.Model()
        build(model)
        assert model.save(self.path, 10) == ""
        with open(self.path, "rb") as f:
            return f.read()

    def mesh(self, model, setup, *blocks):
        m = self.m
        hull = model.getRootTransform().addChild(m.Transform("hull"))
        node = m.PBRNode("mesh", "material")
        base = m.BaseBlock()
        base.setPositions([0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0])
        base.setNormals([0, 0, 1] * 4)
        base.setAlbedoMapUV([0, 0, 1, 0, 0, 1, 1, 1])
        base.setAlbedoMap("Textures/hull.dds")
        for block in (base,) + blocks:
            node.addBlock(block)
        node.setIndices([0, 1, 2, 2, 1, 3])
        node.setControlNode(hull)
        setup(node)
        assert model.addRenderNode(node) == ""

    def damage(self, argument):
        block = self.m.DamageBlock()
        block.setAlbedoMapUV([0, 0, 1, 0, 0, 1, 1, 1])
        block.setAlbedoMap("Textures/damage.dds")
        block.setArgument(argument)
        return block

    def light(self, model, volume_type):
        light = self.m.OmniLight("lamp")
        light.setControlNode(model.getRootTransform().addChild(self.m.Transform("hull")))
        light.setVolumeType(volume_type)
        model.addLight(light)

    def segments(self, model, points):
        s = self.m.SegmentsNode("s")
        s.setControlNode(model.getRootTransform().addChild(self.m.Transform("hull")))
        s.set(points)
        model.addSegmentsNode(s)


def routes(pyvkm, scenes):
    """Number arguments of the module, by name: route(v) answers what the call with v stored
    (a repr or a saved file)."""
    m, s = pyvkm, scenes
    return {
        # float
        "float argument (PropertyFloat.__init__)": lambda v: repr(m.PropertyFloat(v)),
        "float method (PropertyFloat.set)": lambda v: (lambda p: (p.set(v), repr(p)))(m.PropertyFloat()),
        "float of a pair (PropertyFloat2.__init__)": lambda v: repr(m.PropertyFloat2((1.0, v))),
        "float of a key (PropertyFloat.__init__)": lambda v: repr(m.PropertyFloat(1, [(0.0, v)])),
        "float in a list (Lod.__init__)": lambda v: s.saved(lambda model: model.getRootTransform().addChild(m.Lod("l", [1.0, v]))),
        "list of floats (Lod.__init__)": lambda v: s.saved(lambda model: model.getRootTransform().addChild(m.Lod("l", v))),
        "float of a tuple in a list (SegmentsNode.set)": lambda v: s.saved(
            lambda model: s.segments(model, [((0, 0, 0), (1, 1, v))])),
        # integers
        "uint8 (PBRNode.setDecalId)": lambda v: s.saved(lambda model: s.mesh(model, lambda n: n.setDecalId(v))),
        "int64 (PBRNode.setTransparentMode)": lambda v: s.saved(
            lambda model: s.mesh(model, lambda n: n.setTransparentMode(v))),
        "int32 (DamageBlock.setArgument)": lambda v: s.saved(lambda model: s.mesh(model, lambda n: None, s.damage(v))),
        "uint32 (ILight.setVolumeType)": lambda v: s.saved(lambda model: s.light(model, v)),
        "int64 of a key (PropertyFloat.__init__)": lambda v: repr(m.PropertyFloat(v, [(0.0, 1.0)])),
        "int64 of a key list (VisibilityNode.setArguments)": lambda v: s.saved(
            lambda model: (lambda n: (n.setArguments([(v, [(0.0, 1.0)])]), model.getRootTransform().addChild(n)))(
                m.VisibilityNode("v"))),
        # bool
        "bool method (PBRNode.setTwoSided)": lambda v: s.saved(lambda model: s.mesh(model, lambda n: n.setTwoSided(v))),
        "bool of a constructor (PropertyFloat.__init__)": lambda v: repr(m.PropertyFloat(0, [(0.0, 1.0), (1.0, 1.0), (2.0, 1.0)], v)),
    }


FLOAT_ROUTES = [r for r in routes(None, None) if r.startswith(("float", "list of floats"))]
INT_ROUTES = [r for r in routes(None, None) if r.startswith(("uint", "int"))]
BOOL_ROUTES = [r for r in routes(None, None) if r.startswith("bool")]


@pytest.fixture
def route(pyvkm, tmp_path, passes_off):
    return routes(pyvkm, Scenes(pyvkm, tmp_path))


def check_stored(route, name, value, plain):
    """The call with value stores what the call with plain stores (test_routes_see_the_number:
    a route tells numbers apart)."""
    assert route[name](value) == route[name](plain), name


def check_refused(route, name, value):
    with pytest.raises(TypeError, match=INCOMPATIBLE) as error:
        route[name](value)
    # The call's own TypeError, naming the function.
    assert ".%s)" % str(error.value).split("(")[0] in name, (name, str(error.value).split("\n")[0])


def test_routes_see_the_number(route):
    for name in FLOAT_ROUTES:
        if name != "list of floats (Lod.__init__)":
            assert route[name](0.5) != route[name](0.25), name
    assert route["list of floats (Lod.__init__)"]([0.5]) != route["list of floats (Lod.__init__)"]([0.25])
    for name in INT_ROUTES:
        assert route[name](1) != route[name](2), name
    for name in BOOL_ROUTES:
        assert route[name](True) != route[name](False), name


# Numpy values that pybind11's casters took, and that integer arguments refused for a while:
# (label, make, plain value with the same result). Arrays of floats truncate, as np.float32(2.5)
# does.
def taken_numpy(np):
    return [
        ("np.array(3.0)", lambda: np.array(3.0), 3),
        ("np.array(1.0)", lambda: np.array(1.0), 1),
        ("np.array(2.5, float32)", lambda: np.array(2.5, np.float32), 2),
        ("np.float32(2.5)", lambda: np.float32(2.5), 2),
        ("np.array(True)", lambda: np.array(True), 1),
        ("np.array([3])", lambda: np.array([3]), 3),
        ("np.array([0.5])", lambda: np.array([0.5]), 0),
        ("np.array(4)", lambda: np.array(4), 4),
    ]


def test_numpy_arrays_of_one_number_are_integers_again(route, np):
    for label, make, plain in taken_numpy(np):
        for name in INT_ROUTES:
            check_stored(route, name, make(), plain)


def test_numpy_arrays_of_one_number_in_every_integer_type(ours, np):
    for label, make, plain in taken_numpy(np):
        for name in ("int8", "uint8", "int16", "uint16", "int32", "uint32", "long_", "ulong", "int64", "uint64"):
            assert getattr(ours, name)(make()) == plain, (name, label)
        assert ours.pair((1.0, make())) == (1.0, plain)
        assert ours.tuple((1.0, make(), True)) == (1.0, plain, True)
        assert ours.keys([(make(), [(0.0, 1.0)])]) == [(plain, [(0.0, 1.0)])]
        assert ours.uint32s([1, make()]) == [1, plain]
        # In the pass with conversions, before the overload of the other type.
        assert ours.int_or_float(make()) == ("first", plain)


# np.matrix warns that it is not the recommended type.
@pytest.mark.filterwarnings("ignore::PendingDeprecationWarning")
def test_numpy_arrays_of_several_numbers_are_of_the_wrong_type(route, np):
    # Their __float__ raises TypeError: not a number, so the call's own TypeError.
    for make in (lambda: np.array([0.5, 0.25]), lambda: np.array([], float)):
        for name in FLOAT_ROUTES:
            if name != "list of floats (Lod.__init__)":
                check_refused(route, name, make())
    for make in (lambda: np.ones((2, 2), np.float32), lambda: np.matrix([[1.0, 2.0]]), lambda: np.ones((2, 1, 2))):
        check_refused(route, "list of floats (Lod.__init__)", make())
    for name in INT_ROUTES:
        check_refused(route, name, np.array([1, 2]))


# np.matrix warns that it is not the recommended type.
@pytest.mark.filterwarnings("ignore::PendingDeprecationWarning")
def test_numpy_values_that_still_convert(route, np):
    check_stored(route, "list of floats (Lod.__init__)", np.array([0.5, 0.25]), [0.5, 0.25])
    check_stored(route, "list of floats (Lod.__init__)", np.ones((2, 1), np.float32), [1.0, 1.0])
    check_stored(route, "list of floats (Lod.__init__)", np.matrix([[1.5]]), [1.5])
    for name in FLOAT_ROUTES:
        if name != "list of floats (Lod.__init__)":
            check_stored(route, name, np.array([0.5]), 0.5)
            check_stored(route, name, np.array(0.25, np.float32), 0.25)
    for name in BOOL_ROUTES:
        check_stored(route, name, np.array(True), True)
        check_stored(route, name, np.bool_(False), False)


# ---- What int(x), float(x) or bool(x) raise ends the call --------------------------------

class IntSubclass(int):
    pass


def kept_rows(np):
    rows = [
        ("Decimal('nan') as an integer", INT_ROUTES, lambda: Decimal("nan"), int),
        ("Decimal('snan') as a float", FLOAT_ROUTES, lambda: Decimal("snan"), float),
        ("an int subclass holding 2**1100 as a float", FLOAT_ROUTES, lambda: IntSubclass(2 ** 1100), float),
    ]
    if np is not None:
        rows.append(("an array of two bools as a bool", BOOL_ROUTES, lambda: np.array([True, False]), bool))
    return rows


@pytest.mark.parametrize("name,names,make,conversion", kept_rows(numpy_or_none()),
                         ids=[r[0] for r in kept_rows(numpy_or_none())])
def test_errors_of_the_values_own_conversion_end_the_call(route, name, names, make, conversion):
    with pytest.raises(BaseException) as expected:
        conversion(make())
    for route_name in names:
        if route_name == "list of floats (Lod.__init__)":
            continue
        with pytest.raises(type(expected.value)) as error:
            route[route_name](make())
        assert str(error.value) == str(expected.value), route_name


# ---- Script classes ---------------------------------------------------------------------

EXCEPTIONS = [
    TypeError("script's type error"),
    ValueError("script's value"),
    OverflowError("script's overflow"),
    KeyboardInterrupt("interrupted"),
    SystemExit(7),
    MemoryError("script's memory"),
    nv.Raised("script's own"),
]

# The methods that a kind of argument calls on a value that has only that method.
READS = {"float": ("__float__", "__index__"), "int": ("__index__", "__int__"), "bool": ("__bool__",)}


def kinds():
    return [("float", n) for n in FLOAT_ROUTES if n != "list of floats (Lod.__init__)"] + \
           [("int", n) for n in INT_ROUTES] + [("bool", n) for n in BOOL_ROUTES]


@pytest.mark.parametrize("method", ["__index__", "__int__", "__float__", "__bool__"])
def test_a_number_method_that_raises(route, method):
    """A value whose only number method raises: a TypeError refuses the value (the call's
    TypeError), any other exception ends the call as it is."""
    failures = []
    for kind, name in kinds():
        for exc in EXCEPTIONS:
            value = nv.script_number("raising", **{method: exc})
            refused = method not in READS[kind] or isinstance(exc, TypeError)
            try:
                route[name](value)
                failures.append("%s, %r: no exception" % (name, exc))
            except BaseException as e:  # noqa: B036 - KeyboardInterrupt and SystemExit are the cases
                if refused:
                    if not (isinstance(e, TypeError) and e is not exc and "incompatible" in str(e)):
                        failures.append("%s, %r: %s %s" % (name, exc, type(e).__name__, e))
                elif e is not exc:
                    failures.append("%s, %r: %s %s" % (name, exc, type(e).__name__, e))
    assert not failures, "\n".join(failures)


def not_this_kind():
    return TypeError("not this kind")


def second_tries():
    """(label, value maker, kind, expected): values whose first method refuses with TypeError
    and whose second answers or raises; expected is the plain number stored, or the exception
    that ends the call ("refused" for the call's TypeError)."""
    ki = KeyboardInterrupt("from __int__")
    ve = ValueError("from __int__")
    return [
        ("__index__ TypeError, __int__ 7", lambda: nv.script_number("n", __index__=not_this_kind(), __int__=7), "int", 7),
        ("__index__ TypeError, __int__ KeyboardInterrupt",
         lambda: nv.script_number("n", __index__=not_this_kind(), __int__=ki), "int", ki),
        ("__index__ TypeError, __int__ ValueError",
         lambda: nv.script_number("n", __index__=not_this_kind(), __int__=ve), "int", ve),
        ("__index__ TypeError, __int__ TypeError",
         lambda: nv.script_number("n", __index__=not_this_kind(), __int__=not_this_kind()), "int", "refused"),
        ("__int__ TypeError, __float__ 2.5", lambda: nv.script_number("n", __int__=not_this_kind(), __float__=2.5),
         "float", 2.5),
        ("__int__ TypeError, __float__ 2.5", lambda: nv.script_number("n", __int__=not_this_kind(), __float__=2.5),
         "int", "refused"),
        # float() tries __float__ first, as the first try did.
        ("__float__ TypeError, __index__ 4", lambda: nv.script_number("n", __float__=not_this_kind(), __index__=4),
         "float", "refused"),
        ("__float__ TypeError, __index__ 4", lambda: nv.script_number("n", __float__=not_this_kind(), __index__=4),
         "int", 4),
        ("__index__ 2**70, __int__ 5", lambda: nv.script_number("n", __index__=2 ** 70, __int__=5), "int", 5),
        # An index too large for a double is the interpreter's refusal.
        ("__index__ 2**1100", lambda: nv.script_number("n", __index__=2 ** 1100), "float", "refused"),
    ]


@pytest.mark.parametrize("label,make,kind,expected", second_tries(),
                         ids=["%s as %s" % (r[0], r[2]) for r in second_tries()])
def test_the_second_try(route, label, make, kind, expected):
    for name in (n for k, n in kinds() if k == kind):
        if expected == "refused":
            check_refused(route, name, make())
        elif isinstance(expected, BaseException):
            with pytest.raises(type(expected)) as error:
                route[name](make())
            assert error.value is expected, name
        else:
            check_stored(route, name, make(), expected)


def test_index_and_int_disagree(route, ours):
    """Every integer argument reads __index__."""
    for name in INT_ROUTES:
        check_stored(route, name, nv.script_number("n", __index__=1, __int__=2), 1)
    for name in ("int8", "uint8", "int16", "uint16", "int32", "uint32", "long_", "ulong", "int64", "uint64"):
        assert getattr(ours, name)(nv.script_number("n", __index__=1, __int__=2)) == 1, name


def test_the_next_overload_tries_after_a_type_error(ours):
    """(function, methods of the value, what the call answers): a TypeError lets the next
    overload try; another exception of the same method ends the call before it."""
    cases = [
        ("int32_or_other", {"__index__": "raise"}, ("other", None)),
        ("int_or_float", {"__index__": "raise", "__float__": 2.5}, ("second", 2.5)),
        ("float_or_int", {"__float__": "raise", "__int__": 4}, ("second", 4)),
        ("bool_or_int", {"__bool__": "raise", "__int__": 3}, ("second", 3)),
    ]
    for name, methods, answer in cases:
        call = getattr(ours, name)
        refused = nv.script_number("n", **{k: TypeError("no") if v == "raise" else v for k, v in methods.items()})
        assert call(refused) == (answer[0], refused if answer[1] is None else answer[1]), name
        interrupt = KeyboardInterrupt("stop")
        with pytest.raises(KeyboardInterrupt) as error:
            call(nv.script_number("n", **{k: interrupt if v == "raise" else v for k, v in methods.items()}))
        assert error.value is interrupt, name


def test_built_in_numbers_out_of_range_are_of_the_wrong_type(ours):
    for name, value in (("int8", 128), ("int8", -129), ("uint8", 256), ("uint8", -1), ("int16", 2 ** 15),
                        ("uint16", 2 ** 16), ("int32", 2 ** 31), ("uint32", 2 ** 32), ("uint32", -1),
                        ("int64", 2 ** 63), ("uint64", 2 ** 64), ("uint64", -1), ("long_", -2 ** 63 - 1),
                        ("float_", 2 ** 1100), ("double_", -2 ** 1100), ("int32", 2.0), ("uint8", IntSubclass(256))):
        with pytest.raises(TypeError, match=INCOMPATIBLE):
            getattr(ours, name)(value)
    assert ours.uint64(2 ** 64 - 1) == 2 ** 64 - 1
    assert ours.int8(IntSubclass(-128)) == -128
    assert ours.float_(2 ** 200) == float("inf")
    assert ours.double_(2 ** 200) == float(2 ** 200)
    assert operator.index(True) == ours.uint8(True) == 1
