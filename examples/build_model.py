"""Builds a small model with the module and saves it as a model file (format 10).

The model: a transform tree with an animated propeller hub and a visibility switch, a
PBR torus of a few thousand triangles with base, normal and AORMS material blocks, and a
connector. Run it with the module's folder on PYTHONPATH (scripts/example.sh does).
"""

import math
import os
import sys
import tempfile

import numpy as np

if sys.version_info[:2] == (3, 13):
    import pyvkm_313 as pyvkm
else:
    import pyvkm_311 as pyvkm


def torus(major=2.0, minor=0.5, rings=48, sides=32):
    """Positions, normals, uv (float32) and triangle indices (uint32) of a torus."""
    u = np.linspace(0.0, 2.0 * math.pi, rings + 1, dtype=np.float64)
    v = np.linspace(0.0, 2.0 * math.pi, sides + 1, dtype=np.float64)
    uu, vv = np.meshgrid(u, v, indexing="ij")
    centre = np.stack([np.cos(uu) * major, np.sin(uu) * major, np.zeros_like(uu)], axis=-1)
    normal = np.stack([np.cos(uu) * np.cos(vv), np.sin(uu) * np.cos(vv), np.sin(vv)], axis=-1)
    position = centre + minor * normal
    uv = np.stack([uu / (2.0 * math.pi) * 4.0, vv / (2.0 * math.pi)], axis=-1)

    grid = np.arange((rings + 1) * (sides + 1), dtype=np.uint32).reshape(rings + 1, sides + 1)
    a, b = grid[:-1, :-1], grid[1:, :-1]
    c, d = grid[1:, 1:], grid[:-1, 1:]
    triangles = np.stack([a, b, c, a, c, d], axis=-1).reshape(-1)
    return (
        position.reshape(-1).astype(np.float32),
        normal.reshape(-1).astype(np.float32),
        uv.reshape(-1).astype(np.float32),
        triangles.astype(np.uint32),
    )


def build_model():
    model = pyvkm.Model()
    root = model.getRootTransform()

    body = root.addChild(pyvkm.Transform("body", [(1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 1.5), (0, 0, 0, 1)]))

    # A hub turning a full circle over argument 12 and lifting a little on argument 13.
    hub = body.addChild(pyvkm.AnimationNode("hub"))
    turn = [(t, (math.cos(t * math.pi), 0.0, 0.0, math.sin(t * math.pi))) for t in np.linspace(0.0, 1.0, 9)]
    hub.setRotationAnimation([(12, [(float(t), q) for t, q in turn])])
    hub.setPositionAnimation([(13, [(0.0, (0.0, 0.0, 0.0)), (1.0, (0.0, 0.0, 0.25))])])

    # Shown while argument 20 is at least 0.5.
    lights_on = hub.addChild(pyvkm.VisibilityNode("lights_on"))
    lights_on.setArguments([(20, [(0.0, 0.0), (0.5, 1.0)])])

    positions, normals, uv, indices = torus()
    mesh = pyvkm.PBRNode("torus", "torus_material")
    base = pyvkm.BaseBlock()
    base.setPositions(positions)
    base.setNormals(normals)
    base.setAlbedoMapUV(uv)
    base.setAlbedoMap("Textures/torus_albedo.dds")
    normal = pyvkm.NormalBlock()
    normal.setNormalMap("Textures/torus_normal.dds")
    normal.setNormalMapUV(uv)
    aorms = pyvkm.AormsBlock()
    aorms.setAormsMap("Textures/torus_aorms.dds")
    aorms.setAormsMapUV(uv)
    for block in (base, normal, aorms):
        mesh.addBlock(block)
    mesh.setIndices(indices)
    mesh.setControlNode(hub)
    message = model.addRenderNode(mesh)
    if message:
        raise RuntimeError(f"render node refused: {message}")

    hook = pyvkm.Connector("tow_hook")
    hook.setControlNode(lights_on)
    hook.setPropertyFloat("strength", 1500.0)
    hook.setPropertyString("kind", "tow")
    model.addConnector(hook)

    return model, len(indices) // 3, len(positions) // 3


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(tempfile.gettempdir(), "example.vkm")
    model, triangles, vertices = build_model()
    message = model.save(path, 10)
    if message:
        print(f"save failed: {message}", file=sys.stderr)
        return 1
    print(f"module:    {pyvkm.__name__}")
    print(f"file:      {path}")
    print(f"size:      {os.path.getsize(path)} bytes")
    print("nodes:     root, body, hub, lights_on (transform tree); torus (PBR); tow_hook (connector)")
    print(f"triangles: {triangles} ({vertices} vertices before the save's mesh passes)")
    print(f"live model objects: {pyvkm.get_num_alived_objects()}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
