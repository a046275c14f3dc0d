"""Helpers of the render-object tests: simple mesh data, builds through the render probe
(the conftest fixture render) and the methods a script class registers itself."""


def positions(n):
    """x, y, z of n vertices."""
    return [c for i in range(n) for c in (float(i), float(i % 2), 0.0)]


def uv(n, scale=0.5):
    """u, v of n vertices."""
    return [c for i in range(n) for c in (i * scale, 1.0 - i * scale)]


def built(render, node):
    """The model nodes of a build that must succeed."""
    assert render.build(node) == ""
    return render.model_nodes(node)


def single(render, node):
    """The one model node of a build that must succeed."""
    nodes = built(render, node)
    assert len(nodes) == 1
    return nodes[0]


def own_methods(cls):
    """The names a class registers itself (not its bases), in registration order."""
    return [k for k in cls.__dict__ if not k.startswith("_") or k == "__repr__"]
