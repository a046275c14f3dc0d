"""Calls of a base class's __init__ on objects of a derived class, for every
base and derived pair among the module's classes (found by walking the
module, so a class added later is walked too). Standard library only: the
walk runs in a child process, where a call that kills the interpreter takes
only the child down.

run(pyvkm) answers {"pairs": [[base, derived], ...], "failures": [text, ...]}.
"""

# Arguments that make an object of each class (the first that works).
CONSTRUCTIONS = [(), ("x",), ("x", "y"), ("x", [])]


def classes(pyvkm):
    return sorted((v for v in vars(pyvkm).values() if isinstance(v, type)), key=lambda c: c.__name__)


def pairs(pyvkm):
    """(base, derived) for every class and each of its bases in the module."""
    known = classes(pyvkm)
    return [(base, derived) for derived in known for base in derived.__mro__[1:] if base in known]


def construction(cls):
    for args in CONSTRUCTIONS:
        try:
            cls(*args)
            return args
        except TypeError:
            pass
    raise AssertionError("no construction makes a %s" % cls.__name__)


def named(args, name):
    """args with name in place of the object's name (the first text)."""
    return tuple(name if i == 0 and isinstance(a, str) else a for i, a in enumerate(args))


def refused(call, marker):
    """None when call() raises TypeError whose text holds marker, else what it did."""
    try:
        call()
    except TypeError as error:
        return None if marker in str(error) else "TypeError %r" % str(error)
    except Exception as error:
        return "%s %r" % (type(error).__name__, str(error))
    return "no error"


def check_pair(base, derived):
    """The failures of base's __init__ on derived's objects, and of derived's
    on base's; each must raise TypeError and leave the object as it was."""
    failures = []
    base_args = named(construction(base), "other")
    derived_args = named(construction(derived), "kept")
    pair = "%s.__init__ on a %s" % (base.__name__, derived.__name__)

    def expect(what, call, marker):
        outcome = refused(call, marker)
        if outcome:
            failures.append("%s (%s): %s" % (pair, what, outcome))
        return outcome is None

    # A whole object stays whole, with what it was made with.
    whole = derived(*derived_args)
    before = repr(whole)
    expect("whole object", lambda: base.__init__(whole, *base_args), "cannot initialise")
    if repr(whole) != before:
        failures.append("%s (whole object): %r became %r" % (pair, before, repr(whole)))

    # One whose C++ part was never made stays so, and its own __init__ makes it afterwards.
    blank = derived.__new__(derived)
    if expect("never made", lambda: base.__init__(blank, *base_args), "cannot initialise"):
        if derived.__repr__ is not object.__repr__:
            expect("never made, afterwards", lambda: repr(blank), "not initialised")
        derived.__init__(blank, *derived_args)
        if repr(blank) != before:
            failures.append("%s (never made): %r, not %r, after its own __init__" % (pair, repr(blank), before))

    # A script subclass of derived whose __init__ calls the wrong base.
    class Sub(derived):
        def __init__(self):
            base.__init__(self, *base_args)

    expect("script subclass", Sub, "cannot initialise")

    # The other way round pybind11 refuses the call itself.
    plain = base(*base_args)
    plain_before = repr(plain)
    expect("reversed", lambda: derived.__init__(plain, *derived_args), "invalid or missing `self`")
    if repr(plain) != plain_before:
        failures.append("%s (reversed): %r became %r" % (pair, plain_before, repr(plain)))
    return failures


def run(pyvkm):
    found = pairs(pyvkm)
    failures = []
    for base, derived in found:
        failures += check_pair(base, derived)
    return {"pairs": [[b.__name__, d.__name__] for b, d in found], "failures": failures}
