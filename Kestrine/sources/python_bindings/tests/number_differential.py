"""Every number, bool and sequence-of-numbers argument of the module, fed every value of
number_values.py, in two builds of the module: what each call does (its answer, or its
exception's type and text), and what the object then holds (its repr, and the file that a save
of a small model around it writes), compared between the two. Each difference is put in a
class that the conversions intend (number_values.explain), or listed as unexplained.

Run by hand, with the interpreter of the modules (3.11 or 3.13):

    python3.11 number_differential.py --reference DIR [--candidate DIR] [--json OUT] [--quick]

DIR is a folder that holds pyvkm_3xx.so (the candidate defaults to build/modules/pyvkm_3xx of
the work tree). Each module runs in a child process of its own. The arguments are found by
walking the module: its classes and functions, their overloads and their parameters, read from
the signatures in the docstrings that pybind11 writes; a parameter that holds numbers (a list,
a tuple, a fixed array) is fed each value whole and at each place of a number in it. Array
parameters (numpy.ndarray) are fed too, whole and as their first element.

--quick feeds every argument a tenth of the values (the same tenth each run).
Exit status: 0 when every difference at a number argument is explained (those at array
parameters, which convert their elements in code of their own, are listed apart), 1 otherwise.
"""
import argparse
import hashlib
import json
import operator
import os
import re
import subprocess
import sys
import tempfile
import warnings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import number_values as nv  # noqa: E402

MINOR = sys.version_info[1]
MODULE = "pyvkm_3%d" % MINOR
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "..", ".."))
SWITCHES = ("optimizeTransformations", "mergePopertiesSets", "optimizeTextureChannels", "mergeNodes",
            "extremlyOptimizeMeshes", "optimizeVertexCache")


def numpy_or_none():
    try:
        import numpy
    except ImportError:
        return None
    return numpy


# ---- Signatures -----------------------------------------------------------------------------

def split_top(text):
    """text split at the commas outside brackets."""
    pieces, depth, start = [], 0, 0
    for i, c in enumerate(text):
        if c == "[":
            depth += 1
        elif c == "]":
            depth -= 1
        elif c == "," and depth == 0:
            pieces.append(text[start:i].strip())
            start = i + 1
    if text[start:].strip():
        pieces.append(text[start:].strip())
    return pieces


def parse_type(text):
    """A type of a signature as a tree: ("float",), ("int",), ("bool",), ("str",),
    ("list", item), ("fixed", item, n), ("tuple", items), ("ndarray", dtype), ("other", text)."""
    text = text.strip()
    if text in ("float", "int", "bool", "str"):
        return (text,)
    m = re.fullmatch(r"numpy\.ndarray\[numpy\.(\w+)\]", text)
    if m:
        return ("ndarray", m.group(1))
    m = re.fullmatch(r"List\[(.*)\]", text)
    if m:
        inner = m.group(1)
        fixed = re.fullmatch(r"(.*)\[(\d+)\]", inner)
        if fixed and not inner.endswith("]]"):
            return ("fixed", parse_type(fixed.group(1)), int(fixed.group(2)))
        return ("list", parse_type(inner))
    m = re.fullmatch(r"(\w+)\[(\d+)\]", text)
    if m:
        return ("fixed", parse_type(m.group(1)), int(m.group(2)))
    m = re.fullmatch(r"Tuple\[(.*)\]", text)
    if m:
        return ("tuple", [parse_type(t) for t in split_top(m.group(1))])
    return ("other", text)


def signatures(func):
    """[(name, [parameter type text])] of each overload of a pybind11 function; the self
    parameter is left out."""
    out = []
    for line in (func.__doc__ or "").splitlines():
        m = re.match(r"^(?:\d+\. )?(\w+)\((.*)\) -> (.*)$", line.strip())
        if not m or m.group(2) == "*args, **kwargs":
            continue
        params = []
        for p in split_top(m.group(2)):
            name, _, kind = p.partition(": ")
            if name != "self":
                params.append(kind)
        out.append((m.group(1), params))
    return out


def numeric(tree):
    kind = tree[0]
    if kind in ("float", "int", "bool", "ndarray"):
        return True
    if kind in ("list", "fixed"):
        return numeric(tree[1])
    if kind == "tuple":
        return any(numeric(t) for t in tree[1])
    return False


