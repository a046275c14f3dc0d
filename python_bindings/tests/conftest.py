import importlib
import os
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD_DIR = os.environ.get("PYVKM_BUILD_DIR", os.path.join(ROOT, "build"))
MODULE_NAME = "pyvkm_3%d" % sys.version_info[1]
OTHER_NAME = "pyvkm_311" if MODULE_NAME == "pyvkm_313" else "pyvkm_313"
MODULES_DIR = os.path.join(BUILD_DIR, "modules", MODULE_NAME)
OTHER_MODULES_DIR = os.path.join(BUILD_DIR, "modules", OTHER_NAME)

sys.path.insert(0, MODULES_DIR)
# Test helpers beside this file (the reference encoder vkm10) import in every import mode.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))


@pytest.fixture(scope="session")
def pyvkm():
    """The module built for the running interpreter."""
    return importlib.import_module(MODULE_NAME)


@pytest.fixture(scope="session")
def probe():
    """The test-only module that exposes the array conversions."""
    return importlib.import_module("pyvkm_probe_3%d" % sys.version_info[1])


@pytest.fixture
def np():
    return pytest.importorskip("numpy")


# The save-time optimisation passes, by the names of their switches.
SWITCHES = (
    "optimizeTransformations",
    "mergePopertiesSets",
    "optimizeTextureChannels",
    "mergeNodes",
    "extremlyOptimizeMeshes",
    "optimizeVertexCache",
)


@pytest.fixture
def switch_on(pyvkm):
    """Switches on the named passes only; all six are on again (their default) afterwards."""

    def only(*names):
        for name in SWITCHES:
            pyvkm.enable_model_optimization(name, name in names)

    yield only
    only(*SWITCHES)


@pytest.fixture
def render():
    """Builds render objects as Model.addRenderNode does and describes their model nodes."""
    probe = importlib.import_module("pyvkm_render_probe_3%d" % sys.version_info[1])
    yield probe
    probe.clear_added_nodes()
