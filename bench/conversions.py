"""Times the conversion of large script arguments: a list of 3 million floats and a numpy
column of 1 million rows through BaseBlock.setPositions, the same list through Lod (a list of
floats), and a list of 300,000 pairs of points through SegmentsNode.set; beside them, in the
same run, the interpreter's own copy of the same values (list(), numpy.asarray). Each figure
is the best of several runs, the runs interleaved.

    python3.11 bench/conversions.py [runs] [build folder]

Given two or more build folders, it compares their modules side by side: two modules of one
name cannot share a process, so each round starts one process a folder, in turn, and each
process times every row `runs` times. The table gives the best and the median of all the
timings of each folder, over `rounds` rounds (5 by default).

    python3.11 bench/conversions.py [runs] build-a build-b [...] [--rounds N]
"""
import json
import os
import random
import statistics
import subprocess
import sys
import time

from pyvkm_module import import_pyvkm

try:
    import numpy
except ImportError:
    numpy = None


def timings(runs):
    """Every timing of every row, in seconds, the rows interleaved within each run."""
    pyvkm = import_pyvkm()

    rng = random.Random(1)
    floats = [rng.random() for _ in range(3000000)]
    pairs = [((rng.random(), rng.random(), rng.random()), (rng.random(), rng.random(), rng.random()))
             for _ in range(300000)]

    work = {
        "list(floats)": lambda: list(floats),
        "setPositions(3 M-float list)": lambda: pyvkm.BaseBlock().setPositions(floats),
        "Lod(3 M-float list)": lambda: pyvkm.Lod("l", floats),
        "[tuple(a) + tuple(b) for pairs]": lambda: [tuple(a) + tuple(b) for a, b in pairs],
        "SegmentsNode.set(300 k pairs)": lambda: pyvkm.SegmentsNode("s").set(pairs),
    }
    if numpy is not None:
        column = numpy.array(floats[:1000000], dtype=numpy.float64).reshape(-1, 1)
        work["numpy.asarray(column, float32)"] = lambda: numpy.asarray(column, dtype=numpy.float32)
        work["setPositions(1 M-row column)"] = lambda: pyvkm.BaseBlock().setPositions(column)

    def timed(call):
        start = time.perf_counter()
        call()
        return time.perf_counter() - start

    seconds = {label: [] for label in work}
    for _ in range(runs):
        for label, call in work.items():
            seconds[label].append(timed(call))
    return seconds


def compare(runs, builds, rounds):
    """Alternates the builds' processes, `rounds` times; prints best and median ms."""
    here = os.path.abspath(__file__)
    seconds = [{} for _ in builds]
    for _ in range(rounds):
        for i, build in enumerate(builds):
            out = subprocess.run([sys.executable, here, str(runs), build, "--child"], check=True,
                                 capture_output=True, text=True).stdout
            for label, values in json.loads(out).items():
                seconds[i].setdefault(label, []).extend(values)

    print("%d rounds of %d runs, processes alternated; best / median ms:" % (rounds, runs))
    width = max(len(b) for b in builds)
    for label in seconds[0]:
        print("  %s" % label)
        for build, values in zip(builds, seconds):
            values = values[label]
            print("    %-*s %8.1f %8.1f" % (width, build, min(values) * 1000, statistics.median(values) * 1000))


def main():
    args = sys.argv[1:]
    rounds = 5
    if "--rounds" in args:
        at = args.index("--rounds")
        rounds = int(args[at + 1])
        del args[at:at + 2]
    child = "--child" in args
    if child:
        args.remove("--child")
    runs = int(args[0]) if args else 5
    builds = args[1:]
    # import_pyvkm reads the build folder from the second argument.
    sys.argv[1:] = args

    if child:
        print(json.dumps(timings(runs)))
        return
    if len(builds) > 1:
        compare(runs, builds, rounds)
        return

    best = {label: min(values) for label, values in timings(runs).items()}
    print("best of %d runs:" % runs)
    for label, seconds in best.items():
        print("  %-34s %8.1f ms" % (label, seconds * 1000))


if __name__ == "__main__":
    main()
