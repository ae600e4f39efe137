#!/usr/bin/env python3
"""Rebuilds README.md from docs/README.in.md, running every `$ kestrovane-stats ...` example.

Usage: docs/update_readme.py BUILD/kestrovane-stats
A line `@run ARGS` in the template becomes a shell block with the command and its real output on
the bundled example data; `@run-tail ARGS` shows only what follows the echo of the table.
"""
import pathlib
import shlex
import subprocess
import sys

root = pathlib.Path(__file__).resolve().parent.parent
tool = sys.argv[1] if len(sys.argv) > 1 else str(root / "build" / "kestrovane-stats")


def run(args: str) -> str:
    r = subprocess.run([tool, *shlex.split(args)], cwd=root, capture_output=True, text=True)
    return r.stdout + r.stderr


out = []
for line in (root / "docs" / "README.in.md").read_text().splitlines():
    if line.startswith("@run ") or line.startswith("@run-tail "):
        kind, args = line.split(" ", 1)
        text = run(args)
        if kind == "@run-tail":
            lines = text.splitlines()
            # Everything after the echo's dimension line, keeping the closing banner. A table
            # short enough to echo whole has no such line, and is shown whole.
            cut = next((i for i, l in enumerate(lines) if l.startswith("[") and " rows x " in l), None)
            if cut is not None:
                text = "[... echo of the table ...]\n" + "\n".join(lines[cut + 1:]) + "\n"
        out.append("```console\n$ kestrovane-stats " + args + "\n" + text.rstrip("\n") + "\n```")
    else:
        out.append(line)
(root / "README.md").write_text("\n".join(out) + "\n")
