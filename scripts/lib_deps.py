#!/usr/bin/env python3
"""Lists which runtime static library takes symbols from which other one, from `nm` of the archives.

Usage: lib_deps.py BUILD_DIR [--symbols] [--check ORDER] [--data-counts] [--data-limits FILE]
  --symbols      also prints the symbols of each edge
  --check        ORDER is a comma-separated list of libraries, lowest first; exits 1 naming every
                 edge that points from a library to one at its own level or above it.
  --data-counts  prints each library's count of exported mutable data symbols (the form of FILE),
                 the game program's host and launcher libraries included
  --data-limits  FILE holds "library count" lines; exits 1 naming every library that exports
                 more mutable data symbols than its line allows (state belongs behind its owner's
                 functions, so the figures only go down).
"""
import argparse
import pathlib
import subprocess
import sys
from collections import defaultdict

# The runtime's libraries, by target name.
RUNTIME_LIBS = ["psx_disc", "psx_core", "psx_gpu", "psx_devices", "psx_codeload", "psx_debug",
                "psx_state", "psx_mods", "psx_mod_runtime", "psx_machine", "psx_renderers", "psx_seams",
                "psx_seams_codegen"]


def archive_symbols(path):
    """Returns (defined, undefined) external symbol sets of one archive."""
    out = subprocess.run(["nm", "-g", "--defined-only", "-P", str(path)], check=True,
                         capture_output=True, text=True).stdout
    defined = {line.split()[0] for line in out.splitlines()
               if len(line.split()) >= 2 and line.split()[1] not in ("U", "w", "v")}
    out = subprocess.run(["nm", "-g", "--undefined-only", "-P", str(path)], check=True,
                         capture_output=True, text=True).stdout
    undefined = {line.split()[0] for line in out.splitlines() if len(line.split()) >= 2}
    return defined, undefined - defined


# nm's letters for data a program can write: initialised, zero-filled, common, small data, and
# the C++ unique and weak objects.
MUTABLE_DATA_TYPES = ("B", "D", "C", "G", "S", "u", "V")


def exported_mutable_data(path):
    """The names of the writable data symbols an archive exports (sanitizer bookkeeping aside)."""
    out = subprocess.run(["nm", "-g", "--defined-only", "-P", str(path)], check=True,
                         capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        fields = line.split()
        if len(fields) >= 2 and fields[1] in MUTABLE_DATA_TYPES and not fields[0].startswith("__"):
            names.add(fields[0])
    return names


def check_data_limits(archives, limits_path):
    limits = {}
    for line in pathlib.Path(limits_path).read_text().splitlines():
        fields = line.split("#", 1)[0].split()
        if len(fields) == 2:
            limits[fields[0]] = int(fields[1])
    failed = False
    for lib, path in sorted(archives.items()):
        if lib not in limits:
            continue
        names = exported_mutable_data(path)
        if len(names) > limits[lib]:
            failed = True
            print(f"lib_deps: {lib} exports {len(names)} mutable data symbols, {limits[lib]} allowed "
                  f"by {limits_path}: make the new ones static behind the owner's functions",
                  file=sys.stderr)
    return failed


def find_archives(build_dir):
    found = {}
    for lib in RUNTIME_LIBS:
        # The runtime's archives sit under BUILD_DIR/runtime; searching only there keeps it quick.
        hits = sorted((pathlib.Path(build_dir) / "runtime").rglob(f"lib{lib}.a"))
        if hits:
            found[lib] = hits[0]
    return found


# The game program's host and the launcher: their exported state is held by the same limits.
PROGRAM_LIBS = {"zandrel_host": "host", "zandrel_host_config": "host",
                "zandrel_launcher": "launcher", "zandrel_launcher_window": "launcher"}


def data_archives(build_dir):
    """The runtime's archives and the program's host and launcher archives."""
    found = find_archives(build_dir)
    for lib, folder in PROGRAM_LIBS.items():
        hits = sorted((pathlib.Path(build_dir) / folder).rglob(f"lib{lib}.a"))
        if hits:
            found[lib] = hits[0]
    return found


def edges(archives):
    syms = {lib: archive_symbols(path) for lib, path in archives.items()}
    owner = {}
    for lib, (defined, _) in syms.items():
        for s in defined:
            owner.setdefault(s, lib)
    result = defaultdict(set)
    for lib, (_, undefined) in syms.items():
        for s in undefined:
            dep = owner.get(s)
            if dep and dep != lib:
                result[(lib, dep)].add(s)
    return result


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build_dir")
    ap.add_argument("--symbols", action="store_true")
    ap.add_argument("--check")
    ap.add_argument("--data-counts", action="store_true")
    ap.add_argument("--data-limits")
    args = ap.parse_args()
    archives = find_archives(args.build_dir)
    if not archives:
        print(f"lib_deps: no runtime libraries under {args.build_dir}", file=sys.stderr)
        return 1
    if args.data_counts:
        for lib, path in sorted(data_archives(args.build_dir).items()):
            print(f"{lib} {len(exported_mutable_data(path))}")
        return 0
    if args.data_limits:
        return 1 if check_data_limits(data_archives(args.build_dir), args.data_limits) else 0
    graph = edges(archives)
    for (lib, dep), names in sorted(graph.items()):
        print(f"{lib} -> {dep}: {len(names)}")
        if args.symbols:
            for n in sorted(names):
                print(f"    {n}")
    if not args.check:
        return 0
    order = args.check.split(",")
    rank = {lib: i for i, lib in enumerate(order)}
    failed = False
    for (l, d), names in sorted(graph.items()):
        if l not in rank or d not in rank or rank[d] < rank[l]:
            continue
        failed = True
        print(f"lib_deps: {l} calls up into {d}: {' '.join(sorted(names))}", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
