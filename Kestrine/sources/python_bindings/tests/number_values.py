"""Script values met by number arguments, for the tests of the number conversions and for
number_differential.py: built-in numbers in and out of every range, their subclasses, the
standard library's numbers, numpy's scalars and arrays, values of other types, and script
classes whose __index__, __int__, __float__ and __bool__ answer or raise.

values(np) answers [(label, make)]: make() builds a fresh value each time, so that a script
exception raised through a call is a new object that the caller can hold against the one the
value raises. np is numpy or None (its rows are left out then). A script class's instance
lists what it raises in .raises, and its repr is its label, so that the text of an error
that quotes it is the same in every process.

explain(label, make, ours, theirs) answers why two outcomes of one call with that value
differ, when the difference is one that the conversions intend (see there), else None.
"""
import operator
import sys
from decimal import Decimal
from fractions import Fraction


class Raised(Exception):
    """An exception class of the script's own."""


# The exceptions that script methods raise in these values: the first means "not this kind of
# number"; every other one ends the call unchanged.
EXCEPTIONS = [TypeError, ValueError, OverflowError, KeyboardInterrupt, SystemExit, MemoryError, Raised]


def _raiser(exc):
    def method(self, *args):
        raise exc

    return method


def _returner(value):
    def method(self, *args):
        return value

    return method


def script_number(label, base=None, base_value=None, **methods):
    """An instance of a fresh class with the given methods: each answers its value, or raises
    it when it is an exception. The exceptions it may raise are in .raises. With a base (int,
    float, str), the instance is a base_value of that subclass."""
    namespace = {"__repr__": lambda self: label}
    raises = []
    for name, outcome in methods.items():
        if isinstance(outcome, BaseException):
            raises.append(outcome)
            namespace[name] = _raiser(outcome)
        else:
            namespace[name] = _returner(outcome)
    cls = type("ScriptNumber", (base or object,), namespace)
    value = cls() if base is None else cls(base_value)
    value.raises = raises
    return value


def _subclass(label, base, base_value, **methods):
    def make():
        fresh = {k: (type(v)(*v.args) if isinstance(v, BaseException) else v) for k, v in methods.items()}
        return script_number(label, base, base_value, **fresh)

    return label, make


def _raising(method, exc_type):
    label = "%s raises %s" % (method, exc_type.__name__)
    return label, lambda: script_number(label, **{method: exc_type("%s, raised by a script" % label)})


def _answering(label, **methods):
    def make():
        fresh = {k: (type(v)(*v.args) if isinstance(v, BaseException) else v) for k, v in methods.items()}
        return script_number(label, **fresh)

    return label, make


