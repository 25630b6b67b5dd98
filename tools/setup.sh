#!/usr/bin/env bash
# Installs the Debian packages the project needs; does nothing for what is there.
#   tools/setup.sh native   compilers and libraries for the Linux build, clang for the fuzz targets
#   tools/setup.sh all      also the Windows cross compilers, Wine and Xvfb
set -euo pipefail
what=${1:-all}

native=(build-essential cmake g++ pkg-config binutils libgtest-dev googletest libbenchmark-dev
        libboost-dev libpng-dev zlib1g-dev libsndfile1-dev python3 librsvg2-bin
        clang libclang-rt-14-dev)  # -fsanitize=fuzzer needs the compiler-rt archives
windows=(mingw-w64 libz-mingw-w64-dev wine wine64 wine32:i386 xvfb dpkg-dev xauth)

want=("${native[@]}")
[ "$what" = all ] && want+=("${windows[@]}")

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
echo "setup: installing ${missing[*]}" >&2
if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq
# With their recommended packages, as on the machines the suite was proven on.
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
