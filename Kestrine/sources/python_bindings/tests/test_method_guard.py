# Every method of every class, and every module function, refuses with
# TypeError a None in the place of its object and an object whose C++ part
# was never made, wherever it stands. The classes and methods are found by
# walking the module, so a class added later is walked too.
import gc

import pytest
from constructor_walk import CONSTRUCTIONS, classes

# More positional arguments than any method takes: every arity is tried, so
# the one the method takes is among them.
MAX_ARGS = 7


def method_names(cls):
    return sorted(name for name, value in vars(cls).items() if callable(value) and name not in ("__init__", "__new__"))


def make(cls):
    for args in CONSTRUCTIONS:
        try:
            return cls(*args)
        except TypeError:
            pass
    return None


def half_made(cls):
    return cls.__new__(cls)


def raises_type_errors(call, marker):
    """Calls call(n) for every arity n; each must raise TypeError, and at
    least one must be the guard's own (its text holds marker)."""
    guarded = False
    for n in range(MAX_ARGS):
        with pytest.raises(TypeError) as error:
            call(n)
        guarded = guarded or marker in str(error.value)
    return guarded


def test_the_walk_finds_the_classes_and_methods(pyvkm):
    names = {c.__name__: method_names(c) for c in classes(pyvkm)}
    assert "getName" in names["Model"]
    assert "setMatrix" in names["Transform"]
    assert "setPropertyFloat" in names["Connector"]
    assert "__repr__" in names["PBRNode"]


def test_every_method_refuses_none_as_its_object(pyvkm):
    for cls in classes(pyvkm):
        for name in method_names(cls):
            method = getattr(cls, name)
            assert raises_type_errors(lambda n: method(None, *[None] * n), "not None"), (cls.__name__, name)


def test_every_method_refuses_an_object_that_was_never_made(pyvkm):
    for cls in classes(pyvkm):
        obj = half_made(cls)
        for name in method_names(cls):
            method = getattr(cls, name)
            assert raises_type_errors(lambda n: method(obj, *[None] * n), "not initialised"), (cls.__name__, name)
        if "__repr__" in vars(cls):
            with pytest.raises(TypeError):
                repr(obj)


def test_a_subclass_whose_init_fails_before_the_base_init(pyvkm):
    for cls in classes(pyvkm):
        kept = []

        class Failing(cls):
            def __init__(self, *args):
                kept.append(self)
                raise RuntimeError("before the base")

        with pytest.raises(RuntimeError):
            Failing()
        obj = kept.pop()
        for name in method_names(cls):
            bound = getattr(obj, name)
            assert raises_type_errors(lambda n: bound(*[None] * n), "not initialised"), (cls.__name__, name)


def test_every_argument_refuses_an_object_that_was_never_made(pyvkm):
    stray = half_made(pyvkm.Node)
    for cls in classes(pyvkm):
        obj = make(cls)
        if obj is None:
            continue
        for name in method_names(cls):
            bound = getattr(obj, name)
            for n in range(1, MAX_ARGS):
                for place in range(n):
                    args = [None] * n
                    args[place] = stray
                    with pytest.raises(TypeError):
                        bound(*args)
    for name in ("enable_model_optimization", "log_info", "get_num_alived_objects"):
        function = getattr(pyvkm, name)
        with pytest.raises(TypeError):
            function(stray)
        with pytest.raises(TypeError):
            function(stray, True)


def test_errors_naming_such_an_object(pyvkm):
    stray = half_made(pyvkm.Node)
    with pytest.raises(TypeError, match="not initialised"):
        pyvkm.Model().addRenderNode(stray)
    with pytest.raises(TypeError, match="not initialised"):
        pyvkm.Node("a").addChild(stray)
    # Inside a list pybind11 refuses it itself; its error text shows that the
    # object's text form could not be made.
    with pytest.raises((TypeError, RuntimeError)):
        pyvkm.BoneBlock().setBones([half_made(pyvkm.Bone)])
    with pytest.raises(TypeError, match="repr raised Error"):
        pyvkm.Lod("l", [stray])


def test_objects_made_afterwards_work(pyvkm):
    gc.collect()
    obj = half_made(pyvkm.Node)
    obj.__init__("late")
    assert obj.getName() == "late"
    assert pyvkm.Model.getName(pyvkm.Model()) == ""
