#!/usr/bin/env python3
"""Build step of the codegen harness: writes the seeds file (one entry line per named ELF symbol,
for code that is reached only through hardware, such as an exception handler), runs
zandrel-game --config game.toml in the program's work folder, keeps its output in
zandrel-game.log, and fails (showing the log) when the run fails or an expected output is missing."""
import argparse
import os
import re
import subprocess
import sys


def symbol_addresses(nm, elf, names):
    out = subprocess.run([nm, elf], stdout=subprocess.PIPE, check=True).stdout.decode()
    table = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3:
            table[parts[2]] = int(parts[0], 16) & 0xFFFFFFFF
    missing = [n for n in names if n not in table]
    if missing:
        raise SystemExit(f"symbols not in {elf}: {missing}")
    return [table[n] for n in names]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--game", required=True)
    ap.add_argument("--workdir", required=True)
    ap.add_argument("--seeds", required=True)
    ap.add_argument("--nm")
    ap.add_argument("--elf")
    ap.add_argument("--seed-symbols", default="")
    ap.add_argument("--shard-prefix", help="path of the C shards up to _NN.c")
    ap.add_argument("--shards", type=int, default=1, help="number of shard files the build lists")
    ap.add_argument("outputs", nargs="*")
    args = ap.parse_args()

    names = [n for n in args.seed_symbols.split(",") if n]
    lines = ["# entries reached only through hardware"]
    if names:
        lines += [f"0x{a:08X}" for a in symbol_addresses(args.nm, args.elf, names)]
    with open(args.seeds, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")

    p = subprocess.run([args.game, "--config", "game.toml"], cwd=args.workdir, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT)
    log = p.stdout.decode("utf-8", "replace")
    with open(os.path.join(args.workdir, "zandrel-game.log"), "w", encoding="utf-8") as f:
        f.write(log)
    # The build lists its shards in advance: a listed shard the run did not write becomes an empty
    # translation unit (so one left from a larger earlier run cannot define functions twice).
    wrote = re.search(r"Wrote (\d+) shards", log)
    if p.returncode == 0 and args.shard_prefix and wrote:
        written = int(wrote.group(1))
        if written > args.shards:
            sys.stdout.write(log[-6000:])
            print(f"zandrel-game wrote {written} shards; the build lists {args.shards}: raise the program's SHARDS")
            return 1
        for index in range(written, args.shards):
            path = f"{args.shard_prefix}_{index:02d}.c"
            text = (f"/* Shard {index:02d} is empty in this build: zandrel-game wrote {written}. */\n"
                    f"typedef int cg_unused_shard_{index:02d};\n")
            if not os.path.exists(path) or open(path, encoding="utf-8").read() != text:
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
    missing = [o for o in args.outputs if not os.path.exists(o)]
    if p.returncode != 0 or missing:
        sys.stdout.write(log[-6000:])
        print(f"zandrel-game exited {p.returncode}; missing outputs: {missing}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
