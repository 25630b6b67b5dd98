#!/usr/bin/env bash
# Runs a program on an X server of its own: a private Xvfb (display number
# chosen by the server, no TCP), stopped when the program ends.
#   tools/xvfb-run.sh PROGRAM [ARGS...]
set -euo pipefail
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 8 -screen 0 1280x1024x24 -nolisten tcp 8>"$fifo" >/dev/null 2>&1 &
xpid=$!
read -r dnum <"$fifo"
rm -f "$fifo"
cleanup() {
  kill "$xpid" 2>/dev/null || true
  wait "$xpid" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=":$dnum"
rc=0
"$@" || rc=$?
exit $rc
