"""Reference encoder of the VKM model file, format version 10, for byte-exact tests.

Pure Python (struct only). Build a model out of the plain data classes below, then
``encode(model)`` returns the bytes that a save of that model must produce, so a test
can compare them with the file the module writes::

    import vkm10 as v

    m = v.Model()                                   # root transform: Node("root")
    t = m.root.add(v.TransformNode("t", matrix=v.translation(1, 2, 3)))
    mat = v.Material(name="stone", material_name="def_material",
                     vertex_format={v.POSITION0: 4, v.NORMAL0: 3})
    mat.textures[0] = v.Texture("Textures/Rock.dds")
    mat.uniforms.append(v.FloatProperty("specPower", 8.0))
    m.render_nodes.append(v.RenderNode(
        "mesh", material=mat, parents=[v.RenderParent(t)],
        vertices={v.POSITION0: v.Attribute(4, [0, 0, 0, 0] * 3),
                  v.NORMAL0: v.Attribute(3, [0, 0, 1] * 3)},
        indices=v.Indices([0, 1, 2])))
    m.bbox = (-1, -1, -1, 1, 1, 1)
    expected = v.encode(m)                          # -> bytes
    actual = open(path, "rb").read()                # the file the module saved
    assert actual == expected, v.diff(expected, actual)

What the classes hold is what the in-memory model holds at the moment of the write
(after the save's passes): the encoder writes it as it is and normalises nothing.

* Properties: ``FloatProperty``, ``UIntProperty``, ``Vec2fProperty``, ``Vec3fProperty``,
  ``Vec4fProperty``, ``StringProperty`` (name, value); ``ArgumentProperty`` (name, argument);
  ``AnimatedFloatProperty`` ... ``AnimatedVec4fProperty`` (name, argument, keys) with keys
  ``[(time, value)]``, value a float or a tuple of 2/3/4 floats.
* ``Texture`` (file_name, matrix, settings, channel) and ``Material`` (the properties set):
  textures as a dict slot -> Texture (or a list of 19), vertex_format as a dict semantic ->
  count (or 27 counts), channels as a dict role -> texture-coordinate set (or 13 values).
* Meshes: vertices are a dict semantic id -> ``Attribute(components, data)`` (a tuple
  ``(components, data)`` works too); ``Indices(indices, primitive_type=5)``.
* Transform tree: ``Node``, ``TmpNumberRoot``, ``TransformNode``, ``Bone``, ``BillboardNode``,
  ``ArgVisibilityNode``, ``LodNode``, ``ArgAnimationNode`` (with ``PositionChannel``,
  ``RotationChannel``, ``ScaleChannel``), ``ArgAnimatedBone``. Children are listed in
  ``children`` (``node.add(child)`` appends and returns the child); the parent of a node is
  the node whose children list holds it. Content nodes refer to tree nodes by identity.
* Content: ``Connector``, ``LightNode``, ``RenderNode`` (``RenderParent`` links),
  ``NumberNode``, ``SkinNode``, ``FakeOmniLightsNode``, ``AnimatedFakeOmniLightsNode``,
  ``FakeSpotLightsNode`` (``FakeSpotParent`` links), ``AnimatedFakeSpotLightsNode``,
  ``FakeSpotLights3Node`` (lights: ``FakeOmniLight``, ``FakeSpotLight``), ``ShellNode``,
  ``ShellSkinNode``, ``SegmentsNode``. Every content node has ``name``, ``version`` (the
  class default of the model) and ``properties``.
* ``Model``: root transform, connectors, render_nodes, shell_nodes, lights, the three boxes
  (min x, y, z, max x, y, z as f32 values), name, properties, version 3.

Numbers: fields that the model holds as f32 are packed with struct '<f' (pass values that
already are f32, ``f32(x)`` rounds a Python float), f64 fields with '<d'. A refusal of the
writer raises ``WriteError`` (a RuntimeError) with the writer's message; a lookup that the
writer fails with a standard out-of-range error raises IndexError with that text.

``Writer`` writes single records (``w.property(p)``, ``w.material(m)``, ``w.vertices(v)``,
``w.indices(i)``, ``w.texture(t)`` ...) into ``w.body`` with its own string pool
``w.strings``, for tests of one record. ``string_table(strings)`` gives the table bytes.
"""

from __future__ import annotations

import math
import struct
from dataclasses import KW_ONLY, dataclass, field
from typing import ClassVar

VERSION = 10
MAGIC = b"VKM"
NONE = 0xFFFFFFFF  # "no argument"
FLT_MAX = struct.unpack("<f", b"\xff\xff\x7f\x7f")[0]
EMPTY_BOX = (FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX)
IDENTITY = (1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0)
MAX_PIVOTS = 6
FLOATS_PER_LIGHT = 128

# Vertex attribute ids.
(POSITION0, NORMAL0, TANGENT0, BINORMAL0) = range(4)
TEXCOORD = tuple(range(4, 20))  # TEXCOORD[0] .. TEXCOORD[15]
TEXCOORD0, TEXCOORD1, TEXCOORD2, TEXCOORD3 = TEXCOORD[:4]
(COLOR0, COLOR1, POSITION1, NORMAL1, TANGENT1, BINORMAL1, COLOR2) = range(20, 27)
NUM_SEMANTICS = 27
NUM_CHANNELS = 13
NUM_TEXTURES = 19


