#!/usr/bin/env bash
# Assembles the distributable plug-ins in dist/ from finished builds, for each
# product (OruExpander, OruGate) in the same layout:
#   dist/OruExpander.vst3/Contents/x86-win/OruExpander.vst3     32-bit Windows
#   dist/OruExpander.vst3/Contents/x86_64-win/OruExpander.vst3  64-bit Windows
#   dist/OruExpander.vst3/Contents/x86_64-linux/OruExpander.so  64-bit Linux
#   dist/OruExpander.vst3/Contents/Resources/moduleinfo.json    what the modules report, for hosts
#   dist/single-file/OruExpander.vst3                           the 32-bit module alone
#   dist/OruExpander.lv2/, dist/OruGate.lv2/                    the LV2 bundles (Linux)
# tools/make-bundle.sh NATIVE_BUILD WIN32_BUILD WIN64_BUILD (default: build build-win32 build-win64)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
native=${1:-build}
win32=${2:-build-win32}
win64=${3:-build-win64}

absolute() { case $1 in /*) echo "$1" ;; *) echo "$root/$1" ;; esac; }

module() {  # module BUILD_DIR FILE_NAME: the one module of that name in the build
  local found
  found=$(find "$1" -name "$2" -type f -not -path '*/CMakeFiles/*' 2>/dev/null | sort | head -1)
  if [ -z "$found" ]; then
    echo "make-bundle: no $2 in $1" >&2
    exit 1
  fi
  echo "$found"
}

rm -rf dist
mkdir -p dist/single-file
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

bundle() {  # bundle PRODUCT: dist/PRODUCT.vst3 and dist/single-file/PRODUCT.vst3
  local name=$1
  local x86 x64 linux
  x86=$(module "$win32" "$name.vst3")
  x64=$(module "$win64" "$name.vst3")
  linux=$(module "$native/$name.vst3" "$name.so")
  local contents=dist/$name.vst3/Contents
  mkdir -p "$contents/x86-win" "$contents/x86_64-win" "$contents/x86_64-linux"
  cp "$x86" "$contents/x86-win/$name.vst3"
  cp "$x64" "$contents/x86_64-win/$name.vst3"
  cp "$linux" "$contents/x86_64-linux/$name.so"
  cp "$x86" "dist/single-file/$name.vst3"
  # Debug information stays in the build folders; hosts load the stripped copies.
  i686-w64-mingw32-strip --strip-debug "$contents/x86-win/$name.vst3" "dist/single-file/$name.vst3"
  x86_64-w64-mingw32-strip --strip-debug "$contents/x86_64-win/$name.vst3"
  strip --strip-debug "$contents/x86_64-linux/$name.so"

  # The module information file, written by each build's oru-moduleinfo from
  # the bundled module itself (the Windows ones under Wine): all three must
  # report the same, and the bundle carries it once.
  mkdir -p "$contents/Resources"
  "$(module "$native" oru-moduleinfo)" "$root/$contents/x86_64-linux/$name.so" "$scratch/linux.json"
  bash tools/wine-run.sh win32 "$(absolute "$win32")/wine/prefix" "$(module "$win32" oru-moduleinfo.exe)" \
    "$root/$contents/x86-win/$name.vst3" "$scratch/x86-win.json"
  bash tools/wine-run.sh win64 "$(absolute "$win64")/wine/prefix" "$(module "$win64" oru-moduleinfo.exe)" \
    "$root/$contents/x86_64-win/$name.vst3" "$scratch/x86_64-win.json"
  for other in x86-win x86_64-win; do
    if ! cmp -s "$scratch/linux.json" "$scratch/$other.json"; then
      echo "make-bundle: the $other $name module reports other module information than the Linux one:" >&2
      diff "$scratch/linux.json" "$scratch/$other.json" >&2 || true
      exit 1
    fi
  done
  cp "$scratch/linux.json" "$contents/Resources/moduleinfo.json"
  echo "make-bundle: dist/$name.vst3 and dist/single-file/$name.vst3"
}

bundle OruExpander
bundle OruGate

# The LV2 bundles as the native build wrote them: the DSP module, the UI
# module where the product has one, the Turtle files.
lv2bundle() {  # lv2bundle NAME
  local name=$1 lv2 f
  lv2=$(absolute "$native")/$name.lv2
  for f in "$name.so" manifest.ttl presets.ttl; do
    if [ ! -f "$lv2/$f" ]; then
      echo "make-bundle: no $f in $lv2" >&2
      exit 1
    fi
  done
  mkdir -p "dist/$name.lv2"
  cp "$lv2"/*.so "$lv2"/*.ttl "dist/$name.lv2/"
  strip --strip-debug "dist/$name.lv2"/*.so
  echo "make-bundle: dist/$name.lv2"
}

lv2bundle OruExpander
if [ ! -f dist/OruExpander.lv2/OruExpander_ui.so ]; then
  echo "make-bundle: no OruExpander_ui.so in $(absolute "$native")/OruExpander.lv2" >&2
  exit 1
fi
lv2bundle OruGate
