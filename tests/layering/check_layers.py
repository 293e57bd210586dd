#!/usr/bin/env python3
"""The include direction of the component's folders, and the link lists that follow it.

Each folder of src/ is one layer; a file may include its own folder and the layers below
it, never one above. The engine includes nothing of src/. common/ holds header-only pieces
beneath both (the engine and any folder of src/ may include them); they include nothing of
the project but common/. Every kv_* library links the libraries of exactly the folders its
sources include (each source with its header of the same name). Prints every break and
exits 1 when there is one.

Usage: check_layers.py SOURCE_ROOT
"""
import pathlib
import re
import sys

# Innermost first: a folder may include the folders before it in this list.
LAYERS = [
    "errors", "engineapi", "environment", "format23", "recognition", "prtxml", "output",
    "driver", "api", "uicontrols", "viewer", "preview",
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/', re.MULTILINE)
ADD_LIBRARY = re.compile(r"add_library\(\s*(kv_\w+)\s+STATIC\s+([^)]*)\)")
LINK = re.compile(r"target_link_libraries\(\s*(kv_\w+)\s+([^)]*)\)")


def included_folders(path):
    text = path.read_text(encoding="utf-8", errors="replace")
    return {m.group(1) for m in INCLUDE.finditer(text)}


def check_directions(src, breaks):
    rank = {name: i for i, name in enumerate(LAYERS)}
    for folder in LAYERS:
        for path in sorted((src / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            for target in included_folders(path):
                if target not in rank or rank[target] <= rank[folder]:
                    continue
                breaks.append(f"{path.relative_to(src.parent)}: {folder} includes {target}, "
                              f"a layer above it")


def check_engine(root, breaks):
    for path in sorted((root / "engine").rglob("*")):
        if path.suffix not in (".h", ".cpp", ".c"):
            continue
        for target in included_folders(path) & (set(LAYERS) | {"src"}):
            breaks.append(f"{path.relative_to(root)}: the engine includes {target}")


def check_common(root, breaks):
    for path in sorted((root / "common").rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        for target in sorted(included_folders(path) - {"common"}):
            breaks.append(f"{path.relative_to(root)}: common includes {target}")


def check_links(src, breaks):
    libraries = {}  # kv_* name -> (folder, source files)
    links = {}      # kv_* name -> linked kv_* names
    for folder in LAYERS:
        lists = src / folder / "CMakeLists.txt"
        if not lists.exists():
            continue
        text = re.sub(r"#.*", "", lists.read_text(encoding="utf-8"))
        for m in ADD_LIBRARY.finditer(text):
            sources = [s for s in m.group(2).split() if s.endswith(".cpp")]
            libraries[m.group(1)] = (folder, sources)
        for m in LINK.finditer(text):
            links.setdefault(m.group(1), set()).update(re.findall(r"\bkv_\w+", m.group(2)))
    for name, (folder, sources) in sorted(libraries.items()):
        included = set()
        for source in sources:
            for path in (src / folder / source, (src / folder / source).with_suffix(".h")):
                if path.exists():
                    included |= included_folders(path)
        included = {f for f in included if f in LAYERS and f != folder}
        linked = {libraries[l][0] for l in links.get(name, ()) if l in libraries}
        linked.discard(folder)
        for f in sorted(included - linked):
            breaks.append(f"{name} includes {f} but links none of its libraries")
        for f in sorted(linked - included):
            breaks.append(f"{name} links {f} but includes nothing of it")


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    breaks = []
    check_directions(root / "src", breaks)
    check_engine(root, breaks)
    check_common(root, breaks)
    check_links(root / "src", breaks)
    for line in breaks:
        print(line)
    if breaks:
        print(f"{len(breaks)} break(s) of the layering")
        return 1
    print("layering: every include points down, every kv_* library links what it includes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
