# Script values that raise, nest without end or never end, met by the conversion of an argument.
#
# - An exception raised by the script's own code while an argument converts (a number's
#   __float__, __index__ or __bool__, a sequence's iterator, a __buffer__) leaves the call
#   unchanged, as float(x) or list(x) would let it out. Only a value of the wrong type answers
#   TypeError ("incompatible function arguments"); a TypeError raised by the __float__,
#   __index__ or __bool__ of a number argument, or of a number in a tuple or a list that is no
#   array, says the value is not that kind of number, and answers so too
#   (test_number_values.py has the number arguments in full).
# - An element may lie at most 2000 levels deep (sequences, and objects that hold the element:
#   zero-dimensional object arrays, ctypes objects); deeper, or in a cycle, it raises
#   RecursionError instead of running the stack out.
# - A sequence that never ends is stopped by Ctrl-C at once, with flat memory; a later row stops
#   being read once it is longer than the first.

import ctypes
import itertools
import json
import sys
import warnings

import pytest

from conftest import run_child

PY_BUFFERS = sys.version_info >= (3, 12)


class Raised(Exception):
    """An exception of the script's own."""


EXCEPTIONS = [
    KeyboardInterrupt("interrupted"),
    SystemExit(7),
    MemoryError("script's memory"),
    ValueError("script's value"),
    TypeError("script's type error"),
    Raised("script's own"),
]


def raiser(exc):
    def fail(*_):
        raise exc

    return fail


def number_whose(method, exc):
    """A value whose method (__float__, __index__, __bool__) raises exc."""
    return type("Raising", (), {method: raiser(exc)})()


def sequence_whose_iterator_raises(exc, first=1.0):
    """A sequence whose iterator yields one item and then raises exc."""

    def items(_):
        yield first
        raise exc

    return type("Failing", (), {"__len__": lambda self: 2, "__getitem__": lambda self, i: first, "__iter__": items})()


def exporter_that_raises(exc):
    return type("Exporter", (), {"__buffer__": raiser(exc)})()


def float_routes(pyvkm):
    """Every way a float-like value enters: the array conversion (flat, nested and in tuples of
    a list), the list of floats, a float argument, and the float items of tuples and pairs."""
    return {
        "array": lambda v: pyvkm.BaseBlock().setPositions([1.0, 2.0, v]),
        "nested array": lambda v: pyvkm.BaseBlock().setPositions([[1.0], [v]]),
        "array of tuples": lambda v: pyvkm.BaseBlock().setPositions([(1.0,), (v,)]),
        "list of floats": lambda v: pyvkm.Lod("l", [1.0, v]),
        "float argument": lambda v: pyvkm.PropertyFloat(v),
        "float arguments": lambda v: pyvkm.ColorNode("c", "m").setColor(1.0, v, 0.0),
        "tuples of a list": lambda v: pyvkm.SegmentsNode("s").set([((0, 0, 0), (1, 1, v))]),
        "keys": lambda v: pyvkm.PropertyFloat2(0, [(0.0, (1.0, v))]),
    }


def index_routes(pyvkm):
    return {
        "uint32 array": lambda v: pyvkm.ColorNode("c", "m").setIndices([1, v]),
        "int argument": lambda v: pyvkm.DamageBlock().setArgument(v),
        "uint8 argument": lambda v: pyvkm.PBRNode("p", "m").setDecalId(v),
        "int of a key list": lambda v: pyvkm.PropertyFloat(v, [(0.0, 1.0)]),
    }


def bool_routes(pyvkm):
    return {
        "bool method": lambda v: pyvkm.PBRNode("p", "m").setTwoSided(v),
        "bool function": lambda v: pyvkm.enable_model_optimization("noSuchPass", v),
        "bool of a constructor": lambda v: pyvkm.PropertyFloat(0, [(0.0, 1.0)], v),
    }


