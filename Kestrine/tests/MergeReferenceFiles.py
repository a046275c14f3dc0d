"""Expected model files of the merging and texture-channel tests, made by the reference encoder.

Each function below builds, by hand, the model that the test of the same name in
MergeNodesTest.cpp or TextureChannelsTest.cpp must hold after its passes (the test builds
the model before the passes); running this script writes the encoded file of each to
Kestrine/tests/data/<name>.vkm, which the test compares byte for byte with the file that
the model library saves:

    python3 Kestrine/tests/MergeReferenceFiles.py [name ...]
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "sources", "python_bindings", "tests"))

import ReferenceFiles  # noqa: E402
import vkm10 as v  # noqa: E402

NONE = v.NONE


def triangle(x, z=0.0, link=0.0):
    """POSITION0 (4 components) of the triangle (x, 0) (x + 1, 0) (x, 1) at depth z."""
    return [x, 0.0, z, link, x + 1.0, 0.0, z, link, x, 1.0, z, link]


NORMALS = v.Attribute(3, [0.0, 0.0, 1.0] * 3)


def MergedNodes():
    """Render nodes r1 (t) and r2 (u, a material equal to r1's) became one node of two links;
    the empty node and the empty shell went; g1 (blending 1) and r4, r5 (under two levels of
    one LOD node) stayed apart; the fake omni nodes f1, f2 and the number nodes n1, n2 were
    merged; s3, of a class that is never merged, was moved up by the removals."""
    m = v.Model()
    t = m.root.add(v.TransformNode("t", matrix=v.translation(1, 2, 3)))
    u = m.root.add(v.Node("u"))
    lod = m.root.add(v.LodNode("lod", levels=[(0.0, 100.0), (100.0, 1000.0)]))
    l1 = lod.add(v.Node("l1"))
    l2 = lod.add(v.Node("l2"))

    stone = v.Material("stone", material_name="def_material", vertex_format={v.POSITION0: 4, v.NORMAL0: 3})
    stone.textures[0] = v.Texture("Textures/Rock.DDS")
    stone.uniforms.append(v.FloatProperty("specPower", 8.0))
    glass = v.Material("glass", blending=1, vertex_format={v.POSITION0: 4, v.NORMAL0: 3})
    stone_b = v.Material("stoneB", vertex_format={v.POSITION0: 4, v.NORMAL0: 3})
    digits = v.Material("digits", vertex_format={v.POSITION0: 4, v.COLOR1: 1})
    fake = v.Material("fake")

    def mesh(name, material, parent, x):
        return v.RenderNode(name, material=material, parents=[v.RenderParent(parent)],
                            vertices={v.POSITION0: v.Attribute(4, triangle(x)), v.NORMAL0: NORMALS},
                            indices=v.Indices([0, 1, 2]))

    m.render_nodes += [
        v.FakeSpotLights3Node("s3", material=fake, parents=[t],
                              vertices={v.POSITION0: v.Attribute(3, [1.0, 2.0, 3.0]),
                                        v.TEXCOORD0: v.Attribute(2, [0.5, 0.5])}),
        v.RenderNode("", material=stone, parents=[v.RenderParent(t), v.RenderParent(u)],
                     vertices={v.POSITION0: v.Attribute(4, triangle(0.0) + triangle(2.0, link=1.0)),
                               v.NORMAL0: v.Attribute(3, [0.0, 0.0, 1.0] * 6)},
                     indices=v.Indices([0, 1, 2, 3, 4, 5])),
        mesh("g1", glass, t, 4.0),
        mesh("r4", stone_b, l1, 6.0),
        mesh("r5", stone_b, l2, 8.0),
        v.FakeOmniLightsNode("", material=fake, parents=[t, u], lights=[
            v.FakeOmniLight((1.0, 2.0, 3.0), (0.0, 0.0), (0.5, 0.5), 2.0, 0),
            v.FakeOmniLight((4.0, 5.0, 6.0), (0.5, 0.5), (1.0, 1.0), 1.0, 1),
            v.FakeOmniLight((7.0, 8.0, 9.0), (0.0, 0.0), (1.0, 1.0), 0.5, 1)]),
        v.NumberNode("", material=digits, parents=[v.RenderParent(t)],
                     vertices={v.POSITION0: v.Attribute(4, triangle(0.0) + triangle(0.0, z=1.0)),
                               v.COLOR1: v.Attribute(1, [0.0, 0.0, 0.0, 1.0, 1.0, 1.0])},
                     indices=v.Indices([0, 1, 2, 3, 4, 5]),
                     numbers=[[(7, 0.5, NONE, 0.0), (8, 1.5, 9, 2.0)]]),
    ]
    m.shell_nodes.append(v.SegmentsNode("seg", control=t, segments=[((0.0, 0.0, 0.0), (1.0, 0.0, 0.0))]))
    return m


A = [0.0, 0.0, 1.0, 0.0, 0.0, 1.0]
B = [0.25, 0.25, 0.75, 0.25, 0.25, 0.75]


def TextureChannels():
    """Three meshes of one material whose roles 0, 1, 2 read the sets 3, 1, 3; every node got
    a copy of the material. n1 and n3 lost the unused TEXCOORD0 and had TEXCOORD3 renumbered
    to TEXCOORD0; their copies were equal again, so they were merged. n2's TEXCOORD3 repeated
    its TEXCOORD1 within 0.001: it went, every role reads TEXCOORD1, renumbered TEXCOORD0."""
    m = v.Model()
    t = m.root.add(v.TransformNode("t", matrix=v.translation(1, 2, 3)))
    u = m.root.add(v.Node("u"))

    two_sets = v.Material("m", vertex_format={v.POSITION0: 4, v.NORMAL0: 3, v.TEXCOORD0: 2, v.TEXCOORD1: 2},
                          channels={0: 0, 1: 1, 2: 0})
    one_set = v.Material("m", vertex_format={v.POSITION0: 4, v.NORMAL0: 3, v.TEXCOORD0: 2},
                         channels={0: 0, 1: 0, 2: 0})
    m.render_nodes += [
        v.RenderNode("", material=two_sets, parents=[v.RenderParent(t), v.RenderParent(u)],
                     vertices={v.POSITION0: v.Attribute(4, triangle(0.0) + triangle(4.0, link=1.0)),
                               v.NORMAL0: v.Attribute(3, [0.0, 0.0, 1.0] * 6),
                               v.TEXCOORD0: v.Attribute(2, B + B),
                               v.TEXCOORD1: v.Attribute(2, A + A)},
                     indices=v.Indices([0, 1, 2, 3, 4, 5])),
        v.RenderNode("n2", material=one_set, parents=[v.RenderParent(u)],
                     vertices={v.POSITION0: v.Attribute(4, triangle(2.0)), v.NORMAL0: NORMALS,
                               v.TEXCOORD0: v.Attribute(2, A)},
                     indices=v.Indices([0, 1, 2])),
    ]
    return m


CASES = [MergedNodes, TextureChannels]


if __name__ == "__main__":
    ReferenceFiles.write_files(CASES, sys.argv[1:])
