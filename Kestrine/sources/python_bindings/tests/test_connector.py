import pytest


def test_connector_calls(pyvkm):
    c = pyvkm.Connector("hook")
    assert repr(c) == "pyvkm::Connector(hook)"
    c.setControlNode(pyvkm.Node("a"))
    c.setControlNode(pyvkm.Transform("b"))
    c.setPropertyFloat("mass", 1.5)
    c.setPropertyFloat("mass", 2.5)
    c.setPropertyString("mass", "heavy")
    c.setPropertyString("kind", "")
    assert repr(pyvkm.Connector("")) == "pyvkm::Connector()"


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda m, c: c.setControlNode(None), TypeError),
        (lambda m, c: c.setPropertyFloat(None, 1.0), TypeError),
        (lambda m, c: c.setPropertyString("a", None), TypeError),
        (lambda m, c: c.setPropertyString("a\0b", "x"), ValueError),
        (lambda m, c: c.setPropertyString("a", "x\0y"), ValueError),
        (lambda m, c: m.Connector(None), TypeError),
    ],
)
def test_connector_refusals(pyvkm, call, error):
    with pytest.raises(error):
        call(pyvkm, pyvkm.Connector("c"))
