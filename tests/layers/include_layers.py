#!/usr/bin/env python3
"""Checks the layers of src/ as the build declares them.

usage: include_layers.py <src folder> <layers file>

The layers file is written by the build: one line per library, "<target> <folder under src>
<linked targets, comma-separated>". Three rules:

1. Links follow the layer order records <- core <- platform <- commands <- audio <- features <- app:
   a target links only targets of a lower rank, or, for a feature, other features; feature links
   form no circle; platform/gtk (the window shell) is linked by app alone.
2. Every `#include "x/y.h"` of a folder names a header of its own folder or of a folder whose
   target it links, directly or through the targets it links.
3. Every included header of src/ exists, so a moved file cannot leave a stale include behind.

Each fault is printed as "file:line: ..." and the exit status is 1 when there is any.
"""

import os
import re
import sys

# Rank of each layer; every folder not named here is a feature.
RANKS = {"records": 0, "core": 1, "platform": 2, "platform/gtk": 2.5, "commands": 3, "audio": 4, "app": 6}
FEATURE_RANK = 5
# The window shell is made by the application alone; everything else sees it through platform/.
APP_ONLY = {"platform/gtk"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def read_layers(path):
    layers = {}  # target -> (folder, [zv links])
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if not parts:
                continue
            target, folder = parts[0], parts[1]
            links = [l for l in (parts[2].split(",") if len(parts) > 2 else []) if l.startswith("zv_")]
            layers[target] = (folder, links)
    return layers


def rank(folder):
    return RANKS.get(folder, FEATURE_RANK)


def link_faults(layers):
    faults = []
    for target, (folder, links) in sorted(layers.items()):
        for link in links:
            if link not in layers:
                continue  # zv_warnings and other interface targets
            other = layers[link][0]
            if rank(other) > rank(folder) or (rank(other) == rank(folder) and rank(folder) != FEATURE_RANK):
                faults.append(f"{target} ({folder}) links {link} ({other}), which is not below it")
            elif other in APP_ONLY and folder != "app":
                faults.append(f"{target} ({folder}) links {link} ({other}), which only app may link")
    # Circles among the links (only features may link their own rank, so only they can form one).
    state = {}

    def visit(target, path):
        state[target] = "open"
        for link in layers[target][1]:
            if link not in layers:
                continue
            if state.get(link) == "open":
                circle = path[path.index(link):] + [link]
                faults.append("links form a circle: " + " -> ".join(circle))
            elif link not in state:
                visit(link, path + [link])
        state[target] = "done"

    for target in sorted(layers):
        if target not in state:
            visit(target, [target])
    return faults


def reachable(layers, target):
    seen, todo = set(), [target]
    while todo:
        t = todo.pop()
        if t in seen or t not in layers:
            continue
        seen.add(t)
        todo.extend(layers[t][1])
    return {layers[t][0] for t in seen}


def include_faults(src, layers):
    by_folder = {folder: target for target, (folder, _) in layers.items()}
    allowed = {folder: reachable(layers, target) for folder, target in by_folder.items()}
    faults = []
    for root, _, names in os.walk(src):
        for name in sorted(names):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            folder = os.path.relpath(root, src)
            # A folder without a target of its own (none today) belongs to the nearest one above.
            owner = folder
            while owner not in by_folder and "/" in owner:
                owner = owner.rsplit("/", 1)[0]
            if owner not in by_folder:
                faults.append(f"{os.path.relpath(path, src)}: folder {folder} has no library target")
                continue
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    header = m.group(1)
                    where = f"src/{os.path.relpath(path, src)}:{number}"
                    if "/" not in header:
                        continue  # generated headers (build_settings.h) sit beside no folder
                    included = os.path.dirname(header)
                    if not os.path.isfile(os.path.join(src, header)):
                        faults.append(f'{where}: "{header}" does not exist under src/')
                        continue
                    target_of = included
                    while target_of not in by_folder and "/" in target_of:
                        target_of = target_of.rsplit("/", 1)[0]
                    if target_of not in allowed[owner]:
                        faults.append(f'{where}: {owner} includes "{header}", but {by_folder[owner]} '
                                      f"does not link {by_folder.get(target_of, target_of)}")
    return faults


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    src, layer_file = sys.argv[1], sys.argv[2]
    layers = read_layers(layer_file)
    faults = link_faults(layers) + include_faults(src, layers)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} layer fault(s)")
        return 1
    print(f"layers hold: {len(layers)} libraries")
    return 0


if __name__ == "__main__":
    sys.exit(main())