def iterator_routes(pyvkm):
    return {
        "array": lambda exc: pyvkm.BaseBlock().setPositions(sequence_whose_iterator_raises(exc)),
        "row of an array": lambda exc: pyvkm.BaseBlock().setPositions([sequence_whose_iterator_raises(exc)]),
        "list of floats": lambda exc: pyvkm.Lod("l", sequence_whose_iterator_raises(exc)),
        "list of texts": lambda exc: pyvkm.BoneBlock().setBoneNames(sequence_whose_iterator_raises(exc, "b")),
        "list of tuples": lambda exc: pyvkm.NumberRoot("n").setControls(
            sequence_whose_iterator_raises(exc, (0.0, 1.0, 0.0, 1.0))),
        "list of keys": lambda exc: pyvkm.PropertyFloat(0, sequence_whose_iterator_raises(exc, (0.0, 1.0))),
    }


def cases(pyvkm):
    """(name, call, number method) triples: call(exc) makes the script code raise exc inside a
    conversion; number method is true where a number's __float__, __index__ or __bool__ raises
    it (into a number argument, alone or in a tuple or a list, or into an array's element)."""
    out = []
    for method, routes in (("__float__", float_routes), ("__index__", index_routes), ("__bool__", bool_routes)):
        for name, route in routes(pyvkm).items():
            out.append(("%s in %s" % (method, name), lambda exc, r=route, m=method: r(number_whose(m, exc)), True))
    for name, route in iterator_routes(pyvkm).items():
        out.append(("iterator of %s" % name, route, False))
    if PY_BUFFERS:
        out.append(("__buffer__ of an array",
                     lambda exc: pyvkm.BaseBlock().setPositions(exporter_that_raises(exc)), False))
        out.append(("__buffer__ of an element",
                     lambda exc: pyvkm.BaseBlock().setPositions([1.0, exporter_that_raises(exc)]), False))
    return out


def test_exceptions_of_script_code_leave_the_call_unchanged(pyvkm):
    failures = []
    for name, call, number_method in cases(pyvkm):
        for exc in EXCEPTIONS:
            # A number method's TypeError: not that kind of number, so the argument's type is wrong.
            wrong_type = number_method and isinstance(exc, TypeError)
            try:
                call(exc)
                failures.append("%s, %r: no exception" % (name, exc))
            except BaseException as e:  # noqa: B036 - KeyboardInterrupt and SystemExit are the cases
                if wrong_type:
                    if e is exc or not isinstance(e, TypeError) or "incompatible" not in str(e):
                        failures.append("%s, %r: %s: %s" % (name, exc, type(e).__name__, str(e).split("\n")[0]))
                elif e is not exc:
                    failures.append("%s, %r: %s: %s" % (name, exc, type(e).__name__, str(e).split("\n")[0]))
    assert not failures, "\n".join(failures)


def test_exceptions_of_numpy_object_arrays_leave_the_call_unchanged(pyvkm, np):
    for exc in EXCEPTIONS:
        column = np.array([1.0, number_whose("__float__", exc)], dtype=object)
        with pytest.raises(BaseException) as error:
            pyvkm.BaseBlock().setPositions(column)
        if isinstance(exc, TypeError):
            assert type(error.value) is TypeError and "incompatible function arguments" in str(error.value)
        else:
            assert error.value is exc


@pytest.mark.skipif(not PY_BUFFERS, reason="a __buffer__ written in Python exports from 3.12 on")
def test_an_exporters_exception_survives_a_key_of_its_class_that_raises(pyvkm):
    # When __buffer__ has raised, the conversion tells whether the script's code exported: a
    # look-up of __buffer__ there would compare it with a key of equal hash in a class's
    # namespace, whose __eq__ (the script's) raises, and the interpreter clears that error
    # together with the exporter's. The exporter's exception leaves the call unchanged.
    class Key:
        armed = False

        def __hash__(self):
            return hash("__buffer__")

        def __eq__(self, other):
            if Key.armed:
                raise Raised("key compared")
            return NotImplemented

    exc = ValueError("script's value")

    class Exporter:
        def __buffer__(self, flags):
            Key.armed = True
            Exporter.version = object()  # a changed class: its attribute cache is passed by
            raise exc

    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)  # 3.13 warns of a key that is no text

        class Sub(Exporter):
            locals()[Key()] = 1

    assert any(not isinstance(key, str) for key in vars(Sub))
    routes = {
        "array": lambda v: pyvkm.BaseBlock().setPositions(v),
        "element": lambda v: pyvkm.BaseBlock().setPositions([1.0, v]),
        "row": lambda v: pyvkm.BaseBlock().setPositions([[1.0], [v]]),
        "uint32 array": lambda v: pyvkm.ColorNode("c", "m").setIndices(v),
        "uint32 element": lambda v: pyvkm.PBRNode("p", "m").setIndices([1, v]),
    }
    for name, call in routes.items():
        Key.armed = False
        with pytest.raises(BaseException) as error:
            call(Sub())
        assert Key.armed, name
        assert error.value is exc, (name, error.value)


