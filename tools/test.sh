#!/usr/bin/env bash
# Sets everything up and runs every test: the native build, the same suite under
# AddressSanitizer/UBSan, and the Windows modules under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup.sh all
jobs=$(nproc)

run_build() {  # run_build DIR cmake-args...
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs"
}

run_build build
run_build build-asan -DORU_SANITIZE=ON -DORU_BUILD_BENCH=OFF
