# The text forms of every script class: the wrapped class's name, "(", the object's identifying
# text and ")"; the five interface and record classes keep the interpreter's default form.

import pytest

ROWS = [(1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1)]


def bone_block(m):
    b = m.BoneBlock()
    b.setBoneNames(["b1", "b2"])
    return b


def loaded_property(m):
    p = m.PropertyFloat()
    p.set(0.5)
    return p


# (script class, how a script makes one, its text form)
TEXTS = [
    ("Model", lambda m: m.Model(), "pyvkm::Model()"),
    ("Node", lambda m: m.Node("hull"), "pyvkm::Node(hull)"),
    ("Transform", lambda m: m.Transform("t", ROWS), "pyvkm::Transform(t)"),
    ("Lod", lambda m: m.Lod("lod", [10.0]), "pyvkm::Lod(lod)"),
    ("NumberRoot", lambda m: m.NumberRoot("digits"), "pyvkm::NumberRoot(digits)"),
    ("VisibilityNode", lambda m: m.VisibilityNode("vis"), "pyvkm::VisibilityNode(vis)"),
    ("AnimationNode", lambda m: m.AnimationNode("door"), "pyvkm::AnimationNode(door)"),
    ("BaseBlock", lambda m: m.BaseBlock(), "pyvkm::BaseBlock(BT_Base)"),
    ("ColorBaseBlock", lambda m: m.ColorBaseBlock(), "pyvkm::ColorBaseBlock(BT_Base)"),
    ("FlirBlock", lambda m: m.FlirBlock(), "pyvkm::FlirBlock(BT_Flir)"),
    ("DamageBlock", lambda m: m.DamageBlock(), "pyvkm::DamageBlock(BT_Damage)"),
    ("BoneBlock", bone_block, "pyvkm::BoneBlock(BT_Bone; b1,b2,)"),
    ("NumberBlock", lambda m: m.NumberBlock(), "pyvkm::NumberBlock(BT_Number)"),
    ("EmissiveBlock", lambda m: m.EmissiveBlock(), "pyvkm::EmissiveBlock(BT_Emissive)"),
    ("EmissiveColorBlock", lambda m: m.EmissiveColorBlock(), "pyvkm::EmissiveColorBlock(BT_Emissive)"),
    ("AoBlock", lambda m: m.AoBlock(), "pyvkm::AoBlock(BT_Ao)"),
    ("DecalBlock", lambda m: m.DecalBlock(), "pyvkm::DecalBlock(BT_Decal)"),
    ("NormalBlock", lambda m: m.NormalBlock(), "pyvkm::NormalBlock(BT_Normal)"),
    ("AormsBlock", lambda m: m.AormsBlock(), "pyvkm::AormsBlock(BT_Aorms)"),
    ("GlassFilterBlock", lambda m: m.GlassFilterBlock(), "pyvkm::GlassFilterBlock(BT_Glass)"),
    ("FakeOmniLights", lambda m: m.FakeOmniLights("lamps"), "pyvkm::FakeOmniLights(lamps)"),
    ("AnimatedFakeOmniLight", lambda m: m.AnimatedFakeOmniLight("blink"), "pyvkm::AnimatedFakeOmniLights(blink)"),
    ("FakeSpotLights", lambda m: m.FakeSpotLights("beams"), "pyvkm::FakeSpotLights(beams)"),
    ("AnimatedFakeSpotLight", lambda m: m.AnimatedFakeSpotLight("flash"), "pyvkm::AnimatedFakeSpotLights(flash)"),
    ("SegmentsNode", lambda m: m.SegmentsNode("rails"), "pyvkm::SegmentsNode(rails)"),
    ("ShellNode", lambda m: m.ShellNode("hull_shell"), "pyvkm::ShellNode(hull_shell)"),
    ("Connector", lambda m: m.Connector("hook"), "pyvkm::Connector(hook)"),
    ("OmniLight", lambda m: m.OmniLight("bulb"), "pyvkm::OmniLight(bulb)"),
    ("SpotLight", lambda m: m.SpotLight("beam"), "pyvkm::SpotLight(beam)"),
    ("Bone", lambda m: m.Bone("spine"), "pyvkm::Bone(spine)"),
    ("PropertyFloat", loaded_property, "pyvkm::PropertyFloat(_DUMMY_NAME_ = 0.500000;)"),
    ("PropertyFloat2", lambda m: m.PropertyFloat2((1.0, 2.0)),
     "pyvkm::PropertyFloat2(_DUMMY_NAME_ = vec2(1.000000,2.000000);)"),
    ("PropertyFloat3", lambda m: m.PropertyFloat3(),
     "pyvkm::PropertyFloat3(_DUMMY_NAME_ = vec3(0.000000,0.000000,0.000000);)"),
    ("PBRNode", lambda m: m.PBRNode("n", "mat"), "pyvkm::PBRNode(EMPTY PBRNode)"),
    ("GlassNode", lambda m: m.GlassNode("n", "mat"), "pyvkm::GlassNode(EMPTY PBRNode)"),
    ("MirrorNode", lambda m: m.MirrorNode("mirror", "glass"), "pyvkm::MirrorNode(mirror)"),
    ("ColorNode", lambda m: m.ColorNode("panel", "paint"), "pyvkm::ColorNode(panel)"),
    ("DeckNode", lambda m: m.DeckNode("deck", "planks"), "pyvkm::DeckNode(deck)"),
]

DEFAULT_FORMS = [
    ("IBlock", lambda m: m.IBlock()),
    ("IRenderNode", lambda m: m.IRenderNode()),
    ("FakeOmniLight", lambda m: m.FakeOmniLight()),
    ("FakeSpotLight", lambda m: m.FakeSpotLight()),
    ("ILight", lambda m: m.ILight()),
]


def test_every_class_is_listed_once(pyvkm):
    assert len(TEXTS) == 38
    classes = [name for name, value in vars(pyvkm).items() if isinstance(value, type)]
    assert sorted([c for c, _, _ in TEXTS] + [c for c, _ in DEFAULT_FORMS]) == sorted(classes)


@pytest.mark.parametrize("cls, make, text", TEXTS, ids=[t[0] for t in TEXTS])
def test_text_form(pyvkm, cls, make, text):
    obj = make(pyvkm)
    assert type(obj) is getattr(pyvkm, cls)
    assert "__repr__" in vars(type(obj))
    assert repr(obj) == text
    assert str(obj) == text


@pytest.mark.parametrize("cls, make", DEFAULT_FORMS, ids=[t[0] for t in DEFAULT_FORMS])
def test_default_form(pyvkm, cls, make):
    obj = make(pyvkm)
    assert "__repr__" not in vars(type(obj))
    assert repr(obj).startswith("<%s.%s object at 0x" % (pyvkm.__name__, cls))


@pytest.mark.parametrize("name", ["", "lämp ☃", "a(b)c", "x" * 300])
def test_names_are_inserted_as_they_are(pyvkm, name):
    for cls in ("Node", "ShellNode", "SegmentsNode", "OmniLight", "SpotLight", "Connector", "FakeOmniLights"):
        assert repr(getattr(pyvkm, cls)(name)) == "pyvkm::%s(%s)" % (cls, name)