class WriteError(RuntimeError):
    """A refusal of the writer (its message text)."""


def f32(x):
    """The f32 value nearest to x, as a Python float (out of range gives +-inf)."""
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def translation(x, y, z):
    """A 4x4 f64 matrix (16 values, row after row) that moves by (x, y, z)."""
    return IDENTITY[:12] + (float(x), float(y), float(z), 1.0)


def _matrix16(m):
    rows = m if m and isinstance(m[0], (list, tuple)) else [m]
    flat = [float(v) for row in rows for v in row]
    if len(flat) != 16:
        raise ValueError("a matrix needs 16 values")
    return flat


# ----------------------------------------------------------------------------------------
# Lower-casing of texture names: a fixed table of 16-bit units, code points beyond U+FFFF
# unchanged.

_LOWER_RANGES = (
    (0x41, 0x5A), (0xC0, 0xDE), (0x100, 0x216), (0x386, 0x3AB), (0x3E2, 0x3EE),
    (0x401, 0x42F), (0x460, 0x480), (0x490, 0x4BE), (0x4C1, 0x4C3), (0x4C7, 0x4C7),
    (0x4CB, 0x4CB), (0x4D0, 0x4EA), (0x4EE, 0x4F4), (0x4F8, 0x4F8), (0x531, 0x556),
    (0x1E00, 0x1E94), (0x1EA0, 0x1EF8), (0x1F08, 0x1FE9), (0x24B6, 0x24CF), (0xFF21, 0xFF3A),
)
_LOWER_SKIP = frozenset(
    [0x130, 0x189, 0x1A6, 0x1C5, 0x1C8, 0x1CB, 0x1F2, 0x1F6, 0x1F7, 0x1F8, 0x40D]
    + list(range(0x1FBA, 0x1FBD)) + list(range(0x1FC8, 0x1FCD)) + list(range(0x1FDA, 0x1FDC))
)


def _build_lower_table():
    table = {}
    for first, last in _LOWER_RANGES:
        for c in range(first, last + 1):
            low = chr(c).lower()
            if c not in _LOWER_SKIP and len(low) == 1 and low != chr(c):
                table[c] = ord(low)
    table[0x18E] = 0x258
    for c in range(0x10A0, 0x10C6):
        table[c] = c + 0x30
    return table


_LOWER = _build_lower_table()
assert len(_LOWER) == 665


def lower(text):
    """The texture-name lower-casing of the model library."""
    return "".join(chr(_LOWER.get(ord(ch), ord(ch))) for ch in text)


# ----------------------------------------------------------------------------------------
# Properties


@dataclass
class Property:
    CLASS_NAME: ClassVar[str] = ""
    ANIMATED: ClassVar[bool] = False
    name: str = "UnNamed"


@dataclass
class FloatProperty(Property):
    CLASS_NAME: ClassVar[str] = "model::Property<float>"
    value: float = 0.0


@dataclass
class UIntProperty(Property):
    CLASS_NAME: ClassVar[str] = "model::Property<unsigned int>"
    value: int = 0


@dataclass
class Vec2fProperty(Property):
    CLASS_NAME: ClassVar[str] = "model::Property<osg::Vec2f>"
    value: tuple = (0.0, 0.0)


@dataclass
class Vec3fProperty(Property):
    CLASS_NAME: ClassVar[str] = "model::Property<osg::Vec3f>"
    value: tuple = (0.0, 0.0, 0.0)


@dataclass
class Vec4fProperty(Property):
    CLASS_NAME: ClassVar[str] = "model::Property<osg::Vec4f>"
    value: tuple = (0.0, 0.0, 0.0, 0.0)


@dataclass
class StringProperty(Property):
    CLASS_NAME: ClassVar[str] = "model::Property<const char*>"
    value: str = ""


@dataclass
class ArgumentProperty(Property):
    CLASS_NAME: ClassVar[str] = "model::ArgumentProperty"
    ANIMATED: ClassVar[bool] = True
    argument: int = NONE


@dataclass
class AnimatedFloatProperty(Property):
    CLASS_NAME: ClassVar[str] = "model::AnimatedProperty<float>"
    ANIMATED: ClassVar[bool] = True
    WIDTH: ClassVar[int] = 1
    argument: int = NONE
    keys: list = field(default_factory=list)  # [(time, value)]


@dataclass
class AnimatedVec2fProperty(AnimatedFloatProperty):
    CLASS_NAME: ClassVar[str] = "model::AnimatedProperty<osg::Vec2f>"
    WIDTH: ClassVar[int] = 2


@dataclass
class AnimatedVec3fProperty(AnimatedFloatProperty):
    CLASS_NAME: ClassVar[str] = "model::AnimatedProperty<osg::Vec3f>"
    WIDTH: ClassVar[int] = 3


@dataclass
class AnimatedVec4fProperty(AnimatedFloatProperty):
    CLASS_NAME: ClassVar[str] = "model::AnimatedProperty<osg::Vec4f>"
    WIDTH: ClassVar[int] = 4


def _property_arguments(props):
    """Arguments of the animated properties of a list (argument properties included)."""
    return [p.argument for p in props if p.ANIMATED and p.argument != NONE]


