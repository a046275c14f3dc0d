# A script process that exits with the module's objects still alive: the task
# system left running, model objects held, a model saved. The library's static
# tear-down runs after the interpreter has finished: the process ends with status
# 0, promptly, with nothing written at the tear-down (no warning, error or
# assertion), and under the sanitizers without a leak or a use of freed memory
# (scripts/test.sh runs this file once more under AddressSanitizer, where the
# child processes check for leaks).

import pytest

from conftest import run_child

SCRIPTS = {
    "import only": "",
    "init, no deinit": "pyvkm.init()",
    "init and deinit": "pyvkm.init()\npyvkm.deinit()",
    "deinit twice without init": "pyvkm.deinit()\npyvkm.deinit()",
    "deinit twice after init": "pyvkm.init()\npyvkm.deinit()\npyvkm.deinit()",
    "init again after deinit, left running": "pyvkm.init()\npyvkm.deinit()\npyvkm.init()",
    "model objects held at exit, no init": "nodes = [pyvkm.Node('n%d' % i) for i in range(50)]",
    "model saved and held, task system running": """
import os, sys, tempfile
pyvkm.init()
model = pyvkm.Model()
root = model.getRootTransform()
for i in range(20):
    root.addChild(pyvkm.Node('child%d' % i))
folder = tempfile.mkdtemp()
path = os.path.join(folder, 'm.vkm')
assert model.save(path, 10) == ""
assert os.path.getsize(path) > 0
os.remove(path)
os.rmdir(folder)
pyvkm.log_info("leaving")
""",
}

# Lines the scripts themselves cause: the task system's creation and the
# script's own message.
EXPECTED_WORDS = ("[ExecHub] name=", "IThreadPolicy policy is not avalible", "leaving")


@pytest.mark.parametrize("name", SCRIPTS)
def test_exit_leaves_nothing_behind(name):
    result = run_child(SCRIPTS[name], timeout=120)
    assert result.returncode == 0, result.stderr
    unexpected = [line for line in result.stderr.splitlines() if not any(w in line for w in EXPECTED_WORDS)]
    assert unexpected == [], result.stderr
