"""Random scripts: seeded sequences of calls into the module, as a careless or
hostile script would make them: building trees and render nodes, rebuilding
them, sharing nodes, blocks and properties between objects and models,
saving, and dropping references at any point. Values are often wrong: NaN
and infinite numbers, stepped and unsorted keys, out-of-range indices,
mismatched array sizes, None, objects whose C++ part was never made. Besides
the calls it knows, a sequence calls random methods of every class of the
module with random arguments, so classes added later are exercised too.

A call may raise any exception the module documents (TypeError, ValueError,
IndexError, RuntimeError, OverflowError, MemoryError); it must not crash,
hang, raise SystemError, or corrupt or lose a file. After each sequence every
object is dropped, and the count of live model objects must be back where it
started.

Run directly for a longer run (the figures are printed as one JSON line):

    python3.11 random_script.py --first-seed 1 --count 2000 [--steps 120] [--build-dir build]

A crash leaves the seed being run as the last "seed N" line of the output.
"""
import argparse
import collections
import gc
import json
import math
import os
import random
import shutil
import sys
import tempfile
import time

ALLOWED = (TypeError, ValueError, IndexError, RuntimeError, OverflowError, MemoryError)

NODE_CLASSES = ["Node", "Transform", "Lod", "NumberRoot", "VisibilityNode", "AnimationNode", "Bone"]
BLOCK_CLASSES = [
    "BaseBlock", "ColorBaseBlock", "FlirBlock", "DamageBlock", "BoneBlock", "NumberBlock", "EmissiveBlock",
    "EmissiveColorBlock", "AoBlock", "DecalBlock", "NormalBlock", "AormsBlock", "GlassFilterBlock",
]
SWITCHES = ["optimizeTransformations", "mergePopertiesSets", "optimizeTextureChannels", "mergeNodes",
            "extremlyOptimizeMeshes", "optimizeVertexCache"]
CONSTRUCTIONS = [(), ("x",), ("x", "y"), ("x", [])]


