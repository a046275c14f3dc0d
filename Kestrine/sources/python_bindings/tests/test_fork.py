# Forks of a script process after init (os.fork, and a multiprocessing pool of
# the "fork" kind): the child has none of the parent's threads. Its exit and
# deinit return at once with status 0, init starts a task system of its own,
# models save as they do in the parent, and the parent goes on untouched.
#
# Each script runs in a child interpreter (conftest.run_child); a fork's child
# runs under an alarm and a pool's work under a time-out, so that a hang shows
# as a failure. Under the sanitizers these interpreters run without the leak
# check: a fork's child keeps, unfreed, what the parent's task system held, and
# the checker cannot see the stacks and registers of the threads that stayed in
# the parent.

import json
import textwrap

import pytest

from conftest import MODULE_NAME, SMALL_MODEL, run_child

PRELUDE = textwrap.dedent("""
    import hashlib, json, os, signal, sys, tempfile, threading, time

    def settle():
        # Waits until every other thread sleeps, in two looks in a row. Under
        # AddressSanitizer a thread that is still starting may hold a lock of
        # the sanitizer's allocator, which (in this compiler's version) takes
        # no care of fork: a child forked then would wait for it forever.
        me = str(threading.get_native_id())
        calm = 0
        for _ in range(2000):
            states = []
            for tid in os.listdir("/proc/self/task"):
                try:
                    with open("/proc/self/task/%s/stat" % tid) as f:
                        states.append((tid, f.read().rsplit(")", 1)[1].split()[0]))
                except FileNotFoundError:
                    pass
            calm = calm + 1 if all(state == "S" for tid, state in states if tid != me) else 0
            if calm == 2:
                return
            time.sleep(0.005)

    def threads():
        names = []
        for tid in os.listdir("/proc/self/task"):
            with open("/proc/self/task/%s/comm" % tid) as f:
                names.append(f.read().strip())
        return sorted(names)

    def pool_threads(names):
        return [n for n in names if n == "AsyncBootPipeli"]

    def saved(tag):
        return save_small_model(pyvkm, "_%s" % tag)

    def forked(steps, seconds=60):
        # Runs steps() in a child of os.fork under an alarm; the child hands
        # steps' answer back through a pipe and leaves through a normal exit.
        # Answers the child's exit code (minus the signal that ended it) and
        # its answer.
        r, w = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.close(r)
            signal.alarm(seconds)
            with os.fdopen(w, "w") as out:
                json.dump(steps(), out)
            sys.exit(0)
        os.close(w)
        with os.fdopen(r) as into:
            text = into.read()
        _, status = os.waitpid(pid, 0)
        return os.waitstatus_to_exitcode(status), json.loads(text) if text else None

    def report(**values):
        print(json.dumps(values))
""")


def script_report(code, timeout=300):
    result = run_child(SMALL_MODEL + PRELUDE + textwrap.dedent(code), timeout=timeout, leak_check=False)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout.strip().splitlines()[-1]), result.stderr


# What the child does after the fork, before it leaves through a normal exit;
# it fills `answer`.
ENDINGS = {
    "exit": "",
    "deinit twice": """
        pyvkm.deinit()
        pyvkm.deinit()
        answer["threads"] = threads()
    """,
    "init without deinit and a save, left running at exit": """
        pyvkm.init()
        answer["threads"] = threads()
        answer["saved"] = saved("a")
    """,
    "deinit, init again and a save, deinit": """
        pyvkm.deinit()
        pyvkm.init()
        answer["threads"] = threads()
        answer["saved"] = saved("a")
        pyvkm.deinit()
        answer["threads_after_deinit"] = threads()
    """,
}


