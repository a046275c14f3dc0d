# A base class's __init__ called on an object of a derived class raises
# TypeError and leaves the object as it was, for every base and derived pair
# of the module (constructor_walk.py). The calls run in a child process: one
# that kills the interpreter fails the test, not the test run.
import json

from conftest import run_child


def run_json(code):
    result = run_child(code, timeout=300)
    assert result.returncode == 0, result.stderr[-3000:]
    assert "Sanitizer" not in result.stderr and "runtime error" not in result.stderr, result.stderr[-3000:]
    return json.loads(result.stdout.splitlines()[-1])


def test_every_base_init_refuses_every_derived_object():
    walk = run_json("import json, constructor_walk\nprint(json.dumps(constructor_walk.run(pyvkm)))\n")
    assert walk["failures"] == []
    pairs = {tuple(p) for p in walk["pairs"]}
    # Every level of the hierarchy: Node, IBlock, IRenderNode (and its
    # derived classes' own bases), ILight.
    assert {
        ("Node", "Bone"),
        ("IBlock", "GlassFilterBlock"),
        ("IRenderNode", "AnimatedFakeOmniLight"),
        ("FakeOmniLights", "AnimatedFakeOmniLight"),
        ("PBRNode", "GlassNode"),
        ("IRenderNode", "GlassNode"),
        ("ILight", "SpotLight"),
    } <= pairs
    # 33 pairs, each walked with a whole object and one never made (66 calls
    # that killed the interpreter before), besides a script subclass.
    assert len(pairs) == 33


def test_the_calls_a_script_makes():
    code = r'''
import json

def error(call):
    try:
        call()
    except TypeError as e:
        return str(e)
    return None

class Flicker(pyvkm.AnimatedFakeOmniLight):
    def __init__(self, n):
        pyvkm.FakeOmniLights.__init__(self, n)

class Both(pyvkm.Transform, pyvkm.IBlock):
    pass

whole = pyvkm.AnimatedFakeOmniLight("a")
blank = pyvkm.OmniLight.__new__(pyvkm.OmniLight)
out = {
    "flicker": error(lambda: Flicker("f")),
    "whole": error(lambda: pyvkm.FakeOmniLights.__init__(whole, "x")),
    "whole after": repr(whole),
    "blank": error(lambda: pyvkm.ILight.__init__(blank)),
    "both": error(lambda: pyvkm.Node.__init__(Both.__new__(Both), "n")),
}
pyvkm.OmniLight.__init__(blank, "late")
out["blank after"] = repr(blank)
print(json.dumps(out))
'''
    out = run_json(code)
    module = "pyvkm_3%d" % __import__("sys").version_info[1]
    assert out == {
        "flicker": "FakeOmniLights.__init__() cannot initialise a Flicker object: "
        "its C++ part is made by AnimatedFakeOmniLight.__init__()",
        "whole": "FakeOmniLights.__init__() cannot initialise a %s.AnimatedFakeOmniLight object: "
        "its C++ part is made by AnimatedFakeOmniLight.__init__()" % module,
        "whole after": "pyvkm::AnimatedFakeOmniLights(a)",
        "blank": "ILight.__init__() cannot initialise a %s.OmniLight object: "
        "its C++ part is made by OmniLight.__init__()" % module,
        "both": "Node.__init__() cannot initialise a Both object: "
        "its C++ part is made by Transform.__init__() and IBlock.__init__()",
        "blank after": "pyvkm::OmniLight(late)",
    }