def leaf_paths(tree, path=()):
    """The places of the numbers in a value of the type: paths of indices, () for the value
    itself. A list's numbers are those of its first item; an array's, its first element."""
    kind = tree[0]
    if kind in ("float", "int", "bool"):
        return [(path, kind)]
    if kind == "ndarray":
        return [(path + (0,), tree[1])]
    if kind in ("list", "fixed"):
        return leaf_paths(tree[1], path + (0,))
    if kind == "tuple":
        return [p for i, t in enumerate(tree[1]) for p in leaf_paths(t, path + (i,))]
    return []


# ---- Valid arguments and scenes ---------------------------------------------------------------

IDENTITY = [[1.0, 0.0, 0.0, 0.0], [0.0, 1.0, 0.0, 0.0], [0.0, 0.0, 1.0, 0.0], [0.0, 0.0, 0.0, 1.0]]
QUAD = [0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 1.0, 1.0, 0.0]
NORMALS = [0.0, 0.0, 1.0] * 4
UV = [0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 1.0, 1.0]
INDICES = [0, 1, 2, 2, 1, 3]

ARRAYS = {
    "setPositions": QUAD, "setNormals": NORMALS, "setIndices": INDICES, "setPerVertexArguments": [1.0] * 4,
    "setBoneWeights": [1.0, 0.0, 0.0, 0.0] * 4, "setBoneIndices": [0, 0, 0, 0] * 4,
}


def default(tree, method, index):
    """A valid argument of the type for parameter index of method."""
    kind = tree[0]
    if kind == "float":
        return 0.5
    if kind == "int":
        # A save's version; the index of the one light of a set.
        return {"save": 10, "setLightsAnimation": 0}.get(method, 1)
    if kind == "bool":
        return True
    if kind == "str":
        return "mergeNodes" if method == "enable_model_optimization" else "x"
    if kind == "ndarray":
        return list(ARRAYS.get(method, UV))
    if kind == "fixed":
        return [default(tree[1], method, index) for _ in range(tree[2])]
    if kind == "list":
        if tree[1][0] == "fixed" and tree[1][2] == 4:
            return [list(row) for row in IDENTITY]
        return [default(tree[1], method, index)]
    if kind == "tuple":
        return tuple(default(t, method, index) for t in tree[1])
    raise LookupError(tree)


def put(argument, path, value):
    """argument with value at path (a copy of the containers on the path)."""
    if not path:
        return value
    head, rest = path[0], path[1:]
    items = list(argument)
    items[head] = put(items[head], rest, value)
    return tuple(items) if isinstance(argument, tuple) else items