class OnlyInt:
    def __int__(self):
        return 3


class Float:
    def __init__(self, v):
        self.v = v

    def __float__(self):
        return self.v


class Index:
    def __index__(self):
        return 5


# Values of the wrong type, and built-in numbers out of range: the interpreter's own refusals,
# no code of the value having run, answer TypeError as before.
class FloatGivingText:
    def __float__(self):
        return "1.0"


class IndexGivingFloat:
    def __index__(self):
        return 1.0


class IndexRefusedIntGiven:
    def __index__(self):
        raise TypeError("no index")

    def __int__(self):
        return 1


WRONG_TYPES = [
    ("text in an array", lambda p: p.BaseBlock().setPositions([1.0, "x"])),
    # An element whose number method answers a TypeError (its own, or the interpreter's about
    # what it returned) is no number of that kind.
    ("__float__ giving a text in an array", lambda p: p.BaseBlock().setPositions([1.0, FloatGivingText()])),
    ("__index__ giving a float in an array", lambda p: p.ColorNode("c", "m").setIndices([1, IndexGivingFloat()])),
    ("__index__ refused, __int__ given, in an array",
     lambda p: p.ColorNode("c", "m").setIndices([1, IndexRefusedIntGiven()])),
    ("object in an array", lambda p: p.BaseBlock().setPositions([1.0, object()])),
    ("None in a list of floats", lambda p: p.Lod("l", [1.0, None])),
    ("text as a float", lambda p: p.PropertyFloat("x")),
    ("only __int__ as a float", lambda p: p.PropertyFloat(OnlyInt())),
    ("int too large for a float", lambda p: p.PropertyFloat(10 ** 400)),
    ("int too large for a float in a list", lambda p: p.Lod("l", [10 ** 400])),
    ("int too large for uint32 in an array", lambda p: p.ColorNode("c", "m").setIndices([2 ** 70])),
    ("negative int for uint8", lambda p: p.PBRNode("p", "m").setDecalId(-1)),
    ("int beyond uint8", lambda p: p.PBRNode("p", "m").setDecalId(256)),
    ("int beyond int32", lambda p: p.DamageBlock().setArgument(2 ** 31)),
    ("float as an int", lambda p: p.DamageBlock().setArgument(1.5)),
    ("text as a bool", lambda p: p.PBRNode("p", "m").setTwoSided("yes")),
    ("list as a bool", lambda p: p.PBRNode("p", "m").setTwoSided([1])),
]


@pytest.mark.parametrize("name,call", WRONG_TYPES, ids=[n for n, _ in WRONG_TYPES])
def test_wrong_types_still_answer_type_error(pyvkm, name, call):
    with pytest.raises(TypeError, match="incompatible (function|constructor) arguments"):
        call(pyvkm)


def test_numpy_values_that_are_no_numbers_answer_type_error(pyvkm, np):
    times = np.array([np.datetime64("2026-01-01"), 1.0], dtype=object)
    for call in (lambda: pyvkm.BaseBlock().setPositions(times), lambda: pyvkm.BaseBlock().setPositions(list(times))):
        with pytest.raises(TypeError, match="incompatible function arguments"):
            call()


def test_numbers_of_other_kinds_still_convert(pyvkm):
    pyvkm.PropertyFloat(Float(2.5))
    pyvkm.PropertyFloat(Index())
    pyvkm.Lod("l", [Float(1.0), Index()])
    pyvkm.DamageBlock().setArgument(Index())
    pyvkm.PBRNode("p", "m").setDecalId(Index())
    pyvkm.PBRNode("p", "m").setTwoSided(0)
    pyvkm.PBRNode("p", "m").setTwoSided(None)
    pyvkm.ColorNode("c", "m").setIndices([1, Index(), True])
    assert "2.5" in repr(pyvkm.PropertyFloat(Float(2.5)))


