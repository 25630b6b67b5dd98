#!/usr/bin/env bash
# Sets up the native build, builds everything and runs the command-line tool's
# demo: a generated speech-like signal through the built plug-in module, with
# the summary printed and the plot written next to the audio in out/demo/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup.sh native
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)"
./build/cli/oru-expand --demo out/demo
./build/cli/oru-gate --demo out/gate-demo
