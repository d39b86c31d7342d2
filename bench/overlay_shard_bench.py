#!/usr/bin/env python3
"""The overlay guest's routine (loaded from its disc at run time): interpreted, from its shard, and
the same routine compiled ahead of time into the program.

Copies the overlay fixture's program folder and runs it headless: once with the routine
interpreted (this run also captures it), then, after compile_overlays.py has built the shard, with
the shard loaded. The guest calls the routine compiled into the program first and the loaded one
after it, the same number of times, through a function pointer each; each pass is timed between
its console lines as they arrive, so start-up and exit are left out, by the CPU time of the
program's main thread, which runs the guest (the wall clock where the kernel keeps no such count):
a busy machine moves it far less than the wall clock. Prints every run's times, the median of
each pass and the shard's median against the ahead-of-time pass (the target is at most 1.5x).

Usage: overlay_shard_bench.py <program folder> <zandrel-game> <repository root> [runs]
The long fixture (program_overlaylongtest: 10000 calls of the routine) makes the passes long.
"""
import os
import shutil
import subprocess
import statistics
import sys
import tempfile
import time

from game_shaped_program_bench import main_thread_cpu_seconds

MARKS = ("overlay: ahead-of-time calls", "overlay: loaded calls", "overlay: digest")


def timed_run(program, env):
    """CPU seconds of the ahead-of-time pass and of the loaded pass, and the digest line."""
    proc = subprocess.Popen([program], cwd=os.path.dirname(program), env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    seen = {}
    digest = None
    tail = []
    passed = False
    for line in proc.stderr:
        now = main_thread_cpu_seconds(proc.pid) if len(seen) < len(MARKS) else 0.0
        if now is None:
            now = time.monotonic()
        tail = (tail + [line.rstrip("\n")])[-5:]
        for mark in MARKS:
            if mark in line and mark not in seen:
                seen[mark] = now
                if mark == MARKS[2]:
                    digest = line.strip()
        passed = passed or "PASS overlay_routine" in line
    status = proc.wait()
    if status != 0 or not passed or len(seen) != len(MARKS):
        raise SystemExit("the overlay guest failed (exit %d):\n%s" % (status, "\n".join(tail)))
    return seen[MARKS[1]] - seen[MARKS[0]], seen[MARKS[2]] - seen[MARKS[1]], digest


def median_of(program, env, runs, what):
    """Every run's pass times printed; those of the ahead-of-time pass, the loaded pass's median."""
    ahead, loaded = [], []
    digests = set()
    for _ in range(runs):
        a, l, d = timed_run(program, env)
        digests.add(d)
        ahead.append(a)
        loaded.append(l)
    print("overlay routine, %s: CPU ms of each run: ahead of time %s; loaded %s"
          % (what, " ".join("%.1f" % (t * 1000) for t in ahead),
             " ".join("%.1f" % (t * 1000) for t in loaded)))
    return ahead, statistics.median_low(loaded), digests


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    folder, recompiler, root = (os.path.abspath(a) for a in sys.argv[1:4])
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    with tempfile.TemporaryDirectory(prefix="ovl-bench-") as work:
        copy = os.path.join(work, "program")
        shutil.copytree(folder, copy, symlinks=True)
        program = os.path.join(copy, "Ferrowrath_Recompiled")
        env = {"PATH": os.environ.get("PATH", ""), "HOME": os.environ.get("HOME", ""), "PSX_HEADLESS": "1",
               "PSX_OVERLAY_AUTOCOMPILE_OFF": "1"}
        ahead_i, interpreted, digests = median_of(program, env, runs, "interpreted")
        # The runtime headers the program ships for its own shard builds (one folder).
        include = os.path.join(copy, "overlay_toolchain", "include")
        subprocess.run([sys.executable, os.path.join(root, "tools", "compile_overlays.py"), "--captures",
                        os.path.join(copy, "overlay_captures.json"), "--game-toml", os.path.join(copy, "game.toml"),
                        "--recompiler", recompiler, "--runtime-include", include,
                        "--project-root", root, "--out-dir", os.path.join(copy, "cache"), "--cps"],
                       check=True, stdout=subprocess.DEVNULL)
        ahead_s, native, more = median_of(program, env, runs, "from its shard")
        digests |= more
    if len(digests) != 1:
        raise SystemExit("the runs disagree on the digest: %s" % ", ".join(sorted(digests)))
    ahead = statistics.median_low(ahead_i + ahead_s)  # the same pass in every run
    print("overlay routine, median of %d runs (CPU time): interpreted %.1f ms, from its shard %.1f ms, "
          "ahead of time %.1f ms" % (runs, interpreted * 1000, native * 1000, ahead * 1000))
    print("overlay routine: interpreted / shard %.1fx; shard / ahead of time %.2fx (target at most 1.50x)"
          % (interpreted / native, native / ahead))
    return 0


if __name__ == "__main__":
    sys.exit(main())
