"""Times reads of obj.__class__, type(obj) and isinstance on a bound object (Node), an object of
a script subclass of it, and a plain script object. A bound class's __class__ is the guard's
descriptor (ClassGuard.h), which the interpreter reads through the generic attribute lookup;
a plain object's is object.__class__, which the interpreter reads in a specialised instruction.
Then method calls and reads of methods through the object and through the class, which the
interpreter's attribute cache serves. Each figure is the best of several runs.

    python3.11 bench/class_reads.py [--after-subinterpreter] [reads] [build folder]

--after-subinterpreter first has a subinterpreter import the module and call it.
"""
import os
import sys
import timeit

from pyvkm_module import import_pyvkm

RUNS = 5


def call_from_a_subinterpreter(pyvkm):
    import _testcapi

    code = "import sys\nsys.path.insert(0, %r)\nimport %s as pyvkm\npyvkm.Node('s').getName()\n" % (
        os.path.dirname(pyvkm.__file__), pyvkm.__name__)
    assert _testcapi.run_in_subinterp(code) == 0


def table(title, objects, statements, namespace, reads):
    print(title)
    print("  %-16s" % "" + "".join("%30s" % s for s in statements))
    for label, obj in objects.items():
        row = []
        for statement in statements:
            timer = timeit.Timer(statement, globals=dict(namespace, obj=obj))
            row.append(min(timer.repeat(RUNS, reads)) / reads * 1e9)
        print("  %-16s" % label + "".join("%30.1f" % ns for ns in row))


def main():
    after_subinterpreter = "--after-subinterpreter" in sys.argv
    if after_subinterpreter:
        sys.argv.remove("--after-subinterpreter")
    reads = int(sys.argv[1]) if len(sys.argv) > 1 else 1000000
    pyvkm = import_pyvkm()
    if after_subinterpreter:
        call_from_a_subinterpreter(pyvkm)

    class Sub(pyvkm.Node):
        pass

    class Plain:
        pass

    objects = {"Node": pyvkm.Node("n"), "script subclass": Sub("s"), "plain object": Plain()}
    namespace = {"Transform": pyvkm.Transform}
    print("%d reads, best of %d runs, ns a read%s:" % (reads, RUNS, " (after a subinterpreter's call)"
                                                       if after_subinterpreter else ""))
    table("classes", objects, ("obj.__class__", "type(obj)", "isinstance(obj, Transform)"), namespace, reads)
    del objects["plain object"]
    table("methods", objects, ("obj.getName()", "obj.getName", "type(obj).getName"), namespace, reads)


if __name__ == "__main__":
    main()