class Scenes:
    """Objects of each class with what a save needs, and the saves of small models around
    them, in the module m."""

    def __init__(self, m, folder):
        self.m = m
        self.path = os.path.join(folder, "m.vkm")
        self.save_path = os.path.join(folder, "s.vkm")

    # Objects ready to be saved.
    def mesh(self, cls="PBRNode", blocks=()):
        m = self.m
        node = getattr(m, cls)("mesh", "material")
        if not any(type(b).__name__ in ("BaseBlock", "ColorBaseBlock") for b in blocks):
            base = m.BaseBlock()
            base.setPositions(QUAD)
            base.setNormals(NORMALS)
            base.setAlbedoMapUV(UV)
            base.setAlbedoMap("base.dds")
            blocks = (base,) + tuple(blocks)
        for b in blocks:
            node.addBlock(b)
        node.setIndices(INDICES)
        return node

    def block(self, cls, skip=None):
        m = self.m
        b = getattr(m, cls)()
        name = cls[:-5]
        if cls in ("BaseBlock", "ColorBaseBlock"):
            b.setPositions(QUAD)
            b.setNormals(NORMALS)
            if cls == "BaseBlock":
                b.setAlbedoMapUV(UV)
                b.setAlbedoMap("base.dds")
            else:
                b.setColor(m.PropertyFloat3((1.0, 0.5, 0.25)))
        elif cls in ("NormalBlock", "AormsBlock", "AoBlock", "DecalBlock", "EmissiveBlock"):
            getattr(b, "set%sMapUV" % name)(UV)
            getattr(b, "set%sMap" % name)("%s.dds" % name)
        elif cls == "DamageBlock":
            b.setAlbedoMapUV(UV)
            b.setAlbedoMap("damage.dds")
            b.setNormalMapUV(UV)
            b.setNormalMap("damage_normal.dds")
            if skip != "setPerVertexArguments":
                b.setArgument(2)
        elif cls == "BoneBlock":
            b.setBoneWeights(ARRAYS["setBoneWeights"])
            b.setBoneIndices(ARRAYS["setBoneIndices"])
            # The bone goes into the model's tree with the block.
            self.bone = m.Bone("bone")
            b.setBones([self.bone])
        elif cls == "NumberBlock":
            b.setUVParams(3, 0.5, -1, 2.0)
        elif cls == "EmissiveColorBlock":
            b.setColor(m.PropertyFloat3((1.0, 0.0, 0.0)))
        elif cls == "FlirBlock":
            b.setFlirMap("flir.dds")
        elif cls == "GlassFilterBlock":
            b.setColor(m.PropertyFloat3((1.0, 0.0, 0.0)))
        return b

    def make(self, cls, args=None, skip=None):
        """An object of cls made with args (or a valid construction), filled as a save needs
        but by its method skip (the one that the call sets)."""
        m = self.m
        fill = (lambda name, *a: None if name == skip else getattr(obj, name)(*a))
        if args is not None:
            obj = getattr(m, cls)(*args)
        elif cls.endswith("Block"):
            return self.block(cls, skip)
        elif cls in ("PBRNode", "GlassNode"):
            return self.mesh(cls)
        elif cls == "Lod":
            obj = m.Lod("l", [1.0])
        elif cls == "Model":
            obj = m.Model()
        elif cls in ("FakeOmniLight", "FakeSpotLight", "PropertyFloat", "PropertyFloat2", "PropertyFloat3"):
            obj = getattr(m, cls)()
        else:
            obj = getattr(m, cls)("n" if cls not in ("ColorNode", "MirrorNode", "DeckNode") else "mesh",
                                  *(("material",) if cls in ("ColorNode", "MirrorNode", "DeckNode") else ()))
        if cls in ("ColorNode", "MirrorNode", "DeckNode", "ShellNode"):
            fill("setPositions", QUAD)
            if cls != "ShellNode":
                fill("setNormals", NORMALS)
            fill("setIndices", INDICES)
            if cls == "MirrorNode":
                fill("setTextureCoordinates", UV)
                fill("setTexture", "mirror.dds")
            if cls == "DeckNode":
                fill("setTiledUV", UV)
                fill("setRegularUV", UV)
                for setter in ("setBaseTiledMap", "setNormalTiledMap", "setAormsTiledMap", "setBaseMap", "setAormsMap",
                               "setRainMask", "setDamageMask", "setDamageMap", "setDamageMaskRGBA"):
                    fill(setter, setter[3:] + ".dds")
                if skip == "setPerVertexArguments":
                    fill("setPerVertexArguments", [1.0] * 4)
        elif cls.endswith(("FakeOmniLights", "FakeOmniLight", "FakeSpotLights", "FakeSpotLight")) and args is None \
                and cls not in ("FakeOmniLight", "FakeSpotLight"):
            fill("set", [m.FakeOmniLight() if "Omni" in cls else m.FakeSpotLight()])
            if cls.startswith("Animated"):
                fill("setAnimationArg", 1.0)
                fill("setLightsAnimation", [(0, [(0.0, 1.0), (1.0, 0.5)])])
        elif cls == "SegmentsNode":
            fill("set", [((0.0, 0.0, 0.0), (1.0, 1.0, 1.0))])
        return obj

    def state(self, obj):
        """What obj holds: its repr, and the save of a small model around it (the message of
        the model's refusal, the digest of the file, or the exception)."""
        m = self.m
        try:
            shown = nv.normalised(repr(obj))
        except BaseException as e:  # noqa: B036
            shown = "%s: %s" % (type(e).__name__, e)
        try:
            model = obj if isinstance(obj, m.Model) else m.Model()
            if not isinstance(obj, m.Model):
                # A model with bones needs a box.
                model.setBBox((-2.0, -2.0, -2.0, 2.0, 2.0, 2.0))
            hull = model.getRootTransform().addChild(m.Transform("hull"))
            refused = ""
            if isinstance(obj, m.Node):
                hull.addChild(obj)
            elif isinstance(obj, m.IBlock):
                node = self.mesh("GlassNode" if isinstance(obj, m.GlassFilterBlock) else "PBRNode", blocks=(obj,))
                # A skin hangs from a bone.
                node.setControlNode(hull.addChild(self.bone) if isinstance(obj, m.BoneBlock) else hull)
                refused = model.addRenderNode(node)
            elif isinstance(obj, m.IRenderNode):
                obj.setControlNode(hull)
                refused = model.addRenderNode(obj)
            elif isinstance(obj, (m.FakeOmniLight, m.FakeSpotLight)):
                lights = (m.FakeOmniLights if isinstance(obj, m.FakeOmniLight) else m.FakeSpotLights)("lamps")
                lights.set([obj])
                lights.setControlNode(hull)
                refused = model.addRenderNode(lights)
            elif isinstance(obj, m.ILight):
                obj.setControlNode(hull)
                model.addLight(obj)
            elif isinstance(obj, m.Connector):
                obj.setControlNode(hull)
                model.addConnector(obj)
            elif isinstance(obj, m.SegmentsNode):
                obj.setControlNode(hull)
                model.addSegmentsNode(obj)
            elif isinstance(obj, m.ShellNode):
                obj.setControlNode(hull)
                model.addShellNode(obj)
            elif isinstance(obj, (m.PropertyFloat, m.PropertyFloat3)):
                lamp = m.OmniLight("lamp")
                lamp.setControlNode(hull)
                (lamp.setBrightness if isinstance(obj, m.PropertyFloat) else lamp.setColor)(obj)
                model.addLight(lamp)
            elif isinstance(obj, m.PropertyFloat2):
                base = self.block("BaseBlock")
                base.setAlbedoMapUVShift(obj)
                node = self.mesh(blocks=(base,))
                node.setControlNode(hull)
                refused = model.addRenderNode(node)
            else:
                # Module functions: the save of a model with a mesh.
                node = self.mesh()
                node.setControlNode(hull)
                refused = model.addRenderNode(node)
            message = model.save(self.path, 10)
            saved = ""
            if message == "":
                with open(self.path, "rb") as f:
                    saved = hashlib.sha256(f.read()).hexdigest()[:16]
                os.remove(self.path)
            return [shown, refused, nv.normalised(message.replace(self.path, "<path>")), saved]
        except BaseException as e:  # noqa: B036
            return [shown, "%s: %s" % (type(e).__name__, nv.normalised(str(e).split("\n")[0]))]


