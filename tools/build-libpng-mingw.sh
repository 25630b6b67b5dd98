#!/usr/bin/env bash
# Builds a static libpng for a Windows cross target from Debian's libpng1.6
# source package (downloaded by tools/setup.sh all), so the Windows modules
# carry their PNG decoder inside.
#   tools/build-libpng-mingw.sh TRIPLET PREFIX [EXTRA_CFLAGS]
# TRIPLET is i686-w64-mingw32 or x86_64-w64-mingw32; the result lands in
# PREFIX/include and PREFIX/lib. A PREFIX that already holds it is reused.
# zlib comes from Debian's libz-mingw-w64-dev (static libz.a).
set -euo pipefail
triplet=${1:?triplet}
prefix=${2:?install prefix}
extra_cflags=${3:-}

if [ -f "$prefix/include/png.h" ] && [ -f "$prefix/lib/libpng16.a" ]; then
  exit 0
fi

work="$prefix.work"
mkdir -p "$work"
cd "$work"

# tools/setup.sh all downloads the source package; nothing is fetched here.
deps=${ORU_DEPS_DIR:-/var/cache/oru-deps}
dsc=$(ls "$deps"/libpng1.6/libpng1.6_*.dsc 2>/dev/null | sort -V | tail -1 || true)
if [ -z "$dsc" ]; then
  echo "build-libpng-mingw: no libpng1.6 source package in $deps/libpng1.6; run: bash tools/setup.sh all" >&2
  exit 1
fi

rm -rf src build
dpkg-source --no-check -x "$dsc" src >/dev/null

sysroot=/usr/$triplet
cmake -S src -B build \
  -DCMAKE_SYSTEM_NAME=Windows \
  -DCMAKE_C_COMPILER="$triplet-gcc-posix" \
  -DCMAKE_RC_COMPILER="$triplet-windres" \
  -DCMAKE_FIND_ROOT_PATH="$sysroot" \
  -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER \
  -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY \
  -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS="-O2 $extra_cflags" \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DZLIB_INCLUDE_DIR="$sysroot/include" \
  -DZLIB_LIBRARY="$sysroot/lib/libz.a" \
  -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON >build.log 2>&1 || { cat build.log >&2; exit 1; }
cmake --build build -j4 >>build.log 2>&1 || { cat build.log >&2; exit 1; }
cmake --install build >>build.log 2>&1 || { cat build.log >&2; exit 1; }
# Some versions name the static library after the platform; keep one name.
if [ ! -f "$prefix/lib/libpng16.a" ]; then
  cp "$(ls "$prefix"/lib/libpng16*.a | head -1)" "$prefix/lib/libpng16.a"
fi
rm -rf src build
echo "build-libpng-mingw: libpng from $dsc for $triplet in $prefix" >&2
