"""Times the conversion of large script arguments: a list of 3 million floats and a numpy
column of 1 million rows through BaseBlock.setPositions, the same list through Lod (a list of
floats), and a list of 300,000 pairs of points through SegmentsNode.set; beside them, in the
same run, the interpreter's own copy of the same values (list(), numpy.asarray). Each figure
is the best of several runs, the runs interleaved.

    python3.11 bench/conversions.py [runs] [build folder]
"""
import random
import sys
import time

from pyvkm_module import import_pyvkm

try:
    import numpy
except ImportError:
    numpy = None


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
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

    best = {label: float("inf") for label in work}
    for _ in range(runs):
        for label, call in work.items():
            best[label] = min(best[label], timed(call))

    print("best of %d runs:" % runs)
    for label, seconds in best.items():
        print("  %-34s %8.1f ms" % (label, seconds * 1000))


if __name__ == "__main__":
    main()