@pytest.mark.parametrize("ending", ENDINGS)
def test_child_of_a_fork_after_init(ending):
    r, _ = script_report(f"""
        pyvkm.init()
        expected = saved("a")
        settle()
        before = threads()

        def steps():
            answer = {{"threads_at_fork": threads()}}
            exec({textwrap.dedent(ENDINGS[ending])!r}, globals(), {{"answer": answer}})
            return answer

        code, answer = forked(steps)
        after = threads()
        parent_saved = saved("a")
        pyvkm.deinit()
        report(code=code, answer=answer, before=before, after=after, expected=expected,
               parent_saved=parent_saved, after_deinit=threads(), cpus=len(os.sched_getaffinity(0)))
    """)
    assert r["code"] == 0, r
    answer = r["answer"]
    # The child has the forking thread alone.
    assert len(answer["threads_at_fork"]) == 1, r
    if "saved" in answer:
        # A task system of the child's own; the timers are counted across the fork.
        assert len(answer["threads"]) == 1 + r["cpus"] + 1, r
        assert answer["threads"].count("AsyncBootPipeli") == r["cpus"], r
        assert "TaskQueueTimer1" in answer["threads"], r
        assert answer["saved"] == r["expected"], r
    elif "threads" in answer:
        assert len(answer["threads"]) == 1, r
    if "threads_after_deinit" in answer:
        assert len(answer["threads_after_deinit"]) == 1, r
    # The parent's threads, saves and deinit are as before.
    assert r["after"] == r["before"], r
    assert r["before"].count("AsyncBootPipeli") == r["cpus"], r
    assert r["parent_saved"] == r["expected"], r
    assert len(r["after_deinit"]) == 1, r


FORKS = 10


def test_forks_while_pool_threads_log_and_allocate():
    # The task probe carries a core library of its own, whose workers it keeps
    # busy logging and taking memory of the library's pools while the script
    # forks; the module's task system runs beside it.
    r, stderr = script_report(f"""
        import {MODULE_NAME.replace("pyvkm", "pyvkm_task_probe")} as probe

        pyvkm.init()
        expected = saved("b")
        probe.init()
        settle()
        assert probe.busy()

        def steps(i):
            probe.log_info("child %d logs" % i)
            answer = {{"blocks": probe.take_blocks()}}
            probe.deinit()
            probe.init()
            answer["tasks"] = probe.run_tasks()
            pyvkm.deinit()
            pyvkm.init()
            answer["saved"] = saved("b")
            return answer

        results = []
        for i in range({FORKS}):
            results.append(forked(lambda: steps(i)))
            if results[-1][0] != 0:
                break
        rounds = probe.calm()
        parent_tasks = probe.run_tasks()
        probe.deinit()
        report(results=results, rounds=rounds, parent_tasks=parent_tasks, expected=expected)
    """)
    assert r["rounds"] > 0
    assert r["parent_tasks"], r
    assert len(r["results"]) == FORKS, r
    for i, (code, answer) in enumerate(r["results"]):
        assert code == 0, (i, r)
        assert answer == {"blocks": True, "tasks": True, "saved": r["expected"]}, (i, r)
    logged = [line for line in stderr.splitlines() if "PROBE" in line and " logs" in line]
    assert len(logged) == len(r["results"]), stderr


def test_multiprocessing_fork_pool_workers_save_models():
    r, _ = script_report("""
        import multiprocessing

        def work(tag):
            # The parent's task system stayed behind at the fork: deinit
            # returns at once, and the worker's own comes and goes around the
            # save.
            pyvkm.deinit()
            pyvkm.init()
            running = len(pool_threads(threads()))
            result = saved(tag)
            pyvkm.deinit()
            return tag, running, result, len(threads())

        pyvkm.init()
        tags = ["w%d" % i for i in range(8)]
        expected = {tag: saved(tag) for tag in tags}
        settle()
        with multiprocessing.get_context("fork").Pool(4) as pool:
            results = pool.map_async(work, tags).get(timeout=120)
        parent = len(pool_threads(threads()))
        pyvkm.deinit()
        report(results=results, expected=expected, parent=parent, cpus=len(os.sched_getaffinity(0)))
    """)
    assert len(r["results"]) == 8
    for tag, running, result, left in r["results"]:
        assert running == r["cpus"], r
        assert result == r["expected"][tag], r
        # Its own deinit leaves the worker with its one thread.
        assert left == 1, r
    assert r["parent"] == r["cpus"], r
