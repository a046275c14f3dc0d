# A script process that exits with the module's objects still alive: the task
# system left running, model objects held, a model saved. The library's static
# tear-down runs after the interpreter has finished: the process ends with status
# 0, promptly, with nothing written at the tear-down (no warning, error or
# assertion), and under the sanitizers without a leak or a use of freed memory
# (scripts/test.sh runs this file once more under AddressSanitizer, where the
# child processes check for leaks).

import concurrent.futures
import os
import subprocess
import sys

import pytest

from conftest import SANITIZED, child_command, run_child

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


# ---- Threads ended inside argument conversions -----------------------------------------------
#
# Daemon threads stand inside the conversion of an argument, in script code that the conversion
# runs (a number's __float__ or __index__, a sequence's __getitem__, an object's __buffer__, a
# __del__ or __release_buffer__ that the release of an item sets off), when the main thread
# returns. The interpreter ends each of them when it asks for the interpreter's lock during the
# shutdown, by unwinding its stack through the conversion (pthread_exit). The process still ends
# with status 0 and writes nothing, every run.

RUNS = 20

PRELUDE = """
import os, sys, threading, traceback

# Objects that the collections of the shutdown walk through, so that the threads are ended
# while those run.
heap = [[] for _ in range(200000)]
entered = threading.Semaphore(0)

def stay():
    entered.release()
    while True:
        pass

def standing(call):
    # The call is to stay in its conversion until the thread is ended.
    try:
        call()
    except BaseException:
        traceback.print_exc()
    os._exit(3)

class Number:
    def __float__(self):
        stay()

class Index:
    def __index__(self):
        stay()

class Unreferenced:
    # Called without the object: while it runs, only the conversion holds the object.
    __float__ = staticmethod(stay)

class Doomed:
    def __float__(self):
        return 1.0
    def __del__(self):
        stay()

class Stuck:
    def __len__(self):
        return 3
    def __getitem__(self, i):
        stay()

class Made:
    # Makes a new item at each read.
    def __init__(self, n, make):
        self.n, self.make = n, make
    def __len__(self):
        return self.n
    def __getitem__(self, i):
        if i >= self.n:
            raise IndexError(i)
        return self.make()

class Key:
    # A key of a property's animation whose value is made at each read.
    def __len__(self):
        return 2
    def __getitem__(self, i):
        return [0.0, (1.0, Number())][i]

class Exporter:
    def __buffer__(self, flags):
        stay()

class Releaser:
    def __buffer__(self, flags):
        import array
        return memoryview(array.array("f", [1.0]))
    def __release_buffer__(self, view):
        stay()

# Releases after a failure: the conversion fails (the script's exception, no memory) while it
# holds an object that only it holds, and the release of that object runs script code.

def fail(*_):
    raise ValueError("fails")

class FailingIterator:
    # Its __next__ fails without the iterator, which only the conversion then holds.
    __next__ = staticmethod(fail)
    def __iter__(self):
        return self
    def __del__(self):
        stay()

class FailsToIterate:
    def __len__(self):
        return 2
    def __getitem__(self, i):
        return 1.0
    def __iter__(self):
        return FailingIterator()

def generator_with_finally():
    try:
        yield 1.0
        yield 2.0
    finally:
        stay()

class MapsAGenerator(FailsToIterate):
    # map over a generator: the map fails on the first item, and the generator's finally runs
    # when the map is released.
    def __iter__(self):
        return map(fail, generator_with_finally())

def leaving_controls():
    # A list of one control that leaves the list when its length is asked, then fails.
    controls = []
    def leave():
        controls.clear()
        fail()
    leaving = type("Leaving", (), {"__len__": staticmethod(leave), "__getitem__": lambda self, i: 0.0,
                                   "__del__": lambda self: stay()})
    controls.append(leaving())
    return controls

class HugeReleaser:
    # Exports 2**40 floats over a few real bytes, never read: the conversion's copy cannot be
    # allocated (MemoryError), and the release of the view stays.
    def __buffer__(self, flags):
        import ctypes
        return memoryview((ctypes.c_float * 2 ** 40).from_address(id(self)))
    def __release_buffer__(self, view):
        stay()
"""

try:
    import numpy  # noqa: F401

    HAVE_NUMPY = True
except ImportError:
    HAVE_NUMPY = False

# Python code exports buffers from 3.12 on; numpy's object arrays hold script objects.
PY_BUFFERS = sys.version_info >= (3, 12)