def test_numpy_numbers_still_convert(pyvkm, np):
    pyvkm.DamageBlock().setArgument(np.float32(2.7))  # through __int__, as before
    pyvkm.DamageBlock().setArgument(np.int64(-3))
    pyvkm.PBRNode("p", "m").setTwoSided(np.bool_(True))
    assert "0.5" in repr(pyvkm.PropertyFloat(np.float32(0.5)))


# ---- Elements nested without end ------------------------------------------------------------
#
# Each case runs in a child process: before the bound, they overflowed the stack.

# Holders of an element, for the child scripts: chains of n holders around a leaf, and cycles.
HOLDERS = r"""
import ctypes, json, os, sys
try:
    import numpy
except ImportError:
    numpy = None

def py_object_chain(n, leaf=1.5):
    x = leaf
    for _ in range(n):
        x = ctypes.py_object(x)
    return x

def zero_dim_chain(n, leaf=1.5):
    x = numpy.array(leaf)
    for _ in range(n):
        holder = numpy.empty((), dtype=object)
        holder[()] = x
        x = holder
    return x

def py_object_cycle():
    p = ctypes.py_object(1.5)
    p.value = p
    return p

def zero_dim_cycle():
    holder = numpy.empty((), dtype=object)
    holder[()] = holder
    return holder

def one_element_array(x):
    return (ctypes.py_object * 1)(x)

def nested_lists(n):
    x = 1.5
    for _ in range(n):
        x = [x]
    return x
"""

NESTING = HOLDERS + r"""
# name: (maker, whether its leaf lies too deep)
MAKERS = {
    "py_object chain of 1000": (lambda: py_object_chain(1000), False),
    "py_object chain of 100000": (lambda: py_object_chain(100000), True),
    "py_object cycle": (py_object_cycle, True),
}
if numpy is not None:
    MAKERS.update({
        # numpy itself overflows the stack when it frees a chain of 5000.
        "0-d object array chain of 1000": (lambda: zero_dim_chain(1000), False),
        "0-d object array chain of 3000": (lambda: zero_dim_chain(3000), True),
        "0-d object array cycle": (zero_dim_cycle, True),
    })

PLACES = {
    "alone": lambda x: x,
    "in a list": lambda x: [x, 2.5],
    "in a 1-element py_object array": one_element_array,
}

results = {}
for target, call in (("float", lambda a: pyvkm.BaseBlock().setPositions(a)),
                     ("uint32", lambda a: pyvkm.ColorNode("c", "m").setIndices(a))):
    for maker, make in MAKERS.items():
        for place, put in PLACES.items():
            try:
                call(put(make[0]()))
                outcome = "ok"
            except Exception as e:
                outcome = "%s: %s" % (type(e).__name__, e)
            results["%s %s %s" % (target, maker, place)] = [outcome, make[1]]
# Nested lists stop at 32 levels (the most an array has), as before.
for n in (31, 32, 33):
    try:
        pyvkm.BaseBlock().setPositions(nested_lists(n))
        outcome = "ok"
    except Exception as e:
        outcome = type(e).__name__
    results["%d nested lists" % n] = [outcome, None]
print(json.dumps(results), flush=True)
# The cycles are left to the process's end.
os._exit(0)
"""

TOO_DEEP = "RecursionError: an element of the array argument lies more than 2000 levels deep"


def test_elements_nested_without_end_raise_recursion_error():
    # numpy keeps memory at its exit, which the leak check would report.
    result = run_child(NESTING, timeout=300, leak_check=False)
    assert result.returncode == 0, result.stderr[-3000:]
    results = json.loads(result.stdout)
    for case, (outcome, too_deep) in results.items():
        if too_deep is None:
            expected = "ok" if case.startswith(("31", "32")) else "TypeError"
        elif too_deep:
            expected = TOO_DEEP
        elif case.endswith("alone"):
            # A zero-dimensional argument converts, and the call reads it as a list.
            expected = "IndexError: too many indices for an array"
        else:
            expected = "ok"
        assert outcome == expected, case


