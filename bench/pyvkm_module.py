"""The module built for the running interpreter, for the script benchmarks beside this file:
imported from the build folder named by the second argument (build/ by default)."""
import os
import sys


def import_pyvkm():
    build = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "..", "build")
    name = "pyvkm_3%d" % sys.version_info[1]
    sys.path.insert(0, os.path.join(build, "modules", name))
    return __import__(name)