def script_values():
    """Script classes: what each number method answers or raises, alone and together."""
    rows = []
    for method in ("__index__", "__int__", "__float__", "__bool__"):
        for exc_type in EXCEPTIONS:
            rows.append(_raising(method, exc_type))
    rows += [
        _answering("__index__ 5", __index__=5),
        _answering("__index__ -1", __index__=-1),
        _answering("__index__ 300", __index__=300),
        _answering("__index__ 2**70", __index__=2 ** 70),
        _answering("__index__ 2**1100", __index__=2 ** 1100),
        _answering("__index__ answers 1.5", __index__=1.5),
        _answering("__index__ answers True", __index__=True),
        _answering("__int__ 3", __int__=3),
        _answering("__int__ -2", __int__=-2),
        _answering("__int__ 2**70", __int__=2 ** 70),
        _answering("__int__ answers 1.5", __int__=1.5),
        _answering("__float__ 2.5", __float__=2.5),
        _answering("__float__ nan", __float__=float("nan")),
        _answering("__float__ 1e300", __float__=1e300),
        _answering("__float__ answers 3", __float__=3),
        _answering("__bool__ True", __bool__=True),
        _answering("__bool__ False", __bool__=False),
        _answering("__bool__ answers 1", __bool__=1),
        # __index__ and __int__ disagree: an integer argument reads __index__.
        _answering("__index__ 1, __int__ 2", __index__=1, __int__=2),
        _answering("__index__ 2**70, __int__ 5", __index__=2 ** 70, __int__=5),
        _answering("__index__ -1, __int__ 5", __index__=-1, __int__=5),
        # A TypeError of the first method tried: the second try goes on.
        _answering("__index__ raises TypeError, __int__ 7",
                   __index__=TypeError("not an index, raised by a script"), __int__=7),
        _answering("__index__ raises TypeError, __int__ raises ValueError",
                   __index__=TypeError("not an index, raised by a script"),
                   __int__=ValueError("__int__ raises ValueError, raised by a script")),
        _answering("__index__ raises TypeError, __int__ raises KeyboardInterrupt",
                   __index__=TypeError("not an index, raised by a script"),
                   __int__=KeyboardInterrupt("__int__ raises KeyboardInterrupt, raised by a script")),
        _answering("__index__ raises ValueError, __int__ 7",
                   __index__=ValueError("__index__ raises ValueError, raised by a script"), __int__=7),
        _answering("__float__ raises TypeError, __index__ 4",
                   __float__=TypeError("not a float, raised by a script"), __index__=4),
        _answering("__float__ raises KeyboardInterrupt, __index__ 4",
                   __float__=KeyboardInterrupt("__float__ raises KeyboardInterrupt, raised by a script"),
                   __index__=4),
        _answering("__int__ raises TypeError, __float__ 2.5",
                   __int__=TypeError("not an int, raised by a script"), __float__=2.5),
        _answering("__trunc__ 6, __float__ 6.5", __trunc__=6, __float__=6.5),
        _answering("__trunc__ raises ValueError, __float__ 6.5",
                   __trunc__=ValueError("__trunc__ raises ValueError, raised by a script"), __float__=6.5),
        # Subclasses of int, float and str.
        _subclass("int subclass 3", int, 3),
        _subclass("int subclass 2**40", int, 2 ** 40),
        _subclass("int subclass 2**1100", int, 2 ** 1100),
        _subclass("int subclass 2**70, __int__ raises KeyboardInterrupt", int, 2 ** 70,
                   __int__=KeyboardInterrupt("int subclass __int__, raised by a script")),
        _subclass("int subclass 3, __index__ raises KeyboardInterrupt", int, 3,
                   __index__=KeyboardInterrupt("int subclass __index__, raised by a script")),
        _subclass("int subclass 3, __float__ raises KeyboardInterrupt", int, 3,
                   __float__=KeyboardInterrupt("int subclass __float__, raised by a script")),
        _subclass("int subclass 3, __bool__ raises ValueError", int, 3,
                   __bool__=ValueError("int subclass __bool__, raised by a script")),
        _subclass("float subclass 2.5", float, 2.5),
        _subclass("float subclass nan", float, float("nan")),
        _subclass("float subclass 2.5, __float__ raises KeyboardInterrupt", float, 2.5,
                   __float__=KeyboardInterrupt("float subclass __float__, raised by a script")),
        _subclass("str subclass '12' with __float__", str, "12", __float__=12.5),
        _subclass("str subclass 'x' with __float__", str, "x", __float__=1.5),
        _subclass("str subclass '2.5' with __int__", str, "2.5", __int__=2),
    ]
    return rows


def builtin_values():
    rows = []
    for n in (0, 1, -1, 2, 7, 127, 128, 255, 256, -128, -129, 32767, 32768, 65535, 65536, 2 ** 31 - 1, 2 ** 31,
              -2 ** 31, -2 ** 31 - 1, 2 ** 32 - 1, 2 ** 32, 2 ** 53 + 1, 2 ** 63 - 1, 2 ** 63, -2 ** 63, -2 ** 63 - 1,
              2 ** 64 - 1, 2 ** 64, 10 ** 30, 2 ** 1100, -2 ** 1100):
        rows.append(("int %d" % n if abs(n) < 2 ** 70 else "int %s2**%d" % ("-" if n < 0 else "", n.bit_length() - 1),
                     lambda n=n: n))
    rows += [("True", lambda: True), ("False", lambda: False)]
    for x in (0.0, -0.0, 0.5, 1.5, -2.5, 3.0, 1e300, 3.4028234663852886e38, 1e39, 2.0 ** 64, 5e-324,
              float("nan"), float("inf"), float("-inf")):
        rows.append(("float %r" % x, lambda x=x: x))
    rows += [
        ("Decimal 1.5", lambda: Decimal("1.5")), ("Decimal -3", lambda: Decimal("-3")),
        ("Decimal nan", lambda: Decimal("nan")), ("Decimal snan", lambda: Decimal("snan")),
        ("Decimal inf", lambda: Decimal("inf")), ("Decimal 1e400", lambda: Decimal("1e400")),
        ("Fraction 7/2", lambda: Fraction(7, 2)), ("Fraction -1/3", lambda: Fraction(-1, 3)),
        ("Fraction 10**400/3", lambda: Fraction(10 ** 400, 3)),
        ("complex 1+2j", lambda: 1 + 2j), ("complex 3+0j", lambda: 3 + 0j),
        ("None", lambda: None), ("str '3'", lambda: "3"), ("str '2.5'", lambda: "2.5"),
        ("bytes b'3'", lambda: b"3"), ("bytearray b'3'", lambda: bytearray(b"3")),
        ("empty list", lambda: []), ("list [1.0]", lambda: [1.0]), ("list [2, 3]", lambda: [2, 3]),
        ("tuple (1.0,)", lambda: (1.0,)), ("dict", lambda: {}), ("object", lambda: object()),
        ("range(3)", lambda: range(3)),
    ]
    return rows