# ----------------------------------------------------------------------------------------
# Materials, textures, meshes


@dataclass
class Texture:
    file_name: str = ""
    matrix: tuple = IDENTITY  # 16 f32, storage order
    settings: tuple = (2, 2, 10, 6)
    channel: int = NONE

    def is_set(self):
        return self.file_name != ""


@dataclass(eq=False)
class Material:
    """The properties set of render and fake-light nodes (shared by identity)."""

    name: str = ""
    _: KW_ONLY
    blending: int = 0
    uniforms: list = field(default_factory=list)
    depth_bias: int = 0
    shadow_caster: int = 1
    second_shadow: int = 0
    textures: dict = field(default_factory=dict)  # slot 0..18 -> Texture
    vertex_format: object = field(default_factory=dict)  # semantic -> count, or 27 counts
    channels: object = field(default_factory=dict)  # role 0..12 -> set, or 13 values
    material_name: str = ""
    decal: int = 0
    billboard: int = 0
    billboard_value1: int = 0
    billboard_value2: int = 6


PropertiesSet = Material


@dataclass
class Attribute:
    components: int
    data: list = field(default_factory=list)


@dataclass
class Indices:
    indices: list = field(default_factory=list)
    primitive_type: int = 5


def _counts(value, size, default):
    if isinstance(value, dict):
        out = [default] * size
        for k, v in value.items():
            out[k] = v
        return out
    out = list(value)
    if len(out) != size:
        raise ValueError("expected %d values" % size)
    return out


def _attributes(vertices):
    """The attributes of a vertex container, ascending by id, as (id, components, data)."""
    out = []
    for sid in sorted(vertices):
        a = vertices[sid]
        comps, data = (a.components, a.data) if isinstance(a, Attribute) else a
        out.append((sid, int(comps), list(data)))
    return out


# ----------------------------------------------------------------------------------------
# Transform tree


@dataclass(eq=False)
class Node:
    CLASS_NAME: ClassVar[str] = "model::Node"
    name: str = ""
    _: KW_ONLY
    properties: list = field(default_factory=list)
    children: list = field(default_factory=list)

    def add(self, child):
        """Appends a child and returns it."""
        self.children.append(child)
        return child

    def save_class_name(self):
        return self.CLASS_NAME

    def arguments(self):
        return _property_arguments(self.properties)


_tree = dataclass(eq=False, kw_only=True)


@_tree
class TmpNumberRoot(Node):
    """Written as a plain node under its own class name; the controls stay out of the file."""

    CLASS_NAME: ClassVar[str] = "model::TmpNumberRoot"
    controls: list = field(default_factory=list)


@_tree
class TransformNode(Node):
    CLASS_NAME: ClassVar[str] = "model::TransformNode"
    matrix: tuple = IDENTITY  # 16 f64, row after row, translation in the last row


@_tree
class Bone(TransformNode):
    CLASS_NAME: ClassVar[str] = "model::Bone"
    inv_base_matrix: tuple = IDENTITY


@_tree
class BillboardNode(TransformNode):
    CLASS_NAME: ClassVar[str] = "model::BillboardNode"
    # A new billboard node carries its version 1 as a property.
    properties: list = field(default_factory=lambda: [UIntProperty("__VERSION__", 1)])
    setting1: int = 0
    setting2: int = 0
    vector: tuple = (0.0, 0.0, 0.0)


@_tree
class ArgVisibilityNode(Node):
    CLASS_NAME: ClassVar[str] = "model::ArgVisibilityNode"
    visibility: list = field(default_factory=list)  # [(argument, [(start, end)])]

    def arguments(self):
        return _property_arguments(self.properties) + [a for a, _ in self.visibility if a != NONE]


@_tree
class LodNode(Node):
    CLASS_NAME: ClassVar[str] = "model::LodNode"
    levels: list = field(default_factory=list)  # [(f64, f64)]


@dataclass
class PositionChannel:
    argument: int = NONE
    keys: list = field(default_factory=list)  # [(time, (x, y, z))]


@dataclass
class RotationChannel:
    argument: int = NONE
    keys: list = field(default_factory=list)  # [(time, (x, y, z, w))]


@dataclass
class ScaleChannel:
    argument: int = NONE
    orientation_keys: list = field(default_factory=list)  # [(time, (x, y, z, w))]
    scale_keys: list = field(default_factory=list)  # [(time, (x, y, z))]


@_tree
class ArgAnimationNode(TransformNode):
    CLASS_NAME: ClassVar[str] = "model::ArgAnimationNode"
    position: list = field(default_factory=list)
    rotation: list = field(default_factory=list)
    scale: list = field(default_factory=list)
    base_position: tuple = (0.0, 0.0, 0.0)
    base_rotation: tuple = (0.0, 0.0, 0.0, 1.0)
    base_scale_orientation: tuple = (0.0, 0.0, 0.0, 1.0)
    base_scale: tuple = (1.0, 1.0, 1.0)

    def save_class_name(self):
        if self.position:
            return self.CLASS_NAME if (self.rotation or self.scale) else "model::ArgPositionNode"
        if self.rotation:
            return self.CLASS_NAME if self.scale else "model::ArgRotationNode"
        return "model::ArgScaleNode"

    def arguments(self):
        chans = self.position + self.rotation + self.scale
        return _property_arguments(self.properties) + [c.argument for c in chans if c.argument != NONE]


