#!/usr/bin/env python3
"""Builds the disc-reader test discs with the guest disc kit (ISO9660 through genisoimage, raw
mode-2 form-1 sectors through cd_sector) plus audio tracks, multi-file CUE sheets with pregaps,
and CHDs made by chdman from those sheets. Writes status.txt last: "chd=available" or
"chd=absent" tells the tests whether chdman was there."""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

RAW = 2352


def load_kit(tools_dir):
    sys.path.insert(0, tools_dir)
    import make_disc  # noqa: E402  (the guest kit: ISO building and raw track encoding)
    from guest_io import atomic_write  # noqa: E402
    return make_disc, atomic_write


def build_iso_tree(make_disc, genisoimage, tree, volume_id):
    """tree: {relative path: bytes}. The ISO9660 image with a fixed build epoch."""
    epoch = make_disc.build_epoch()
    with tempfile.TemporaryDirectory(prefix="zandrel_disc_fx_") as tmp:
        root = os.path.join(tmp, "root")
        for rel, data in tree.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        for dirpath, dirnames, filenames in os.walk(root):
            for n in dirnames + filenames:
                os.utime(os.path.join(dirpath, n), (epoch, epoch))
        os.utime(root, (epoch, epoch))
        iso = os.path.join(tmp, "disc.iso")
        cmd = [genisoimage, "-quiet", "-iso-level", "1", "-V", volume_id, "-sysid", "PLAYSTATION",
               "-o", iso, root]
        done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              env=dict(os.environ, TZ="UTC"))
        if done.returncode != 0:
            raise RuntimeError(f"genisoimage failed: {done.stderr.strip()}")
        with open(iso, "rb") as f:
            image = bytearray(f.read())
    make_disc._fix_volume_dates(image, epoch)
    return bytes(image)


def pattern(seed, n):
    return random.Random(seed).randbytes(n)


def data_frames(seed, count):
    """Random raw frames, each starting with the sync pattern as every data-track frame does."""
    frames = bytearray(pattern(seed, count * RAW))
    for at in range(0, len(frames), RAW):
        frames[at:at + 12] = b"\x00" + b"\xff" * 10 + b"\x00"
    return bytes(frames)


def chdman_cd(chdman, cue, out, *extra):
    done = subprocess.run([chdman, "createcd", "-f", *extra, "-i", cue, "-o", out],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"chdman createcd {cue} failed: {done.stdout.strip()[-300:]}")


