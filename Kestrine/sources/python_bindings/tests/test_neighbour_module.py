# Another pybind11 module loaded beside the module, before or after it. What
# the module changes in pybind11's runtime (the guard of __class__, the guard
# of every call, immutable classes, the thread state pybind11 keeps) must stay
# with its own classes: the neighbour, a small pybind11 module built for these
# tests with pybind11 as it ships, must answer in the module's company what it
# answers alone, also after a subinterpreter has called into the module. With
# one runtime for both, the neighbour's classes took the module's __class__
# guard, and on 3.13 the module took them out of the attribute caches.
import json
import subprocess
import sys
import textwrap

import pytest

from conftest import MODULE_NAME, SMALL_MODEL, child_command

NEIGHBOUR = "neighbour_3%d" % sys.version_info[1]

REPORT = SMALL_MODEL + textwrap.dedent("""
    import json, re

    try:
        import _testcapi
    except ImportError:
        _testcapi = None

    def text(error):
        # The first line of an error, without addresses.
        first = str(error).split("\\n")[0]
        return "%s: %s" % (type(error).__name__, re.sub(r" at 0x[0-9a-f]+", "", first))

    class RaisingFloat:
        def __float__(self):
            raise ValueError("the script's own")

    def report(n):
        out = {}
        g = n.Gauge()
        g.setLevel(2.5)
        g.setCount(3)
        out["values"] = [g.level(), g.count()]
        out["classes with a __class__ of their own"] = [k.__name__ for k in type(g).__mro__[:-1] if "__class__" in vars(k)]
        try:
            g.__class__ = n.Dial
            out["Gauge object under Dial"] = type(g).__name__
            g.__class__ = n.Gauge
        except TypeError as e:
            out["Gauge object under Dial"] = text(e)
        out["immutable"] = bool(n.Gauge.__flags__ & (1 << 8))
        n.Gauge.extra = 1
        out["class attribute"] = n.Gauge().extra
        del n.Gauge.extra
        calls = {
            "fail": n.fail,
            "a float that raises": lambda: g.setLevel(RaisingFloat()),
            "a method on None": lambda: n.Gauge.level(None),
            "a text for an int": lambda: g.setCount("3"),
            "Dial without a name": lambda: n.Dial(),
        }
        for name, call in calls.items():
            try:
                call()
                out[name] = "returned"
            except Exception as e:
                out[name] = text(e)
        if _testcapi is not None and hasattr(_testcapi, "type_assign_version"):
            # Numbered for the attribute cache, as any class is.
            out["numbered"] = [_testcapi.type_assign_version(n.Gauge), _testcapi.type_get_version(n.Gauge) != 0]
        return out

    def in_a_subinterpreter(code):
        import _testcapi
        assert _testcapi.run_in_subinterp(code) == 0
""")

# A subinterpreter that imports the module and saves a model with it.
SUB_CODE = SMALL_MODEL + "import %s as pyvkm\nsave_small_model(pyvkm)\n" % MODULE_NAME

ORDERS = {
    "alone": ["import {neighbour} as neighbour", "in_a_subinterpreter('pass')"],
    "neighbour first": ["import {neighbour} as neighbour", "import {module} as pyvkm",
                        "in_a_subinterpreter(SUB_CODE)"],
    "module first": ["import {module} as pyvkm", "save_small_model(pyvkm)", "import {neighbour} as neighbour",
                     "in_a_subinterpreter(SUB_CODE)"],
}


def run(order):
    steps = "\n".join(ORDERS[order]).format(neighbour=NEIGHBOUR, module=MODULE_NAME)
    code = REPORT + "SUB_CODE = %r\n" % SUB_CODE + steps + textwrap.dedent("""
        out = {"neighbour": report(neighbour)}
        if "pyvkm" in globals():
            node = pyvkm.Node("n")
            try:
                node.__class__ = pyvkm.Transform
                out["module's guard"] = "went through"
            except TypeError as e:
                out["module's guard"] = type(e).__name__
            out["one base"] = pyvkm.Node.__mro__[-2] is neighbour.Gauge.__mro__[-2]
            out["module saves"] = save_small_model(pyvkm)[0]
        print(json.dumps(out))
    """)
    _, env = child_command("")
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=120)
    assert result.returncode == 0, result.stdout + result.stderr[-3000:]
    return json.loads(result.stdout.splitlines()[-1])


@pytest.fixture(scope="module")
def alone():
    return run("alone")["neighbour"]


@pytest.mark.parametrize("order", ["neighbour first", "module first"])
def test_a_neighbour_module_keeps_pybind11_as_it_ships(alone, order):
    out = run(order)
    assert out["neighbour"] == alone
    assert out["module's guard"] == "TypeError"
    assert out["one base"] is False
    assert out["module saves"] == ""


def test_the_neighbour_alone_answers_as_pybind11_ships(alone):
    # What the comparison above stands on: pybind11's own behaviour.
    assert alone["values"] == [2.5, 3]
    assert alone["classes with a __class__ of their own"] == []
    assert alone["Gauge object under Dial"] == "Dial"
    assert alone["immutable"] is False and alone["class attribute"] == 1
    assert alone["fail"] == "RuntimeError: the neighbour failed"
    assert alone["a float that raises"].startswith("TypeError: setLevel(): incompatible function arguments")
    assert alone["a method on None"].startswith("TypeError: level(): incompatible function arguments")
    if "numbered" in alone:
        assert alone["numbered"] == [1, True]
