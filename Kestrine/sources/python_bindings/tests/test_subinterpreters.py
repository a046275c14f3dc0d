# Imports of the module in subinterpreters, by each route the interpreter
# offers, with the main interpreter importing first or after.
#
# The module is single-phase and keeps process-wide state (pybind11's
# internals, its registered types). 3.11 runs the entry of a subinterpreter's
# first import in that subinterpreter, where the entry refuses with
# ImportError; 3.13 runs it in the main interpreter (on a thread state of its
# own), so the module is made there and the subinterpreter gets a copy, as it
# does when the main interpreter imported first. An isolated subinterpreter
# (3.13's default config) refuses single-phase modules itself.
#
# Each case runs in a fresh interpreter with a time-out: a first import in a
# subinterpreter used to hang in the entry, and an error raised through the
# module after a subinterpreter's import used to abort the process.

import json
import subprocess
import sys
import textwrap
from importlib.util import find_spec

import pytest

from conftest import MODULE_NAME, SMALL_MODEL, child_command, run_child

# Builds a small model with a mesh and saves it, answering the save's message
# and a digest of the file; makes an argument's item raise through pybind11,
# answering the error. Run in the main interpreter and in subinterpreters.
# Its imports come first in the main interpreter, before any subinterpreter:
# with types that a subinterpreter had used first, they were enough for the
# main interpreter's lookups to find the wrong attributes.
STEPS = SMALL_MODEL + textwrap.dedent("""
    import collections.abc, json

    def saved(pyvkm):
        return save_small_model(pyvkm)

    class Rows(collections.abc.Sequence):
        def __len__(self):
            return 4

        def __getitem__(self, i):
            raise KeyError("row %d" % i)

    def raised(pyvkm):
        try:
            pyvkm.Transform("t").setMatrix(Rows())
        except KeyError as e:
            return str(e)

    def raised_in_a_constructor(pyvkm):
        try:
            pyvkm.Transform("t", Rows())
        except KeyError as e:
            return str(e)

    def refused_assignment(pyvkm):
        node = pyvkm.Node("n")
        try:
            node.__class__ = pyvkm.Transform
        except TypeError as e:
            return str(e)

    def report(**values):
        print(json.dumps(values), flush=True)

    def use(where, steps):
        try:
            import {module} as pyvkm
            answers = {{step: globals()[step](pyvkm) for step in steps}}
        except Exception as e:
            return report(where=where, error="%s: %s" % (type(e).__name__, e))
        report(where=where, **answers)
""").format(module=MODULE_NAME)

# The routes into a subinterpreter: the module that offers the route, and the
# code that runs SUB_CODE through it. The legacy ones share the main
# interpreter's GIL; the isolated one has its own.
ROUTES = {
    "_testcapi.run_in_subinterp": (
        "_testcapi",
        "import _testcapi\nassert _testcapi.run_in_subinterp(SUB_CODE) == 0",
    ),
    "_xxsubinterpreters.run_string": (
        "_xxsubinterpreters",
        "import _xxsubinterpreters as s\ni = s.create()\ns.run_string(i, SUB_CODE)\ns.destroy(i)",
    ),
    "_interpreters, legacy config": (
        "_interpreters",
        "import _interpreters as s\ni = s.create('legacy')\nassert s.exec(i, SUB_CODE) is None\ns.destroy(i)",
    ),
    "_interpreters, default (isolated) config": (
        "_interpreters",
        "import _interpreters as s\ni = s.create()\nassert s.exec(i, SUB_CODE) is None\ns.destroy(i)",
    ),
}

# The errors raised through the module, and what the main interpreter runs last.
ERRORS = ["raised", "raised_in_a_constructor", "refused_assignment"]
MAIN_STEPS = ["saved"] + ERRORS

