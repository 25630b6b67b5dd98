#!/usr/bin/env bash
# Builds a static libpng for a Windows cross target from Debian's libpng1.6
# source package, so the Windows modules carry their PNG decoder inside.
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

sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
work="$prefix.work"
mkdir -p "$work"
cd "$work"

# Source packages come from the same mirror as the binary ones, through a
# sources file of our own so the system's own file stays untouched.
src_list=/etc/apt/sources.list.d/oru-src.sources
if [ ! -f "$src_list" ]; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -e 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources
  else  # one-line style: the same entries as deb-src
    grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      awk '{print "Types: deb-src\nURIs: " $2 "\nSuites: " $3 "\nComponents: " $4 "\n"}'
  fi | $sudo tee "$src_list" >/dev/null
  $sudo apt-get update -qq
fi
versions=$(apt-cache showsrc libpng1.6 2>/dev/null | sed -n 's/^Version: //p' | sort -urV || true)
if [ -z "$versions" ]; then
  $sudo apt-get update -qq
  versions=$(apt-cache showsrc libpng1.6 | sed -n 's/^Version: //p' | sort -urV)
fi

# Some versions listed by the mirror cannot be fetched; take the first that can.
dsc=""
for v in $versions; do
  if apt-get source -qq --download-only "libpng1.6=$v" >/dev/null 2>&1; then
    dsc=$(ls libpng1.6_"${v#*:}".dsc 2>/dev/null || true)
    [ -n "$dsc" ] && break
  fi
done
if [ -z "$dsc" ]; then
  echo "build-libpng-mingw: no libpng1.6 source package could be downloaded (tried: $versions)" >&2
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
