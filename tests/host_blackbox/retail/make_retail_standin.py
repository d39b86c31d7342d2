#!/usr/bin/env python3
"""Test fixture: a retail stand-in ROM and its BIOS profile. The open BIOS ROM gets a forged CRC-32
(four bytes of its zero padding rewritten) and a copy of its profile names it as that retail image,
so zandrel-bios turns it into the backend the game program keeps for a user's retail dump."""

import argparse
import hashlib
import os
import sys
import tomllib

ROM_BASE_PHYS = 0x1FC00000
ROM_SIZE = 0x80000


class FixtureError(Exception):
    pass


def padding_start(profile):
    """First ROM offset past everything the open BIOS places in its ROM: the reset code sits
    below the kernel image, and the reset copies only the copy windows into RAM."""
    windows = profile.get("recompiler", {}).get("address_model", {}).get("copy", [])
    if not windows:
        raise FixtureError("the open BIOS profile names no copy window")
    return max((int(w["rom_hi"], 0) & 0x1FFFFFFF) - ROM_BASE_PHYS for w in windows)


def forge_rom(rom, profile, crc):
    """The ROM with its last four bytes chosen so that its CRC-32 is crc; they must lie in the
    zero padding after the last copy window, which no code or copy reads."""
    if len(rom) != ROM_SIZE:
        raise FixtureError(f"ROM is {len(rom)} bytes, not {ROM_SIZE}")
    offset = ROM_SIZE - 4
    start = padding_start(profile)
    if start > offset:
        raise FixtureError(f"the kernel image reaches 0x{start:X}: no free padding at 0x{offset:X}")
    if any(rom[start:]):
        raise FixtureError(f"ROM bytes after 0x{start:X} are not zero padding")
    from force_crc32 import force_crc32
    return force_crc32(rom, offset, crc)


# (table, key) -> new TOML value text; every one must be found exactly once.
def profile_edits(image_id, stem, rom_path, sha256, out_dir):
    quoted = lambda s: '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'
    return {
        ("program", "name"): quoted(image_id),
        ("program", "id"): quoted(image_id),
        ("program", "rom"): quoted(rom_path),
        ("program.image", "sha256"): quoted(sha256),
        ("program.image", "redistributable"): "false",
        ("recompiler", "out_dir"): quoted(out_dir),
        ("recompiler", "out_stem"): quoted(stem),
    }


def rewrite_profile(text, edits):
    """The open BIOS profile with the identity keys replaced; all else (seeds, vectors, copy
    windows, anchors) stays the open BIOS's own."""
    table = ""
    done = set()
    out = []
    for line in text.splitlines(keepends=True):
        bare = line.strip()
        if bare.startswith("["):
            table = bare.lstrip("[").split("]", 1)[0].strip()
        elif "=" in bare and not bare.startswith("#"):
            key = bare.split("=", 1)[0].strip()
            if (table, key) in edits:
                if (table, key) in done:
                    raise FixtureError(f"key {key} appears twice in [{table}]")
                out.append(f"{key} = {edits[(table, key)]}\n")
                done.add((table, key))
                continue
        out.append(line)
    missing = [f"[{t}] {k}" for (t, k) in edits if (t, k) not in done]
    if missing:
        raise FixtureError("open BIOS profile lacks " + ", ".join(missing))
    return "".join(out)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--rom", required=True, help="the open BIOS ROM")
    ap.add_argument("--profile", required=True, help="the open BIOS profile generated with it")
    ap.add_argument("--tools", required=True, help="folder of force_crc32.py and guest_io.py")
    ap.add_argument("--out-rom", required=True)
    ap.add_argument("--out-profile", required=True)
    ap.add_argument("--out-dir", required=True, help="where zandrel-bios writes the backend")
    ap.add_argument("--id", default="SCPH-1001")
    ap.add_argument("--stem", default="SCPH1001")
    ap.add_argument("--crc", default="0x37157331", type=lambda s: int(s, 0))
    args = ap.parse_args(argv)
    sys.path.insert(0, args.tools)
    from guest_io import atomic_write
    try:
        with open(args.rom, "rb") as f:
            rom = f.read()
        with open(args.profile, "r", encoding="utf-8") as f:
            text = f.read()
        forged = forge_rom(rom, tomllib.loads(text), args.crc)
        edits = profile_edits(args.id, args.stem, os.path.abspath(args.out_rom),
                              hashlib.sha256(forged).hexdigest(), os.path.abspath(args.out_dir))
        profile = rewrite_profile(text, edits)
        check = tomllib.loads(profile)
        if check["program"]["id"] != args.id or check["recompiler"]["out_stem"] != args.stem:
            raise FixtureError("rewritten profile does not read back")
        atomic_write(args.out_rom, forged)
        atomic_write(args.out_profile, profile.encode("utf-8"))
    except (OSError, KeyError, ValueError, FixtureError, tomllib.TOMLDecodeError) as e:
        print(f"make_retail_standin: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
