# Every text argument is handed on as a NUL-terminated UTF-8 text: an embedded
# NUL is refused (ValueError), and so are bytes that are not UTF-8, when they
# are given (UnicodeDecodeError, a ValueError), so that no later getName,
# repr or getBoneNames fails on them. UTF-8 bytes are taken as the text.
import os

import pytest

# Each entry takes the text to try and makes the call.
TEXT_TAKERS = {
    "Node": lambda m, t: m.Node(t),
    "Transform": lambda m, t: m.Transform(t),
    "Lod": lambda m, t: m.Lod(t, [1.0]),
    "Bone": lambda m, t: m.Bone(t),
    "Connector": lambda m, t: m.Connector(t),
    "Connector.setPropertyFloat": lambda m, t: m.Connector("c").setPropertyFloat(t, 1.0),
    "Connector.setPropertyString name": lambda m, t: m.Connector("c").setPropertyString(t, "v"),
    "Connector.setPropertyString value": lambda m, t: m.Connector("c").setPropertyString("n", t),
    "PBRNode name": lambda m, t: m.PBRNode(t, "material"),
    "PBRNode material": lambda m, t: m.PBRNode("node", t),
    "PBRNode.getBlock": lambda m, t: m.PBRNode("n", "m").getBlock(t),
    "IRenderNode.hasBlock": lambda m, t: m.PBRNode("n", "m").hasBlock(t),
    "BaseBlock.setAlbedoMap": lambda m, t: m.BaseBlock().setAlbedoMap(t),
    "BoneBlock.setBoneNames": lambda m, t: m.BoneBlock().setBoneNames(["b0", t]),
    "enable_model_optimization": lambda m, t: m.enable_model_optimization(t, True),
    "log_debug": lambda m, t: m.log_debug(t),
}


@pytest.mark.parametrize("name", sorted(TEXT_TAKERS))
@pytest.mark.parametrize(
    "text, error",
    [
        ("a\0b", ValueError),
        (b"a\0b", ValueError),
        (b"\xff", UnicodeDecodeError),
        (b"ok\xc3", UnicodeDecodeError),  # cut inside a sequence
        (b"\xed\xa0\x80", UnicodeDecodeError),  # an encoded surrogate
        (b"\xc0\xaf", UnicodeDecodeError),  # an overlong '/'
    ],
)
def test_bad_texts_are_refused_when_given(pyvkm, name, text, error):
    with pytest.raises(error):
        TEXT_TAKERS[name](pyvkm, text)


@pytest.mark.parametrize("name", sorted(TEXT_TAKERS))
def test_utf8_bytes_are_taken_as_text(pyvkm, name):
    TEXT_TAKERS[name](pyvkm, "h\u00e9llo \U0001f600".encode())


def test_bad_bone_names_leave_the_list_as_it_was(pyvkm):
    block = pyvkm.BoneBlock()
    block.setBoneNames(["a", b"b"])
    with pytest.raises(UnicodeDecodeError):
        block.setBoneNames(["c", b"\xff"])
    assert block.getBoneNames() == ["a", "b"]
    assert repr(block) == "pyvkm::BoneBlock(BT_Bone; a,b,)"


def test_names_read_back(pyvkm):
    assert pyvkm.Transform("h\u00e9".encode()).getName() == "h\u00e9"
    assert repr(pyvkm.Connector(b"hook")) == "pyvkm::Connector(hook)"


def test_a_save_path_goes_to_the_system_as_its_bytes(pyvkm, tmp_path):
    # Paths are bytes to the system: any bytes but NUL name a file.
    path = bytes(tmp_path) + b"/\xff.vkm"
    assert pyvkm.Model().save(path, 10) == ""
    assert (tmp_path / b"\xff.vkm".decode("utf-8", "surrogateescape")).is_file()
    with pytest.raises(ValueError):
        pyvkm.Model().save(bytes(tmp_path) + b"/a\0b.vkm", 10)
    # A failed save names the path as the system's file names are shown.
    missing = bytes(tmp_path) + b"/missing/\xff.vkm"
    assert pyvkm.Model().save(missing, 10) == "Can't write to file " + os.fsdecode(missing)
