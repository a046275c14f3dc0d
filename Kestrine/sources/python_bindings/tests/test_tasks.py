# init and deinit: the task system's threads, seen from a child process each time
# (the task system is process-wide). The system keeps the first 15 bytes of a
# thread's name: "AsyncBootPipeline-0" shows as "AsyncBootPipeli".

import json
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

from conftest import MODULE_NAME, MODULES_DIR

POOL = "AsyncBootPipeli"

PRELUDE = textwrap.dedent(f"""
    import json, os, sys
    import {MODULE_NAME} as m

    def threads():
        names = []
        for tid in os.listdir("/proc/self/task"):
            with open(f"/proc/self/task/{{tid}}/comm") as f:
                names.append(f.read().strip())
        return sorted(names)

    def report(**values):
        print(json.dumps(values))
""")


def run_child(code, prefix=(), timeout=60):
    env = dict(os.environ, PYTHONPATH=MODULES_DIR)
    script = PRELUDE + textwrap.dedent(code)
    return subprocess.run([*prefix, sys.executable, "-c", script], capture_output=True, text=True, env=env,
                          timeout=timeout)


def child_report(code, prefix=()):
    result = run_child(code, prefix)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout.strip().splitlines()[-1])


def pool_threads(names):
    return [n for n in names if n == POOL]


def timer_threads(names):
    return [n for n in names if n.startswith("TaskQueueTimer")]


def test_docstrings(pyvkm):
    assert pyvkm.init.__doc__.strip().endswith("Initialization of plugin.")
    assert pyvkm.deinit.__doc__.strip().endswith("Deinitialization of plugin.")


def test_init_and_deinit_come_first_in_the_module_table():
    r = child_report("report(names=[n for n in m.__dict__ if not n.startswith('_')][:4])")
    assert r["names"][:3] == ["init", "deinit", "get_num_alived_objects"]


def test_import_starts_no_thread():
    r = child_report("report(threads=threads())")
    assert len(r["threads"]) == 1, r


def test_init_starts_one_pool_thread_per_processor_and_one_timer():
    r = child_report("""
        m.init()
        report(threads=threads(), cpus=len(os.sched_getaffinity(0)))
    """)
    assert len(pool_threads(r["threads"])) == r["cpus"], r
    assert timer_threads(r["threads"]) == ["TaskQueueTimer0"], r
    # The main thread, the pool and the timer: nothing else.
    assert len(r["threads"]) == 1 + r["cpus"] + 1, r


def test_init_twice_deinit_twice_and_init_again():
    r = child_report("""
        m.init()
        m.init()
        twice = threads()
        m.deinit()
        after_deinit = threads()
        m.deinit()
        after_second_deinit = threads()
        m.init()
        again = threads()
        m.deinit()
        report(twice=twice, after_deinit=after_deinit, after_second_deinit=after_second_deinit, again=again,
               cpus=len(os.sched_getaffinity(0)))
    """)
    assert len(pool_threads(r["twice"])) == r["cpus"], r
    assert timer_threads(r["twice"]) == ["TaskQueueTimer0"], r
    assert len(r["after_deinit"]) == 1, r
    assert len(r["after_second_deinit"]) == 1, r
    assert len(pool_threads(r["again"])) == r["cpus"], r
    assert timer_threads(r["again"]) == ["TaskQueueTimer1"], r


def test_deinit_without_init_does_nothing():
    r = child_report("""
        m.deinit()
        report(threads=threads())
    """)
    assert len(r["threads"]) == 1, r


def test_creation_is_logged():
    result = run_child("m.init()\nm.deinit()\n")
    assert result.returncode == 0, result.stderr
    lines = result.stderr.splitlines()
    assert [line.split("): ", 1)[1] for line in lines if "ZUCORESTATIC" in line] == [
        "[ExecHub] name=CpuThreadPool created.",
        "[ExecHub] name=ioThreadPool created.",
        "IThreadPolicy policy is not avalible",
    ], result.stderr


def test_exit_without_deinit_returns_promptly_with_status_0():
    result = run_child("m.init()\n", timeout=30)
    assert result.returncode == 0, result.stderr


def test_exit_without_deinit_from_a_busy_process():
    # Model objects, the log and the task system all alive at exit.
    result = run_child("""
        m.init()
        nodes = [m.Node("n%d" % i) for i in range(100)]
        m.log_info("leaving")
    """, timeout=30)
    assert result.returncode == 0, result.stderr


@pytest.mark.skipif(shutil.which("taskset") is None, reason="taskset is not installed")
def test_two_processors_give_two_pool_threads():
    available = sorted(os.sched_getaffinity(0))
    if len(available) < 2:
        pytest.skip("fewer than two processors available")
    cpus = "%d,%d" % (available[0], available[1])
    r = child_report("""
        m.init()
        report(threads=threads(), cpus=len(os.sched_getaffinity(0)))
    """, prefix=("taskset", "-c", cpus))
    assert r["cpus"] == 2
    assert len(pool_threads(r["threads"])) == 2, r


def test_model_objects_and_switches_survive_init_and_deinit():
    r = child_report("""
        node = m.Node("kept")
        m.enable_model_optimization("mergeNodes", False)
        before = m.get_num_alived_objects()
        m.init()
        m.deinit()
        m.init()
        m.deinit()
        report(before=before, after=m.get_num_alived_objects(), name=node.getName())
    """)
    assert r["before"] == r["after"] >= 1
    assert r["name"] == "kept"
