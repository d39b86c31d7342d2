#!/usr/bin/env python3
"""The overlay guest's routine (loaded from its disc at run time) interpreted and from its shard.

Copies the overlay fixture's program folder, runs it once with the routine interpreted (this run
also captures it), builds the shard with compile_overlays.py, and runs it again with the shard
loaded. Each run is timed whole, boot included; prints both times and their ratio.

Usage: overlay_shard_bench.py <program folder> <zandrel-game> <repository root> [runs]
The long fixture (program_overlaylongtest: 2500 calls of the routine) makes the routine dominate.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time


def run(program, env, runs):
    best = None
    for _ in range(runs):
        t0 = time.perf_counter()
        p = subprocess.run([program], cwd=os.path.dirname(program), env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, check=False)
        elapsed = time.perf_counter() - t0
        if p.returncode != 0 or b"PASS overlay_routine" not in p.stderr + p.stdout:
            raise SystemExit(f"the overlay guest failed (exit {p.returncode})")
        best = elapsed if best is None else min(best, elapsed)
    return best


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
        interpreted = run(program, env, runs)
        subprocess.run([sys.executable, os.path.join(root, "tools", "compile_overlays.py"), "--captures",
                        os.path.join(copy, "overlay_captures.json"), "--game-toml", os.path.join(copy, "game.toml"),
                        "--recompiler", recompiler, "--runtime-include", os.path.join(root, "runtime", "core"),
                        "--project-root", root, "--out-dir", os.path.join(copy, "cache"), "--cps"],
                       check=True, stdout=subprocess.DEVNULL)
        native = run(program, env, runs)
        print(f"overlay routine, whole run, best of {runs}: interpreted {interpreted * 1000:.1f} ms, "
              f"from its shard {native * 1000:.1f} ms, ratio {interpreted / native:.2f}x")
    return 0


if __name__ == "__main__":
    sys.exit(main())
