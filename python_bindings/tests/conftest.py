import importlib
import os
import subprocess
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD_DIR = os.environ.get("PYVKM_BUILD_DIR", os.path.join(ROOT, "build"))
MODULE_NAME = "pyvkm_3%d" % sys.version_info[1]
OTHER_NAME = "pyvkm_311" if MODULE_NAME == "pyvkm_313" else "pyvkm_313"
MODULES_DIR = os.path.join(BUILD_DIR, "modules", MODULE_NAME)
OTHER_MODULES_DIR = os.path.join(BUILD_DIR, "modules", OTHER_NAME)

TESTS_DIR = os.path.dirname(os.path.abspath(__file__))

sys.path.insert(0, MODULES_DIR)
# Test helpers beside this file (the reference encoder vkm10) import in every import mode.
sys.path.insert(0, TESTS_DIR)


def run_child(code, timeout=600):
    """Runs code in a fresh interpreter in which the module is imported as
    pyvkm; a crash or a hang there stays out of the test process. Answers the
    completed process (output as text)."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in (MODULES_DIR, TESTS_DIR, env.get("PYTHONPATH")) if p)
    source = "import %s as pyvkm\n%s" % (MODULE_NAME, code)
    return subprocess.run([sys.executable, "-c", source], capture_output=True, text=True, env=env, timeout=timeout)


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
