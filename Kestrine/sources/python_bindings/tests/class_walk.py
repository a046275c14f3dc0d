"""Assignments of __class__ between the module's classes, for every ordered
pair (found by walking the module, so a class added later is walked too).
Each class is registered on a C++ type of its own, so an assignment to
another class must raise TypeError and leave the object as it was; one to
its own class goes through. Standard library only: the walk runs in a child
process, where a call on an object moved under a class of another C++ type
takes only the child down.

run(pyvkm, made) walks objects made by each class's constructor (made=True)
or never made (Cls.__new__(Cls)), and answers
{"pairs": number of ordered pairs, "failures": [text, ...]}.
"""

from constructor_walk import classes, construction

# A call that reaches the C++ part, for the classes without a __repr__ of
# their own (the others are called through repr).
CALLS = {
    "FakeOmniLight": ("setSize", (1.0,)),
    "FakeSpotLight": ("setSize", (1.0,)),
    "IBlock": ("getTypeName", ()),
    "ILight": ("setVolumeType", (0,)),
    "IRenderNode": ("hasBlock", ("x",)),
}


def assign_statement(obj, cls):
    obj.__class__ = cls


def assign_setattr(obj, cls):
    setattr(obj, "__class__", cls)


def assign_object_setattr(obj, cls):
    object.__setattr__(obj, "__class__", cls)


# The ways a script sets an object's class; each must meet the check.
WAYS = (assign_statement, assign_setattr, assign_object_setattr)


def call_of(cls):
    if "__repr__" in vars(cls):
        return repr
    if cls.__name__ not in CALLS:
        raise AssertionError("no call known for a %s: add one to CALLS" % cls.__name__)
    name, args = CALLS[cls.__name__]
    return lambda obj: getattr(obj, name)(*args)


def outcome(call, obj):
    """What call(obj) answers or raises, as text."""
    try:
        return "returned %r" % (call(obj),)
    except Exception as error:
        return "%s %r" % (type(error).__name__, str(error))


def assignment(way, obj, new):
    """None when way moves obj under new, else the error's text."""
    try:
        way(obj, new)
    except TypeError as error:
        return str(error)
    return None


def refusal(old, new):
    """The error of moving an object of bound class old under bound class new."""
    return (
        "__class__ assignment: '%s.%s' object layout differs from '%s.%s': "
        "its C++ part is made by %s.__init__(), the object's is made by %s.__init__()"
        % (new.__module__, new.__name__, old.__module__, old.__name__, new.__name__, old.__name__)
    )


def check_class(old, known, made):
    failures = []
    args = construction(old)
    obj = old(*args) if made else old.__new__(old)
    call = call_of(old)
    before = outcome(call, obj)
    if not made and "not initialised" not in before:
        failures.append("%s never made: %s" % (old.__name__, before))
    for new in known:
        for way in WAYS:
            pair = "%s -> %s (%s)" % (old.__name__, new.__name__, way.__name__)
            error = assignment(way, obj, new)
            if type(obj) is not old:
                failures.append("%s: the object became a %s" % (pair, type(obj).__name__))
                # Back under its own class (CPython allows that whenever it
                # allowed the move), so that the walk goes on.
                object.__setattr__(obj, "__class__", old)
                continue
            if new is old:
                if error is not None:
                    failures.append("%s: refused: %s" % (pair, error))
            elif error is None:
                failures.append("%s: no error" % pair)
            elif error != refusal(old, new):
                failures.append("%s: %r, not %r" % (pair, error, refusal(old, new)))
            after = outcome(call, obj)
            if after != before:
                failures.append("%s: the call %s before, %s after" % (pair, before, after))
    if not made:
        # Still to be made, by its own __init__, and whole afterwards.
        old.__init__(obj, *args)
        whole = outcome(call, old(*args))
        if outcome(call, obj) != whole:
            failures.append("%s made after the walk: %s, not %s" % (old.__name__, outcome(call, obj), whole))
    return failures


def run(pyvkm, made):
    known = classes(pyvkm)
    failures = []
    for old in known:
        failures += check_class(old, known, made)
    return {"pairs": len(known) * (len(known) - 1), "failures": failures}
