#!/usr/bin/env bash
# lv2apply (lilv's own command-line host) and the command-line tools on the
# same float WAV at the same settings, both in single precision: the samples
# must be equal. OruExpander against oru-expand; with the last two arguments
# also OruGate, mono and stereo, against oru-gate.
# tests/lv2/lv2apply-test.sh ORU_EXPAND BUNDLE_DIR [ORU_GATE GATE_BUNDLE_DIR]
set -euo pipefail
expand=$1
bundle=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# compare IN TOOL_OUT LV2_OUT TOOL PLUG-IN: equal samples, and not the input's.
compare() {
  python3 - "$@" <<'PY'
import struct, sys

def samples(path):
    data = open(path, "rb").read()
    pos = 12
    while pos + 8 <= len(data):
        kind, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if kind == b"data":
            return struct.unpack("<%df" % (size // 4), data[pos + 8:pos + 8 + size])
        pos += 8 + size + (size & 1)
    sys.exit(path + ": no data chunk")

x, cli, lv2 = (samples(p) for p in sys.argv[1:4])
tool, plug = sys.argv[4], sys.argv[5]
if len(cli) != len(x) or len(lv2) != len(x):
    sys.exit("lengths differ: in %d, %s %d, lv2apply %d" % (len(x), tool, len(cli), len(lv2)))
if cli == x:
    sys.exit(tool + " left the signal unchanged: the comparison would prove nothing")
bad = [k for k in range(len(x)) if struct.pack("<f", cli[k]) != struct.pack("<f", lv2[k])]
if bad:
    k = bad[0]
    sys.exit("%s: %d samples differ, the first at %d: %s %r, lv2apply %r" % (plug, len(bad), k, tool, cli[k], lv2[k]))
print("lv2apply with %s equals %s on all %d samples" % (plug, tool, len(x)))
PY
}

mkdir "$work/lv2"
ln -s "$bundle" "$work/lv2/OruExpander.lv2"
"$expand" --demo "$work/demo" >/dev/null
# The demo signal as 32-bit float, unchanged (a slope of 1 leaves every sample as it is).
"$expand" --slope 1 --subtype float "$work/demo/speech.wav" -o "$work/in.wav" >/dev/null

settings=(threshold -42 slope 12 attack 1 release 60 softness -1)
cli=()
lv2=()
for ((i = 0; i < ${#settings[@]}; i += 2)); do
  cli+=("--${settings[i]}" "${settings[i + 1]}")
  lv2+=(-c "${settings[i]}" "${settings[i + 1]}")
done
"$expand" --precision 32 "${cli[@]}" "$work/in.wav" -o "$work/cli.wav" >/dev/null
LV2_PATH="$work/lv2" lv2apply -i "$work/in.wav" -o "$work/lv2.wav" "${lv2[@]}" https://pemberlix.example/lv2/OruExpander

compare "$work/in.wav" "$work/cli.wav" "$work/lv2.wav" oru-expand OruExpander

# OruGate: oru-gate with --sidechain against lv2apply on one file holding the
# main channels and then the key's (lv2apply feeds the audio inputs in port
# order), mono and stereo, Key external, no lookahead (oru-gate takes the
# latency out, lv2apply does not).
[ $# -ge 4 ] || exit 0
gate=$3
ln -s "$4" "$work/lv2/OruGate.lv2"
python3 - "$work" <<'PY'
import math, struct, sys

def write(path, channels):
    frames = len(channels[0])
    data = b"".join(struct.pack("<%df" % len(channels), *[c[k] for c in channels]) for k in range(frames))
    fmt = struct.pack("<HHIIHH", 3, len(channels), 48000, 48000 * 4 * len(channels), 4 * len(channels), 32)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    open(path, "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)

def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]

n = 24000
# Drum-like hits over a bleed of -55 dBFS noise; the key: bursts of a 300 Hz tone.
seed = 1
def noise():
    global seed
    seed = (seed * 1103515245 + 12345) % 2**31
    return seed / 2**30 - 1.0
main = [[f32((0.8 if (k // 2400 + c) % 3 == 0 else 0.2) * math.exp(-(k % 2400) / 300.0)
             * math.sin(2 * math.pi * (180 + 40 * c) * (k % 2400) / 48000.0) + 0.0018 * noise()) for k in range(n)]
        for c in range(2)]
key = [[f32(0.5 * math.sin(2 * math.pi * 300 * k / 48000.0)) if (k // 3000) % 2 == 0 else 0.0 for k in range(n)]
       for c in range(2)]
w = sys.argv[1]
write(w + "/gate-mono.wav", main[:1]); write(w + "/key-mono.wav", key[:1]); write(w + "/lv2-mono.wav", main[:1] + key[:1])
write(w + "/gate-stereo.wav", main); write(w + "/key-stereo.wav", key); write(w + "/lv2-stereo.wav", main + key)
PY

settings=(threshold -30 hysteresis 6 hold 20 release 60 key_high_pass 100 range -60)
cli=()
lv2=(-c key 1)
for ((i = 0; i < ${#settings[@]}; i += 2)); do
  cli+=("--${settings[i]//_/-}" "${settings[i + 1]}")
  lv2+=(-c "${settings[i]}" "${settings[i + 1]}")
done
for width in mono stereo; do
  "$gate" --precision 32 "${cli[@]}" --sidechain "$work/key-$width.wav" "$work/gate-$width.wav" \
    -o "$work/cli-$width.wav" >/dev/null
  LV2_PATH="$work/lv2" lv2apply -i "$work/lv2-$width.wav" -o "$work/out-$width.wav" "${lv2[@]}" \
    "https://pemberlix.example/lv2/OruGate-$width"
  compare "$work/gate-$width.wav" "$work/cli-$width.wav" "$work/out-$width.wav" oru-gate "OruGate-$width"
done