# A thread of a small stack (256 KiB, where the interpreter's own repr of a list 990 levels deep
# still fits) converts holders nested up to the bound: a chain of holders is followed one holder
# at a time, at no cost of stack a level. Before, each level took a few hundred bytes of the
# stack, which ran out (SIGSEGV) long before the bound. The elements are made, and kept until
# the process ends, on the main thread: freeing a long chain is a recursion of its own.
SMALL_STACK = HOLDERS + r"""
import threading

probe = __import__("pyvkm_probe_3%d" % sys.version_info[1])

def one_element_object_array_cycle():
    holder = numpy.empty(1, dtype=object)
    holder[0] = holder
    return holder

# name: (element, "value" when a chain's leaf 1.5 converts, "deep" when it lies too deep, or
# the exception's type; or {place: one of these, None: for the other places})
ELEMENTS = {
    "py_object chain of 30": (py_object_chain(30), "value"),
    "py_object chain of 1000": (py_object_chain(1000), "value"),
    "py_object chain of 100000": (py_object_chain(100000), "deep"),
    "py_object cycle": (py_object_cycle(), "deep"),
    # Sequences stop at 32 levels.
    "990 nested lists": (nested_lists(990), "TypeError"),
}
if numpy is not None:
    ELEMENTS.update({
        "0-d object array chain of 30": (zero_dim_chain(30), "value"),
        "0-d object array chain of 1000": (zero_dim_chain(1000), "value"),
        "0-d object array chain of 100000": (zero_dim_chain(100000), "deep"),
        "0-d object array cycle": (zero_dim_cycle(), "deep"),
        # Read through numpy's __float__, which bounds its own recursion; in a list, a sequence
        # nested without end.
        "1-element object array cycle": (one_element_object_array_cycle(),
                                         {"in a list": "TypeError", None: "RecursionError"}),
    })

PLACES = {
    "alone": lambda x: x,
    "in a list": lambda x: [x],
    "in a 1-element py_object array": one_element_array,
}
PLACED = [(name, place, put(x), expected.get(place, expected[None]) if isinstance(expected, dict) else expected)
          for name, (x, expected) in ELEMENTS.items() for place, put in PLACES.items()]

CALLS = {
    "setPositions": lambda a: pyvkm.BaseBlock().setPositions(a),
    "ColorNode.setIndices": lambda a: pyvkm.ColorNode("c", "m").setIndices(a),
    "PBRNode.setIndices": lambda a: pyvkm.PBRNode("p", "m").setIndices(a),
    "to_float_vector": probe.to_float_vector,
    "to_uint32_vector": probe.to_uint32_vector,
}

results = {}

def run():
    for name, place, argument, expected in PLACED:
        for call_name, call in CALLS.items():
            try:
                outcome = call(argument)
            except Exception as e:
                outcome = "%s: %s" % (type(e).__name__, str(e).split("\n")[0])
            results["%s %s %s" % (call_name, name, place)] = [outcome, expected]

threading.stack_size(256 * 1024)
thread = threading.Thread(target=run)
thread.start()
thread.join()
print(json.dumps(results), flush=True)
os._exit(0)
"""

ZERO_DIM = "IndexError: too many indices for an array"


def test_holders_nested_to_the_bound_fit_a_small_thread_stack():
    result = run_child(SMALL_STACK, timeout=300, leak_check=False)
    assert result.returncode == 0, (result.returncode, result.stderr[-3000:])
    results = json.loads(result.stdout)
    assert len(results) >= 5 * 3 * 5
    for case, (outcome, expected) in results.items():
        call = case.split()[0]
        if expected == "deep":
            assert outcome == TOO_DEEP, case
        elif expected == "value":
            if case.endswith("alone"):
                assert outcome == ZERO_DIM, case
            else:
                assert outcome == {"to_float_vector": [1.5], "to_uint32_vector": [1]}.get(call), case
        else:
            assert str(outcome).startswith(expected + ":"), case


# ---- Sequences that never end -------------------------------------------------------------------
#
# A Ctrl-C a moment after the call starts (a timer's signal handled as Ctrl-C is, and SIGINT itself
# sent by another process) stops the call with KeyboardInterrupt; memory stays flat meanwhile. Before, a later row ran for ever and ignored the signal, and an
# endless argument grew to about 1 GiB before the signal acted.

