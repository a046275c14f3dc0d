# An object's __class__ can be set only to a class whose C++ part is the
# object's own (the same bound classes beneath): every other assignment
# raises TypeError and leaves the object as it was, for every ordered pair of
# the module's classes (class_walk.py), and script subclasses of one bound
# class still trade places. Moves that used to put an object under a class of
# another C++ type run in child processes: a call on such an object ended
# the process, or changed an object of another type.
import json
import pickle
import sys

import pytest
from conftest import MODULE_NAME, run_child


def run_json(code):
    result = run_child(code, timeout=300)
    assert result.returncode == 0, result.stderr[-3000:]
    assert "Sanitizer" not in result.stderr and "runtime error" not in result.stderr, result.stderr[-3000:]
    return json.loads(result.stdout.splitlines()[-1])


def refusal(old, new, old_parts, new_parts):
    """The guard's error for moving an object of class old (C++ part made by
    old_parts' __init__s) under class new."""

    def makers(parts):
        return " and ".join(p + ".__init__()" for p in parts)

    if not new_parts:
        why = "it has no C++ part, the object's is made by %s" % makers(old_parts)
    else:
        why = "its C++ part is made by %s, the object's is made by %s" % (makers(new_parts), makers(old_parts))
    return "__class__ assignment: '%s' object layout differs from '%s': %s" % (new, old, why)


def bound(name):
    return "%s.%s" % (MODULE_NAME, name)


@pytest.mark.parametrize("made", [True, False], ids=["made", "never made"])
def test_every_class_refuses_every_other_bound_class(made):
    walk = run_json("import json, class_walk\nprint(json.dumps(class_walk.run(pyvkm, %r)))\n" % made)
    assert walk["failures"] == []
    # 43 classes: 1806 ordered pairs, each tried by an assignment, setattr
    # and object.__setattr__, all of which went through before.
    assert walk["pairs"] == 43 * 42


# Scripts that moved an object under a class of another C++ type and then
# called the new class's method on it: the C++ part beneath was of another
# type (UBSan: "member call on address ... which does not point to an object
# of type"). Each now stops at the assignment; the call then finds no such
# method on the object's own class.
SCRIPT_CLASSES = """
class OnlyTransform(pyvkm.Transform):
    pass

class TransformBlock(pyvkm.Transform, pyvkm.IBlock):
    def __init__(self, name):
        pyvkm.Transform.__init__(self, name)
        pyvkm.IBlock.__init__(self)
"""

CRASHES = {
    "IBlock under BoneBlock": ("pyvkm.IBlock()", "pyvkm.BoneBlock", 'obj.setBoneNames(["x" * 64] * 64)'),
    "IBlock under DamageBlock": ("pyvkm.IBlock()", "pyvkm.DamageBlock", 'obj.setMask("mask.dds")'),
    "Node under Transform": ('pyvkm.Node("n")', "pyvkm.Transform", "obj.setMatrix([[1.0, 0, 0, 0]] * 4)"),
    # CPython allows this one itself: the first bound base of both classes is
    # Transform, but the new class's objects hold an IBlock part too.
    "script subclass under one with a second bound base": (
        'OnlyTransform("n")',
        "TransformBlock",
        "obj.getTypeName()",
    ),
}

CRASH_ERRORS = {
    "IBlock under BoneBlock": refusal(bound("IBlock"), bound("BoneBlock"), ["IBlock"], ["BoneBlock"]),
    "IBlock under DamageBlock": refusal(bound("IBlock"), bound("DamageBlock"), ["IBlock"], ["DamageBlock"]),
    "Node under Transform": refusal(bound("Node"), bound("Transform"), ["Node"], ["Transform"]),
    "script subclass under one with a second bound base": refusal(
        "OnlyTransform", "TransformBlock", ["Transform"], ["Transform", "IBlock"]
    ),
}


@pytest.mark.parametrize("case", sorted(CRASHES))
def test_moves_that_broke_the_object_are_refused(case):
    make, new, then = CRASHES[case]
    code = SCRIPT_CLASSES + """
import json
obj = {make}
old = type(obj)
try:
    obj.__class__ = {new}
    error = None
except TypeError as e:
    error = str(e)
try:
    {then}
    called = "returned"
except Exception as e:
    called = type(e).__name__
print(json.dumps({{"error": error, "moved": type(obj) is not old, "then": called}}))
""".format(make=make, new=new, then=then)
    assert run_json(code) == {"error": CRASH_ERRORS[case], "moved": False, "then": "AttributeError"}


# Moves between script classes and the module's: (object, new class, what
# refuses it, or None when the move goes through). The object's text form
# (from its C++ part) and its attributes stay as they were whether it moves
# or not. CPython itself refuses a bound class's object under a script
# subclass and back: script classes' objects are tracked by the garbage
# collector and the bound classes' are not, so their deallocators differ.
TABLE_CLASSES = (
    SCRIPT_CLASSES
    + """
class Sub(pyvkm.Node):
    pass

class OtherSub(pyvkm.Node):
    pass

class SubSub(Sub):
    pass

class Plain:
    pass

class OtherPlain:
    pass

class WithMixin(pyvkm.Node, Plain):
    pass

class OtherTransformBlock(pyvkm.Transform, pyvkm.IBlock):
    def __init__(self, name):
        pyvkm.Transform.__init__(self, name)
        pyvkm.IBlock.__init__(self)

class BlockTransform(pyvkm.IBlock, pyvkm.Transform):
    def __init__(self, name):
        pyvkm.IBlock.__init__(self)
        pyvkm.Transform.__init__(self, name)
"""
)

