#!/usr/bin/env python3
"""Fails on an #include "..." that reaches against the direction of the layers.

Each product folder may include only itself and the folders below it; nothing
outside tests/ includes tests/. A file belongs to the deepest folder of the
table that holds it; an include is taken relative to the including file when
that file exists, else relative to the root. Includes that name no folder of
the tree (system headers, generated ones in the build tree) are left alone.

    CheckLayers.py ROOT     prints every upward edge; exit 1 if there is one
"""
import os
import re
import sys

SDK = "framework/vst3/sdk"
# folder -> the folders it may include besides itself
ALLOWED = {
    "dsp": set(),
    "platform": set(),
    "framework": {"platform"},
    SDK: set(),
    "framework/vst3": {"framework", "platform", SDK},
    "framework/lv2": {"framework", "platform"},
    "editor": {"framework", "platform"},
    "editor/vst3": {"editor", "framework", "framework/vst3", "platform", SDK},
    "editor/lv2": {"editor", "editor/vst3", "framework", "framework/lv2", "platform", SDK},
    "plugin": {"dsp", "platform", "framework", "framework/vst3", "framework/lv2", "editor", "editor/vst3", "editor/lv2", SDK},
    "gate": {"dsp", "platform", "framework", "framework/vst3", "framework/lv2", "editor", "editor/vst3", SDK},
    "tools/host": {SDK},
    "tools/testbed": {"dsp"},  # what tests/ and bench/ share
    "cli": {"tools/host", SDK},
}
SOURCES = (".h", ".hpp", ".c", ".cc", ".cpp", ".rc")
SKIP = {".git", "tests"}  # tests/ may include anything
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path):
    """The deepest folder of ALLOWED that holds path (relative, '/'), or None."""
    best = None
    for folder in ALLOWED:
        if (path == folder or path.startswith(folder + "/")) and (best is None or len(folder) > len(best)):
            best = folder
    return best


def check(root):
    problems = []
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root).replace(os.sep, "/")
        rel_dir = "" if rel_dir == "." else rel_dir
        # Build trees and tests' own files are not the product.
        dirnames[:] = sorted(d for d in dirnames
                             if not (rel_dir == "" and (d in SKIP or d.startswith("build") or d == "dist")))
        for name in sorted(filenames):
            if not name.endswith(SOURCES):
                continue
            rel = f"{rel_dir}/{name}" if rel_dir else name
            own = layer_of(rel)
            with open(os.path.join(dirpath, name), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    beside = os.path.normpath(os.path.join(rel_dir, target)).replace(os.sep, "/")
                    if os.path.exists(os.path.join(root, beside)):
                        target = beside
                    if target == "tests" or target.startswith("tests/"):
                        problems.append(f"{rel}:{number}: includes {m.group(1)} (nothing outside tests/ includes tests/)")
                        continue
                    if own is None:
                        continue
                    theirs = layer_of(target)
                    if theirs is not None and theirs != own and theirs not in ALLOWED[own]:
                        problems.append(f"{rel}:{number}: includes {m.group(1)} ({own} may not reach {theirs})")
    return problems


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    problems = check(sys.argv[1])
    for p in problems:
        print(p)
    print(f"{len(problems)} include(s) against the layers")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
