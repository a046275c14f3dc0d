"""Expected model files of ModelWriterTest.cpp, made by the reference encoder.

The reference encoder (Kestrine/sources/python_bindings/tests/vkm10.py) was written apart from the
model library. Each function below builds the same model as the test of the same
name in ModelWriterTest.cpp (see ModelTestSupport.h); running this script writes
the encoded file of each to Kestrine/tests/data/<name>.vkm, which the test
compares byte for byte with the file the model library writes:

    python3 Kestrine/tests/ReferenceFiles.py [name ...]
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "sources", "python_bindings", "tests"))

import vkm10 as v  # noqa: E402

NONE = v.NONE


def translation(x, y, z):
    return v.translation(x, y, z)


def TransformTree():
    m = v.Model()
    r = m.root
    t = r.add(v.TransformNode("t", matrix=translation(1, 2, 3), properties=[v.FloatProperty("f", 0.5)]))
    t.add(v.Bone("b", matrix=translation(0, 1, 0), inv_base_matrix=translation(0, -1, 0)))
    r.add(v.BillboardNode("bb", setting1=0x1234, setting2=7, matrix=translation(4, 5, 6), vector=(1.0, 2.0, 3.0)))
    r.add(v.ArgVisibilityNode("vis", visibility=[(3, [(0.0, 1.0), (2.0, 3.0)]), (5, [(0.5, 1.5)])]))
    lod = r.add(v.LodNode("lod", levels=[(0.0, 100.0), (100.0, 10000.0)]))
    lod.add(v.TmpNumberRoot("", controls=[(1, 2.0, 3, 4.0)]))
    anim = r.add(v.ArgAnimationNode(
        "anim", matrix=translation(0, 0, 1),
        position=[v.PositionChannel(1, [(0.0, (0.0, 0.0, 0.0)), (1.0, (1.0, 2.0, 3.0))])],
        rotation=[v.RotationChannel(2, [(0.0, (0.0, 0.0, 0.0, 1.0))])],
        scale=[v.ScaleChannel(4, [(0.0, (0.0, 0.0, 0.0, 1.0))], [(0.0, (1.0, 1.0, 1.0)), (1.0, (2.0, 2.0, 2.0))])],
        base_position=(1.0, 2.0, 3.0), base_rotation=(0.0, 0.0, 1.0, 0.0), base_scale=(2.0, 2.0, 2.0)))
    anim.add(v.ArgAnimationNode("pos", position=[v.PositionChannel(6, [])]))
    anim.add(v.ArgAnimationNode("rot", rotation=[v.RotationChannel(8, [(0.5, (0.0, 1.0, 0.0, 0.0))])]))
    r.add(v.ArgAnimationNode("scl"))
    r.add(v.ArgAnimatedBone("ab", position=[v.PositionChannel(7, [(0.0, (1.0, 1.0, 1.0))])],
                            inv_base_matrix=translation(9, 9, 9)))
    r.add(v.Node("plain", properties=[v.ArgumentProperty("arg", 9)]))
    return m


def mesh3():
    """Three vertices: 4-component positions on link 0, normals along z."""
    return {v.POSITION0: v.Attribute(4, [0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0]),
            v.NORMAL0: v.Attribute(3, [0.0, 0.0, 1.0] * 3)}


def RenderNodes():
    m = v.Model()
    t = m.root.add(v.TransformNode("t", matrix=translation(1, 2, 3)))
    u = m.root.add(v.Node("u"))
    stone = v.Material("stone", material_name="def_material", vertex_format={v.POSITION0: 4, v.NORMAL0: 3})
    stone.textures[0] = v.Texture("Textures/Rock.DDS")
    stone.uniforms += [v.FloatProperty("specPower", 8.0), v.AnimatedFloatProperty("glow", 11, [(0.0, 0.0), (1.0, 1.0)])]
    glass = v.Material("glass", blending=1, vertex_format={v.POSITION0: 3})
    m.render_nodes += [
        v.RenderNode("one", material=stone, parents=[v.RenderParent(t, 5)], vertices=mesh3(),
                     indices=v.Indices([0, 1, 2])),
        v.RenderNode("two", material=glass, parents=[v.RenderParent(t), v.RenderParent(u, 12)],
                     vertices={v.POSITION0: v.Attribute(3, [0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0])},
                     indices=v.Indices([0, 1, 2, 2, 1, 0]), purpose=1, version=1,
                     pivots=[(1.0, 2.0, 3.0), (4.0, 5.0, 6.0)]),
        v.RenderNode("", material=stone, parents=[], vertices=mesh3(), indices=v.Indices([0, 2, 1]),
                     properties=[v.UIntProperty("u", 7)]),
    ]
    return m


def NumberNode():
    m = v.Model()
    t = m.root.add(v.TransformNode("t", matrix=translation(1, 2, 3)))
    u = m.root.add(v.Node("u"))
    mat = v.Material("digits", vertex_format={v.POSITION0: 4, v.COLOR1: 1})
    m.render_nodes.append(v.NumberNode(
        "number", material=mat, parents=[v.RenderParent(t), v.RenderParent(u, 3)],
        vertices={v.POSITION0: v.Attribute(4, [0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0]),
                  v.COLOR1: v.Attribute(1, [0.0, 0.0, 1.0])},
        indices=v.Indices([0, 1, 2]),
        numbers=[[(7, 0.5, NONE, 0.0)], [(8, 1.0, 9, 2.0), (NONE, 0.25, NONE, 0.0)]]))
    return m


def SkinNode():
    m = v.Model()
    b1 = m.root.add(v.Bone("b1", matrix=translation(0, 1, 0)))
    b2 = b1.add(v.ArgAnimatedBone("b2", rotation=[v.RotationChannel(2, [(0.0, (0.0, 0.0, 0.0, 1.0))])]))
    mat = v.Material("skin", vertex_format={v.POSITION0: 4, v.NORMAL0: 3})
    m.render_nodes.append(v.SkinNode(
        "skin", material=mat, version=1, bones=[b1, b2], damage_argument=6,
        skin_box=(-1.0, -1.0, -1.0, 1.0, 1.0, 1.0), pivots=[(0.0, 0.5, 0.0)],
        vertices={v.POSITION0: v.Attribute(4, [0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0]),
                  v.NORMAL0: v.Attribute(3, [0.0, 0.0, 1.0] * 3)},
        indices=v.Indices([0, 1, 2])))
    return m


def Lights():
    m = v.Model()
    t = m.root.add(v.TransformNode("t", matrix=translation(1, 2, 3)))
    m.lights += [
        v.LightNode("omni", control=t),
        v.LightNode("spot", control=m.root, kind=1, version=3, volume_type=2,
                    radius_factor=v.FloatProperty("radiusFactor", 2.0),
                    color=v.Vec3fProperty("color", (1.0, 0.5, 0.25)),
                    distance=v.AnimatedFloatProperty("distance", 4, [(0.0, 10.0), (1.0, 20.0)]),
                    texture=v.Texture("Textures/Spot.DDS")),
        v.LightNode("spot2", control=t, kind=1, brightness=v.FloatProperty("brightness", 3.0)),
        v.LightNode("omniVolume", control=t, version=3, density_factor=v.FloatProperty("densityFactor", 0.5),
                    near_distance=v.FloatProperty("nearDistance", 1.5)),
    ]
    return m


def FakeLights():
    m = v.Model()
    t = m.root.add(v.TransformNode("t", matrix=translation(1, 2, 3)))
    u = m.root.add(v.Node("u"))
    mat = v.Material("fake")
    omni = [v.FakeOmniLight((1.0, 2.0, 3.0), (0.0, 0.0), (0.5, 0.5), 2.0, 0),
            v.FakeOmniLight((4.0, 5.0, 6.0), (0.5, 0.5), (1.0, 1.0), 1.0, 1)]
    spot = [v.FakeSpotLight((1.0, 1.0, 1.0), (0.0, 0.0), (1.0, 1.0), 3.0, 0, (0.25, 0.25), (0.75, 0.75), 1),
            v.FakeSpotLight((2.0, 2.0, 2.0), (0.0, 0.5), (0.5, 1.0), 0.5, 0, (0.0, 0.0), (0.0, 0.0), 0)]
    m.render_nodes += [
        v.FakeOmniLightsNode("omni", material=mat, parents=[t, u], lights=omni),
        v.AnimatedFakeOmniLightsNode("aomni", material=mat, parents=[t], argument=4, lights=omni[:1],
                                     values=[float(i) for i in range(128)]),
        v.FakeSpotLightsNode("spot1", material=mat, version=1, parents=[v.FakeSpotParent(u, (0.0, 0.0, 1.0))],
                             lights=spot[:1], directions=[(0.0, 0.0, 1.0)]),
        v.FakeSpotLightsNode("spot2", material=mat, version=2, parents=[v.FakeSpotParent(t)], lights=spot,
                             directions=[(1.0, 0.0, 0.0), (0.0, 1.0, 0.0)]),
        v.AnimatedFakeSpotLightsNode("aspot", material=mat, version=1, parents=[v.FakeSpotParent(t)], argument=6,
                                     lights=spot, values=[0.5] * 257),
        v.FakeSpotLights3Node("spot3", material=mat, parents=[t, u],
                              vertices={v.POSITION0: v.Attribute(3, [1.0, 2.0, 3.0]),
                                        v.TEXCOORD0: v.Attribute(2, [0.5, 0.5])}),
    ]
    return m


def ShellsAndConnectors():
    m = v.Model()
    t = m.root.add(v.TransformNode("t", matrix=translation(1, 2, 3)))
    b1 = m.root.add(v.Bone("b1"))
    b2 = b1.add(v.ArgAnimatedBone("b2"))
    m.connectors += [
        v.Connector("hook", control=t, properties=[v.StringProperty("type", "hook"),
                                                    v.Vec3fProperty("offset", (1.0, 2.0, 3.0)),
                                                    v.ArgumentProperty("arg", 2)]),
        v.Connector("", control=m.root),
    ]
    m.shell_nodes += [
        v.ShellNode("shell", control=t, vertex_format={v.POSITION0: 3},
                    vertices={v.POSITION0: v.Attribute(3, [0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0])},
                    indices=v.Indices([0, 1, 2])),
        v.ShellSkinNode("skinned", bones=[b1, b2], argument=30, box=(0.0, 0.0, 0.0, 1.0, 1.0, 1.0),
                        vertex_format={v.POSITION0: 4},
                        vertices={v.POSITION0: v.Attribute(4, [0.0, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0])},
                        indices=v.Indices([0, 1, 1])),
        v.ShellSkinNode("nobox"),
        v.SegmentsNode("segments", control=b2, segments=[((0.0, 0.0, 0.0), (1.0, 0.0, 0.0)),
                                                        ((1.0, 2.0, 3.0), (-1.0, 0.0, 5.0))]),
    ]
    return m


def AllGroups():
    m = v.Model(name="model", properties=[v.StringProperty("author", "me")])
    t = m.root.add(v.TransformNode("t"))
    m.render_nodes.append(v.FakeOmniLightsNode("f", material=v.Material(), parents=[t]))
    m.lights.append(v.LightNode("l", control=t))
    m.shell_nodes.append(v.SegmentsNode("s", control=t))
    m.connectors.append(v.Connector("c", control=t))
    m.bbox = (-1.0, -2.0, -3.0, 1.0, 2.0, 3.0)
    m.user_box = (0.0, 0.0, 0.0, 0.5, 0.5, 0.5)
    m.light_box = (-0.25, -0.25, -0.25, 0.25, 0.25, 0.25)
    return m


CASES = [TransformTree, RenderNodes, NumberNode, SkinNode, Lights, FakeLights, ShellsAndConnectors, AllGroups]


def write_files(cases, names):
    """Writes Kestrine/tests/data/<case>.vkm for each case named in names (every case when names is empty)."""
    wanted = set(names)
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
    os.makedirs(folder, exist_ok=True)
    for case in cases:
        if wanted and case.__name__ not in wanted:
            continue
        data = v.encode(case())
        with open(os.path.join(folder, case.__name__ + ".vkm"), "wb") as f:
            f.write(data)
        print("%s.vkm: %d bytes" % (case.__name__, len(data)))


if __name__ == "__main__":
    write_files(CASES, sys.argv[1:])
