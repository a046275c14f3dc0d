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
