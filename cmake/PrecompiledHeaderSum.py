#!/usr/bin/env python3
"""Compiler launcher of the test programs' precompiled header: runs the compiler (never ccache: the header
holds the build folder's absolute paths, so no build folder takes another's) and, when it made the header,
writes <header>.sum beside it. ccache (pch_external_checksum) hashes that file in place of the header, so
the objects compiled with it hit the cache in a clone at another folder. The sum covers the command and
every file the header was made from, each path with the source root and build folder replaced.

usage: PrecompiledHeaderSum.py SOURCE_ROOT BUILD_DIR COMPILER ARGS...
"""
import hashlib
import os
import subprocess
import sys


def option(args, name):
    return args[args.index(name) + 1] if name in args else None


def dependencies(depfile):
    """The prerequisites of a Makefile rule as the compiler writes it (-MD)."""
    with open(depfile) as f:
        text = f.read().replace("\\\n", " ")
    _, _, rest = text.partition(": ")
    names = []
    word = ""
    escaped = False
    for char in rest:
        if escaped:
            word += char
            escaped = False
        elif char == "\\":
            escaped = True
        elif char.isspace():
            if word:
                names.append(word)
            word = ""
        else:
            word += char
    if word:
        names.append(word)
    return names


def main():
    source_root, build_dir, command = sys.argv[1], sys.argv[2], sys.argv[3:]
    made = subprocess.run(command).returncode
    if made != 0 or "-emit-pch" not in command:
        return made
    header = option(command, "-o")
    depfile = option(command, "-MF")
    # The build folder first: it may lie inside the source root.
    roots = sorted([(os.path.realpath(build_dir), "<build>"), (os.path.realpath(source_root), "<source>")],
                   key=lambda root: -len(root[0]))

    def neutral(text):
        for path, name in roots:
            text = text.replace(path, name)
        return text

    digest = hashlib.sha256()
    for arg in command[1:]:
        digest.update(neutral(arg).encode() + b"\0")
    for name in dependencies(depfile) if depfile else []:
        path = os.path.realpath(name)
        digest.update(neutral(path).encode() + b"\0")
        with open(path, "rb") as f:
            digest.update(hashlib.sha256(f.read()).digest())
    temporary = header + ".sum.tmp"
    with open(temporary, "w") as f:
        f.write(digest.hexdigest() + "\n")
    os.replace(temporary, header + ".sum")
    return 0


if __name__ == "__main__":
    sys.exit(main())
