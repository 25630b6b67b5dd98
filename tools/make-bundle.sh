#!/usr/bin/env bash
# Assembles the distributable plug-in in dist/ from finished builds:
#   dist/OruExpander.vst3/Contents/x86-win/OruExpander.vst3     32-bit Windows
#   dist/OruExpander.vst3/Contents/x86_64-win/OruExpander.vst3  64-bit Windows
#   dist/OruExpander.vst3/Contents/x86_64-linux/OruExpander.so  64-bit Linux
#   dist/single-file/OruExpander.vst3                           the 32-bit module alone
# tools/make-bundle.sh NATIVE_BUILD WIN32_BUILD WIN64_BUILD (default: build build-win32 build-win64)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
native=${1:-build}
win32=${2:-build-win32}
win64=${3:-build-win64}

module() {  # module BUILD_DIR FILE_NAME: the one module of that name in the build
  local found
  found=$(find "$1" -name "$2" -type f -not -path '*/CMakeFiles/*' 2>/dev/null | sort | head -1)
  if [ -z "$found" ]; then
    echo "make-bundle: no $2 in $1" >&2
    exit 1
  fi
  echo "$found"
}

x86=$(module "$win32" OruExpander.vst3)
x64=$(module "$win64" OruExpander.vst3)
linux=$(module "$native" OruExpander.so)

rm -rf dist
contents=dist/OruExpander.vst3/Contents
mkdir -p "$contents/x86-win" "$contents/x86_64-win" "$contents/x86_64-linux" dist/single-file
cp "$x86" "$contents/x86-win/OruExpander.vst3"
cp "$x64" "$contents/x86_64-win/OruExpander.vst3"
cp "$linux" "$contents/x86_64-linux/OruExpander.so"
cp "$x86" dist/single-file/OruExpander.vst3
# Debug information stays in the build folders; hosts load the stripped copies.
i686-w64-mingw32-strip --strip-debug "$contents/x86-win/OruExpander.vst3" dist/single-file/OruExpander.vst3
x86_64-w64-mingw32-strip --strip-debug "$contents/x86_64-win/OruExpander.vst3"
strip --strip-debug "$contents/x86_64-linux/OruExpander.so"
echo "make-bundle: dist/OruExpander.vst3 and dist/single-file/OruExpander.vst3"
