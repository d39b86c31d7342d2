#!/usr/bin/env python3
"""Builds a bootable synthetic PS1 disc: SYSTEM.CNF, the boot EXE and extra files in an ISO9660
image (genisoimage), written as raw mode-2 form-1 sectors in a BIN with its CUE sheet, and
optionally compressed to a CHD with chdman."""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

import cd_sector
from guest_io import atomic_write, check_path, default_file_mode

ISO_NAME = re.compile(r"^[A-Z0-9_]{1,8}(\.[A-Z0-9_]{1,3})?$")
SAFE_STEM = re.compile(r"^[A-Za-z0-9_][A-Za-z0-9_.-]{0,63}$")
VOLUME_DESCRIPTOR_START = 16
# Fixed timestamp of every file, directory and volume date, so a disc built twice from the same
# inputs is the same bytes (its checksums identify it); SOURCE_DATE_EPOCH overrides it.
DEFAULT_EPOCH = 946684800  # 2000-01-01 00:00:00 UTC


class DiscError(Exception):
    pass


def iso_name(path, given=None):
    name = (given or os.path.basename(path)).upper()
    if not ISO_NAME.match(name):
        raise DiscError(f"'{name}' is not an ISO9660 level-1 name (8.3, A-Z 0-9 _)")
    return name


def system_cnf(boot_name, tcb=4, event=10, stack=0x801FFFF0):
    return (f"BOOT = cdrom:\\{boot_name};1\r\nTCB = {tcb}\r\nEVENT = {event}\r\n"
            f"STACK = {stack:08X}\r\n").encode("ascii")


def build_epoch():
    value = os.environ.get("SOURCE_DATE_EPOCH", "")
    return int(value) if value.isdigit() else DEFAULT_EPOCH


def _fix_volume_dates(image, epoch):
    """Sets the primary descriptor's creation, modification and effective dates, which
    genisoimage takes from the clock, to the build epoch."""
    stamp = time.strftime("%Y%m%d%H%M%S", time.gmtime(epoch)).encode("ascii") + b"00\0"
    pvd = VOLUME_DESCRIPTOR_START * 2048
    image[pvd + 813:pvd + 830] = stamp
    image[pvd + 830:pvd + 847] = stamp
    image[pvd + 864:pvd + 881] = stamp


def build_iso(files, volume_id, genisoimage, epoch=None):
    """files: list of (ISO name, bytes). Returns the ISO9660 image bytes."""
    epoch = build_epoch() if epoch is None else epoch
    with tempfile.TemporaryDirectory(prefix="zandrel_disc_") as tmp:
        root = os.path.join(tmp, "root")
        os.mkdir(root)
        for name, data in files:
            with open(os.path.join(root, name), "wb") as f:
                f.write(data)
            os.utime(os.path.join(root, name), (epoch, epoch))
        os.utime(root, (epoch, epoch))
        iso = os.path.join(tmp, "disc.iso")
        cmd = [genisoimage, "-quiet", "-iso-level", "1", "-V", volume_id, "-sysid", "PLAYSTATION",
               "-o", iso, root]
        env = dict(os.environ, TZ="UTC")  # directory-record dates carry the local zone offset
        done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        if done.returncode != 0:
            raise DiscError(f"genisoimage failed ({done.returncode}): {done.stderr.strip()}")
        with open(iso, "rb") as f:
            image = bytearray(f.read())
    if len(image) % cd_sector.SECTOR_USER or len(image) < (VOLUME_DESCRIPTOR_START + 2) * 2048:
        raise DiscError(f"genisoimage wrote an image of {len(image)} bytes")
    if image[VOLUME_DESCRIPTOR_START * 2048:VOLUME_DESCRIPTOR_START * 2048 + 6] != b"\x01CD001":
        raise DiscError("no primary volume descriptor at sector 16")
    _fix_volume_dates(image, epoch)
    return bytes(image)


