#!/usr/bin/env bash
# Sets everything up and runs every test: the formatting check, the native
# build, the same suite under AddressSanitizer/UBSan, 30 s of each fuzz target
# (clang, build-fuzz/), and the 32-bit and 64-bit Windows modules under Wine;
# then assembles the distributable bundle in dist/, builds the Debian package
# and the Windows installer from it, and installs each in a private place.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup.sh all
jobs=$(nproc)

# One style: every C++ file as .clang-format says (clang-format -i FILE mends one).
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$root" ls-files -z '*.cpp' '*.h' | (cd "$root" && xargs -0 clang-format --dry-run -Werror)
else
  find dsp platform framework editor plugin gate cli tools tests bench \( -name '*.cpp' -o -name '*.h' \) -print0 |
    xargs -0 clang-format --dry-run -Werror
fi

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
