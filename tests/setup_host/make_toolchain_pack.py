#!/usr/bin/env python3
"""Writes the setup-host tests' toolchain archives, byte for byte the same on every run (stored
entries, fixed dates and modes), so the good pack's SHA-256 can be pinned in the program.

  good:    a pack (version 1.0.14-loopback-test) whose bin/cmake, bin/clang and bin/ld.lld run
           the system's programs of those names
  hostile: a pack that also carries an entry leading out of the extraction folder
  hostile-link: a pack whose lib/ is a link leading out of the extraction folder
"""
import argparse
import zipfile

WRAPPER = """#!/bin/sh
# Test pack: runs the system's program of this name, skipping this folder on PATH.
here=$(cd "$(dirname "$0")" && pwd -P)
name=$(basename "$0")
IFS=:
for d in $PATH; do
  [ -n "$d" ] || continue
  [ "$(cd "$d" 2>/dev/null && pwd -P)" = "$here" ] && continue
  [ -x "$d/$name" ] && exec "$d/$name" "$@"
done
echo "$name: not found on PATH" >&2
exit 127
"""


def add(z, name, text, mode, kind=0o100000):
    info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
    info.compress_type = zipfile.ZIP_STORED
    info.create_system = 3
    info.external_attr = (kind | mode) << 16
    z.writestr(info, text)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("kind", choices=["good", "hostile", "hostile-link"])
    ap.add_argument("out")
    args = ap.parse_args()
    with zipfile.ZipFile(args.out, "w") as z:
        add(z, "cmake-clang-v1/halvex-toolchain.json", '{"version": "1.0.14-loopback-test"}\n', 0o644)
        for tool in ("cmake", "clang", "ld.lld"):
            add(z, f"cmake-clang-v1/bin/{tool}", WRAPPER, 0o755)
        if args.kind == "hostile":
            add(z, "cmake-clang-v1/../../escaped.txt", "outside\n", 0o644)
        if args.kind == "hostile-link":
            add(z, "cmake-clang-v1/lib", "../../..", 0o777, kind=0o120000)


if __name__ == "__main__":
    main()
