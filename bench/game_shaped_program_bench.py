#!/usr/bin/env python3
"""A benchmark workload in the game program: runs the program headless, recompiled and with
PSX_FORCE_INTERP=1, several times each, and times the workload from its first console line
("workload start") to its checksum line as the lines arrive, so BIOS start-up and process exit
are left out; the time is the CPU time of the program's main thread between the two lines. Prints
every run's time, the median run's rate of each against the console's clock, their ratio, and
checks that every run prints the same checksum. The instruction count comes from the co-simulation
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
    """The workload's guest instructions and its transfers (through the dispatcher or chained)."""
    out = subprocess.run([count_bin, exe], capture_output=True, text=True, check=True).stdout
    m = re.search(r"^guest instructions: (\d+)", out, re.M)
    t = re.search(r"^transfers through the dispatcher: (\d+)", out, re.M)
    c = re.search(r"^transfers chained: (\d+)", out, re.M)
    if not m or not t:
        sys.exit("the counting run printed no instruction or transfer count")
    return int(m.group(1)), int(t.group(1)) + (int(c.group(1)) if c else 0)


def main_thread_cpu_seconds(pid):
    """CPU time of the program's main thread (the one that runs the guest), in seconds: the
    figure a busy machine disturbs least. None where the kernel does not keep it."""
    try:
        with open("/proc/%d/task/%d/schedstat" % (pid, pid)) as f:
            return int(f.read().split()[0]) / 1e9
    except (OSError, ValueError, IndexError):
        return None


def timed_run(program, interpreted, work):
    """Seconds from the start line to the checksum line (the main thread's CPU seconds where the
    kernel keeps them, else wall-clock seconds), and the checksum line."""
    env = dict(os.environ, PSX_FORCE_INTERP="1" if interpreted else "0")
    cards = tempfile.mkdtemp(dir=work)
    proc = subprocess.Popen([program, "--headless", "--memcard-dir", cards], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    start = end = None
    checksum = None
    tail = []
    for line in proc.stderr:
        now = main_thread_cpu_seconds(proc.pid)
        if now is None:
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
    count, transfers = instruction_count(args.count, args.exe)
    print("guest instructions: %d, transfers (through the dispatcher or chained): %d" % (count, transfers))
    work = tempfile.mkdtemp(prefix="game_shaped_bench.")
    try:
        rates = {}
        sums = set()
        for kind, interpreted in (("recompiled", False), ("interpreted", True)):
            times = []
            for _ in range(args.runs):
                seconds, checksum = timed_run(args.program, interpreted, work)
                sums.add(checksum)
                times.append(seconds)
            median = sorted(times)[len(times) // 2]
            ips = count / median
            rates[kind] = ips
            print("game program, %s: CPU time of each run (s): %s"
                  % (kind, " ".join("%.3f" % t for t in times)))
            print("game program, %s: %.3f s, %.1f MHz-equivalent, %.2fx the console's 33.8688 MHz (median of %d)"
                  % (kind, median, ips / 1e6, ips / CONSOLE_HZ, args.runs))
            if kind == "recompiled" and transfers >= 100000:
                # Only where transfers are what the workload does: an upper bound of one's cost.
                print("game program, recompiled: %.1f ns per transfer, at most (the time over the "
                      "transfers of the co-simulation run, the code between them included)"
                      % (median * 1e9 / transfers))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if len(sums) != 1:
        sys.exit("the runs disagree on the workload checksum: %s" % ", ".join(sorted(sums)))
    print(sums.pop())
    print("game program, recompiled / interpreted: %.1fx (median runs)" % (rates["recompiled"] / rates["interpreted"]))


if __name__ == "__main__":
    main()
