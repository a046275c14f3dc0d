"""Times Connector.setPropertyFloat and setPropertyString on one connector:
new names (each call appends) and names already set (each call replaces in
place). Each figure is the best of several runs on a fresh connector.

    python3.11 bench/connector_properties.py [calls] [build folder]
"""
import sys
import time

from pyvkm_module import import_pyvkm

RUNS = 3


def main():
    calls = int(sys.argv[1]) if len(sys.argv) > 1 else 100000
    pyvkm = import_pyvkm()
    names = ["property%d" % i for i in range(calls)]

    def best(work):
        times = []
        for _ in range(RUNS):
            hook = pyvkm.Connector("hook")
            start = time.perf_counter()
            work(hook)
            times.append(time.perf_counter() - start)
        return min(times)

    def new_names(hook):
        for n in names:
            hook.setPropertyFloat(n, 1.0)

    def replaced(hook):
        new_names(hook)
        for n in names:
            hook.setPropertyString(n, "text")

    appended = best(new_names)
    both = best(replaced)
    print("%d calls on one connector, best of %d runs:" % (calls, RUNS))
    print("  setPropertyFloat, new names:     %8.3f s  (%6.2f us a call)" % (appended, appended / calls * 1e6))
    print("  setPropertyString, names in use: %8.3f s  (%6.2f us a call)" % (both - appended, (both - appended) / calls * 1e6))


if __name__ == "__main__":
    main()
