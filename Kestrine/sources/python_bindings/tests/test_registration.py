# The module's table: the nine functions and the 43 classes in registration order, each class
# with its base, its constructors in overload order and its methods in registration order, as a
# script sees them through dir() order and __dict__.

import re
import sys

import pytest

FUNCTIONS = [
    ("init", "Initialization of plugin."),
    ("deinit", "Deinitialization of plugin."),
    ("get_num_alived_objects", "Returns number of alived objects."),
    ("dev_mode", "Returns if development mode is enabled."),
    ("enable_model_optimization", "Controls which optimizationa will be enabled."),
    ("log_error", "Writes error message to log."),
    ("log_info", "Writes info message to log."),
    ("log_warning", "Writes warning message to log."),
    ("log_debug", "Writes debug message to log."),
]

ROWS = "List[List[float[4]]]"

# (class, base, constructor argument lists, methods)
CLASSES = [
    ("Model", None, [""], "getRootTransform setBBox setUserBox setLightBox save addRenderNode addSegmentsNode "
                          "addShellNode addConnector addLight getName __repr__"),
    ("Node", None, ["str"], "getName addChild __repr__"),
    ("Transform", "Node", ["str", "str, " + ROWS], "setMatrix __repr__"),
    ("Lod", "Node", ["str, List[float]"], "__repr__"),
    ("NumberRoot", "Node", ["str"], "setControls __repr__"),
    ("VisibilityNode", "Node", ["str"], "setArguments __repr__"),
    ("AnimationNode", "Node", ["str"], "setBaseMatrix setPositionAnimation setRotationAnimation setScaleAnimation "
                                       "setBasePosition setBaseRotation setBaseScale __repr__"),
    ("IBlock", None, [""], "getTypeName"),
    ("BaseBlock", "IBlock", [""], "setPositions setNormals setAlbedoMapUV setAlbedoMap setAlbedoMapUVShift __repr__"),
    ("ColorBaseBlock", "IBlock", [""], "setPositions setNormals setColor __repr__"),
    ("FlirBlock", "IBlock", [""], "setFlirMap __repr__"),
    ("DamageBlock", "IBlock", [""], "setAlbedoMapUV setNormalMapUV setPerVertexArguments setAlbedoMap setNormalMap "
                                    "setMask setMaskRGBA setArgument __repr__"),
    ("BoneBlock", "IBlock", [""], "setBoneWeights setBoneIndices setBones getBoneNames setBoneNames setSkinBox "
                                  "__repr__"),
    ("NumberBlock", "IBlock", [""], "setUVParams __repr__"),
    ("EmissiveBlock", "IBlock", [""], "setEmissiveMap setEmissiveMapUV setAmount setColor setEmissiveType "
                                      "setUVShift __repr__"),
    ("EmissiveColorBlock", "IBlock", [""], "setColor setAmount __repr__"),
    ("AoBlock", "IBlock", [""], "setAoMap setAoMapUV setAoShift setAoAnimationArgument __repr__"),
    ("DecalBlock", "IBlock", [""], "setDecalMap setDecalMapUV setDecalShift __repr__"),
    ("NormalBlock", "IBlock", [""], "setNormalMap setNormalMapUV __repr__"),
    ("AormsBlock", "IBlock", [""], "setAormsMap setAormsMapUV __repr__"),
    ("GlassFilterBlock", "IBlock", [""], "setColorMap setInstrumental setColor __repr__"),
    ("IRenderNode", None, [""], "hasBlock"),
    ("FakeOmniLight", None, [""], "setPos setUV setSize"),
    ("FakeOmniLights", "IRenderNode", ["str"], "set setTexture setMinSizeInPixels setMaxDistance setLuminance "
                                               "setShiftToCamera setControlNode __repr__"),
    ("AnimatedFakeOmniLight", "FakeOmniLights", ["str"], "setAnimationArg setLightsAnimation setControlNode __repr__"),
    ("FakeSpotLight", None, [""], "setPos setUV setSize setBackUV setDirection setBackSide"),
    ("FakeSpotLights", "IRenderNode", ["str"], "set setTexture setMinSizeInPixels setMaxDistance setLuminance "
                                               "setShiftToCamera setConeSetup setControlNode __repr__"),
    ("AnimatedFakeSpotLight", "FakeSpotLights", ["str"], "setAnimationArg setLightsAnimation setControlNode __repr__"),
    ("SegmentsNode", None, ["str"], "set setControlNode __repr__"),
    ("ShellNode", None, ["str"], "setIndices setPositions setControlNode __repr__"),
    ("Connector", None, ["str"], "setControlNode setPropertyFloat setPropertyString __repr__"),
    ("ILight", None, [""], "setVolumeRadiusFactor setVolumeDensityFactor setVolumeNearDistance setVolumeType"),
    ("OmniLight", "ILight", ["str"], "setColor setBrightness setDistance setSpecularAmount setSoftness "
                                     "setControlNode __repr__"),
    ("SpotLight", "ILight", ["str"], "setColor setBrightness setDistance setPhi setTheta setAngles setSpecularAmount "
                                     "setSoftness setControlNode __repr__"),
    ("Bone", "Node", ["str", "str, " + ROWS, "str, %s, %s" % (ROWS, ROWS)],
     "setMatrix getName setInvertedBaseBoneMatrix __repr__"),
    ("PropertyFloat", None, ["", "float", "int, List[Tuple[float, float]]", "int, List[Tuple[float, float]], bool"],
     "set setAnim __repr__"),
    ("PropertyFloat2", None, ["", "Tuple[float, float]", "int, List[Tuple[float, Tuple[float, float]]]"],
     "set setAnim __repr__"),
    ("PropertyFloat3", None,
     ["", "Tuple[float, float, float]", "int, List[Tuple[float, Tuple[float, float, float]]]"],
     "set setAnim __repr__"),
    ("PBRNode", "IRenderNode", ["str, str"], "getName setIndices setShadowCaster setTransparentMode setOpacityValue "
                                             "setDecalId addBlock setTwoSided setPurposeWaterMask setControlNode "
                                             "getBlock addTransparentPivot setOpacityFresnelPower "
                                             "setOpacityFresnelFactor __repr__"),
    ("GlassNode", "PBRNode", ["str, str"], "setTransparentMode setGlassType __repr__"),
    ("MirrorNode", "IRenderNode", ["str, str"], "setPositions setNormals setIndices setTexture "
                                                "setTextureCoordinates setControlNode __repr__"),
    ("ColorNode", "IRenderNode", ["str, str"], "setPositions setNormals setIndices setColor setControlNode __repr__"),
    ("DeckNode", "IRenderNode", ["str, str"], "setPositions setNormals setBaseTiledMap setNormalTiledMap "
                                              "setAormsTiledMap setBaseMap setAormsMap setDamageMap setDamageMask "
                                              "setDamageMaskRGBA setTiledUV setRegularUV setRainMask setIndices "
                                              "setTransparentMode setDecalId setArgument setPerVertexArguments "
                                              "setControlNode __repr__"),
]

