#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (address and undefined-behaviour sanitizers, in
# build/fuzz) and runs each one after the other for SECONDS (default 60) from its seeds in
# fuzz/corpus/<target>/, with its dictionary fuzz/dict/<target>.dict when there is one.
# Prints a table of target, executions, coverage and faults; exits non-zero when any target found
# a crash, leak, timeout or out-of-memory, whose reproducer is then named below the table (kept in
# build/fuzz/artifacts/<target>/; rerun with: build/fuzz/bin/<target> <reproducer>).
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]   (OV_FUZZ_BUILD=<folder> builds and runs elsewhere)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
seconds=${1:-60}
shift || true
build="${OV_FUZZ_BUILD:-$here/build/fuzz}" # another folder keeps a second run apart
jobs=$(nproc)

if [ ! -f "$build/CMakeCache.txt" ]; then
  mkdir -p "$build"
  CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOV_BUILD_FUZZ=ON \
    -DOV_BUILD_TESTS=OFF -DOV_BUILD_BENCH=OFF -DOV_BUILD_EXAMPLES=OFF > "$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; exit 1; }
fi
cmake --build "$build" -j "$jobs" > "$build/build.log" 2>&1 || { tail -50 "$build/build.log"; exit 1; }

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for f in fuzz/fuzz_*.cpp; do
    targets+=("$(basename "$f" .cpp)")
  done
fi

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0:abort_on_error=0
export LSAN_OPTIONS=suppressions="$here/tests/lsan.supp":print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export GDAL_PAM_ENABLED=NO

failed=0
rows=()
reproducers=()
for t in "${targets[@]}"; do
  bin="$build/bin/$t"
  corpus="$build/corpus/$t"     # the corpus grows here; the seeds in fuzz/ stay as committed
  artifacts="$build/artifacts/$t"
  log="$build/logs/$t.log"
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  rm -f "$artifacts"/*
  dict=()
  [ -f "fuzz/dict/$t.dict" ] && dict=(-dict="$here/fuzz/dict/$t.dict")
  rc=0
  "$bin" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=20 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "${dict[@]}" \
    "$corpus" "$here/fuzz/corpus/$t" > "$log" 2>&1 || rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1 || true)
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | awk '{print $2}' || true)
  ft=$(grep -oE 'ft: [0-9]+' "$log" | tail -1 | awk '{print $2}' || true)
  faults=0
  for a in "$artifacts"/*; do
    [ -e "$a" ] || continue
    faults=$((faults + 1))
    reproducers+=("$t: $a ($(grep -m1 -oE 'ERROR: [A-Za-z]+: [a-z-]+|ERROR: libFuzzer: [a-z-]+|runtime error' "$log" || echo "see $log"))")
  done
  if [ "$rc" -ne 0 ] && [ "$faults" -eq 0 ]; then
    faults=1
    reproducers+=("$t: exit code $rc, no reproducer written (see $log)")
  fi
  [ "$faults" -gt 0 ] && failed=1
  rows+=("$(printf '%-26s %12s %8s %8s %7s' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$faults")")
done

printf '\n%-26s %12s %8s %8s %7s\n' target executions coverage features faults
for r in "${rows[@]}"; do
  echo "$r"
done
printf '(%s s a target; coverage: edges, features: libFuzzer features)\n' "$seconds"
if [ "$failed" -ne 0 ]; then
  echo "faults found; reproducers:"
  for r in "${reproducers[@]}"; do
    echo "  $r"
  done
  exit 1
fi