ENDLESS = r"""
import itertools, json, os, resource, signal, subprocess

class Endless:
    # Its iterator is the interpreter's own: no script code runs while it is read.
    def __len__(self):
        return 1
    def __getitem__(self, i):
        return 1.0
    def __iter__(self):
        return itertools.repeat(1.0)

class EndlessNames(Endless):
    def __iter__(self):
        return itertools.repeat("bone")

class NoIndexError:
    # A sequence whose __getitem__ never raises IndexError iterates as list() would: for ever.
    def __len__(self):
        return 1
    def __getitem__(self, i):
        return 1.0

# A billion numbers in rows of exact lists and tuples, which are read in place: they end, but
# seconds after the signal.
ROW = [1.0] * 1000000
ROWS = [ROW] * 1000
TUPLE_ROWS = (tuple(ROW),) * 1000

CALLS = {
    "array": lambda: pyvkm.BaseBlock().setPositions(Endless()),
    "a billion numbers in lists": lambda: pyvkm.BaseBlock().setPositions(ROWS),
    "a billion numbers in tuples": lambda: pyvkm.ColorNode("c", "m").setIndices(TUPLE_ROWS),
    "first row of an array": lambda: pyvkm.BaseBlock().setPositions([Endless()]),
    "list of floats": lambda: pyvkm.Lod("l", Endless()),
    "list of texts": lambda: pyvkm.BoneBlock().setBoneNames(EndlessNames()),
    "__getitem__ without end": lambda: pyvkm.BaseBlock().setPositions(NoIndexError()),
    "__getitem__ without end in a list of floats": lambda: pyvkm.Lod("l", NoIndexError()),
}

def peak_kib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss

# The kernel's timer signal, handled as Ctrl-C is (a KeyboardInterrupt from the handler), comes
# 50 ms into the call however busy the machine is: a thread of this process would wait for the
# interpreter's lock, which the call holds, and a process that sends SIGINT may start late.
signal.signal(signal.SIGALRM, signal.default_int_handler)

results = {}
for name, call in CALLS.items():
    before = peak_kib()
    signal.setitimer(signal.ITIMER_REAL, 0.05)
    try:
        call()
        outcome = "returned"
    except KeyboardInterrupt:
        outcome = "KeyboardInterrupt"
    except Exception as e:
        outcome = "%s: %s" % (type(e).__name__, e)
    signal.setitimer(signal.ITIMER_REAL, 0)
    results[name] = [outcome, (peak_kib() - before) // 1024]

# Ctrl-C itself (SIGINT), sent by another process a moment after the call starts.
ctrl_c = subprocess.Popen(["sh", "-c", "sleep 0.2; kill -INT %d" % os.getpid()])
try:
    pyvkm.BaseBlock().setPositions([NoIndexError()])
    results["Ctrl-C"] = ["returned", 0]
except KeyboardInterrupt:
    results["Ctrl-C"] = ["KeyboardInterrupt", 0]
ctrl_c.wait()

# A later row longer than the first is refused as soon as it is: no signal needed.
for name, call in {
    "later row": lambda: pyvkm.BaseBlock().setPositions([[1.0], Endless()]),
    "later row, deeper": lambda: pyvkm.BaseBlock().setPositions([[[1.0, 2.0]], [Endless()]]),
    "later row of a million numbers": lambda: pyvkm.BaseBlock().setPositions([[1.0], ROW]),
}.items():
    try:
        call()
        outcome = "returned"
    except Exception as e:
        outcome = type(e).__name__
    results[name] = [outcome, 0]
print(json.dumps(results))
"""


def test_endless_sequences_stop_at_ctrl_c_with_flat_memory():
    result = run_child(ENDLESS, timeout=120)
    assert result.returncode == 0, result.stderr[-3000:]
    results = json.loads(result.stdout)
    for name, (outcome, grown_mib) in results.items():
        expected = "TypeError" if name.startswith("later row") else "KeyboardInterrupt"
        assert outcome == expected, name
        assert grown_mib < 256, (name, grown_mib)
