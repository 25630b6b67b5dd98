#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for
# SECONDS (default 30) from its seed corpus and kept regression inputs, as many
# at once as there are cores. Inputs the fuzzer adds stay in build-fuzz/corpus/
# for the next run. A target that finds a fault leaves the input in
# build-fuzz/findings/<target>/ and the script fails; once the fault is mended
# the input belongs in tests/fuzz/regressions/<target>/.
#   tools/fuzz.sh [SECONDS] [TARGET...]       e.g. tools/fuzz.sh 300 expander_state
# Extra configure arguments come from ORU_FUZZ_CMAKE_ARGS (e.g. -DORU_FUZZ_PLANT=cli_options),
# another build folder from ORU_FUZZ_BUILD.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-30}
[ $# -gt 0 ] && shift
build=${ORU_FUZZ_BUILD:-build-fuzz}
jobs=$(nproc)

# shellcheck disable=SC2086
CC=clang CXX=clang++ cmake -S . -B "$build" -DORU_FUZZ=ON -DORU_BUILD_BENCH=OFF ${ORU_FUZZ_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --target oru_fuzz_targets -j"$jobs"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for exe in "$build"/tests/fuzz/fuzz_*; do targets+=("${exe##*/fuzz_}"); done
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

run_one() {  # run_one TARGET: its log, status and findings go into the build folder
  local t=$1 fuzz=tests/fuzz
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
              -artifact_prefix="$build/findings/$t/")
  [ -f "$fuzz/dict/$t.dict" ] && args+=(-dict="$fuzz/dict/$t.dict")
  # The tool's files: one file's work is bounded well below this.
  [ "$t" = cli_audio ] && args+=(-malloc_limit_mb=512)
  mkdir -p "$build/corpus/$t" "$build/findings/$t" "$build/logs"
  # New inputs go into the first folder; the checked-in ones are only read.
  local dirs=("$build/corpus/$t") d
  for d in "$fuzz/corpus/$t" "$fuzz/regressions/$t"; do [ -d "$d" ] && dirs+=("$d"); done
  local rc=0 start=$SECONDS
  "$build/tests/fuzz/fuzz_$t" "${args[@]}" "${dirs[@]}" >"$build/logs/$t.log" 2>&1 || rc=$?
  echo "$rc $((SECONDS - start))" >"$build/logs/$t.rc"
}

running=0
for t in "${targets[@]}"; do
  rm -f "$build/logs/$t.rc"
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

failed=()
for t in "${targets[@]}"; do
  read -r rc took <"$build/logs/$t.rc" || { rc=1; took=?; }
  [ "$rc" = 0 ] || failed+=("$t")
  line=$(grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE|INITED)' "$build/logs/$t.log" | tail -1 || true)
  printf 'fuzz %-20s %4ss %s\n' "$t" "$took" "${line:-no progress line}"
done
if [ ${#failed[@]} -gt 0 ]; then
  for t in "${failed[@]}"; do
    echo "fuzz: $t found a fault (input in $build/findings/$t/):" >&2
    grep -E -m3 -A3 'fuzz check failed|ERROR: |runtime error|planted fault' "$build/logs/$t.log" >&2 ||
      tail -20 "$build/logs/$t.log" >&2
  done
  exit 1
fi
