#!/usr/bin/env python3
"""Checks that every #include "..." in src/ points down the layers.

A file may include its own folder's headers and those of a folder on a lower
layer, never one on its own layer or above, so no two folders include each
other. src/README.md explains the layers.
"""
import re
import sys
from pathlib import Path

# Folder (relative to src/) -> layer. Lower layers know nothing of higher ones.
LAYERS = {
    "report": -1,
    "shell/core": 0,
    "shell/grants": 1,
    "shell/assets": 1,
    "shell/services": 2,
    "shell/context": 2,
    "shell/downloads": 3,
    "shell/rendering": 3,
    "shell/gtk": 4,
    "shell": 5,
    "system_info": 1,
    "websocket": 1,
    "lib": 6,
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCES = {".cpp", ".hpp", ".h", ".inc", ".in"}


def folder_of(path: str) -> str | None:
    """The layered folder a path inside src/ belongs to, the deepest known one."""
    parts = Path(path).parent.parts
    for n in range(len(parts), 0, -1):
        name = "/".join(parts[:n])
        if name in LAYERS:
            return name
    return None


def check(src: Path) -> list[str]:
    faults = []
    for file in sorted(src.rglob("*")):
        if file.suffix not in SOURCES or not file.is_file():
            continue
        rel = file.relative_to(src).as_posix()
        own = folder_of(rel)
        if own is None:
            faults.append(f"{rel}: folder has no layer in {Path(__file__).name}")
            continue
        for target in INCLUDE.findall(file.read_text(encoding="utf-8", errors="replace")):
            if "/" not in target:
                continue  # this folder's own file, or one generated into the build tree
            to = folder_of(target)
            if to is None:
                faults.append(f"{rel}: includes {target}, which is in no layered folder of src/")
            elif to != own and LAYERS[to] >= LAYERS[own]:
                faults.append(
                    f"{rel}: includes {target}: {own} (layer {LAYERS[own]}) may not include {to} (layer {LAYERS[to]})"
                )
    return faults


def main() -> int:
    src = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2] / "src"
    faults = check(src)
    for f in faults:
        print(f)
    if faults:
        print(f"{len(faults)} include(s) against the layers")
        return 1
    print("includes follow the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
