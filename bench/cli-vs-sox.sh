#!/usr/bin/env bash
# oru-expand against sox on a generated 300 s, 48 kHz, 24-bit stereo WAV: sox's
# compand with a gate-like transfer, the same followed by a sync of its output
# (oru-expand makes its output durable before renaming it into place), and a
# plain sox copy for scale; on the disk the temporary folder lies on and on a RAM
# file system. The runs are interleaved, round after round, so a busy machine
# slows all of them alike; the median wall time of each is printed with the
# ratios. Then the peak memory of a run that asks for far more parallelism than
# memory allows.
#   bash bench/cli-vs-sox.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
rounds=${2:-5}
tool=$build/cli/oru-expand

if ! command -v sox >/dev/null; then
  echo "cli-vs-sox: sox is not installed (bash tools/setup.sh installs it); skipped"
  exit 0
fi
[ -x "$tool" ] || { echo "cli-vs-sox: $tool is missing; build first" >&2; exit 1; }

work=$(mktemp -d)
ram=
# The same runs on a RAM file system too, where no run waits for the disk.
if [ -d /dev/shm ] && [ "$(stat -f -c %T /dev/shm)" = tmpfs ]; then ram=$(mktemp -d -p /dev/shm); fi
trap 'rm -rf "$work" ${ram:+"$ram"}' EXIT
# Pink noise whose level swings through 100 % tremolo: loud passages and quiet
# dips for the gate to close on.
sox -n -r 48000 -b 24 -c 2 "$work/in.wav" synth 300 pinknoise vol 0.3 tremolo 0.7 100
[ -n "$ram" ] && cp "$work/in.wav" "$ram/in.wav"

seconds() {  # seconds CMD...: wall time of one run
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk "BEGIN { print $end - $start }"
}
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
ratio() { awk "BEGIN { printf \"%.2f\", $1 / $2 }"; }

# The same kind of gate on both sides: fast attack, 60 ms release, strong
# expansion below -42 dB. oru-expand makes its output durable (fsync before the
# rename into place); sox leaves it in the page cache, so "sox + sync" also
# waits for its output to reach the disk, as oru-expand does.
oru() { "$tool" --threshold -42 --slope 12 --attack 1 --release 60 --softness -1 -q -f "$1/in.wav" -o "$1/oru.wav"; }
compand() { sox "$1/in.wav" "$1/sox.wav" compand 0.001,0.06 -100,-200,-45,-100,-42,-42,0,0; }
compand_sync() { compand "$1" && sync "$1/sox.wav"; }
copy() { sox "$1/in.wav" "$1/copy.wav"; }

places=("$work")
[ -n "$ram" ] && places+=("$ram")
for place in "${places[@]}"; do oru "$place"; done  # warm the page cache and the module once
declare -A t
for ((i = 0; i < rounds; i++)); do
  for place in "${places[@]}"; do
    for run in oru compand compand_sync copy; do t[$place,$run]+="$(seconds $run "$place") "; done
  done
done

echo "300 s, 48 kHz, 24-bit stereo WAV; median wall time of $rounds interleaved rounds ($(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg))"
for place in "${places[@]}"; do
  declare -A m
  for run in oru compand compand_sync copy; do
    # shellcheck disable=SC2086
    m[$run]=$(median ${t[$place,$run]})
  done
  where="disk ($(stat -f -c %T "$place"), $(dirname "$place"))"
  [ "$place" = "$ram" ] && where="RAM (tmpfs, /dev/shm)"
  echo " on $where:"
  printf '  %-40s %7.3f s\n' "oru-expand (gate; fsync, then rename)" "${m[oru]}" "sox compand (gate-like; page cache)" \
    "${m[compand]}" "sox compand + sync of its output" "${m[compand_sync]}" "sox plain copy" "${m[copy]}"
  printf '  sox compand / oru-expand: %sx   sox compand + sync / oru-expand: %sx   oru-expand / plain copy: %sx\n' \
    "$(ratio "${m[compand]}" "${m[oru]}")" "$(ratio "${m[compand_sync]}" "${m[oru]}")" "$(ratio "${m[oru]}" "${m[copy]}")"
  echo "  every round (oru, compand, compand + sync, copy):"
  read -r -a a <<<"${t[$place,oru]}"
  read -r -a b <<<"${t[$place,compand]}"
  read -r -a c <<<"${t[$place,compand_sync]}"
  read -r -a d <<<"${t[$place,copy]}"
  for ((i = 0; i < rounds; i++)); do printf '    %.3f  %.3f  %.3f  %.3f\n' "${a[i]}" "${b[i]}" "${c[i]}" "${d[i]}"; done
  unset m
done

# Memory: eight 64-channel files at the largest block, with --jobs 64.
if [ -x /usr/bin/time ]; then
  mkdir "$work/wide" "$work/wide-out"
  for i in 1 2 3 4 5 6 7 8; do sox -n -r 48000 -b 16 -c 64 "$work/wide/w$i.wav" synth 2 pinknoise 2>/dev/null; done
  peak=$( { /usr/bin/time -f %M "$tool" -q -f --block 65536 --jobs 64 "$work"/wide/*.wav -o "$work/wide-out" >/dev/null; } 2>&1 | tail -n 1)
  one=$( { /usr/bin/time -f %M "$tool" -q -f --block 65536 "$work/wide/w1.wav" -o "$work/wide-out/one.wav" >/dev/null; } 2>&1 | tail -n 1)
  printf 'peak memory, 64 channels, --block 65536: one file %.0f MB; eight files with --jobs 64 %.0f MB (ceiling 1024 MB)\n' \
    "$(awk "BEGIN { print $one / 1024 }")" "$(awk "BEGIN { print $peak / 1024 }")"
fi
