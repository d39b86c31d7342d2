#!/usr/bin/env python3
"""Size and compile time of recompiled guest programs' generated C, per KiB of guest text.

For each program (a name, its PS-X EXE and the folder of its generated C), the compile commands
the build uses for that C are read from compile_commands.json and replayed one file at a time,
so the figures come from the program's own compile switches. Prints, per program, the generated
lines and the compile CPU seconds of every run (each run compiles every file once) and their
median, in total and per KiB of the EXE's text, and the slowest file's seconds and the largest
peak memory of one compile."""
import argparse
import json
import os
import shlex
import statistics
import struct
import subprocess
import sys
import tempfile


def text_kib(exe_path):
    with open(exe_path, "rb") as f:
        head = f.read(0x20)
    if head[:8] != b"PS-X EXE":
        raise ValueError(f"{exe_path}: not a PS-X EXE")
    return struct.unpack_from("<I", head, 0x1C)[0] / 1024.0


def command_of(entry):
    return list(entry["arguments"]) if "arguments" in entry else shlex.split(entry["command"])


def retarget_output(argv, obj):
    """The command with its object file replaced by obj (dependency-file options dropped)."""
    out = []
    skip = False
    for i, a in enumerate(argv):
        if skip:
            skip = False
            continue
        if a == "-o":
            out += ["-o", obj]
            skip = True
        elif a in ("-MF", "-MT", "-MQ"):
            skip = True
        elif a in ("-MD", "-MMD"):
            continue
        else:
            out.append(a)
    return out


def switches(argv):
    return " ".join(a for a in argv if a.startswith(("-O", "-g", "-f", "-w", "-D")))


def bench(name, exe, folder, entries, scratch, runs):
    folder = os.path.realpath(folder)
    # Each source once, as the program compiles it: the co-simulation build of the same files
    # (PSX_COSIM) is not the program.
    mine = []
    seen = set()
    for e in entries:
        source = os.path.realpath(os.path.join(e["directory"], e["file"]))
        if os.path.dirname(source) != folder or source in seen or "-DPSX_COSIM" in command_of(e):
            continue
        seen.add(source)
        mine.append(e)
    if not mine:
        raise RuntimeError(f"{name}: no compile command for the generated C in {folder}")
    kib = text_kib(exe)
    lines = 0
    for e in mine:
        source = os.path.realpath(os.path.join(e["directory"], e["file"]))
        with open(source, encoding="utf-8", errors="replace") as f:
            lines += sum(1 for _ in f)
    totals = []
    slowest = 0.0
    peak_kib = 0
    for _ in range(runs):
        seconds = 0.0
        for e in mine:
            took, peak = compile_once(name, e, scratch)
            seconds += took
            slowest = max(slowest, took)
            peak_kib = max(peak_kib, peak)
        totals.append(seconds)
    seconds = statistics.median(totals)
    print(f"{name}: {kib:.1f} KiB of text, {lines} lines of C in {len(mine)} file(s) ({lines / kib:.0f} lines per KiB), "
          f"compiled in {seconds:.2f} CPU s median ({seconds / kib:.3f} s per KiB; target: at most 1 s per KiB "
          f"{'MET' if seconds / kib <= 1.0 else 'MISSED'}); slowest file {slowest:.2f} s, largest compile {peak_kib / 1024:.0f} MiB")
    print(f"  runs: {', '.join(f'{t:.2f}' for t in totals)} CPU s")
    print(f"  switches: {switches(command_of(mine[0]))}")


def compile_once(name, e, scratch):
    """One compile of e's file: its CPU seconds (user and system) and its peak memory in KiB."""
    source = os.path.realpath(os.path.join(e["directory"], e["file"]))
    argv = retarget_output(command_of(e), os.path.join(scratch, "bench.o"))
    with tempfile.TemporaryFile() as log:
        p = subprocess.Popen(argv, cwd=e["directory"], stdout=log, stderr=subprocess.STDOUT)
        # wait4 gives this compile's own peak memory (the driver's largest child, cc1).
        _, status, usage = os.wait4(p.pid, 0)
        # CPU seconds (user and system) of the compile: the figure does not depend on the load.
        took = usage.ru_utime + usage.ru_stime
        code = os.waitstatus_to_exitcode(status)
        if code != 0:
            log.seek(0)
            tail = log.read().decode("utf-8", "replace")[-2000:]
            raise RuntimeError(f"{name}: compiling {source} failed (exit {code}):\n{tail}")
    return took, usage.ru_maxrss


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--compile-commands", required=True)
    ap.add_argument("--runs", type=int, default=3, help="compiles of every file (the median is the figure)")
    ap.add_argument("--program", nargs=3, action="append", required=True, metavar=("NAME", "EXE", "GENERATED_DIR"))
    args = ap.parse_args()
    if args.runs < 1:
        print("generated_c_bench: --runs must be at least 1", file=sys.stderr)
        return 2
    try:
        with open(args.compile_commands, encoding="utf-8") as f:
            entries = json.load(f)
        with tempfile.TemporaryDirectory() as scratch:
            for name, exe, folder in args.program:
                bench(name, exe, folder, entries, scratch, args.runs)
    except (OSError, ValueError, RuntimeError) as e:
        print(f"generated_c_bench: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
