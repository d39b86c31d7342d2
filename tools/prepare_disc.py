#!/usr/bin/env python3
"""Converts a raw disc dump with 2448-byte sectors (2352 bytes of sector and 96 bytes of
subchannel) into a MODE2/2352 BIN with its CUE sheet, which the game program mounts.

  prepare_disc.py SOURCE --out-dir FOLDER [--name NAME]

Writes FOLDER/NAME.bin and FOLDER/NAME.cue (each replaced atomically). Exit 0 done, 1 the source
cannot be converted (one line on standard error says why)."""
import argparse
import os
import sys
import tempfile

RAW = 2352
WITH_SUBCHANNEL = 2448
SYNC = b"\x00" + b"\xff" * 10 + b"\x00"


def replace_file(path, write):
    folder = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", dir=folder)
    try:
        with os.fdopen(fd, "wb") as f:
            write(f)
            f.flush()
            os.fsync(f.fileno())
        os.chmod(tmp, 0o644)
        os.replace(tmp, path)
    except BaseException:
        os.unlink(tmp)
        raise


def main():
    ap = argparse.ArgumentParser(description="Convert a 2448-byte/sector dump to MODE2/2352 BIN/CUE.")
    ap.add_argument("source")
    ap.add_argument("--out-dir", required=True)
    ap.add_argument("--name", default="Ostravane (USA)")
    args = ap.parse_args()
    try:
        size = os.path.getsize(args.source)
    except OSError as e:
        print(f"prepare_disc: cannot read {args.source}: {e.strerror}", file=sys.stderr)
        return 1
    if size == 0 or size % WITH_SUBCHANNEL:
        print(f"prepare_disc: {args.source} is {size} bytes, not a whole number of 2448-byte sectors",
              file=sys.stderr)
        return 1
    with open(args.source, "rb") as f:
        if f.read(12) != SYNC:
            print(f"prepare_disc: {args.source} does not start with a raw sector's sync pattern",
                  file=sys.stderr)
            return 1
    os.makedirs(args.out_dir, exist_ok=True)
    bin_path = os.path.join(args.out_dir, args.name + ".bin")
    cue_path = os.path.join(args.out_dir, args.name + ".cue")

    def copy_sectors(out):
        with open(args.source, "rb") as src:
            while True:
                sector = src.read(WITH_SUBCHANNEL)
                if not sector:
                    break
                out.write(sector[:RAW])

    replace_file(bin_path, copy_sectors)
    cue = f'FILE "{os.path.basename(bin_path)}" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n'
    replace_file(cue_path, lambda out: out.write(cue.encode("utf-8")))
    print(cue_path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
