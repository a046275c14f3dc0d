"""Times the reduction of noisy animation keys through the module: PropertyFloat(0, keys)
(converts, sorts and reduces the keys, then makes the property), the same with the reduction
off, and AnimatedFakeOmniLight.setLightsAnimation with one light of those keys; beside them,
in the same run, Python's own sorted() of the same keys in shuffled order. Keys are
(i / n, random()); each figure is the best of several runs, the runs interleaved.

    python3.11 bench/key_reduction.py [keys] [build folder]
"""
import random
import sys
import time

from pyvkm_module import import_pyvkm

RUNS = 3


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 1000000
    pyvkm = import_pyvkm()

    rng = random.Random(1)
    keys = [(i / n, rng.random()) for i in range(n)]
    shuffled = list(keys)
    rng.shuffle(shuffled)

    def timed(work):
        start = time.perf_counter()
        work()
        return time.perf_counter() - start

    work = {
        "sorted() of the shuffled keys": lambda: sorted(shuffled),
        "PropertyFloat(0, keys)": lambda: pyvkm.PropertyFloat(0, keys),
        "PropertyFloat(0, keys, False)": lambda: pyvkm.PropertyFloat(0, keys, False),
        "setLightsAnimation([(0, keys)])": lambda: pyvkm.AnimatedFakeOmniLight("f").setLightsAnimation([(0, keys)]),
    }
    best = {label: float("inf") for label in work}
    for _ in range(RUNS):
        for label, call in work.items():
            best[label] = min(best[label], timed(call))

    sort = best["sorted() of the shuffled keys"]
    print("%d noisy keys, best of %d runs:" % (n, RUNS))
    for label, seconds in best.items():
        print("  %-34s %8.3f s  (%5.2f x the sort)" % (label, seconds, seconds / sort))
    reduced = max(best["PropertyFloat(0, keys)"], best["setLightsAnimation([(0, keys)])"])
    print("reducing calls %s the sort" % ("take less time than" if reduced < sort else "take MORE time than"))


if __name__ == "__main__":
    main()
