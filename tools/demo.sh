#!/usr/bin/env bash
# Sets up the native build and runs the product's main job on a built-in default.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup.sh native
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)"
./build/tools/demo/oru-demo
