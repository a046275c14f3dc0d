# Seeded random scripts (random_script.py) in child processes: a crash, a
# sanitizer report, a leak of the module's own (under the sanitizers) or a
# model object left alive fails the run and names the seed that was running.
# PYVKM_RANDOM_SEQUENCES sets the number of sequences (300 by default),
# PYVKM_RANDOM_FIRST_SEED the first seed.
import collections
import json
import os
import subprocess

from conftest import child_command

SEQUENCES = int(os.environ.get("PYVKM_RANDOM_SEQUENCES", "300"))
FIRST_SEED = int(os.environ.get("PYVKM_RANDOM_FIRST_SEED", "1"))
CHILDREN = 4
STEPS = 120


def test_random_scripts():
    per_child = -(-SEQUENCES // CHILDREN)
    children = []
    for i in range(CHILDREN):
        first = FIRST_SEED + i * per_child
        count = max(0, min(per_child, FIRST_SEED + SEQUENCES - first))
        code = (
            "import json, random_script\n"
            "stats = random_script.run_sequences(pyvkm, %d, %d, %d)\n"
            "print(json.dumps(stats))\n" % (first, count, STEPS)
        )
        command, env = child_command(code)
        children.append(subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True))
    totals = collections.Counter()
    failures = []
    for child in children:
        out, err = child.communicate()
        lines = out.splitlines()
        if child.returncode != 0 or "Sanitizer" in err or "runtime error" in err:
            seeds = [line for line in lines if line.startswith("seed ")]
            failures.append("%s failed (exit %d):\n%s" % (seeds[-1] if seeds else "start", child.returncode, err[-3000:]))
            continue
        totals.update(json.loads(lines[-1]))
    assert not failures, "\n\n".join(failures)
    assert totals["sequences"] == SEQUENCES
    # The runs do reach the save road with render nodes that build.
    assert totals["render nodes added"] > 0
    assert totals["saves written"] > 0