# ---- Call sites -------------------------------------------------------------------------------

# Interfaces whose objects build nothing: their methods are fed on the classes that derive
# from them.
INTERFACES = ("IBlock", "ILight", "IRenderNode")


def sites(m):
    """[(site name, class name or None, method name, parameter types, parameter index, path,
    leaf kind)]: each place of a number (or the whole value) in each parameter of each overload
    of each method, constructor and function of module m that takes numbers."""
    out = []
    owners = [(None, m)] + sorted((n, c) for n, c in vars(m).items() if isinstance(c, type) and n not in INTERFACES)
    for cls_name, owner in owners:
        names = sorted(n for n in dir(owner) if n == "__init__" or not n.startswith("_"))
        for name in names:
            func = getattr(owner, name, None)
            if func is None or type(func).__name__ not in ("builtin_function_or_method", "instancemethod"):
                continue
            for number, (_, params) in enumerate(signatures(func)):
                trees = [parse_type(p) for p in params]
                if not any(numeric(t) for t in trees) or any(t[0] == "other" for t in trees):
                    continue
                for index, tree in enumerate(trees):
                    if not numeric(tree):
                        continue
                    places = leaf_paths(tree)
                    if tree[0] not in ("float", "int", "bool"):
                        places = [((), "whole")] + places
                    for path, kind in places:
                        site = "%s%s#%d arg%d%s%s" % (cls_name + "." if cls_name else "", name, number + 1, index,
                                                      "".join("[%d]" % i for i in path),
                                                      " (array)" if tree[0] == "ndarray" else "")
                        out.append((site, cls_name, name, trees, index, path, kind))
    return out


