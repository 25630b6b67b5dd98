#!/usr/bin/env bash
# oru-expand against sox on a generated 300 s, 48 kHz, 24-bit stereo WAV: sox's
# compand with a gate-like transfer, and a plain sox copy for scale. The runs
# are interleaved, round after round, so a busy machine slows all of them alike;
# the median wall time of each is printed with the ratios. Then the peak memory
# of a run that asks for far more parallelism than memory allows.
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
trap 'rm -rf "$work"' EXIT
# Pink noise whose level swings through 100 % tremolo: loud passages and quiet
# dips for the gate to close on.
sox -n -r 48000 -b 24 -c 2 "$work/in.wav" synth 300 pinknoise vol 0.3 tremolo 0.7 100

# The same kind of gate on both sides: fast attack, 60 ms release, strong
# expansion below -42 dB.
oru=("$tool" --threshold -42 --slope 12 --attack 1 --release 60 --softness -1 -q -f "$work/in.wav" -o "$work/oru.wav")
compand=(sox "$work/in.wav" "$work/sox.wav" compand 0.001,0.06 -100,-200,-45,-100,-42,-42,0,0)
copy=(sox "$work/in.wav" "$work/copy.wav")

seconds() {  # seconds CMD...: wall time of one run
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk "BEGIN { print $end - $start }"
}
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

"${oru[@]}"  # warm the page cache and the module once
t_oru=() t_compand=() t_copy=()
for ((i = 0; i < rounds; i++)); do
  t_oru+=("$(seconds "${oru[@]}")")
  t_compand+=("$(seconds "${compand[@]}")")
  t_copy+=("$(seconds "${copy[@]}")")
done
m_oru=$(median "${t_oru[@]}")
m_compand=$(median "${t_compand[@]}")
m_copy=$(median "${t_copy[@]}")

echo "300 s, 48 kHz, 24-bit stereo WAV; median wall time of $rounds interleaved rounds ($(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg))"
printf '  %-34s %7.3f s\n' "oru-expand (gate)" "$m_oru" "sox compand (gate-like)" "$m_compand" "sox plain copy" "$m_copy"
printf '  sox compand / oru-expand: %.2fx   oru-expand / plain copy: %.2fx\n' \
  "$(awk "BEGIN { print $m_compand / $m_oru }")" "$(awk "BEGIN { print $m_oru / $m_copy }")"
echo "  every round (oru, compand, copy):"
for ((i = 0; i < rounds; i++)); do printf '    %.3f  %.3f  %.3f\n' "${t_oru[i]}" "${t_compand[i]}" "${t_copy[i]}"; done

# Memory: eight 64-channel files at the largest block, with --jobs 64.
if [ -x /usr/bin/time ]; then
  mkdir "$work/wide" "$work/wide-out"
  for i in 1 2 3 4 5 6 7 8; do sox -n -r 48000 -b 16 -c 64 "$work/wide/w$i.wav" synth 2 pinknoise 2>/dev/null; done
  peak=$( { /usr/bin/time -f %M "$tool" -q -f --block 65536 --jobs 64 "$work"/wide/*.wav -o "$work/wide-out" >/dev/null; } 2>&1 | tail -n 1)
  one=$( { /usr/bin/time -f %M "$tool" -q -f --block 65536 "$work/wide/w1.wav" -o "$work/wide-out/one.wav" >/dev/null; } 2>&1 | tail -n 1)
  printf 'peak memory, 64 channels, --block 65536: one file %.0f MB; eight files with --jobs 64 %.0f MB (ceiling 1024 MB)\n' \
    "$(awk "BEGIN { print $one / 1024 }")" "$(awk "BEGIN { print $peak / 1024 }")"
fi
