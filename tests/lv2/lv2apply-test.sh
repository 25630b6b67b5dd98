#!/usr/bin/env bash
# lv2apply (lilv's own command-line host) and oru-expand on the same float WAV
# at the same settings, both in single precision: the samples must be equal.
# tests/lv2/lv2apply-test.sh ORU_EXPAND BUNDLE_DIR
set -euo pipefail
expand=$1
bundle=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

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

python3 - "$work/in.wav" "$work/cli.wav" "$work/lv2.wav" <<'PY'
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
if len(cli) != len(x) or len(lv2) != len(x):
    sys.exit("lengths differ: in %d, oru-expand %d, lv2apply %d" % (len(x), len(cli), len(lv2)))
if cli == x:
    sys.exit("oru-expand left the signal unchanged: the comparison would prove nothing")
bad = [k for k in range(len(x)) if struct.pack("<f", cli[k]) != struct.pack("<f", lv2[k])]
if bad:
    k = bad[0]
    sys.exit("%d samples differ, the first at %d: oru-expand %r, lv2apply %r" % (len(bad), k, cli[k], lv2[k]))
print("lv2apply equals oru-expand on all %d samples" % len(x))
PY