# The calls by the kind of conversion, each standing in script code that its conversion runs.
CONVERSIONS = {
    "numbers": [
        "pyvkm.ColorNode('c', 'm').setPositions([1.0, 2.0, Number()])",
        "pyvkm.ColorNode('c', 'm').setIndices([1, Index()])",
        "pyvkm.BaseBlock().setPositions([[1.0], [Number()]])",
        "pyvkm.SegmentsNode('s').set([((0, 0, 0), (1, 1, 1)), ((0, 0, 0), (1, 1, Number()))])",
        "pyvkm.ColorNode('c', 'm').setColor(1.0, Number(), 0.0)",
    ],
    "nested sequences": [
        "pyvkm.BaseBlock().setPositions(Stuck())",
        "pyvkm.Lod('l', Stuck())",
        "pyvkm.PropertyFloat2(0, [Key()])",
        "pyvkm.Model().setBBox(Made(6, Unreferenced))",
        "pyvkm.PBRNode('p', 'm').addTransparentPivot(Made(3, Unreferenced))",
        "pyvkm.Transform('t', [Made(4, Unreferenced)] * 4)",
    ],
    "texts": ["pyvkm.BoneBlock().setBoneNames(Stuck())"],
    "buffers": (
        ["pyvkm.BaseBlock().setPositions([1.0, Exporter()])", "pyvkm.BaseBlock().setPositions(Exporter())"]
        if PY_BUFFERS
        else []
    )
    + (["pyvkm.BaseBlock().setPositions(numpy.array([1.0, Number()], dtype=object))"] if HAVE_NUMPY else []),
    "releases": ["pyvkm.BaseBlock().setPositions(Made(3, Doomed))", "pyvkm.Lod('l', Made(3, Doomed))"]
    + (["pyvkm.BaseBlock().setPositions([1.0, Releaser()])"] if PY_BUFFERS else []),
    "releases after a failure": [
        "pyvkm.Lod('l', FailsToIterate())",
        "pyvkm.BaseBlock().setPositions(FailsToIterate())",
        "pyvkm.Lod('l', MapsAGenerator())",
        "pyvkm.BaseBlock().setPositions(MapsAGenerator())",
        "pyvkm.NumberRoot('n').setControls(leaving_controls())",
    ]
    # The sanitizers end the process at a failed allocation instead of raising.
    + (["pyvkm.BaseBlock().setPositions(HugeReleaser())"] if PY_BUFFERS and not SANITIZED else []),
}

# Kinds run more often than RUNS: the process used to end with an abort in most runs, not all.
RUNS_OF_KIND = {"releases after a failure": 60 if SANITIZED else 100}

# What the sanitizers report of any thread that the interpreter ends, whatever it runs: GCC 12's
# AddressSanitizer checks its own sigaltstack call, made on the thread's stack that the unwinding
# left poisoned (__asan_handle_no_return); UBSan reports pybind11's catch of the forced unwind
# by reference (the module makes that check recoverable, CMakeLists.txt).
SANITIZER_SUPPRESSIONS = {
    "ASAN_OPTIONS": ("asan.supp", "interceptor_name:sigaltstack\n"),
    "UBSAN_OPTIONS": ("ubsan.supp", "null:pybind11::cpp_function::dispatcher\n"),
}


def stuck_threads(calls):
    """A script that starts one daemon thread per call and returns once every thread stands in
    the script code that its call's conversion runs. The threads take turns quickly while they
    start, and at the default pace when the shutdown ends them."""
    lines = [PRELUDE, "import numpy" if any("numpy" in c for c in calls) else "", "sys.setswitchinterval(1e-5)"]
    lines += ["threading.Thread(target=standing, args=(lambda: %s,), daemon=True).start()" % c for c in calls]
    lines += ["for _ in range(%d):\n    entered.acquire()" % len(calls), "sys.setswitchinterval(0.005)"]
    return "\n".join(lines)


def stuck_threads_command(calls, folder):
    """child_command of stuck_threads(calls); files it needs go into folder."""
    command, env = child_command(stuck_threads(calls))
    # The interpreter leaves the ended threads' objects behind: their frames are never cleared.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    if SANITIZED:
        for variable, (name, text) in SANITIZER_SUPPRESSIONS.items():
            path = os.path.join(folder, name)
            with open(path, "w") as f:
                f.write(text)
            env[variable] = env.get(variable, "") + ":suppressions=" + path
    return command, env


@pytest.mark.parametrize("kind", CONVERSIONS)
def test_threads_ended_inside_conversions_leave_a_clean_exit(kind, tmp_path):
    if not CONVERSIONS[kind]:
        pytest.skip("no conversion of this kind runs script code under this interpreter")
    command, env = stuck_threads_command(CONVERSIONS[kind], tmp_path)

    def run(_):
        return subprocess.run(command, capture_output=True, text=True, env=env, timeout=120)

    with concurrent.futures.ThreadPoolExecutor(max(2, min(8, os.cpu_count() or 1))) as pool:
        runs = list(pool.map(run, range(RUNS_OF_KIND.get(kind, RUNS))))
    failed = [r for r in runs if r.returncode != 0 or r.stderr]
    assert not failed, "%d of %d runs failed; one ended with status %d:\n%s" % (
        len(failed), len(runs), failed[0].returncode, failed[0].stderr[-3000:])