def call_site(m, scenes, site, value, folder):
    """(outcome of the call with value in place, state of the object afterwards)."""
    _, cls_name, name, trees, index, path, _ = site
    args = [default(t, name, i) for i, t in enumerate(trees)]
    if name == "save":
        args[0] = scenes.save_path
    args[index] = put(args[index], path, value)
    holder = {}

    def call(_):
        if cls_name is None:
            answer = getattr(m, name)(*args)
            holder["obj"] = None
            return answer
        if name == "__init__":
            holder["obj"] = scenes.make(cls_name, args)
            return None
        obj = scenes.make(cls_name, skip=name)
        holder["obj"] = obj
        return getattr(obj, name)(*args)

    result = nv.outcome(call, value)
    state = None
    if result[0] == "ok":
        obj = holder.get("obj")
        if obj is None and cls_name is None:
            state = scenes.state(None)
            for switch in SWITCHES:
                m.enable_model_optimization(switch, False)
        elif obj is not None:
            state = scenes.state(obj)
    if name == "save" and os.path.exists(scenes.save_path):
        os.remove(scenes.save_path)
    return [list(result), state]


def value_rows(quick):
    rows = nv.values(numpy_or_none())
    return rows[::10] if quick else rows


def resolve(label, rows):
    """The maker of a value by label; "=index:L" and "=int:L" give operator.index and int of
    the value labelled L."""
    table = dict(rows)
    if label.startswith("=index:"):
        make = table[label[7:]]
        return lambda: operator.index(make())
    if label.startswith("=int:"):
        make = table[label[5:]]
        return lambda: int(make())
    return table[label]


def child(folder, quick, requests):
    """Runs in the child: imports the module from folder, answers {key: [outcome, state]} on
    standard output, one JSON line for each case."""
    import importlib

    warnings.simplefilter("ignore")
    sys.path.insert(0, folder)
    m = importlib.import_module(MODULE)
    for switch in SWITCHES:
        m.enable_model_optimization(switch, False)
    work = tempfile.mkdtemp()
    scenes = Scenes(m, work)
    rows = nv.values(numpy_or_none())
    table = {s[0]: s for s in sites(m)}
    if requests is None:
        requests = [(s, label) for s in table for label, _ in value_rows(quick)]
    out = sys.stdout
    for site_name, label in requests:
        make = resolve(label, rows)
        result = call_site(m, scenes, table[site_name], make(), work)
        out.write(json.dumps([site_name, label, result]) + "\n")
        out.flush()
    os._exit(0)


def run_child(folder, quick, requests=None):
    command = [sys.executable, os.path.abspath(__file__), "--child", folder] + (["--quick"] if quick else [])
    request_file = None
    if requests is not None:
        request_file = tempfile.NamedTemporaryFile("w", suffix=".json", delete=False)
        json.dump(requests, request_file)
        request_file.close()
        command += ["--requests", request_file.name]
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in (folder, os.environ.get("PYTHONPATH")) if p))
    return subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env), request_file


def collect(process):
    results, last = {}, None
    for line in process.stdout:
        site, label, result = json.loads(line)
        results[(site, label)] = result
        last = (site, label)
    process.wait()
    if process.returncode != 0:
        sys.stderr.write("child ended with %d after %r\n%s\n" % (process.returncode, last, process.stderr.read()[-3000:]))
    return results