def numpy_values(np):
    rows = []
    signed = (np.int8, np.int16, np.int32, np.int64)
    unsigned = (np.uint8, np.uint16, np.uint32, np.uint64)
    floats = (np.float16, np.float32, np.float64, np.longdouble)
    complexes = (np.complex64, np.complex128, np.clongdouble)
    rows += [("np.bool_ True", lambda: np.bool_(True)), ("np.bool_ False", lambda: np.bool_(False))]
    for t in signed:
        rows += [("np.%s 3" % t.__name__, lambda t=t: t(3)), ("np.%s -1" % t.__name__, lambda t=t: t(-1)),
                 ("np.%s max" % t.__name__, lambda t=t: np.iinfo(t).max)]
    for t in unsigned:
        rows += [("np.%s 3" % t.__name__, lambda t=t: t(3)), ("np.%s max" % t.__name__, lambda t=t: np.iinfo(t).max)]
    for t in floats:
        rows += [("np.%s 2.5" % t.__name__, lambda t=t: t(2.5)), ("np.%s -3.75" % t.__name__, lambda t=t: t(-3.75)),
                 ("np.%s nan" % t.__name__, lambda t=t: t("nan")), ("np.%s inf" % t.__name__, lambda t=t: t("inf")),
                 ("np.%s max" % t.__name__, lambda t=t: np.finfo(t).max)]
    for t in complexes:
        rows += [("np.%s 2.5+0j" % t.__name__, lambda t=t: t(2.5)), ("np.%s 1+2j" % t.__name__, lambda t=t: t(1 + 2j))]
    rows += [
        ("np.datetime64", lambda: np.datetime64("2020-01-02")), ("np.timedelta64 5", lambda: np.timedelta64(5)),
        ("np.str_ '3'", lambda: np.str_("3")), ("np.bytes_ b'3'", lambda: np.bytes_(b"3")),
        # Zero-dimensional arrays.
        ("np.array(3)", lambda: np.array(3)), ("np.array(-1)", lambda: np.array(-1)),
        ("np.array(3.0)", lambda: np.array(3.0)), ("np.array(2.5, float32)", lambda: np.array(2.5, np.float32)),
        ("np.array(-2.5)", lambda: np.array(-2.5)), ("np.array(nan)", lambda: np.array(float("nan"))),
        ("np.array(1e300)", lambda: np.array(1e300)),
        ("np.array(True)", lambda: np.array(True)), ("np.array(False)", lambda: np.array(False)),
        ("np.array(300, uint16)", lambda: np.array(300, np.uint16)),
        ("np.array(2**64-1, uint64)", lambda: np.array(2 ** 64 - 1, np.uint64)),
        ("np.array(1+2j)", lambda: np.array(1 + 2j)), ("np.array('3')", lambda: np.array("3")),
        ("np.array(None, object)", lambda: np.array(None, object)),
        ("np.array(2.5, object)", lambda: np.array(2.5, object)),
        # One-dimensional arrays.
        ("np.array([3])", lambda: np.array([3])), ("np.array([0.5])", lambda: np.array([0.5])),
        ("np.array([True])", lambda: np.array([True])),
        ("np.array([0.5, 0.25])", lambda: np.array([0.5, 0.25])), ("np.array([], float)", lambda: np.array([], float)),
        ("np.array([True, False])", lambda: np.array([True, False])),
        ("np.array([1, 2, 3], uint32)", lambda: np.array([1, 2, 3], np.uint32)),
        ("np.array([1.0, 2.0, 3.0], float32)", lambda: np.array([1.0, 2.0, 3.0], np.float32)),
        # Two dimensions and more.
        ("np.ones((2, 2), float32)", lambda: np.ones((2, 2), np.float32)), ("np.ones((1, 1))", lambda: np.ones((1, 1))),
        ("np.eye(4)", lambda: np.eye(4)), ("np.ones((1, 1, 1))", lambda: np.ones((1, 1, 1))),
        ("np.matrix([[1.5]])", lambda: np.matrix([[1.5]])), ("np.matrix([[1.0, 2.0]])", lambda: np.matrix([[1.0, 2.0]])),
        ("np.matrix(np.eye(4))", lambda: np.matrix(np.eye(4))),
    ]
    return rows