def _extent_ends(iso):
    """Last sectors of the directories, files and path tables: the sectors CD-XA marks with
    end-of-record and end-of-file."""
    ends = set()
    pvd = iso[VOLUME_DESCRIPTOR_START * 2048:(VOLUME_DESCRIPTOR_START + 1) * 2048]
    if pvd[0:6] != b"\x01CD001":
        raise DiscError("no primary volume descriptor at sector 16")
    (pt_size,) = struct.unpack_from("<I", pvd, 132)
    for off, fmt in ((140, "<I"), (144, "<I"), (148, ">I"), (152, ">I")):
        (lba,) = struct.unpack_from(fmt, pvd, off)
        if lba:
            ends.add(lba + max(pt_size - 1, 0) // 2048)
    seen = set()

    def walk(lba, size):
        if lba in seen or (lba + 1) * 2048 > len(iso):
            return
        seen.add(lba)
        ends.add(lba + max(size - 1, 0) // 2048)
        pos, end = lba * 2048, lba * 2048 + size
        while pos < end:
            length = iso[pos]
            if length == 0:  # records never cross a sector; the rest of this one is padding
                pos = (pos // 2048 + 1) * 2048
                continue
            rec = iso[pos:pos + length]
            ext, ext_size = struct.unpack_from("<I", rec, 2)[0], struct.unpack_from("<I", rec, 10)[0]
            name_len = rec[32]
            name = rec[33:33 + name_len]
            if name not in (b"\0", b"\1"):
                if rec[25] & 2:
                    walk(ext, ext_size)
                elif ext_size:
                    ends.add(ext + (ext_size - 1) // 2048)
            pos += length

    root = pvd[156:156 + 34]
    walk(struct.unpack_from("<I", root, 2)[0], struct.unpack_from("<I", root, 10)[0])
    return ends


def raw_track(iso):
    """The ISO as raw 2352-byte mode-2 form-1 sectors starting at LBA 0 (00:02:00)."""
    ends = _extent_ends(iso)
    sectors = len(iso) // 2048
    descriptors = set()
    for lba in range(VOLUME_DESCRIPTOR_START, sectors):
        descriptors.add(lba)
        if iso[lba * 2048] == 0xFF:  # volume descriptor set terminator
            terminator = lba
            break
    else:
        raise DiscError("no volume descriptor set terminator")
    out = bytearray()
    for lba in range(sectors):
        submode = cd_sector.SUBMODE_DATA
        if lba in descriptors:
            submode |= cd_sector.SUBMODE_EOR
        if lba == terminator or lba in ends:
            submode |= cd_sector.SUBMODE_EOR | cd_sector.SUBMODE_EOF
        out += cd_sector.encode_mode2_form1(lba, iso[lba * 2048:(lba + 1) * 2048], submode)
    return bytes(out)


def cue_sheet(bin_name):
    return (f'FILE "{bin_name}" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n').encode("ascii")


def make_chd(cue_path, chd_path, chdman):
    folder = os.path.dirname(os.path.abspath(chd_path))
    fd, tmp = tempfile.mkstemp(prefix="." + os.path.basename(chd_path) + ".", suffix=".chd", dir=folder)
    os.close(fd)
    try:
        done = subprocess.run([chdman, "createcd", "-f", "-i", cue_path, "-o", tmp],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if done.returncode != 0:
            raise DiscError(f"chdman createcd failed ({done.returncode}): {done.stdout.strip()[-400:]}")
        os.chmod(tmp, default_file_mode())
        os.replace(tmp, chd_path)
    finally:
        if os.path.exists(tmp):
            os.unlink(tmp)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--out-dir", required=True)
    ap.add_argument("--name", required=True, help="stem of the .bin/.cue/.chd files")
    ap.add_argument("--boot", required=True, help="PS-X EXE to boot")
    ap.add_argument("--boot-name", help="its ISO name (default: its file name, upper case)")
    ap.add_argument("--file", action="append", default=[], metavar="PATH[=ISONAME]")
    ap.add_argument("--volume-id", default="ZANDREL")
    ap.add_argument("--tcb", type=int, default=4)
    ap.add_argument("--event", type=int, default=10)
    ap.add_argument("--stack", type=lambda s: int(s, 0), default=0x801FFFF0)
    ap.add_argument("--chd", action="store_true")
    ap.add_argument("--genisoimage", default=shutil.which("genisoimage") or "genisoimage")
    ap.add_argument("--chdman", default=shutil.which("chdman") or "chdman")
    args = ap.parse_args(argv)
    try:
        if not SAFE_STEM.match(args.name):
            raise DiscError(f"disc name '{args.name}' must be letters, digits, '_', '.', '-'")
        check_path(args.out_dir)
        boot_name = iso_name(args.boot, args.boot_name)
        with open(args.boot, "rb") as f:
            files = [("SYSTEM.CNF", system_cnf(boot_name, args.tcb, args.event, args.stack)),
                     (boot_name, f.read())]
        for spec in args.file:
            path, _, given = spec.partition("=")
            with open(path, "rb") as f:
                files.append((iso_name(path, given or None), f.read()))
        names = [n for n, _ in files]
        if len(set(names)) != len(names):
            raise DiscError(f"duplicate names on the disc: {names}")
        os.makedirs(args.out_dir, exist_ok=True)
        base = os.path.join(args.out_dir, args.name)
        image = build_iso(files, args.volume_id, args.genisoimage)
        atomic_write(base + ".bin", raw_track(image))
        atomic_write(base + ".cue", cue_sheet(args.name + ".bin"))
        if args.chd:
            make_chd(base + ".cue", base + ".chd", args.chdman)
    except (OSError, DiscError, ValueError) as e:
        print(f"make_disc: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
