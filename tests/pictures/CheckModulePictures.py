#!/usr/bin/env python3
"""Checks which editor pictures a built module carries, by searching each
picture file's bytes in the module file: a Windows module's resource section
and the compiled-in tables elsewhere both hold them verbatim.

  CheckModulePictures.py ROOT MODULE [--carries HEADER]... [--lacks HEADER]...

Every picture a --carries identity header names must be in the module; every
picture a --lacks header names must not, unless a --carries header names the
same file (the products share the knob filmstrip).
"""
import os
import re
import sys

PICTURE = re.compile(r'^constexpr [^=]* k([A-Za-z0-9]+)Name = "([^"]+\.png)";')


def pictures(header):
    with open(header, encoding="utf-8") as f:
        return [m.group(2) for m in map(PICTURE.match, f) if m]


def main(argv):
    if len(argv) < 3 or len(argv) % 2 == 0:
        print(__doc__, file=sys.stderr)
        return 2
    root, module = argv[1], argv[2]
    carries, lacks = [], []
    for flag, header in zip(argv[3::2], argv[4::2]):
        if flag not in ("--carries", "--lacks"):
            print(f"unknown option {flag}", file=sys.stderr)
            return 2
        names = pictures(os.path.join(root, header))
        if not names:
            print(f"{header}: names no pictures", file=sys.stderr)
            return 2
        (carries if flag == "--carries" else lacks).extend(names)
    with open(module, "rb") as f:
        data = f.read()
    faults = []
    held = 0
    for name in dict.fromkeys(carries):
        with open(os.path.join(root, name), "rb") as f:
            picture = f.read()
        if picture in data:
            held += len(picture)
        else:
            faults.append(f"{module}: lacks its picture {name}")
    for name in dict.fromkeys(lacks):
        if name in carries:
            continue
        with open(os.path.join(root, name), "rb") as f:
            picture = f.read()
        if picture in data:
            faults.append(f"{module}: carries {name}, another product's picture")
    for fault in faults:
        print(fault)
    print(f"{os.path.basename(module)}: {len(data)} bytes, {held} of them its pictures")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
