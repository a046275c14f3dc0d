#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: CTest (normal and
# sanitizer builds, and the core's concurrency tests under ThreadSanitizer),
# a short run of every fuzz target, then pytest under interpreter 3.11 and 3.13,
# and pytest under 3.11 once more with the module built with ASan and UBSan.
source "$(dirname "$0")/setup.sh"

configure_and_build "$BUILD_DIR"
# The sanitizer build makes the C++ tests and the module for interpreter 3.11.
configure_and_build "$BUILD_DIR-asan" -DZU_SANITIZE=ON -DZU_BUILD_MODULES=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
BUILD_TARGETS=zucore_tests configure_and_build "$BUILD_DIR-tsan" -DZU_SANITIZE=thread -DZU_BUILD_MODULES=OFF \
  -DZU_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo

# The test suites of the core's locks, barriers, executors, hubs, pools,
# timer, main-thread queues and task system, the archive drivers' reads from
# several threads, the file-system manager's lookups while mounts change, and
# every stress suite.
CONCURRENCY_TESTS='^(Mutex|Semaphore|Event|SharedGroupBarrier|LaneExecutor|ExecHub|ExecHubThreadPool|Timer|SyncTaskQueue|TaskSystem|TaskSystemDeathTest)\.'
CONCURRENCY_TESTS+='|^ZUCZDriverTest\.(ThreadsReadingFirstOpenTheArchiveOnce|ManyThreadsReadOneArchive)$'
CONCURRENCY_TESTS+='|^ZDriverTest\.EntriesReadFromSeveralThreadsAtOnce$'
CONCURRENCY_TESTS+='|^ManagerTest\.LookupsFromSeveralThreadsWhileMountsChange$'
# The stress tests of every structure that threads share (ZU_STRESS_SECONDS=N runs them longer).
CONCURRENCY_TESTS+='|^[A-Za-z]+Stress\.'

status=0
echo "== CTest"
ctest --test-dir "$BUILD_DIR" -j "$JOBS" --output-on-failure || status=1
echo "== CTest (ASan + UBSan)"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$BUILD_DIR-asan" -j "$JOBS" --output-on-failure || status=1
echo "== CTest (ThreadSanitizer, concurrency tests)"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$ROOT/scripts/tsan-suppressions.txt" \
  ctest --test-dir "$BUILD_DIR-tsan" -j "$JOBS" --output-on-failure -R "$CONCURRENCY_TESTS" || status=1

# Every libFuzzer target briefly over its seed corpus (scripts/fuzz.sh runs
# longer ones).
echo "== fuzz (${FUZZ_SECONDS:=10}s a target)"
"$ROOT/scripts/fuzz.sh" "$FUZZ_SECONDS" || status=1

run_pytest() {
  local build="$1" python="$2"; shift 2
  local rc=0
  (cd "$ROOT" && env PYVKM_BUILD_DIR="$build" "$@" "$python" -m pytest -q -p no:cacheprovider Kestrine/sources/python_bindings/tests) || rc=$?
  # 5: no test collected, which is not a failure of ours.
  [ $rc -eq 0 ] || [ $rc -eq 5 ] || status=1
}
echo "== pytest (3.11)"
run_pytest "$BUILD_DIR" "$PY311"
echo "== pytest (3.13)"
run_pytest "$BUILD_DIR" "$PY313" PYTHONPATH=/usr/lib/python3/dist-packages

# The interpreter is not instrumented, so the sanitizer runtime is preloaded,
# together with libstdc++ (ASan looks up the real __cxa_throw when it starts,
# and the interpreter does not load libstdc++ itself). PYTHONMALLOC=malloc
# hands every Python object to ASan's allocator. Leaks: the interpreter, numpy
# and pytest keep memory at exit on purpose, so the test process runs without
# the leak check; the child processes that the tests start load only the
# module and the standard library, and PYVKM_SANITIZED=1 turns the leak check
# on in them (conftest.py child_command), among them the random scripts.
echo "== pytest (3.11, ASan + UBSan)"
run_pytest "$BUILD_DIR-asan" "$PY311" PYVKM_SANITIZED=1 PYTHONMALLOC=malloc \
  LD_PRELOAD="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libstdc++.so)" \
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

exit $status