@_tree
class ArgAnimatedBone(ArgAnimationNode):
    CLASS_NAME: ClassVar[str] = "model::ArgAnimatedBone"
    inv_base_matrix: tuple = IDENTITY

    def save_class_name(self):
        return self.CLASS_NAME


# ----------------------------------------------------------------------------------------
# Content nodes


@dataclass(eq=False)
class BaseNode:
    CLASS_NAME: ClassVar[str] = ""
    name: str = ""
    _: KW_ONLY
    version: int = 0
    properties: list = field(default_factory=list)

    def arguments(self):
        return _property_arguments(self.properties)


_content = dataclass(eq=False, kw_only=True)


@_content
class Connector(BaseNode):
    CLASS_NAME: ClassVar[str] = "model::Connector"
    control: Node | None = None


@_content
class LightNode(BaseNode):
    CLASS_NAME: ClassVar[str] = "model::LightNode"
    version: int = 2
    control: Node | None = None
    kind: int = 0  # 0 omni, 1 spot
    color: Property = field(default_factory=lambda: Vec3fProperty("color"))
    brightness: Property = field(default_factory=lambda: FloatProperty("brightness"))
    phi: Property = field(default_factory=lambda: FloatProperty("phi"))
    theta: Property = field(default_factory=lambda: FloatProperty("theta"))
    distance: Property = field(default_factory=lambda: FloatProperty("distance"))
    specular_amount: Property = field(default_factory=lambda: FloatProperty("specularAmount", 1.0))
    softness: Property = field(default_factory=lambda: FloatProperty("softness"))
    radius_factor: Property = field(default_factory=lambda: FloatProperty("radiusFactor"))
    density_factor: Property = field(default_factory=lambda: FloatProperty("densityFactor", 1.0))
    near_distance: Property = field(default_factory=lambda: FloatProperty("nearDistance"))
    volume_type: int = 4
    texture: Texture = field(default_factory=Texture)

    def light_properties(self):
        return [self.color, self.brightness, self.phi, self.theta, self.distance,
                self.specular_amount, self.softness]

    def arguments(self):
        return _property_arguments(self.properties) + _property_arguments(self.light_properties())


@dataclass(eq=False)
class RenderParent:
    node: Node | None = None
    argument: int = NONE  # damage argument of the link


@_content
class BaseRenderNode(BaseNode):
    material: Material | None = None

    def arguments(self):
        args = _property_arguments(self.properties)
        if self.material is not None:
            args += _property_arguments(self.material.uniforms)
        return args


@_content
class RenderNode(BaseRenderNode):
    CLASS_NAME: ClassVar[str] = "model::RenderNode"
    parents: list = field(default_factory=lambda: [RenderParent()])
    vertices: dict = field(default_factory=dict)
    indices: Indices = field(default_factory=Indices)
    purpose: int = 0
    pivots: list = field(default_factory=list)  # transparent pivots, Vec3f each

    def links(self):
        return [p if isinstance(p, RenderParent) else RenderParent(p) for p in self.parents]

    def arguments(self):
        return super().arguments() + [p.argument for p in self.links() if p.argument != NONE]


@_content
class NumberNode(RenderNode):
    CLASS_NAME: ClassVar[str] = "model::NumberNode"
    numbers: list = field(default_factory=list)  # per link: [(arg1, value1, arg2, value2)]

    def arguments(self):
        args = super().arguments()
        for entries in self.numbers:
            for e in entries:
                args += [a & NONE for a in (e[0], e[2]) if a & NONE != NONE]
        return args


@_content
class SkinNode(BaseRenderNode):
    CLASS_NAME: ClassVar[str] = "model::SkinNode"
    bones: list = field(default_factory=list)  # bone nodes of the tree (None for an empty entry)
    damage_argument: int = NONE
    skin_box: tuple = EMPTY_BOX
    pivots: list = field(default_factory=list)
    vertices: dict = field(default_factory=dict)
    indices: Indices = field(default_factory=Indices)

    def arguments(self):
        args = super().arguments()
        return args + ([self.damage_argument] if self.damage_argument != NONE else [])


@dataclass
class FakeOmniLight:
    position: tuple = (0.0, 0.0, 0.0)  # f64
    uv1: tuple = (0.0, 0.0)
    uv2: tuple = (0.0, 0.0)
    size: float = 0.0
    link: int = 0


@dataclass
class FakeSpotLight(FakeOmniLight):
    back_uv1: tuple = (0.0, 0.0)
    back_uv2: tuple = (0.0, 0.0)
    back_side: int = 0


@_content
class FakeOmniLightsNode(BaseRenderNode):
    CLASS_NAME: ClassVar[str] = "model::FakeOmniLightsNode"
    parents: list = field(default_factory=lambda: [None])  # tree nodes
    lights: list = field(default_factory=list)


@_content
class AnimatedFakeOmniLightsNode(FakeOmniLightsNode):
    CLASS_NAME: ClassVar[str] = "model::AnimatedFakeOmniLightsNode"
    argument: int = NONE
    values: list = field(default_factory=list)  # f32, 128 per light

    def arguments(self):
        return super().arguments() + ([self.argument] if self.argument != NONE else [])


