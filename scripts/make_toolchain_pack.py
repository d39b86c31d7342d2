#!/usr/bin/env python3
"""Makes a cmake-clang-v1 toolchain pack from this machine's own cmake, clang and ld.lld, for the
launcher's setup (untick "Download latest portable toolchain", then "Browse zip..." and pick it).

The pack's bin/cmake, bin/clang and bin/ld.lld hand over to the programs found here (their full
paths are written into them), so the pack works on this machine and on machines with the same
programs at the same places; halvex-toolchain.json records its version and what it was made
from. Standard library only.

  python3 scripts/make_toolchain_pack.py [--out FILE] [--cmake P] [--clang P] [--lld P]
"""
import argparse
import json
import os
import shlex
import shutil
import subprocess
import sys
import zipfile

VERSION = "1.0.14-local"
ARCHIVE = "cmake-clang-v1-linux-x64.zip"
ROOT = "cmake-clang-v1"
TOOLS = (("cmake", "cmake", "--cmake"), ("clang", "clang", "--clang"), ("ld.lld", "ld.lld", "--lld"))

WRAPPER = """#!/bin/sh
# cmake-clang-v1 pack made by make_toolchain_pack.py: runs this machine's {name}.
exec {target} "$@"
"""


def fail(message):
    print(f"make_toolchain_pack: {message}", file=sys.stderr)
    sys.exit(1)


def resolve(name, given):
    path = given or shutil.which(name)
    if not path:
        fail(f"{name} is not on PATH (install it, e.g. Debian's cmake, clang and lld, or name it with "
             f"its option)")
    # The name it is called by matters (lld picks its flavour from it): links are kept.
    path = os.path.abspath(path)
    if not (os.path.isfile(path) and os.access(path, os.X_OK)):
        fail(f"{path} is not an executable file")
    try:
        run = subprocess.run([path, "--version"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             timeout=60, check=False)
    except (OSError, subprocess.TimeoutExpired) as e:
        fail(f"{path} --version did not run: {e}")
    if run.returncode != 0:
        fail(f"{path} --version failed (exit {run.returncode})")
    first = run.stdout.decode("utf-8", "replace").splitlines()
    return path, (first[0] if first else "").strip()


def add(z, name, text, mode):
    info = zipfile.ZipInfo(f"{ROOT}/{name}", date_time=(2020, 1, 1, 0, 0, 0))
    info.compress_type = zipfile.ZIP_DEFLATED
    info.create_system = 3
    info.external_attr = (0o100000 | mode) << 16
    z.writestr(info, text)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--out", default=os.path.join("build", "toolchain-pack", ARCHIVE),
                    help=f"the archive to write (default build/toolchain-pack/{ARCHIVE})")
    for _, name, option in TOOLS:
        ap.add_argument(option, help=f"the {name} program to use (default: the one on PATH)")
    args = ap.parse_args()
    found = {}
    for tool, name, option in TOOLS:
        found[tool] = resolve(name, getattr(args, option.lstrip("-")))
    out = os.path.abspath(args.out)
    os.makedirs(os.path.dirname(out), exist_ok=True)
    tmp = out + ".part"
    try:
        with zipfile.ZipFile(tmp, "w") as z:
            meta = {"version": VERSION, "family": "cmake-clang-v1",
                    "made_from": {tool: {"path": p, "version": v} for tool, (p, v) in found.items()}}
            add(z, "halvex-toolchain.json", json.dumps(meta, indent=2) + "\n", 0o644)
            for tool, (path, _) in found.items():
                add(z, f"bin/{tool}", WRAPPER.format(name=tool, target=shlex.quote(path)), 0o755)
        os.replace(tmp, out)
    except OSError as e:
        if os.path.exists(tmp):
            os.unlink(tmp)
        fail(f"cannot write {out}: {e.strerror}")
    print(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
