#!/usr/bin/env bash
# Builds the libFuzzer targets of Projects/Core/fuzz/ (clang, ASan + UBSan)
# and runs each for a while over its seed corpus.
#
#   scripts/fuzz.sh [seconds per target] [target name ...]
#
# New inputs that the fuzzer finds go to the build folder, never into the
# repository's corpus. A crash leaves its input there too (crash-*) and makes
# the script fail. The targets' own standard error is closed (the drivers log
# every spoiled entry they meet); libFuzzer's lines and sanitizer reports
# still reach the log.
source "$(dirname "$0")/setup.sh"

SECONDS_PER_TARGET="${1:-10}"
shift || true
FUZZ_DIR="${FUZZ_BUILD_DIR:-$BUILD_DIR-fuzz}"
CORPUS="$ROOT/Projects/Core/fuzz/corpus"

CC=clang-14 CXX=clang++-14 configure_and_build "$FUZZ_DIR" -DZU_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo

targets=("$@")
if ((${#targets[@]} == 0)); then
  for source in "$ROOT"/Projects/Core/fuzz/*Fuzz.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi

status=0
for name in "${targets[@]}"; do
  work="$FUZZ_DIR/runs/$name"
  mkdir -p "$work/corpus"
  echo "== fuzz $name (${SECONDS_PER_TARGET}s)"
  if (cd "$work" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "$FUZZ_DIR/Projects/Core/fuzz/$name" -max_total_time="$SECONDS_PER_TARGET" -print_final_stats=1 \
        -rss_limit_mb=4096 -close_fd_mask=2 corpus "$CORPUS/$name" >"$work/log" 2>&1); then
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|Done)' "$work/log" | tr '\n' ' '
    echo
  else
    status=1
    echo "FAILED: $name (log and crash input in $work)"
    tail -40 "$work/log"
  fi
done
exit $status