CLASS_NAMES = [c[0] for c in CLASSES]


def public(names):
    return [n for n in names if not n.startswith("_")]


def test_the_table_has_9_functions_and_43_classes():
    assert len(FUNCTIONS) == 9
    assert len(CLASSES) == 43
    assert len(set(CLASS_NAMES)) == 43


def test_functions_then_classes_in_registration_order(pyvkm):
    # The module's own names, as dir() lists them in the module's __dict__ order.
    assert public(vars(pyvkm)) == [f for f, _ in FUNCTIONS] + CLASS_NAMES


def test_only_the_functions_carry_docstrings(pyvkm):
    for name, doc in FUNCTIONS:
        lines = getattr(pyvkm, name).__doc__.strip().splitlines()
        assert lines[-1] == doc, name
    for cls in CLASS_NAMES:
        assert getattr(pyvkm, cls).__doc__ is None, cls


@pytest.mark.parametrize("name, base, constructors, methods", CLASSES, ids=CLASS_NAMES)
def test_class(pyvkm, name, base, constructors, methods):
    cls = getattr(pyvkm, name)
    assert cls.__name__ == name and cls.__module__ == pyvkm.__name__
    assert cls.__bases__ == ((getattr(pyvkm, base),) if base else (pyvkm.__dict__["Model"].__base__,))
    # The names the class registers itself, in registration order.
    own = [n for n in vars(cls) if not n.startswith("_") or n == "__repr__"]
    assert own == methods.split()
    # Constructors in overload order, their arguments positional only.
    signatures = re.findall(r"__init__\(self: [\w.]+((?:, arg\d+: [^\n]*?)*)\) -> None", cls.__init__.__doc__)
    assert [re.sub(r", arg\d+: ", ", ", s)[2:] for s in signatures] == constructors
    for method in methods.split():
        doc = getattr(cls, method).__doc__
        # A signature, no text of its own, no argument names.
        assert re.fullmatch(r"%s\(self(: [^\n]*?)?\) -> [^\n]*\n?" % method, doc), (method, doc)
        assert not re.search(r"\(self: [^,)]*(, (?!arg\d+:)\w+:)", doc), (method, doc)


def test_no_properties_or_static_methods(pyvkm):
    for name in CLASS_NAMES:
        for key, value in vars(getattr(pyvkm, name)).items():
            assert not isinstance(value, (property, staticmethod, classmethod)), (name, key)


def test_arguments_are_positional_only(pyvkm):
    with pytest.raises(TypeError):
        pyvkm.OmniLight(name="bulb")
    with pytest.raises(TypeError):
        pyvkm.SpotLight("beam").setAngles(phi=pyvkm.PropertyFloat(), s=pyvkm.PropertyFloat())
    with pytest.raises(TypeError):
        pyvkm.Model().save(path="m.vkm", version=10)


def test_scripts_set_and_delete_attributes_of_the_classes(pyvkm):
    # On 3.13 the classes are immutable types (so that subinterpreters cache them apart from
    # their own classes); a script still patches them as any class.
    Node, Transform = pyvkm.Node, pyvkm.Transform

    class Sub(pyvkm.Transform):
        pass

    def shout(self):
        return self.getName().upper()

    Node.shout = shout
    Node.kind = "node"
    setattr(Transform, "kind", "transform")
    try:
        assert Transform("t").shout() == "T" and Sub("s").shout() == "S"
        assert (Node("n").kind, Transform("t").kind, Sub("s").kind) == ("node", "transform", "transform")
        Sub.kind = "sub"
        assert (Transform("t").kind, Sub("s").kind) == ("transform", "sub")
        original = Node.getName
        Node.getName = lambda self: "patched"
        assert Node("n").getName() == "patched" and Transform("t").getName() == "patched"
        Node.getName = original
        assert Transform("t").getName() == "t"
    finally:
        del Node.shout, Node.kind
        delattr(Transform, "kind")
    assert not hasattr(Transform("t"), "kind") and not hasattr(Node, "shout")
    with pytest.raises(AttributeError):
        del Node.never_set
    if sys.version_info >= (3, 13):
        assert Node.__flags__ & (1 << 8) and not Sub.__flags__ & (1 << 8)
        _testcapi = pytest.importorskip("_testcapi")
        # Numbered again from the process's counter, below the numbers interpreters give their
        # own classes.
        Node("n").getName()
        assert 0 < _testcapi.type_get_version(Node) < 1 << 17
