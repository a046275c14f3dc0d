import os
import re
import subprocess
import sys

import pytest

from conftest import MODULE_NAME, MODULES_DIR

TAG = "PYVKM_3%d" % sys.version_info[1]


def run_logging(code):
    env = dict(os.environ, PYTHONPATH=MODULES_DIR)
    script = f"import {MODULE_NAME} as m\n{code}\n"
    return subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env)


@pytest.mark.parametrize(
    "function, level",
    [("log_error", "ERROR  "), ("log_info", "INFO   "), ("log_warning", "WARNING"), ("log_debug", "DEBUG  ")],
)
def test_log_functions_write_one_line_with_the_module_tag(function, level):
    result = run_logging(f"m.{function}('hello %s %n %d 100%')")
    assert result.returncode == 0, result.stderr
    lines = result.stderr.splitlines()
    assert len(lines) == 1
    pattern = r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} " + re.escape(f"{level} {TAG} (") + r"[^)]*\): "
    assert re.match(pattern, lines[0]), lines[0]
    assert lines[0].endswith("): hello %s %n %d 100%")


def test_log_message_with_nul_is_refused(pyvkm):
    with pytest.raises(ValueError):
        pyvkm.log_info("a\0b")
    with pytest.raises(TypeError):
        pyvkm.log_info(None)


def test_docstrings(pyvkm):
    expected = {
        "get_num_alived_objects": "Returns number of alived objects.",
        "dev_mode": "Returns if development mode is enabled.",
        "enable_model_optimization": "Controls which optimizationa will be enabled.",
        "log_error": "Writes error message to log.",
        "log_info": "Writes info message to log.",
        "log_warning": "Writes warning message to log.",
        "log_debug": "Writes debug message to log.",
    }
    for name, doc in expected.items():
        assert getattr(pyvkm, name).__doc__.strip().endswith(doc)
    assert pyvkm.Node.__doc__ is None


def test_unknown_optimization_names_are_ignored(pyvkm):
    for name in ["MergeNodes", "mergeNodes ", "", "mergePropertiesSets"]:
        pyvkm.enable_model_optimization(name, False)