def run_both(reference, candidate, quick, requests=None):
    ours, ours_file = run_child(candidate, quick, requests and requests[0])
    theirs, theirs_file = run_child(reference, quick, requests and requests[1])
    mine, pybind = collect(ours), collect(theirs)
    for f in (ours_file, theirs_file):
        if f is not None:
            os.remove(f.name)
    return mine, pybind


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--reference", help="folder of the module of the build to compare with")
    parser.add_argument("--candidate", default=os.path.join(ROOT, "build", "modules", MODULE))
    parser.add_argument("--json", help="write the differences to this file")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--child", help=argparse.SUPPRESS)
    parser.add_argument("--requests", help=argparse.SUPPRESS)
    options = parser.parse_args()
    if options.child:
        requests = None
        if options.requests:
            with open(options.requests) as f:
                requests = [tuple(r) for r in json.load(f)]
        child(options.child, options.quick, requests)
        return 0
    if not options.reference:
        parser.error("--reference is needed")

    mine, pybind = run_both(options.reference, options.candidate, options.quick)
    keys = sorted(set(mine) & set(pybind))
    missing = sorted(set(mine) ^ set(pybind))
    differing = [k for k in keys if mine[k] != pybind[k]]

    # Calls that both answered, with different states: held against the calls with the value's
    # operator.index in ours and its int() in theirs.
    rows = nv.values(numpy_or_none())
    table = dict(rows)
    both_ok = [k for k in differing if mine[k][0][0] == pybind[k][0][0] == "ok"]
    again_ours = [(s, "=index:" + l) for s, l in both_ok if _index_or_none(table[l])]
    again_theirs = [(s, "=int:" + l) for s, l in both_ok if _index_or_none(table[l])]
    ours_plain, theirs_plain = run_both(options.reference, options.candidate, False, (again_ours, again_theirs)) \
        if again_ours else ({}, {})

    explained, unexplained, arrays = {}, [], []
    for site, label in differing:
        make = table[label]
        ours_result, theirs_result = mine[(site, label)], pybind[(site, label)]
        why = nv.explain(make, tuple(ours_result[0]), tuple(theirs_result[0]))
        if why is None and (site, "=index:" + label) in ours_plain:
            conversions = dict(nv.builtin_conversions(make()))
            if conversions["index"] != conversions["int"] and ours_plain[(site, "=index:" + label)] == ours_result \
                    and theirs_plain[(site, "=int:" + label)] == theirs_result:
                why = "__index__ first"
        entry = {"site": site, "value": label, "candidate": ours_result, "reference": theirs_result}
        if why is None and site.endswith(" (array)"):
            # The array parameters convert their elements in code of their own, not through
            # the number casters: listed apart.
            arrays.append(entry)
        elif why is None:
            unexplained.append(entry)
        else:
            explained.setdefault(why, []).append(entry)

    site_names = {s for s, _ in keys}
    figures = {
        "interpreter": "3.%d" % MINOR,
        "places of numbers (call sites)": len(site_names),
        "methods, constructors and functions": len({s.split("#")[0] for s in site_names}),
        "values": len({l for _, l in keys}),
        "cases": len(keys),
        "cases run in one module only": len(missing),
        "differences": len(differing),
        "explained": {k: len(v) for k, v in explained.items()},
        "array parameters, not explained": len(arrays),
        "unexplained": len(unexplained),
    }
    print(json.dumps(figures, indent=1))
    for why, entries in sorted(explained.items()):
        values = sorted({e["value"] for e in entries})
        print("\n== %s: %d cases, %d values" % (why, len(entries), len(values)))
        for v in values:
            sample = next(e for e in entries if e["value"] == v)
            count = sum(1 for e in entries if e["value"] == v)
            print("  %-56s %4d sites, e.g. %s: %s / reference %s" % (
                v, count, sample["site"], sample["candidate"][0][1:], sample["reference"][0][1:]))
    if arrays:
        print("\n== array parameters, not explained: %d cases at %d places" % (
            len(arrays), len({e["site"] for e in arrays})))
        for v in sorted({e["value"] for e in arrays}):
            cases = [e for e in arrays if e["value"] == v]
            sample = cases[0]
            print("  %-56s %4d, e.g. %s: %s / reference %s" % (
                v, len(cases), sample["site"], sample["candidate"][0][1:], sample["reference"][0][1:]))
    if unexplained:
        print("\n== unexplained: %d" % len(unexplained))
        for e in unexplained[:200]:
            print("  %s (%s): candidate %s, reference %s" % (e["site"], e["value"], e["candidate"], e["reference"]))
    if options.json:
        with open(options.json, "w") as f:
            json.dump({"figures": figures, "explained": explained, "arrays": arrays, "unexplained": unexplained,
                       "missing": [list(k) for k in missing]}, f, indent=1)
    return 0 if not unexplained and not missing else 1


def _index_or_none(make):
    """operator.index and int() of the value when both answer and disagree, else None."""
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            index, integer = operator.index(make()), int(make())
    except BaseException:  # noqa: B036
        return None
    return (index, integer) if index != integer else None


if __name__ == "__main__":
    sys.exit(main())