OURS = (
    f"ImportError: {MODULE_NAME} cannot be imported first in a subinterpreter: "
    "import it in the main interpreter first"
)
CPYTHONS = f"ImportError: module {MODULE_NAME} does not support loading in subinterpreters"
ENTRY_IN_SUBINTERPRETER = sys.version_info < (3, 13)


def run_script(code, timeout=120):
    """Runs code in a fresh interpreter that has not imported the module, with
    the environment of conftest.child_command; answers the lines it reported."""
    _, env = child_command("")
    try:
        result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env,
                                timeout=timeout)
    except subprocess.TimeoutExpired:
        pytest.fail(f"the interpreter hung: killed after {timeout} s")
    assert result.returncode == 0, result.stdout + result.stderr
    return [json.loads(line) for line in result.stdout.splitlines()]


def script(route, main_first, sub_steps):
    """A script that runs sub_steps in a subinterpreter entered by route, then
    saves and raises in the main interpreter; main_first saves there first."""
    provider, enter = ROUTES[route]
    if find_spec(provider) is None:
        pytest.skip(f"this interpreter has no {provider}")
    sub_code = STEPS + "use('sub', %r)\n" % sub_steps
    code = STEPS + "SUB_CODE = %r\n" % sub_code
    if main_first:
        code += "use('main', ['saved'])\n"
    return code + enter + "\nuse('main', %r)\n" % MAIN_STEPS


@pytest.fixture(scope="module")
def reference():
    """The save and the error of a process that never touched a subinterpreter."""
    result = run_child(STEPS + "use('main', %r)" % MAIN_STEPS)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


@pytest.mark.parametrize("main_first", [False, True], ids=["subinterpreter first", "main first"])
@pytest.mark.parametrize("route", ROUTES)
def test_import_in_a_subinterpreter(reference, route, main_first):
    reports = run_script(script(route, main_first, ["saved"]))

    if "isolated" in route:
        sub = {"where": "sub", "error": CPYTHONS}
    elif not main_first and ENTRY_IN_SUBINTERPRETER:
        # Refused before any of the module ran.
        sub = {"where": "sub", "error": OURS}
    else:
        sub = {"where": "sub", "saved": reference["saved"]}
    expected = [{"where": "main", "saved": reference["saved"]}] if main_first else []
    expected += [sub, reference]
    assert reports == expected


# pybind11's GIL guard, which releases the error, used to wait for ever on
# 3.11 for the main interpreter's thread state.
@pytest.mark.parametrize("main_first", [False, True], ids=["subinterpreter first", "main first"])
@pytest.mark.parametrize("route", [r for r in ROUTES if "isolated" not in r])
def test_error_raised_through_the_module_in_a_subinterpreter(reference, route, main_first):
    reports = run_script(script(route, main_first, ERRORS))
    if not main_first and ENTRY_IN_SUBINTERPRETER:
        assert reports[-2] == {"where": "sub", "error": OURS}
    else:
        assert reports[-2] == {"where": "sub", **{step: reference[step] for step in ERRORS}}
    if main_first:
        assert reports[-1] == reference


# Every type of the module touched in a random order, each attribute read and
# the class called, in a legacy subinterpreter, then in the main interpreter;
# both then save. 3.13 numbers the types each interpreter caches attributes
# of with a counter of that interpreter's own: a type of ours numbered in one
# interpreter collided in the other's cache with a type of its own, and a
# method was found as a capsule ("'PyCapsule' object is not callable"), in a
# few walks of ten. The hash seed is fixed, so that each walk reads in one
# order from run to run.
WALK = textwrap.dedent("""
    import random

    def walk(pyvkm, seed):
        rng = random.Random(seed)
        names = [n for n in dir(pyvkm) if isinstance(getattr(pyvkm, n), type)]
        rng.shuffle(names)
        for name in names[:rng.randrange(1, len(names))]:
            cls = getattr(pyvkm, name)
            attributes = dir(cls)
            rng.shuffle(attributes)
            for attribute in attributes:
                getattr(cls, attribute, None)
            try:
                cls()
            except Exception:
                pass
        return save_small_model(pyvkm)

    def walked(pyvkm):
        return walk(pyvkm, SEED)
""")
WALKS = 10


