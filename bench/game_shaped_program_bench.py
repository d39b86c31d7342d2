#!/usr/bin/env python3
"""Game-shaped workload in the game program: runs the program headless, recompiled and with
PSX_FORCE_INTERP=1, several times each, and times the workload from its first console line
("workload start") to its checksum line as the lines arrive, so BIOS start-up and process exit
are left out. Prints the best rate of each against the console's clock, their ratio, and checks
that every run prints the same checksum. The instruction count comes from the co-simulation
build of the same EXE, as in the harness benchmark."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

CONSOLE_HZ = 33868800.0


def instruction_count(count_bin, exe):
    out = subprocess.run([count_bin, exe], capture_output=True, text=True, check=True).stdout
    m = re.search(r"^guest instructions: (\d+)", out, re.M)
    if not m:
        sys.exit("the counting run printed no instruction count")
    return int(m.group(1))


def timed_run(program, interpreted, work):
    """Seconds from the start line to the checksum line, and the checksum line."""
    env = dict(os.environ, PSX_FORCE_INTERP="1" if interpreted else "0")
    cards = tempfile.mkdtemp(dir=work)
    proc = subprocess.Popen([program, "--headless", "--memcard-dir", cards], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    start = end = None
    checksum = None
    tail = []
    for line in proc.stderr:
        now = time.monotonic()
        tail = (tail + [line.rstrip("\n")])[-5:]
        if start is None and "workload start" in line:
            start = now
        m = re.search(r"workload checksum ([0-9A-F]{8})", line)
        if m and start is not None:
            end, checksum = now, m.group(0)
    status = proc.wait()
    if status != 0 or start is None or end is None:
        sys.exit("the game program run failed (exit %d):\n%s" % (status, "\n".join(tail)))
    return end - start, checksum


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--count", required=True, help="co-simulation runner of the workload")
    ap.add_argument("--exe", required=True)
    ap.add_argument("--runs", type=int, default=int(os.environ.get("ZANDREL_BENCH_RUNS", "5")))
    args = ap.parse_args()
    count = instruction_count(args.count, args.exe)
    print("guest instructions: %d" % count)
    work = tempfile.mkdtemp(prefix="game_shaped_bench.")
    try:
        rates = {}
        sums = set()
        for kind, interpreted in (("recompiled", False), ("interpreted", True)):
            best = None
            for _ in range(args.runs):
                seconds, checksum = timed_run(args.program, interpreted, work)
                sums.add(checksum)
                best = seconds if best is None else min(best, seconds)
            ips = count / best
            rates[kind] = ips
            print("game program, %s: %.3f s, %.1f MHz-equivalent, %.2fx the console's 33.8688 MHz (best of %d)"
                  % (kind, best, ips / 1e6, ips / CONSOLE_HZ, args.runs))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if len(sums) != 1:
        sys.exit("the runs disagree on the workload checksum: %s" % ", ".join(sorted(sums)))
    print(sums.pop())
    print("game program, recompiled / interpreted: %.1fx" % (rates["recompiled"] / rates["interpreted"]))


if __name__ == "__main__":
    main()
