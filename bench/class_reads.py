"""Times reads of obj.__class__, type(obj) and isinstance on a bound object (Node), an object of
a script subclass of it, and a plain script object. A bound class's __class__ is the guard's
descriptor (ClassGuard.h), which the interpreter reads through the generic attribute lookup;
a plain object's is object.__class__, which the interpreter reads in a specialised instruction.
Each figure is the best of several runs.

    python3.11 bench/class_reads.py [reads] [build folder]
"""
import sys
import timeit

from pyvkm_module import import_pyvkm

RUNS = 5


def main():
    reads = int(sys.argv[1]) if len(sys.argv) > 1 else 1000000
    pyvkm = import_pyvkm()

    class Sub(pyvkm.Node):
        pass

    class Plain:
        pass

    objects = {"Node": pyvkm.Node("n"), "script subclass": Sub("s"), "plain object": Plain()}
    statements = ("obj.__class__", "type(obj)", "isinstance(obj, Transform)")
    print("%d reads, best of %d runs, ns a read:" % (reads, RUNS))
    print("  %-16s" % "" + "".join("%30s" % s for s in statements))
    for label, obj in objects.items():
        namespace = {"obj": obj, "Transform": pyvkm.Transform}
        row = []
        for statement in statements:
            timer = timeit.Timer(statement, globals=namespace)
            row.append(min(timer.repeat(RUNS, reads)) / reads * 1e9)
        print("  %-16s" % label + "".join("%30.1f" % ns for ns in row))


if __name__ == "__main__":
    main()
