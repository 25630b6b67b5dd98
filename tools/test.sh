#!/usr/bin/env bash
# Sets everything up and runs every test: the native build, the same suite under
# AddressSanitizer/UBSan, 30 s of each fuzz target (clang, build-fuzz/), and the
# 32-bit and 64-bit Windows modules under Wine; then assembles the
# distributable bundle in dist/, builds the Debian package and the Windows
# installer from it, and installs each in a private place.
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
bash tools/fuzz.sh 30
run_build build-win32 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-w64-mingw32.cmake"
run_build build-win64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64-w64-mingw32.cmake"
bash tools/make-bundle.sh build build-win32 build-win64
bash tools/make-packages.sh build
bash tests/packages/test-deb.sh build
bash tests/packages/test-installer.sh build build-win32 build-win64
