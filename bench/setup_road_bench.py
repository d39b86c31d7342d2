#!/usr/bin/env python3
"""Times the setup host's road on the demo disc: generate (the project tool running the real
recompiler) and rebuild (cmake, target psx-runtime), in a project root of its own beside the
source tree. Prints seconds for each, how much of the rebuild was compiling the generated C (from
ninja's log), and a second rebuild with nothing changed (it must compile nothing).

  setup_road_bench.py --build-tree build/release [--work /tmp/zandrel-road-bench] [--jobs 6]

The build tree gives zandrel-game, the open BIOS profile and the demo's disc; the work folder's
build-release/ is kept between runs (delete it to time a build from nothing). The compiler cache
is off and the generated C is always compiled again, so its figure is the compiler's own."""
import argparse
import os
import shutil
import subprocess
import sys
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CLI = os.path.join(SOURCE, "zandrel", "zandrel_cli.py")


def timed(argv, env):
    start = time.monotonic()
    run = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    elapsed = time.monotonic() - start
    if run.returncode != 0:
        sys.stdout.write(run.stdout.decode("utf-8", "replace")[-4000:])
        sys.exit(f"{argv[2]} failed (exit {run.returncode})")
    return elapsed


def ninja_log_rows(build):
    """(start ms, end ms, output) of every step .ninja_log records, in file order."""
    path = os.path.join(build, ".ninja_log")
    rows = []
    if os.path.isfile(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                parts = line.rstrip("\n").split("\t")
                if len(parts) >= 4 and parts[0].isdigit():
                    rows.append((int(parts[0]), int(parts[1]), parts[3]))
    return rows


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build-tree", required=True)
    ap.add_argument("--work", default="/tmp/zandrel-road-bench")
    ap.add_argument("--jobs", default="6")
    args = ap.parse_args()
    tree = os.path.abspath(args.build_tree)
    recompiler = os.path.join(tree, "recompiler", "driver", "zandrel-game")
    profile = os.path.join(tree, "bios", "OpenBIOS.toml")
    disc = os.path.join(tree, "guest", "demo_disc.cue")
    for p in (recompiler, profile, disc):
        if not os.path.exists(p):
            sys.exit(f"{p} is missing: build the tree first")
    root = os.path.join(os.path.abspath(args.work), "root")
    os.makedirs(root, exist_ok=True)
    for name in os.listdir(root):
        if name != "build-release":
            p = os.path.join(root, name)
            shutil.rmtree(p) if os.path.isdir(p) and not os.path.islink(p) else os.unlink(p)
    for name in os.listdir(SOURCE):
        if name in ("build", "generated", "game.toml") or name.startswith(".git"):
            continue
        os.symlink(os.path.join(SOURCE, name), os.path.join(root, name))
    with open(os.path.join(root, "game.toml"), "w", encoding="utf-8") as f:
        f.write(f'[game]\nname = "Zandrel Demo"\nid = "ZDEMO"\nregion = "NTSC"\nplayers = 1\nexe = "DEMO.EXE"\n\n'
                f'[recompiler]\nseeds = "{SOURCE}/demo/seeds.txt"\nbios_config = "{profile}"\n'
                f'out_dir = "generated"\nstrict = true\ndiscovery = "whole-image"\n')
    # No compiler cache: the figures are the compiler's own.
    env = dict(os.environ, ZANDREL_GAME_RECOMPILER=recompiler, ZANDREL_BUILD_JOBS=args.jobs, CCACHE_DISABLE="1")
    config = os.path.join(root, "game.toml")
    build = os.path.join(root, "build-release")
    gen = timed([sys.executable, CLI, "generate", "--project-root", root, "--config", config, "--disc", disc,
                 "--gen-marker", "DEMO.EXE_dispatch.c"], env)
    rebuild_argv = [sys.executable, CLI, "rebuild", "--project-root", root, "--config", config, "--build-dir",
                    build, "--target", "psx-runtime", "--exe-basename", "Ferrowrath_Recompiled", "--no-pgo"]
    # The generated C is compiled in every timed rebuild, even when generate rewrote nothing.
    gen_dir = os.path.join(root, "generated")
    for name in os.listdir(gen_dir):
        if name.endswith(".c"):
            os.utime(os.path.join(gen_dir, name))
    before = len(ninja_log_rows(build))
    first = timed(rebuild_argv, env)
    entries = ninja_log_rows(build)[before:]
    generated = [e for e in entries if "DEMO.EXE_" in e[2]]
    compile_cpu = sum(e[1] - e[0] for e in generated) / 1000.0
    compile_wall = (max(e[1] for e in generated) - min(e[0] for e in generated)) / 1000.0 if generated else 0.0
    before = len(ninja_log_rows(build))
    second = timed(rebuild_argv, env)
    rerun = [e[2] for e in ninja_log_rows(build)[before:]]
    print(f"generate: {gen:.1f} s (disc read, zandrel-game)")
    print(f"rebuild: {first:.1f} s, {len(entries)} build steps")
    print(f"  compiling the generated C: {len(generated)} steps, {compile_cpu:.1f} s of compiler time, "
          f"{compile_wall:.1f} s of wall time")
    print(f"rebuild with nothing changed: {second:.1f} s, {len(rerun)} steps run {rerun}")


if __name__ == "__main__":
    main()
