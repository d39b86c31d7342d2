#!/usr/bin/env python3
"""Build step of the demo: runs zandrel-game --config <game.toml>, keeps its output in a log
beside the generated sources (the tests read it), and fails, showing the log's end, when the run
fails or an expected output file is missing.

The number of shards follows the size of the code, but the build lists its sources in advance:
the build names --shards N shard files, and every listed shard the run did not write becomes an
empty translation unit (so a shard left from a larger earlier run cannot define functions
twice). A run that needs more shards than listed fails."""
import argparse
import os
import re
import subprocess
import sys
import tempfile


def write_atomic(path, text):
    """Writes text through a temporary file in the same folder; an unchanged file is kept."""
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    folder = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", dir=folder)
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(text)
            f.flush()
            os.fsync(f.fileno())
        os.chmod(tmp, 0o644)
        os.replace(tmp, path)
    except BaseException:
        os.unlink(tmp)
        raise


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--game", required=True, help="the zandrel-game program")
    ap.add_argument("--config", required=True, help="the demo's game.toml")
    ap.add_argument("--log", required=True)
    ap.add_argument("--shard-prefix", required=True, help="path of the shards up to _NN.c")
    ap.add_argument("--shards", type=int, required=True, help="number of shard files the build lists")
    ap.add_argument("outputs", nargs="*")
    args = ap.parse_args()
    os.makedirs(os.path.dirname(os.path.abspath(args.log)), exist_ok=True)
    run = subprocess.run([args.game, "--config", args.config], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT)
    log = run.stdout.decode("utf-8", "replace")
    write_atomic(args.log, log)
    if run.returncode != 0:
        sys.stdout.write(log[-6000:])
        print(f"zandrel-game exited {run.returncode}")
        return 1
    wrote = re.search(r"Wrote (\d+) shards", log)
    if not wrote:
        sys.stdout.write(log[-6000:])
        print("zandrel-game did not report its shards")
        return 1
    written = int(wrote.group(1))
    if written > args.shards:
        print(f"zandrel-game wrote {written} shards; the build lists {args.shards}: raise the count in "
              "demo/CMakeLists.txt")
        return 1
    for index in range(written, args.shards):
        write_atomic(f"{args.shard_prefix}_{index:02d}.c",
                     f"/* Shard {index:02d} of the demo is empty in this build: zandrel-game wrote "
                     f"{written}. */\ntypedef int demo_unused_shard_{index:02d};\n")
    missing = [o for o in args.outputs if not os.path.exists(o)]
    if missing:
        sys.stdout.write(log[-6000:])
        print(f"zandrel-game left out: {missing}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
