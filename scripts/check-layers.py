#!/usr/bin/env python3
"""Checks that the folders depend on each other one way only: a source file
includes headers of its own folder or of folders below it in LAYERS, never
of a folder above it. Prints each offending include; exit status 1 if any."""
import os
import re
import sys

# Lowest first. A folder may use the folders before it in this list.
LAYERS = ["fileio", "codec", "imaging", "optimizer", "engine", "lib", "video", "platform", "controls", "tools", "app", "cli"]
# Folders at the same level that must not use each other.
APART = {("video", "platform"), ("lib", "video"), ("lib", "platform"), ("cli", "app"), ("cli", "tools"), ("cli", "controls")}

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
owner = {}
for folder in LAYERS:
    for dirpath, _, files in os.walk(os.path.join(root, folder)):
        for f in files:
            if f.endswith(".h"):
                owner.setdefault(f, folder)

bad = 0
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
for folder in LAYERS:
    level = LAYERS.index(folder)
    for dirpath, _, files in os.walk(os.path.join(root, folder)):
        for f in files:
            if not f.endswith((".h", ".cpp")):
                continue
            path = os.path.join(dirpath, f)
            with open(path, encoding="utf-8", errors="replace") as src:
                for n, line in enumerate(src, 1):
                    m = include.match(line)
                    if not m:
                        continue
                    target = owner.get(os.path.basename(m.group(1)))
                    if target is None or target == folder:
                        continue
                    if LAYERS.index(target) > level or (folder, target) in APART or (target, folder) in APART:
                        print(f"{os.path.relpath(path, root)}:{n}: {folder}/ includes {m.group(1)} of {target}/")
                        bad += 1
sys.exit(1 if bad else 0)