class Sequence:
    def __init__(self, pyvkm, seed, workdir, stats):
        self.m = pyvkm
        self.r = random.Random(seed)
        self.workdir = workdir
        self.stats = stats
        self.objects = collections.defaultdict(list)  # kind -> live objects

    # ---- values ---------------------------------------------------------

    def number(self):
        r = self.r
        pick = r.random()
        if pick < 0.75:
            return r.choice([0.0, 1.0, -1.0, 0.5]) if r.random() < 0.3 else r.uniform(-10, 10)
        return r.choice([float("nan"), float("inf"), -float("inf"), 1e39, -1e39, 1e-45, 2**31, -(2**31), 0])

    def floats(self, n):
        return [self.number() if self.r.random() < 0.05 else self.r.uniform(-5, 5) for _ in range(n)]

    def text(self):
        r = self.r
        pick = r.random()
        if pick < 0.85:
            return r.choice(["", "a", "hull", "n%d" % r.randrange(100), "textures/a.dds", "é☃", "x" * 300])
        return r.choice(["a\0b", b"\xff", b"ok", None, 5])

    def rows(self):
        r = self.r
        count = 4 if r.random() < 0.9 else r.choice([0, 3, 5])
        return [tuple(self.number() if r.random() < 0.1 else (1.0 if i == j else 0.0) for j in range(4))
                for i in range(count)]

    def keys(self, width):
        r = self.r
        n = r.choice([0, 1, 2, 3, 5, 8])
        times = [r.choice([0.0, 0.5, 1.0]) if r.random() < 0.3 else r.uniform(-1, 2) for _ in range(n)]
        if r.random() < 0.05 and times:
            times[0] = float("nan")
        values = []
        for _ in range(n):
            v = tuple(self.number() for _ in range(width))
            values.append(v[0] if width == 1 else v)
        return list(zip(times, values))

    def pick(self, kind, default=None):
        items = self.objects.get(kind)
        return self.r.choice(items) if items else default

    def any_object(self):
        kinds = [k for k, v in self.objects.items() if v]
        return self.pick(self.r.choice(kinds)) if kinds else None

    def argument(self):
        r = self.r
        pick = r.random()
        if pick < 0.25:
            return self.number()
        if pick < 0.4:
            return r.randrange(-2, 300)
        if pick < 0.55:
            return self.text()
        if pick < 0.7:
            return self.floats(r.choice([0, 1, 3, 6, 9]))
        if pick < 0.8:
            return tuple(self.number() for _ in range(r.choice([2, 3, 4, 6])))
        if pick < 0.95:
            return self.any_object()
        return None

    # ---- the calls --------------------------------------------------------

    def make_node(self):
        m, r = self.m, self.r
        name = r.choice(NODE_CLASSES)
        cls = getattr(m, name)
        if name == "Lod":
            node = cls(self.text(), self.floats(r.randrange(4)))
        elif name in ("Transform", "Bone") and r.random() < 0.5:
            node = cls(self.text(), self.rows()) if name == "Transform" or r.random() < 0.5 else cls(
                self.text(), self.rows(), self.rows())
        else:
            node = cls(self.text())
        self.objects["node"].append(node)
        if name == "Bone":
            self.objects["bone"].append(node)

    def link(self):
        parent = self.pick("node")
        child = self.pick("node")
        if parent is not None and child is not None:
            parent.addChild(child)

    def set_node(self):
        node = self.pick("node")
        if node is None:
            return
        m, r = self.m, self.r
        if isinstance(node, m.AnimationNode):
            call = r.choice([
                lambda: node.setPositionAnimation([(r.randrange(-1, 5), self.keys(3)) for _ in range(r.randrange(3))]),
                lambda: node.setRotationAnimation([(r.randrange(-1, 5), self.keys(4)) for _ in range(r.randrange(3))]),
                lambda: node.setScaleAnimation([(r.randrange(-1, 5), self.keys(3)) for _ in range(r.randrange(3))]),
                lambda: node.setBaseMatrix(self.rows()),
                lambda: node.setBasePosition(tuple(self.floats(3))),
                lambda: node.setBaseRotation(tuple(self.floats(4))),
                lambda: node.setBaseScale(tuple(self.floats(3))),
            ])
        elif isinstance(node, (m.Transform, m.Bone)):
            call = lambda: node.setMatrix(self.rows())  # noqa: E731
        elif isinstance(node, m.VisibilityNode):
            call = lambda: node.setArguments([(r.randrange(-1, 5), self.keys(1)) for _ in range(r.randrange(3))])  # noqa
        elif isinstance(node, m.NumberRoot):
            call = lambda: node.setControls([tuple(self.number() for _ in range(4)) for _ in range(r.randrange(3))])  # noqa
        else:
            call = node.getName
        call()

    def make_property(self):
        m, r = self.m, self.r
        width = r.choice([1, 2, 3])
        cls = {1: m.PropertyFloat, 2: m.PropertyFloat2, 3: m.PropertyFloat3}[width]
        if r.random() < 0.5:
            value = self.number() if width == 1 else tuple(self.number() for _ in range(width))
            p = cls(value)
        elif width == 1 and r.random() < 0.5:
            p = cls(r.randrange(-1, 9), self.keys(1), r.random() < 0.5)
        else:
            p = cls(r.randrange(-1, 9), self.keys(width))
        self.objects["property%d" % width].append(p)
        self.objects["property"].append(p)

    def make_block(self):
        m, r = self.m, self.r
        block = getattr(m, r.choice(BLOCK_CLASSES))()
        n = r.choice([0, 3, 3, 4, 6])
        for name in sorted(n for n in dir(block) if n.startswith("set")):
            if r.random() < 0.3:
                continue
            setter = getattr(block, name)
            if name in ("setPositions", "setNormals"):
                setter(self.floats(3 * n + (1 if r.random() < 0.1 else 0)))
            elif name.endswith("UV") and "Shift" not in name:
                setter(self.floats(2 * n))
            elif name == "setPerVertexArguments":
                setter([float(r.randrange(3)) for _ in range(n)])
            elif name == "setBoneWeights":
                setter([1.0, 0.0, 0.0, 0.0] * n if r.random() < 0.8 else self.floats(4 * n))
            elif name == "setBoneIndices":
                setter([r.randrange(-1, 300) for _ in range(4 * n)])
            elif name == "setBones":
                setter([b for b in self.objects["bone"][:3]])
            elif name == "setBoneNames":
                setter([self.text() for _ in range(r.randrange(3))])
            elif name == "setSkinBox":
                setter(tuple(self.number() for _ in range(6)))
            elif name == "setUVParams":
                setter(r.randrange(-3, 5), self.number(), r.randrange(-3, 5), self.number())
            elif name in ("setArgument", "setAoAnimationArgument", "setEmissiveType"):
                setter(r.randrange(-2, 8))
            elif name == "setInstrumental":
                setter(r.random() < 0.5)
            elif name in ("setColor", "setAmount") or "Shift" in name:
                setter(self.pick("property%d" % {"setAmount": 1}.get(name, 3 if name == "setColor" else 2)))
            else:
                setter(self.text())
        self.objects["block"].append(block)

    def whole_block(self, name, n):
        """A block of the kind whose data fits n vertices."""
        m, r = self.m, self.r
        block = getattr(m, name)()
        uv = [r.uniform(0, 1) for _ in range(2 * n)]
        if name == "BaseBlock":
            block.setPositions([r.choice([0.0, 1.0]) if r.random() < 0.3 else r.uniform(-5, 5) for _ in range(3 * n)])
            block.setNormals([0.0, 0.0, 1.0] * n if r.random() < 0.8 else self.floats(3 * n))
            block.setAlbedoMapUV(uv)
            block.setAlbedoMap(r.choice(["a.dds", "b.dds"]))
        elif name in ("NormalBlock", "AormsBlock", "AoBlock", "DecalBlock"):
            short = name[:-5]
            getattr(block, "set%sMapUV" % short)(uv)
            getattr(block, "set%sMap" % short)("%s.dds" % short)
        elif name == "BoneBlock":
            block.setBoneWeights([1.0, 0.0, 0.0, 0.0] * n)
            block.setBoneIndices([r.randrange(3), 0, 0, 0] * n)
            block.setBones(self.objects["bone"][:3])
        elif name == "DamageBlock":
            block.setAlbedoMapUV(uv)
            block.setAlbedoMap("damage.dds")
            if r.random() < 0.5:
                block.setArgument(r.randrange(5))
            else:
                block.setPerVertexArguments([float(r.randrange(3)) for _ in range(n)])
        elif name == "NumberBlock":
            block.setUVParams(r.randrange(5), 0.5, -1, 0.0)
        return block

    def make_render_node(self):
        m, r = self.m, self.r
        if r.random() < 0.5:
            # One that builds, most of the time.
            n = r.choice([3, 4, 6])
            node = m.PBRNode(self.text(), r.choice(["mat0", "mat1"]))
            kinds = ["BaseBlock"] + r.sample(["NormalBlock", "AormsBlock", "AoBlock", "DecalBlock", "DamageBlock",
                                              r.choice(["BoneBlock", "NumberBlock"])], r.randrange(3))
            for kind in kinds:
                block = self.whole_block(kind, n)
                self.objects["block"].append(block)
                node.addBlock(block)
            node.setIndices([r.randrange(n) for _ in range(3 * r.randrange(1, 4))])
            node.setControlNode(self.pick("bone") if "BoneBlock" in kinds and r.random() < 0.7 else self.pick("node"))
            self.objects["render"].append(node)
            return
        node = (m.GlassNode if r.random() < 0.2 else m.PBRNode)(self.text(), self.text())
        for _ in range(r.randrange(5)):
            node.addBlock(self.pick("block"))
        count = r.choice([0, 3, 6])
        node.setIndices([r.randrange(0, 7) for _ in range(count)])
        if r.random() < 0.9:
            node.setControlNode(self.pick("node"))
        self.objects["render"].append(node)

    def set_render_node(self):
        node = self.pick("render")
        if node is None:
            return
        r = self.r
        r.choice([
            lambda: node.addBlock(self.pick("block")),
            lambda: node.setIndices([r.randrange(-1, 8) for _ in range(r.choice([0, 3, 4, 6]))]),
            lambda: node.setControlNode(self.pick("node")),
            lambda: node.setTwoSided(r.random() < 0.5),
            lambda: node.setPurposeWaterMask(),
            lambda: node.setShadowCaster(r.randrange(-1, 4)),
            lambda: node.setTransparentMode(r.randrange(-1, 8)),
            lambda: node.setDecalId(r.randrange(-5, 300)),
            lambda: node.setOpacityValue(self.pick("property1")),
            lambda: node.addTransparentPivot(self.floats(3)),
            lambda: node.getBlock(self.text()),
            lambda: repr(node),
        ])()

    def make_model(self):
        model = self.m.Model()
        self.objects["model"].append(model)
        self.objects["node"].append(model.getRootTransform())

    def add_to_model(self):
        model = self.pick("model")
        if model is None:
            return
        r = self.r
        if r.random() < 0.7:
            message = model.addRenderNode(self.pick("render"))
            self.stats["render nodes added" if message == "" else "builds refused"] += 1
        elif r.random() < 0.5:
            c = self.m.Connector(self.text())
            c.setControlNode(self.pick("node"))
            for _ in range(r.randrange(4)):
                (c.setPropertyFloat if r.random() < 0.5 else c.setPropertyString)(
                    self.text(), self.number() if r.random() < 0.5 else self.text())
            self.objects["connector"].append(c)
            model.addConnector(c)
        else:
            box = tuple(self.number() for _ in range(6))
            r.choice([model.setBBox, model.setUserBox, model.setLightBox])(box)

    def save(self):
        model = self.pick("model")
        if model is None:
            return
        r = self.r
        if r.random() < 0.3:
            self.m.enable_model_optimization(r.choice(SWITCHES), r.random() < 0.7)
        path = os.path.join(self.workdir, "m%d.vkm" % r.randrange(3))
        before = open(path, "rb").read() if os.path.exists(path) else None
        version = 10 if r.random() < 0.9 else r.choice([9, 11, 10 + 65536])
        self.stats["saves"] += 1
        try:
            message = model.save(path, version)
        except ALLOWED:
            if (open(path, "rb").read() if os.path.exists(path) else None) != before:
                raise AssertionError("a save that raised changed the file")
            raise
        if message == "":
            self.stats["saves written"] += 1
            if not os.path.getsize(path):
                raise AssertionError("an empty file was written")
        else:
            self.stats["save refused: " + message.replace(path, "<path>")[:70]] += 1
            after = open(path, "rb").read() if os.path.exists(path) else None
            if after != before:
                raise AssertionError("a failed save changed the file: " + message)
        if any(n.startswith(".") for n in os.listdir(self.workdir)):
            raise AssertionError("a temporary file stayed: %s" % os.listdir(self.workdir))

    def drop(self):
        kinds = [k for k, v in self.objects.items() if v]
        if kinds:
            items = self.objects[self.r.choice(kinds)]
            items.pop(self.r.randrange(len(items)))
        if self.r.random() < 0.1:
            gc.collect()

    def misuse(self):
        """A method of a random class called on None or on an object whose
        C++ part was never made: always TypeError."""
        m, r = self.m, self.r
        classes = [c for c in vars(m).values() if isinstance(c, type)]
        cls = r.choice(classes)
        names = [n for n, f in vars(cls).items() if callable(f) and n not in ("__init__", "__new__")]
        if not names:
            return
        target = None if r.random() < 0.5 else cls.__new__(cls)
        try:
            getattr(cls, r.choice(names))(target, *[self.argument() for _ in range(r.randrange(4))])
        except TypeError:
            return
        raise AssertionError("a method ran on %r" % (target,))

    def anything(self):
        """A random method of a random object of any class, with random
        arguments; objects of classes without calls of their own are made
        here."""
        m, r = self.m, self.r
        if r.random() < 0.3:
            cls = r.choice([c for c in vars(m).values() if isinstance(c, type)])
            for args in CONSTRUCTIONS:
                try:
                    self.objects["other"].append(cls(*args))
                    break
                except TypeError:
                    pass
            return
        obj = self.any_object()
        if obj is None:
            return
        names = [n for n in dir(obj) if not n.startswith("_") and callable(getattr(obj, n))]
        if names:
            getattr(obj, r.choice(names))(*[self.argument() for _ in range(r.randrange(5))])

    STEPS = [
        (make_node, 10), (link, 8), (set_node, 8), (make_property, 5), (make_block, 8), (make_render_node, 6),
        (set_render_node, 8), (make_model, 2), (add_to_model, 8), (save, 4), (drop, 8), (misuse, 2), (anything, 6),
    ]

    def run(self, steps):
        calls, weights = zip(*self.STEPS)
        self.make_model()
        for _ in range(steps):
            step = self.r.choices(calls, weights)[0]
            self.stats["calls"] += 1
            try:
                step(self)
            except ALLOWED as e:
                self.stats["raised " + type(e).__name__] += 1
                if isinstance(e, (RuntimeError, IndexError)):
                    self.stats["raised %s: %s" % (type(e).__name__, str(e)[:70])] += 1
        self.objects.clear()


