#!/usr/bin/env bash
# Installs what the project needs; does nothing for what is there. The only
# script that changes the system: configuring and building never do.
#   tools/setup.sh native   compilers, libraries and Xvfb for the Linux build and its
#                           tests, clang for the fuzz targets
#   tools/setup.sh all      also the Windows cross compilers, Wine, the packaging
#                           tools (NSIS, lintian, help2man) and the libpng source
#                           package the Windows builds compile
set -euo pipefail
what=${1:-all}

native=(build-essential cmake g++ pkg-config binutils libgtest-dev googletest libbenchmark-dev
        libboost-dev libpng-dev zlib1g-dev libsndfile1-dev python3 librsvg2-bin sox
        libxcb1-dev libxcb-xtest0-dev xvfb parallel clang-format
        lv2-dev liblilv-dev lilv-utils sordi
        python3-pil fonts-dejavu-core  # tools/make-artwork.py
        clang libclang-rt-14-dev)  # -fsanitize=fuzzer needs the compiler-rt archives
windows=(mingw-w64 libz-mingw-w64-dev wine wine64 wine32:i386 xvfb dpkg-dev xauth
         nsis lintian help2man)

# Debian's libpng source, unpacked by tools/build-libpng-mingw.sh at configure time.
ORU_DEPS_DIR=${ORU_DEPS_DIR:-/var/cache/oru-deps}
libpng_src=$ORU_DEPS_DIR/libpng1.6

want=("${native[@]}")
[ "$what" = all ] && want+=("${windows[@]}")

sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
# Wait for another package manager rather than fail; show progress on a terminal.
apt=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)
[ -t 1 ] || apt+=(-qq)
updated=0
apt_update() {
  [ "$updated" = 1 ] && return 0
  $sudo "${apt[@]}" update
  updated=1
}

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
    $sudo dpkg --add-architecture i386
  fi
  apt_update
  # With their recommended packages, as on the machines the suite was proven on.
  if [ -t 1 ]; then
    $sudo "${apt[@]}" install -y "${missing[@]}"
  else
    $sudo "${apt[@]}" install -y "${missing[@]}" >/dev/null
  fi
fi

[ "$what" = all ] || exit 0
if ls "$libpng_src"/libpng1.6_*.dsc >/dev/null 2>&1; then
  exit 0
fi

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
  updated=0
  apt_update
fi
versions=$(apt-cache showsrc libpng1.6 2>/dev/null | sed -n 's/^Version: //p' | sort -urV || true)
if [ -z "$versions" ]; then
  apt_update
  versions=$(apt-cache showsrc libpng1.6 | sed -n 's/^Version: //p' | sort -urV)
fi

# Some versions listed by the mirror cannot be fetched; take the first that can.
$sudo mkdir -p "$libpng_src"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for v in $versions; do
  if (cd "$tmp" && apt-get source -qq --download-only "libpng1.6=$v" >/dev/null 2>&1) &&
     ls "$tmp"/libpng1.6_"${v#*:}".dsc >/dev/null 2>&1; then
    $sudo cp "$tmp"/libpng1.6_* "$libpng_src"/
    echo "setup: libpng1.6 $v source in $libpng_src" >&2
    exit 0
  fi
  rm -f "$tmp"/*
done
echo "setup: no libpng1.6 source package could be downloaded (tried: $versions)" >&2
exit 1
