import importlib
import os
import subprocess
import sys
import textwrap

import pytest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "..", ".."))
BUILD_DIR = os.environ.get("PYVKM_BUILD_DIR", os.path.join(ROOT, "build"))
MODULE_NAME = "pyvkm_3%d" % sys.version_info[1]
OTHER_NAME = "pyvkm_311" if MODULE_NAME == "pyvkm_313" else "pyvkm_313"
MODULES_DIR = os.path.join(BUILD_DIR, "modules", MODULE_NAME)
OTHER_MODULES_DIR = os.path.join(BUILD_DIR, "modules", OTHER_NAME)

TESTS_DIR = os.path.dirname(os.path.abspath(__file__))

sys.path.insert(0, MODULES_DIR)
# Test helpers beside this file (the reference encoder vkm10) import in every import mode.
sys.path.insert(0, TESTS_DIR)


# Set by scripts/test.sh when the tests run under the module built with
# AddressSanitizer and UBSan.
SANITIZED = os.environ.get("PYVKM_SANITIZED") == "1"

# Script code for child processes: save_small_model(pyvkm, suffix) builds a
# small model with a mesh under the module pyvkm, saves it, and answers the
# save's message and a digest of the file.
SMALL_MODEL = textwrap.dedent("""
    import hashlib, os, tempfile

    def save_small_model(pyvkm, suffix=""):
        model = pyvkm.Model()
        hull = model.getRootTransform().addChild(pyvkm.Transform("hull" + suffix))
        mesh = pyvkm.PBRNode("mesh" + suffix, "material")
        base = pyvkm.BaseBlock()
        base.setPositions([0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0])
        base.setNormals([0, 0, 1] * 4)
        base.setAlbedoMapUV([0, 0, 1, 0, 0, 1, 1, 1])
        base.setAlbedoMap("Textures/hull.dds")
        mesh.addBlock(base)
        mesh.setIndices([0, 1, 2, 2, 1, 3])
        mesh.setControlNode(hull)
        assert model.addRenderNode(mesh) == ""
        folder = tempfile.mkdtemp()
        path = os.path.join(folder, "m.vkm")
        message = model.save(path, 10)
        with open(path, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        os.remove(path)
        os.rmdir(folder)
        return [message, digest]
""")


def child_command(code, leak_check=True):
    """The command and environment of a fresh interpreter that imports the
    module as pyvkm and runs code. Under the sanitizers the child checks for
    leaks at its exit: it loads nothing but the module and the standard
    library, which leave nothing behind (the test process itself, with numpy
    and pytest loaded, runs without the leak check). leak_check=False leaves
    the check off, for a child whose own children it would misjudge."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in (MODULES_DIR, TESTS_DIR, env.get("PYTHONPATH")) if p)
    if SANITIZED and leak_check:
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=1"
    source = "import %s as pyvkm\n%s" % (MODULE_NAME, code)
    return [sys.executable, "-c", source], env


def run_child(code, timeout=600, leak_check=True):
    """Runs code in a fresh interpreter (child_command); a crash or a hang
    there stays out of the test process. Answers the completed process
    (output as text)."""
    command, env = child_command(code, leak_check)
    return subprocess.run(command, capture_output=True, text=True, env=env, timeout=timeout)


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
