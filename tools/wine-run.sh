#!/usr/bin/env bash
# Runs a Windows program under Wine as if it were a native one; the cross
# toolchains make it CMake's CROSSCOMPILING_EMULATOR, so ctest runs the Windows
# test programs through it.
#   tools/wine-run.sh win32|win64 PREFIX_DIR PROGRAM [ARGS...]
# PREFIX_DIR is the build folder's private Wine prefix, created on first use.
# A program that opens windows sets ORU_WINE_DISPLAY=1: it then gets an Xvfb of
# its own and a prefix of its own (Wine's desktop process stays bound to the
# display it was started with, so GUI runs must not share a wineserver with
# headless ones); GUI runs are serialised.
set -euo pipefail
arch=${1:?win32 or win64}
prefix=${2:?prefix folder}
shift 2

case $arch in
  win32) loader=/usr/lib/wine/wine ;;
  win64) loader=/usr/lib/wine/wine64 ;;
  *) echo "wine-run: unknown arch $arch" >&2; exit 2 ;;
esac
[ -x "$loader" ] || loader=$(command -v "${loader##*/}" || command -v wine)
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

export WINEARCH=$arch
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
gui=${ORU_WINE_DISPLAY:-0}
[ "$gui" = 1 ] && prefix="$prefix-gui"
export WINEPREFIX=$prefix
mkdir -p "$(dirname "$prefix")"

# One wineboot per prefix, however many ctest jobs start at once.
if [ ! -f "$prefix/.oru-ready" ]; then
  (
    flock 9
    if [ ! -f "$prefix/.oru-ready" ]; then
      env -u DISPLAY "$loader" wineboot -i >/dev/null 2>&1
      "$wineserver" -w
      touch "$prefix/.oru-ready"
    fi
  ) 9>"$prefix.lock"
fi

if [ "$gui" != 1 ]; then
  unset DISPLAY
  exec "$loader" "$@"
fi

# GUI: a private X server, released with the wineserver when the program ends.
exec 9>"$prefix.gui.lock"
flock 9
# A wineserver left from a killed run would still be bound to its dead display.
"$wineserver" -k 2>/dev/null || true
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 8 -screen 0 1280x1024x24 -nolisten tcp 8>"$fifo" >/dev/null 2>&1 &
xpid=$!
read -r dnum <"$fifo"
rm -f "$fifo"
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  kill "$xpid" 2>/dev/null || true
  wait "$xpid" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=":$dnum"
rc=0
"$loader" "$@" || rc=$?
exit $rc