@dataclass(eq=False)
class FakeSpotParent:
    node: Node | None = None
    vector: tuple = (0.0, 0.0, 0.0)


@_content
class FakeSpotLightsNode(BaseRenderNode):
    CLASS_NAME: ClassVar[str] = "model::FakeSpotLightsNode"
    version: int = 1
    parents: list = field(default_factory=lambda: [FakeSpotParent()])
    lights: list = field(default_factory=list)
    directions: list = field(default_factory=list)

    def links(self):
        return [p if isinstance(p, FakeSpotParent) else FakeSpotParent(p) for p in self.parents]


@_content
class AnimatedFakeSpotLightsNode(FakeSpotLightsNode):
    CLASS_NAME: ClassVar[str] = "model::AnimatedFakeSpotLightsNode"
    argument: int = NONE
    values: list = field(default_factory=list)

    def arguments(self):
        return super().arguments() + ([self.argument] if self.argument != NONE else [])


@_content
class FakeSpotLights3Node(BaseRenderNode):
    CLASS_NAME: ClassVar[str] = "model::FakeSpotLights3Node"
    parents: list = field(default_factory=lambda: [None])
    vertices: dict = field(default_factory=dict)


@_content
class ShellNode(BaseNode):
    CLASS_NAME: ClassVar[str] = "model::ShellNode"
    control: Node | None = None
    vertex_format: object = field(default_factory=dict)
    vertices: dict = field(default_factory=dict)
    indices: Indices = field(default_factory=Indices)


@_content
class ShellSkinNode(BaseNode):
    CLASS_NAME: ClassVar[str] = "model::ShellSkinNode"
    control: Node | None = None  # not written
    bones: list = field(default_factory=list)
    argument: int = NONE  # written, but not counted among the model's handles
    box: tuple = EMPTY_BOX
    vertex_format: object = field(default_factory=dict)
    vertices: dict = field(default_factory=dict)
    indices: Indices = field(default_factory=Indices)


@_content
class SegmentsNode(BaseNode):
    CLASS_NAME: ClassVar[str] = "model::SegmentsNode"
    control: Node | None = None
    segments: list = field(default_factory=list)  # [((x, y, z), (x, y, z))]


@dataclass(eq=False)
class Model:
    """The root node: transform root, content lists, boxes."""

    CLASS_NAME: ClassVar[str] = "model::RootNode"
    root: Node | None = field(default_factory=lambda: Node("root"))
    _: KW_ONLY
    connectors: list = field(default_factory=list)
    render_nodes: list = field(default_factory=list)
    shell_nodes: list = field(default_factory=list)
    lights: list = field(default_factory=list)
    bbox: tuple = EMPTY_BOX
    user_box: tuple = EMPTY_BOX
    light_box: tuple = EMPTY_BOX
    name: str = ""
    version: int = 3
    properties: list = field(default_factory=list)

    def properties_sets(self):
        """The distinct materials of the render nodes, by identity, in order of first use."""
        table = []
        for node in self.render_nodes:
            if not any(node.material is m for m in table):
                table.append(node.material)
        return table

    def num_handles(self):
        args = set()
        for node in walk(self.root):
            args.update(node.arguments())
        for group in (self.connectors, self.render_nodes, self.lights, self.shell_nodes):
            for node in group:
                args.update(node.arguments())
        return max(args) + 1 if args else 0


def walk(root):
    """The transform tree in node order (pre-order, children in list order)."""
    out = []
    stack = [root]
    while stack:
        node = stack.pop()
        out.append(node)
        stack.extend(reversed(node.children))
    return out


# ----------------------------------------------------------------------------------------
# Writing


def _utf8(text):
    return text.encode("utf-8") if isinstance(text, str) else bytes(text)


def string_table(strings):
    """The string table bytes for pooled strings (bytes), in id order."""
    return b"".join(s + b"\0" for s in strings)