def run_sequences(pyvkm, first_seed, count, steps, out=sys.stdout):
    stats = collections.Counter()
    gc.collect()
    baseline = pyvkm.get_num_alived_objects()
    for seed in range(first_seed, first_seed + count):
        print("seed %d" % seed, file=out, flush=True)
        # Relative paths that random calls save to land in the sequence's folder.
        workdir = tempfile.mkdtemp(prefix="pyvkm-random-")
        cwd = os.getcwd()
        os.chdir(workdir)
        try:
            Sequence(pyvkm, seed, workdir, stats).run(steps)
        finally:
            os.chdir(cwd)
            shutil.rmtree(workdir, ignore_errors=True)
        gc.collect()
        alive = pyvkm.get_num_alived_objects()
        if alive != baseline:
            raise AssertionError("seed %d left %d model objects alive" % (seed, alive - baseline))
        stats["sequences"] += 1
    for name in SWITCHES:
        pyvkm.enable_model_optimization(name, True)
    return stats


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--first-seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=100)
    parser.add_argument("--steps", type=int, default=120)
    parser.add_argument("--build-dir", default=None)
    args = parser.parse_args()
    if args.build_dir:
        sys.path.insert(0, os.path.join(args.build_dir, "modules", "pyvkm_3%d" % sys.version_info[1]))
    pyvkm = __import__("pyvkm_3%d" % sys.version_info[1])
    start = time.monotonic()
    stats = run_sequences(pyvkm, args.first_seed, args.count, args.steps)
    stats["seconds"] = round(time.monotonic() - start, 1)
    print(json.dumps(dict(sorted(stats.items()))), flush=True)


if __name__ == "__main__":
    main()
