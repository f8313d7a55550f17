#!/usr/bin/env python3
"""Lists which folders of src/ include which, and fails on a circle.

Each folder is a layer: a folder that includes another stands above it, so
the edges must form no circle (app -> calendar -> events -> schedule ->
student -> console -> random, and the backends above console). Inside a
folder the same holds for its files (a .h and its .cpp counted as one):
no include runs back up to a file that includes it. Prints one line an
edge between folders, `from -> to (files)`, then any circle found; exits
1 then.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"', re.M)
FILE_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/([^"/]+)\.h"', re.M)


def edges(src):
    found = {}
    folders = {p.name for p in src.iterdir() if p.is_dir()}
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        here = path.relative_to(src).parts[0]
        for there in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if there != here and there in folders:
                found.setdefault((here, there), []).append(path.name)
    return found


def file_edges(src):
    """Within each folder: which file includes which (by stem)."""
    graph = {}
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        folder = path.relative_to(src).parts[0]
        here = folder + "/" + path.stem
        for there_folder, stem in FILE_INCLUDE.findall(path.read_text(encoding="utf-8")):
            there = there_folder + "/" + stem
            if there_folder == folder and there != here:
                graph.setdefault(here, set()).add(there)
    return graph


def circles(graph):
    """Every strongly connected group of more than one folder (Tarjan)."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return groups


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    found = edges(src)
    graph = {}
    for (a, b), files in sorted(found.items()):
        graph.setdefault(a, set()).add(b)
        print(f"{a} -> {b} ({', '.join(sorted(set(files)))})")
    groups = circles(graph)
    for group in groups:
        print("include circle between folders: " + ", ".join(group), file=sys.stderr)
    inner = circles(file_edges(src))
    for group in inner:
        print("include circle inside a folder: " + ", ".join(group), file=sys.stderr)
    return 1 if groups or inner else 0


if __name__ == "__main__":
    sys.exit(main())