class Writer:
    """Appends records to ``body``; pooled strings go to ``strings`` (bytes, id order)."""

    def __init__(self):
        self.body = bytearray()
        self.strings = []
        self._ids = {}

    # numbers
    def u8(self, v):
        self.body += struct.pack("<B", v)

    def u16(self, v):
        self.body += struct.pack("<H", v)

    def u32(self, v):
        self.body += struct.pack("<I", v)

    def u64(self, v):
        self.body += struct.pack("<Q", v)

    def f32(self, *values):
        for v in values:
            self.body += struct.pack("<f", f32(v))

    def f64(self, *values):
        for v in values:
            self.body += struct.pack("<d", v)

    def sid(self, text):
        """A pooled string: its u32 id (text up to its first NUL)."""
        raw = _utf8(text).split(b"\0", 1)[0]
        idx = self._ids.get(raw)
        if idx is None:
            idx = self._ids[raw] = len(self.strings)
            self.strings.append(raw)
        self.u32(idx)

    def name(self, text):
        """A node name: u32 length and the bytes, not pooled."""
        raw = _utf8(text)
        self.u32(len(raw))
        self.body += raw

    # properties
    def property(self, p):
        self.sid(p.CLASS_NAME)
        self.sid(p.name)
        if isinstance(p, (UIntProperty, ArgumentProperty)):
            self.u32(p.value if isinstance(p, UIntProperty) else p.argument)
        elif isinstance(p, FloatProperty):
            self.f32(p.value)
        elif isinstance(p, (Vec2fProperty, Vec3fProperty, Vec4fProperty)):
            self.f32(*p.value)
        elif isinstance(p, StringProperty):
            self.sid(p.value)
        elif isinstance(p, AnimatedFloatProperty):
            self.u32(p.argument)
            self.u32(len(p.keys))
            for time, value in p.keys:
                self.f64(time)
                if p.WIDTH == 1:
                    self.f32(value)
                else:
                    assert len(value) == p.WIDTH
                    self.f32(*value)
        else:
            raise TypeError("unknown property class %r" % type(p).__name__)

    def properties(self, props, version=0):
        """A property list; a version other than 0 adds "__VERSION__" at the end."""
        extra = [UIntProperty("__VERSION__", version)] if version != 0 else []
        self.u32(len(props) + len(extra))
        for p in list(props) + extra:
            self.property(p)

    def static_properties(self, props):
        chosen = [p for p in props if not p.ANIMATED]
        self.u32(len(chosen))
        for p in chosen:
            self.property(p)

    def animated_properties(self, props):
        chosen = [p for p in props if p.ANIMATED]
        self.u32(len(chosen))
        for p in chosen:
            self.property(p)

    # materials
    def texture(self, t):
        self.u32(t.channel)
        self.sid(lower(t.file_name.split("\0", 1)[0]))
        for s in t.settings:
            self.u32(s)
        self.f32(*_matrix16(t.matrix))

    def vertex_format(self, fmt):
        self.u32(NUM_SEMANTICS)
        for c in _counts(fmt, NUM_SEMANTICS, 0):
            self.u8(c)

    def channels(self, channels):
        self.u32(NUM_CHANNELS)
        for c in _counts(channels, NUM_CHANNELS, NONE):
            self.u32(c)

    def material(self, m):
        start = len(self.body)
        self.sid("BLENDING")
        self.u8(m.blending & 0xFF)
        self.sid("DEPTH_BIAS")
        self.u32(1 if m.depth_bias else 0)
        self.sid("VERTEX_FORMAT")
        self.vertex_format(m.vertex_format)
        self.sid("TEXTURE_COORDINATES_CHANNELS")
        self.channels(m.channels)
        self.sid("MATERIAL_NAME")
        self.sid(m.material_name)
        self.sid("NAME")
        self.sid(m.name)
        self.sid("SHADOWS")
        self.u8((1 if m.shadow_caster else 0) | (4 if m.second_shadow else 0))
        self.sid("TEXTURES")
        slots = m.textures if isinstance(m.textures, dict) else dict(enumerate(m.textures))
        used = {s: t for s, t in slots.items() if t is not None and t.is_set()}
        if 2 in used and 13 in used:
            # The material loses slot 2 when slot 13 is set too.
            del used[2]
        self.u32(len(used))
        for slot in sorted(used):
            self.u32(slot)
            self.texture(used[slot])
        self.sid("UNIFORMS")
        self.static_properties(m.uniforms)
        self.sid("ANIMATED_UNIFORMS")
        self.animated_properties(m.uniforms)
        entries = 10
        if m.billboard:
            entries += 1
            self.sid("BILLBOARD")
            self.u8(m.billboard_value1 & 0xFF)
            self.u8(m.billboard_value2 & 0xFF)
        if m.decal & 0xFF:
            entries += 1
            self.sid("DECAL")
            self.u8(m.decal & 0xFF)
        self.body[start:start] = struct.pack("<I", entries)

    # meshes
    def vertices(self, vertices):
        attrs = _attributes(vertices)
        counts = set()
        for _, comps, data in attrs:
            if data:
                if comps <= 0 or len(data) % comps:
                    raise WriteError("Vertex data is invalid.")
                counts.add(len(data) // comps)
        if len(counts) > 1:
            raise WriteError("Vertex data is invalid.")
        count = 0
        if attrs and attrs[0][1] > 0:
            count = len(attrs[0][2]) // attrs[0][1]
        floats = []
        for i in range(count):
            for _, comps, data in attrs:
                if comps > 0:
                    if len(data) < comps * (i + 1):
                        raise IndexError("invalid vector subscript")
                    floats += data[comps * i: comps * (i + 1)]
        self.u32(count)
        self.u32(len(floats) // count if count else 0)
        self.f32(*floats)

    def indices(self, ind):
        values = list(ind.indices)
        top = max(values, default=0)
        code, fmt = (0, "<B") if top < 256 else (1, "<H") if top < 65536 else (2, "<I")
        self.u8(code)
        self.u32(len(values))
        self.u32(ind.primitive_type)
        for v in values:
            self.body += struct.pack(fmt, v)

    def getvalue(self):
        return bytes(self.body)


class _ModelWriter(Writer):
    def __init__(self, model):
        super().__init__()
        self.model = model
        self.index = {}

    def tidx(self, node):
        """Transform index of a tree node."""
        idx = self.index.get(id(node)) if node is not None else None
        if idx is None:
            raise IndexError("invalid unordered_map<K, T> key")
        return idx

    # heads
    def base_head(self, node, version):
        self.sid(node.CLASS_NAME)
        self.name(node.name)
        self.u32(0)
        self.properties(node.properties, version)

    def render_head(self, node, version):
        self.base_head(node, version)
        self.u32(0)
        for i, m in enumerate(self.table):
            if m is node.material:
                self.u32(i)
                return
        raise WriteError("Unknown properties set. Node: %s." % node.name)

    def shell_head(self, node):
        self.base_head(node, node.version)
        if node.control is None:
            raise WriteError("Control node isn't set. BaseShellNode: %s." % node.name)
        self.u32(self.tidx(node.control))

    # root
    def root(self):
        m = self.model
        self.base_head(m, m.version)
        for box in (m.bbox, m.user_box, m.light_box):
            self.f64(*(f32(v) for v in box))
        self.table = m.properties_sets()
        for node in m.render_nodes:
            if node.material is None:
                # A render node without material is refused as the render head refuses it.
                raise WriteError("Unknown properties set. Node: %s." % node.name)
        self.u32(len(self.table))
        for mat in self.table:
            self.material(mat)
        self.u32(0)
        self.u32(m.num_handles())

    # transform tree
    def tree_node(self, node):
        self.sid(node.save_class_name())
        self.name(node.name)
        self.u32(0)
        self.properties(node.properties)
        if isinstance(node, BillboardNode):
            self.u8(node.setting1 & 0xFF)
            self.u8(node.setting2 & 0xFF)
            self.f64(*_matrix16(node.matrix))
            self.f64(*node.vector)
        elif isinstance(node, TransformNode):
            self.f64(*_matrix16(node.matrix))
            if isinstance(node, ArgAnimationNode):
                self.animation(node)
            if isinstance(node, (Bone, ArgAnimatedBone)):
                self.f64(*_matrix16(node.inv_base_matrix))
        elif isinstance(node, ArgVisibilityNode):
            self.u32(len(node.visibility))
            for argument, ranges in node.visibility:
                self.u32(argument)
                self.u32(len(ranges))
                for start, end in ranges:
                    self.f64(start, end)
        elif isinstance(node, LodNode):
            self.u32(len(node.levels))
            for a, b in node.levels:
                self.f64(a, b)

    def animation(self, node):
        self.f64(*node.base_position)
        self.f64(*node.base_rotation)
        self.f64(*node.base_scale_orientation)
        self.f64(*node.base_scale)
        self.u32(len(node.position))
        for ch in node.position:
            if ch.argument == NONE:
                raise WriteError("Node '%s' has invalid position handle." % node.name)
            self.u32(ch.argument)
            self.keys(ch.keys)
        self.u32(len(node.rotation))
        for ch in node.rotation:
            if ch.argument == NONE:
                raise WriteError("Node '%s' has invalid rotation handle." % node.name)
            self.u32(ch.argument)
            self.keys(ch.keys)
        self.u32(len(node.scale))
        for ch in node.scale:
            if ch.argument == NONE:
                raise WriteError("Node '%s' has invalid scale handle." % node.name)
            self.u32(ch.argument)
            self.keys(ch.orientation_keys)
            self.keys(ch.scale_keys)

    def keys(self, keys):
        self.u32(len(keys))
        for time, value in keys:
            self.f64(time, *value)

    # content
    def content(self, node):
        getattr(self, "_" + type(node).__name__)(node)

    def _Connector(self, node):
        self.base_head(node, node.version)
        self.u32(self.tidx(node.control))
        self.u32(0)

    def _LightNode(self, node):
        self.base_head(node, node.version)
        self.u32(self.tidx(node.control))
        self.u8(node.kind & 0xFF)
        volume = node.version == 3
        self.u32(10 if volume else 7)
        for p in node.light_properties():
            self.property(p)
        if volume:
            for p in (node.radius_factor, node.density_factor, node.near_distance):
                self.property(p)
            self.u8(node.volume_type & 0xFF)
        if node.texture.is_set():
            self.u8(1)
            self.texture(node.texture)
        else:
            self.u8(0)

    @staticmethod
    def _pivot_version(node):
        # A node with transparent pivots is written with version 2.
        return 2 if node.pivots and node.version < 2 else node.version

    def _pivots(self, node):
        if len(node.pivots) > MAX_PIVOTS:
            raise WriteError("Too much transparent pivots.")
        self.u32(len(node.pivots))
        for p in node.pivots:
            self.f32(*p)

    def _RenderNode(self, node):
        version = self._pivot_version(node)
        self.render_head(node, version)
        links = node.links()
        self.u32(len(links))
        if len(links) == 1:
            self.u32(self.tidx(links[0].node))
            self.u32(links[0].argument)
        else:
            for link in links:
                self.u32(self.tidx(link.node))
                self.u32(0)
                self.u32(link.argument)
        self.vertices(node.vertices)
        self.indices(node.indices)
        if version >= 1:
            self.u32(node.purpose)
        if version >= 2:
            self._pivots(node)

    def _NumberNode(self, node):
        self._RenderNode(node)
        for i in range(len(node.parents)):
            if i >= len(node.numbers):
                raise IndexError("invalid vector subscript")
            self.u32(len(node.numbers[i]))
            for a1, v1, a2, v2 in node.numbers[i]:
                self.u32(a1 & NONE)
                self.f32(v1)
                self.u32(a2 & NONE)
                self.f32(v2)

    def _SkinNode(self, node):
        version = self._pivot_version(node)
        self.render_head(node, version)
        self.u32(len(node.bones))
        for bone in node.bones:
            self.u32(self.tidx(bone))
        self.u32(node.damage_argument)
        if version >= 1:
            self.f32(*node.skin_box)
        if version >= 2:
            self._pivots(node)
        self.vertices(node.vertices)
        self.indices(node.indices)

    def _omni_light(self, light):
        self.f64(*light.position)
        self.f32(*light.uv1, *light.uv2, light.size)
        self.u32(light.link)

    def _FakeOmniLightsNode(self, node):
        self.render_head(node, node.version)
        self.u32(len(node.parents))
        for p in node.parents:
            self.u32(self.tidx(p))
            self.u32(0)
        self.u32(len(node.lights))
        for light in node.lights:
            self._omni_light(light)

    def _light_animation(self, node):
        if node.argument == NONE:
            raise WriteError("Argument of animated fake omni lights must be valid. Node id: %s."
                             % node.CLASS_NAME)
        self.u32(node.argument)
        self.u32(FLOATS_PER_LIGHT)
        n, lights = len(node.values), len(node.lights)
        # Without lights only an empty table passes (no division by zero).
        ok = n // lights == FLOATS_PER_LIGHT if lights else n == 0
        if not ok:
            raise WriteError("Invalid data size. Node id: %s." % node.CLASS_NAME)
        self.u32(n)
        self.f32(*node.values)

    def _AnimatedFakeOmniLightsNode(self, node):
        self._FakeOmniLightsNode(node)
        self._light_animation(node)

    def _FakeSpotLightsNode(self, node):
        self.render_head(node, node.version)
        links = node.links()
        self.u32(len(links))
        for link in links:
            self.u32(self.tidx(link.node))
            self.u32(0)
            self.f32(*link.vector)
        self.u32(len(node.lights))
        for light in node.lights:
            self._omni_light(light)
            self.f32(*light.back_uv1, *light.back_uv2)
            self.u8(1 if light.back_side else 0)
        if node.version == 2:
            if len(node.directions) != len(node.lights):
                raise WriteError("FakeSpotLightsNode's directions array != the number of lights."
                                 " Node id: %s." % node.CLASS_NAME)
            for d in node.directions:
                self.f32(*d)

    def _AnimatedFakeSpotLightsNode(self, node):
        self._FakeSpotLightsNode(node)
        self._light_animation(node)

    def _FakeSpotLights3Node(self, node):
        self.render_head(node, node.version)
        self.u32(len(node.parents))
        for p in node.parents:
            self.u32(self.tidx(p))
        self.vertices(node.vertices)

    def _ShellNode(self, node):
        self.shell_head(node)
        self.vertex_format(node.vertex_format)
        self.vertices(node.vertices)
        self.indices(node.indices)

    def _ShellSkinNode(self, node):
        self.base_head(node, node.version)
        self.u32(len(node.bones))
        for bone in node.bones:
            self.u32(self.tidx(bone))
        self.u32(node.argument)
        b = [f32(v) for v in node.box]
        if b[3] >= b[0] and b[4] >= b[1] and b[5] >= b[2]:
            self.f32(*b)
        self.vertex_format(node.vertex_format)
        self.vertices(node.vertices)
        self.indices(node.indices)

    def _SegmentsNode(self, node):
        self.shell_head(node)
        self.u32(len(node.segments))
        for start, end in node.segments:
            self.f32(*start, *end)

    def write(self):
        m = self.model
        if m.root is None:
            raise ValueError("the model has no root transform node")
        nodes = walk(m.root)
        for i, node in enumerate(nodes):
            if id(node) in self.index:
                raise ValueError("node %r occurs twice in the transform tree" % node.name)
            self.index[id(node)] = i
        self.u64(0)
        self.root()
        self.u32(len(nodes))
        for node in nodes:
            self.tree_node(node)
        parents = {id(c): self.index[id(n)] for n in nodes for c in n.children}
        for node in nodes:
            self.u32(parents.get(id(node), NONE))
        groups = [("CONNECTORS", m.connectors), ("SHELL_NODES", m.shell_nodes),
                  ("LIGHT_NODES", m.lights), ("RENDER_NODES", m.render_nodes)]
        groups = [(g, members) for g, members in groups if members]
        self.u32(len(groups))
        for group, members in groups:
            self.sid(group)
            self.u32(len(members))
            for node in members:
                self.content(node)
        table = string_table(self.strings)
        return MAGIC + struct.pack("<HI", VERSION, len(table)) + table + bytes(self.body)


def encode(model):
    """The bytes of the model file (format version 10) for a model."""
    return _ModelWriter(model).write()


def diff(expected, actual, context=16):
    """A short text locating the first difference of two byte strings (for assert messages)."""
    n = next((i for i, (a, b) in enumerate(zip(expected, actual)) if a != b), min(len(expected), len(actual)))
    lo = max(0, n - context)
    return "first difference at offset %d (lengths %d, %d)\nexpected ...%s\nactual   ...%s" % (
        n, len(expected), len(actual), expected[lo:n + context].hex(" "), actual[lo:n + context].hex(" "))