def chdman_meta(chdman, *args):
    done = subprocess.run([chdman, *args], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"chdman {' '.join(args)} failed: {done.stdout.strip()[-300:]}")


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--out-dir", required=True)
    ap.add_argument("--tools-dir", required=True)
    ap.add_argument("--genisoimage", required=True)
    ap.add_argument("--chdman", default="")
    args = ap.parse_args(argv)
    make_disc, atomic_write = load_kit(args.tools_dir)
    out = args.out_dir
    os.makedirs(out, exist_ok=True)
    status = os.path.join(out, "status.txt")
    if os.path.exists(status):
        os.unlink(status)

    def put(name, data):
        atomic_write(os.path.join(out, name), data)

    # The data track: SYSTEM.CNF naming the boot file, the boot file, a root file and a file in
    # a subdirectory (3000 bytes: two sectors, the second partly used).
    tree = {
        "SYSTEM.CNF": make_disc.system_cnf("SCES_999.90"),
        "SCES_999.90": pattern(1, 6000),
        "README.TXT": b"zandrel disc fixture\n" * 10,
        "DATA/FILE.BIN": pattern(2, 3000),
    }
    iso = build_iso_tree(make_disc, args.genisoimage, tree, "FX DISC")
    put("fx.iso", iso)
    data_track = make_disc.raw_track(iso)
    put("fx_data.bin", data_track)
    for rel, data in tree.items():
        put("src_" + rel.replace("/", "_"), data)

    # Audio: track 2 with its pregap stored in its file (INDEX 00), track 3 in its own file with
    # a PREGAP the file does not hold.
    put("fx_audio2.bin", pattern(3, 200 * RAW))
    put("fx_audio3.bin", pattern(4, 100 * RAW))
    put("fx_multi.cue", (
        'FILE "fx_data.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n'
        'FILE "fx_audio2.bin" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:00:30\n'
        'FILE "fx_audio3.bin" BINARY\n  TRACK 03 AUDIO\n    PREGAP 00:01:00\n    INDEX 01 00:00:00\n'
    ).encode("ascii"))
    # The same data and track 2 in one file, its pregap given by INDEX 00.
    put("fx_one.bin", data_track + pattern(3, 200 * RAW))
    frames = len(data_track) // RAW
    put("fx_one.cue", (
        'FILE "fx_one.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n'
        '  TRACK 02 AUDIO\n'
        f'    INDEX 00 {frames // 4500:02d}:{frames // 75 % 60:02d}:{frames % 75:02d}\n'
        f'    INDEX 01 {(frames + 30) // 4500:02d}:{(frames + 30) // 75 % 60:02d}:{(frames + 30) % 75:02d}\n'
    ).encode("ascii"))
    put("fx_data.cue", make_disc.cue_sheet("fx_data.bin"))
    # Three tracks of 1000, 1001 and 1002 frames: the CHD pads each to a multiple of 4 frames.
    for n, count in ((1, 1000), (2, 1001)):
        put(f"fx_t{n}.bin", data_frames(10 + n, count))
    put("fx_t3.bin", pattern(13, 1002 * RAW))
    put("fx_three.cue", (
        'FILE "fx_t1.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n'
        'FILE "fx_t2.bin" BINARY\n  TRACK 02 MODE2/2352\n    INDEX 01 00:00:00\n'
        'FILE "fx_t3.bin" BINARY\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n'
    ).encode("ascii"))

    chd = "absent"
    if args.chdman and shutil.which(args.chdman):
        for stem in ("fx_multi", "fx_one", "fx_data", "fx_three"):
            tmp = os.path.join(out, f".{stem}.tmp.chd")
            chdman_cd(args.chdman, os.path.join(out, stem + ".cue"), tmp)
            os.replace(tmp, os.path.join(out, stem + ".chd"))
        # Metadata variants need an uncompressed CHD (chdman edits only those in place).
        meta = "TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:%d" % frames
        for stem, tag, text in (("fx_badnum", "CHT2", f"TRACK:2 {meta} PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0"),
                                ("fx_chtr", "CHTR", f"TRACK:1 {meta}")):
            tmp = os.path.join(out, f".{stem}.tmp.chd")
            chdman_cd(args.chdman, os.path.join(out, "fx_data.cue"), tmp, "-c", "none")
            chdman_meta(args.chdman, "delmeta", "-i", tmp, "-t", "CHT2", "-ix", "0")
            chdman_meta(args.chdman, "addmeta", "-i", tmp, "-t", tag, "-ix", "0", "-vt", text)
            os.replace(tmp, os.path.join(out, stem + ".chd"))
        # A plain (non-CD) CHD: its 2048-byte hunks hold no CD frames.
        tmp = os.path.join(out, ".fx_raw.tmp.chd")
        done = subprocess.run([args.chdman, "createraw", "-f", "-hs", "2048", "-us", "2048", "-i",
                               os.path.join(out, "fx.iso"), "-o", tmp],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if done.returncode != 0:
            raise RuntimeError(f"chdman createraw failed: {done.stdout.strip()[-300:]}")
        os.replace(tmp, os.path.join(out, "fx_raw.chd"))
        chd = "available"
    put("status.txt", f"chd={chd}\n".encode("ascii"))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (OSError, RuntimeError, ValueError) as e:
        print(f"make_disc_fixtures: {e}", file=sys.stderr)
        sys.exit(1)