@pytest.mark.parametrize("main_first", [False, True], ids=["subinterpreter first", "main first"])
def test_types_walked_in_a_subinterpreter_keep_their_attributes_in_each(reference, main_first):
    if not main_first and ENTRY_IN_SUBINTERPRETER:
        pytest.skip("3.11 refuses a first import in a subinterpreter")
    _, enter = ROUTES["_testcapi.run_in_subinterp"]
    _, env = child_command("")
    env = dict(env, PYTHONHASHSEED="0")
    walked = {"walked": reference["saved"]}
    failures = []
    for seed in range(WALKS):
        sub_code = STEPS + WALK + "SEED = %d\nuse('sub', ['walked'])\n" % seed
        code = STEPS + WALK + "SUB_CODE = %r\n" % sub_code
        if main_first:
            code += "use('main', ['saved'])\n"
        code += enter + "\nSEED = %d\nuse('main', ['walked'])\n" % (seed + 100)
        result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=120)
        reports = [json.loads(line) for line in result.stdout.splitlines()]
        if result.returncode != 0 or reports[-2:] != [{"where": "sub", **walked}, {"where": "main", **walked}]:
            failures.append((seed, reports, result.stderr[-500:]))
    assert not failures, failures


# Classes of an interpreter's own, made by the thousand while the module's classes are read,
# called and assigned to, before, between and after calls into the module, in a subinterpreter
# and then in the main interpreter. Every lookup must answer its own class's attribute: 3.13
# caches attribute lookups by a number per class that each interpreter counts for the classes
# its class statements made, and the module's classes are shared by every interpreter. A class
# of the module numbered in one interpreter then carried the number of a class made in the
# other, whose cache answered one class's attribute for the other's: "'C0' object has no
# attribute 'getName'", or object's own __class__ in place of the module's guard.
SWEEP = textwrap.dedent("""
    NAMES = ("__init__", "__repr__", "getName", "setControlNode", "setPositions", "setIndices",
             "save", "set", "setColor", "addChild", "setMatrix", "getTypeName")

    def bound(value, cls):
        # The module's metaclass answers its methods unbound, as the class holds them.
        if type(value).__name__ == "instancemethod":
            return value
        get = getattr(type(value), "__get__", None)
        return get(value, None, cls) if get else value

    def static_lookup(cls, name):
        # getattr(cls, name) as the classes' dictionaries answer it, read without any cache: a
        # data descriptor of the metaclass first, then the classes of cls.__mro__.
        meta = [vars(k)[name] for k in type(cls).__mro__ if name in vars(k)]
        if meta and hasattr(type(meta[0]), "__set__"):
            return type(meta[0]).__get__(meta[0], cls, type(cls))
        for klass in cls.__mro__:
            if name in vars(klass):
                return bound(vars(klass)[name], cls)
        raise AttributeError(name)

    def module_classes(pyvkm):
        return [c for c in vars(pyvkm).values() if isinstance(c, type)]

    def wrong_lookups(classes, names):
        wrong = []
        for cls in classes:
            for name in names:
                if not any(name in vars(k) for k in cls.__mro__):
                    continue
                if getattr(cls, name) != static_lookup(cls, name):
                    wrong.append("%s.%s" % (cls.__name__, name))
        return wrong

    def own_classes(first, count):
        def method(name):
            return lambda self, *args: (type(self).__name__, name)
        def init(self, *args):
            self.made_by = type(self).__name__
        made = []
        for i in range(first, first + count):
            made.append(type("C%d" % i, (), dict({name: method(name) for name in NAMES}, __init__=init)))
        return made

    def checks_of_the_module(pyvkm):
        wrong = []
        node = pyvkm.Node("n")
        if node.getName() != "n":
            wrong.append("Node.getName")
        if pyvkm.Model().getName() != "":
            wrong.append("Model.getName: %r" % pyvkm.Model().getName())
        try:
            node.__class__ = pyvkm.Transform
            wrong.append("Node.__class__ = Transform went through")
        except TypeError:
            pass
        return wrong

    def checks_of_own(classes):
        wrong = []
        for cls in classes:
            obj = cls()
            if obj.made_by != cls.__name__:
                wrong.append("%s.__init__" % cls.__name__)
            for name in ("getName", "setControlNode", "save"):
                if getattr(obj, name)() != (cls.__name__, name):
                    wrong.append("%s().%s" % (cls.__name__, name))
        return wrong

    def sweep(pyvkm, ours, names, batches, calls, size=50):
        # Reads of the module's classes (and calls into the module), then a batch of classes of
        # our own, each read and called, then the module's classes again.
        wrong = []
        for batch in range(batches):
            wrong += wrong_lookups(ours, names)
            classes = own_classes(batch * size, size)
            wrong += wrong_lookups(classes, NAMES) + checks_of_own(classes)
            wrong += wrong_lookups(ours, names)
            if calls:
                wrong += checks_of_the_module(pyvkm)
            if len(wrong) > 20:
                break
        return wrong

    def marked(ours):
        # An attribute set on each class of the module, and one deleted: the class is numbered
        # anew.
        for cls in ours:
            cls.marked = cls.__name__
            cls.gone = 1
            del cls.gone
        return ["%s.marked" % c.__name__ for c in ours if c.marked != c.__name__ or hasattr(c, "gone")]

    def read_names(ours):
        # Every name of the module's classes, ours and object's __class__.
        return sorted({n for c in ours for n in vars(c)} | set(NAMES) | {"__class__"})

    def swept(pyvkm):
        # Before any call into the module, between calls and after them.
        ours = module_classes(pyvkm)
        names = read_names(ours)
        wrong = sweep(pyvkm, ours, names, 60, calls=False)
        saves = {tuple(save_small_model(pyvkm))}
        wrong += marked(ours) + sweep(pyvkm, ours, names, 60, calls=True)
        saves.add(tuple(save_small_model(pyvkm)))
        wrong += sweep(pyvkm, ours, names, 10, calls=False)
        return {"wrong": sorted(set(wrong))[:20], "saves": sorted(saves)}

    def looked(pyvkm):
        # Reads only: the module is never called.
        ours = module_classes(pyvkm)
        return sorted(set(sweep(pyvkm, ours, read_names(ours), 60, calls=False)))[:20]
""")


