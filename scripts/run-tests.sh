#!/usr/bin/env bash
# Installs what is needed, builds the console and its tests, and runs the
# whole suite: once as built, once under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the fuzz targets for a few seconds each.
# QEL_JOBS (default: the number of cores) is how many compile jobs, tests and
# fuzz targets run at once.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh

JOBS=${QEL_JOBS:-$(nproc)}
if ! [[ "$JOBS" =~ ^[1-9][0-9]*$ ]]; then
  echo "QEL_JOBS must be a whole number above 0, not '$JOBS'" >&2
  exit 2
fi
export QT_QPA_PLATFORM=offscreen
export CTEST_OUTPUT_ON_FAILURE=1

# Runs the suite of one build folder; then, whether it passed or not, lists
# every test row that skipped, with its reason: ctest counts a skipped row as
# passed, so the reader sees here what did not run. Keeps ctest's status.
# Further arguments go to ctest.
run_suite() {
  local dir=$1 rc=0 skips
  shift
  local log=$dir/Testing/Temporary/LastTest.log
  rm -f "$log"  # never an earlier run's list
  ctest --test-dir "$dir" -j "$JOBS" --output-on-failure "$@" || rc=$?
  if [ -f "$log" ]; then
    skips=$(grep -aE '^SKIP +: ' "$log" | sort -u || true)
    if [ -n "$skips" ]; then
      echo "-- skipped in $dir ($(printf '%s\n' "$skips" | wc -l)):"
      printf '%s\n' "$skips"
    else
      echo "-- skipped in $dir: none"
    fi
  else
    echo "-- skipped in $dir: unknown, $log is missing" >&2
    [ "$rc" != 0 ] || rc=1
  fi
  return "$rc"
}

echo "== build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$JOBS"
echo "== tests"
run_suite build

echo "== build with sanitizers"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQEL_SANITIZE=ON -DQEL_BENCH=OFF >/dev/null
cmake --build build-asan -j "$JOBS"
echo "== tests with sanitizers"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan

if [ -f fuzz/CMakeLists.txt ]; then
  echo "== fuzz targets"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQEL_FUZZ=ON -DQEL_BENCH=OFF >/dev/null
  cmake --build build-fuzz -j "$JOBS" --target fuzz_all
  # Each target is one thread: up to JOBS of them side by side, then each
  # one's end is shown. An input gets a few seconds, so a hang fails the step
  # at once; what failed is kept under build-fuzz/artifacts.
  rm -rf build-fuzz/artifacts
  mkdir -p build-fuzz/artifacts
  targets=()
  for f in build-fuzz/fuzz/fuzz_*; do
    [ -f "$f" ] && [ -x "$f" ] || continue
    # Seeds are copied: the fuzzer adds what it finds to its first corpus.
    corpus=()
    seeds=fuzz/corpus/$(basename "$f")
    if [ -d "$seeds" ]; then
      copy=build-fuzz/corpus/$(basename "$f")
      rm -rf "$copy"
      mkdir -p build-fuzz/corpus
      cp -r "$seeds" "$copy"
      corpus=("$copy")
    fi
    while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n || true; done
    rm -f "$f.status"
    (
      rc=0
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$f" -max_total_time="${QEL_FUZZ_SECONDS:-10}" -timeout=5 \
        -artifact_prefix="build-fuzz/artifacts/$(basename "$f")-" -print_final_stats=0 \
        "${corpus[@]}" >"$f.log" 2>&1 || rc=$?
      echo "$rc" >"$f.status"
    ) &
    targets+=("$f")
  done
  wait
  # No target at all is a broken fuzz build, not a pass.
  if [ "${#targets[@]}" -eq 0 ]; then
    echo "no fuzz target was built under build-fuzz/fuzz" >&2
    exit 1
  fi
  failed=0
  for f in "${targets[@]}"; do
    echo "-- $f"
    if [ "$(cat "$f.status")" = 0 ]; then
      tail -n 3 "$f.log"
    else
      cat "$f.log"
      failed=1
    fi
  done
  exit "$failed"
fi