def values(np=None):
    rows = builtin_values() + script_values()
    if np is not None:
        rows += numpy_values(np)
    labels = [label for label, _ in rows]
    assert len(labels) == len(set(labels)), "labels repeat"
    return rows


# ---- Outcomes and their differences -----------------------------------------------------

def outcome(call, value):
    """What call(value) does: ("ok", repr of the answer) or ("raised", type, first line)."""
    try:
        return ("ok", normalised(repr(call(value))))
    except BaseException as e:  # noqa: B036 - KeyboardInterrupt and SystemExit are among the cases
        return ("raised", type(e).__name__, normalised(str(e).split("\n")[0]))


def normalised(text):
    import re

    return re.sub(r"0x[0-9a-f]+", "0x?", text)


def builtin_conversions(value):
    """[(name, outcome)] of operator.index, int, float and bool on value."""
    import warnings

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return [(f.__name__, outcome(f, value)) for f in (operator.index, int, float, bool)]


def incompatible(result):
    return result[0] == "raised" and result[1] == "TypeError" and "incompatible" in result[2]


def script_exception(make, ours):
    """True when ours raised an exception other than TypeError that the value's own code
    raises: one of its .raises, or what operator.index, int, float or bool raise for it."""
    if ours[0] != "raised" or ours[1] == "TypeError":
        return False
    raised = [("raised", type(e).__name__, normalised(str(e).split("\n")[0])) for e in getattr(make(), "raises", ())]
    raised += [o for _, o in builtin_conversions(make()) if o[0] == "raised"]
    return ours in raised


def explain(make, ours, theirs, ours_with=None, theirs_with=None):
    """Why ours (this module's outcome of a call with make()) differs from theirs (pybind11's
    casters'), or None when nothing explains it:

    - "script exception": ours raised an exception other than TypeError that the value's own
      code raises, where pybind11's casters swallowed it (and refused the value, or took it
      through another method).
    - "the sequence's own error": both raise the same kind of exception, ours the one that
      list(value) raises.
    - "__index__ first": the value's __index__ and int() disagree; ours is the outcome of the
      call with operator.index(value) (ours_with), theirs the one with int(value)
      (theirs_with): an unsigned argument reads __index__ where pybind11 reads __int__.
    """
    if script_exception(make, ours):
        return "script exception"
    if ours[0] == theirs[0] == "raised" and ours[1] == theirs[1] and ours == outcome(list, make()):
        # Both let out the error of the sequence's own iterator (pybind11's list caster asks
        # for its len() first, the module's reads it through its iterator).
        return "the sequence's own error"
    if ours[0] == "ok" and theirs[0] == "ok" and ours_with and theirs_with:
        conversions = dict(builtin_conversions(make()))
        index, integer = conversions["index"], conversions["int"]
        if index[0] == integer[0] == "ok" and index != integer:
            if ours == ours_with(operator.index(make())) and theirs == theirs_with(int(make())):
                return "__index__ first"
    return None


if __name__ == "__main__":
    try:
        import numpy
    except ImportError:
        numpy = None
    for label, make in values(numpy):
        print(label, builtin_conversions(make()))
    sys.exit(0)