@pytest.mark.parametrize("sub_step", ["swept", "looked"], ids=["calls", "reads only"])
@pytest.mark.parametrize("main_first", [False, True], ids=["subinterpreter first", "main first"])
@pytest.mark.parametrize("route", ROUTES)
def test_classes_made_by_thousands_keep_their_attributes_in_each_interpreter(reference, route, main_first, sub_step):
    if not main_first and ENTRY_IN_SUBINTERPRETER:
        pytest.skip("3.11 refuses a first import in a subinterpreter")
    provider, enter = ROUTES[route]
    if find_spec(provider) is None:
        pytest.skip(f"this interpreter has no {provider}")
    sub_code = STEPS + SWEEP + "use('sub', [%r])\n" % sub_step
    code = STEPS + SWEEP + "SUB_CODE = %r\n" % sub_code
    if main_first:
        code += "use('main', ['saved'])\n"
    code += enter + "\nuse('main', ['swept'])\n"
    reports = run_script(code)
    whole = {"wrong": [], "saves": [["", reference["saved"][1]]]}
    if "isolated" in route:
        sub = {"where": "sub", "error": CPYTHONS}
    else:
        sub = {"where": "sub", sub_step: whole if sub_step == "swept" else []}
    assert reports[-2:] == [sub, {"where": "main", "swept": whole}]