# CPython's refusal of a move to or from a bound class: their deallocators
# differ; on 3.13, where the module's classes are immutable, that refusal
# comes first.
BOUND_CLASS_REFUSED = "deallocator differs" if sys.version_info < (3, 13) else "only supported for mutable types"

MOVES = {
    # Allowed: the same bound classes beneath.
    "two script subclasses of one bound class": ('Sub("a")', "OtherSub", None),
    "to a subclass's subclass": ('Sub("a")', "SubSub", None),
    "from a subclass's subclass": ('SubSub("a")', "Sub", None),
    "to a subclass with a plain mix-in": ('Sub("a")', "WithMixin", None),
    "never made, between script subclasses": ("Sub.__new__(Sub)", "OtherSub", None),
    "two subclasses of the same two bound classes": ('TransformBlock("a")', "OtherTransformBlock", None),
    "two plain script classes": ("Plain()", "OtherPlain", None),
    # Refused by the guard.
    "to a subclass with a second bound base": ('OnlyTransform("a")', "TransformBlock", "guard"),
    "to a subclass without the second bound base": ('TransformBlock("a")', "OnlyTransform", "guard"),
    "never made, to a subclass with a second bound base": (
        "OnlyTransform.__new__(OnlyTransform)",
        "TransformBlock",
        "guard",
    ),
    "subclasses of two bound classes": ('Sub("a")', "OnlyTransform", "guard"),
    "a bound object under a plain class": ('pyvkm.Node("a")', "Plain", "guard"),
    "a script subclass's object under a plain class": ('Sub("a")', "Plain", "guard"),
    # Refused by CPython, as before.
    "a bound object under its script subclass": ('pyvkm.Node("a")', "Sub", BOUND_CLASS_REFUSED),
    "a script subclass's object under its bound class": ('Sub("a")', "pyvkm.Node", BOUND_CLASS_REFUSED),
    "a plain object under a bound class": ("Plain()", "pyvkm.Node", BOUND_CLASS_REFUSED),
    "a plain object under a script subclass": ("Plain()", "Sub", "object layout differs"),
    "the same bound bases in another order": ('TransformBlock("a")', "BlockTransform", "object layout differs"),
}


@pytest.fixture(scope="module")
def moves():
    """Every move of MOVES, made in one child process. A move that should
    have been refused but went through is undone before anything reads the
    object's C++ part."""
    code = (
        TABLE_CLASSES
        + """
import json

Base = pyvkm.Node.__mro__[-2]

def text(obj):
    if not isinstance(obj, Base):
        return "plain"
    try:
        return repr(obj)
    except TypeError as e:  # never made; the text names the object's class
        return "TypeError " + str(e).replace(type(obj).__name__ + " object", "the object")

out = {}
for name, (make, new, refuser) in %r.items():
    obj = eval(make)
    old = type(obj)
    if hasattr(obj, "__dict__"):
        obj.tag = "kept"
    dict_before = dict(getattr(obj, "__dict__", {}))
    before = text(obj)
    try:
        obj.__class__ = eval(new)
        error = None
    except TypeError as e:
        error = str(e)
    moved = type(obj) is not old
    if moved and refuser:
        object.__setattr__(obj, "__class__", old)
        after = "moved"
    else:
        after = text(obj)
    out[name] = {"error": error, "moved": moved, "before": before, "after": after,
                 "dict before": dict_before, "dict": dict(getattr(obj, "__dict__", {}))}
print(json.dumps(out))
"""
        % MOVES
    )
    return run_json(code)


@pytest.mark.parametrize("case", list(MOVES))
def test_moves_between_script_classes(moves, case):
    make, new, refuser = MOVES[case]
    out = moves[case]
    assert out["moved"] == (refuser is None), out
    assert out["after"] == out["before"]
    assert out["dict"] == out["dict before"]
    if refuser is None:
        assert out["error"] is None
    elif refuser == "guard":
        assert out["error"].startswith("__class__ assignment: ") and "C++ part" in out["error"], out["error"]
    else:
        assert out["error"].startswith("__class__ assignment") and refuser in out["error"], out["error"]


def test_the_guards_errors_name_both_classes(moves):
    assert moves["to a subclass without the second bound base"]["error"] == refusal(
        "TransformBlock", "OnlyTransform", ["Transform", "IBlock"], ["Transform"]
    )
    assert moves["a bound object under a plain class"]["error"] == refusal(bound("Node"), "Plain", ["Node"], [])


def test_reading_the_class_is_unchanged(pyvkm):
    node = pyvkm.Node("a")

    class Sub(pyvkm.Node):
        pass

    class Masked(pyvkm.Node):
        # A script class's own __class__ still comes first (as mock specs use it).
        __class__ = property(lambda self: pyvkm.Transform)

    sub = Sub("s")
    masked = Masked("m")
    assert node.__class__ is pyvkm.Node and sub.__class__ is Sub
    assert object.__getattribute__(node, "__class__") is pyvkm.Node
    assert isinstance(node, pyvkm.Node) and isinstance(sub, pyvkm.Node) and not isinstance(node, pyvkm.Transform)
    assert type(masked) is Masked and masked.__class__ is pyvkm.Transform and isinstance(masked, pyvkm.Transform)
    assert repr(node) == "pyvkm::Node(a)"
    with pytest.raises(TypeError, match="cannot pickle"):
        pickle.dumps(node)
    # Deleting it, or setting it to what is not a class, keeps object's own errors.
    with pytest.raises(TypeError, match="can't delete __class__ attribute"):
        del node.__class__
    with pytest.raises(TypeError, match="__class__ must be set to a class, not 'int' object"):
        node.__class__ = 5
    node.__class__ = pyvkm.Node
    assert type(node) is pyvkm.Node and node.getName() == "a"
