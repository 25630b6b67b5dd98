#!/usr/bin/env bash
# Every figure of the speed budget in one run: the real-time bench (fused-loop
# limit against the module in both precisions and four block sizes, blocks
# carrying Slope changes, the longest PlugLock holds), then oru-expand against
# sox and a plain copy on disk and in RAM. Nothing here is asserted.
#   bash bench/all.sh [BUILD_DIR] [SECONDS_PER_ROUND] [CLI_ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/oru_bench_realtime" "${2:-2}"
echo "== command-line tool"
bash "$root/bench/cli-vs-sox.sh" "$build" "${3:-5}"
echo "== done, load $(cut -d' ' -f1-3 /proc/loadavg)"
