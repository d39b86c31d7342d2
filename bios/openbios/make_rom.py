#!/usr/bin/env python3
"""Builds the open BIOS ROM image from the linked kernel ELF and writes, from the same ELF, the
seeds file and the BIOS profile (from its template) that zandrel-bios reads. Everything derives
from the ELF, so the same sources and compiler give the same ROM, hash, seeds and profile."""

import argparse
import hashlib
import json
import os
import struct
import sys

ROM_BASE = 0xBFC00000
ROM_SIZE = 0x80000
PT_LOAD = 1
SHT_SYMTAB = 2
STT_FUNC = 2


class RomError(Exception):
    pass


def read_elf(data):
    if len(data) < 52 or data[:4] != b"\x7fELF" or data[4] != 1 or data[5] != 1:
        raise RomError("not a 32-bit little-endian ELF")
    phoff, shoff = struct.unpack_from("<II", data, 0x1C)
    phentsize, phnum, shentsize, shnum = struct.unpack_from("<HHHH", data, 0x2A)
    segments = []
    for i in range(phnum):
        p_type, p_offset, _vaddr, p_paddr, p_filesz, _memsz = struct.unpack_from(
            "<6I", data, phoff + i * phentsize)
        if p_type == PT_LOAD and p_filesz:
            if p_offset + p_filesz > len(data):
                raise RomError("segment runs past the end of the ELF")
            segments.append((p_paddr, data[p_offset:p_offset + p_filesz]))
    sections = [struct.unpack_from("<10I", data, shoff + i * shentsize) for i in range(shnum)]
    symbols = {}
    funcs = []
    for sec in sections:
        if sec[1] != SHT_SYMTAB:
            continue
        strtab = sections[sec[6]]
        for off in range(sec[4], sec[4] + sec[5], 16):
            name_off, value, _size, info, _other, shndx = struct.unpack_from("<IIIBBH", data, off)
            end = data.index(b"\0", strtab[4] + name_off)
            name = data[strtab[4] + name_off:end].decode("ascii")
            if not name:
                continue
            symbols[name] = value
            if info & 0xF == STT_FUNC and shndx != 0:
                funcs.append((value, name))
    return segments, symbols, funcs


def build_rom(segments):
    rom = bytearray(ROM_SIZE)
    for paddr, blob in segments:
        off = paddr - ROM_BASE
        if off < 0 or off + len(blob) > ROM_SIZE:
            raise RomError(f"segment at 0x{paddr:08X} ({len(blob)} bytes) lies outside the ROM")
        rom[off:off + len(blob)] = blob
    return bytes(rom)


def need(symbols, name):
    if name not in symbols:
        raise RomError(f"symbol {name} missing from the kernel ELF")
    return symbols[name]


def rom_address(symbols, vaddr):
    """KSEG1 ROM address of a kernel-image address (its load address), or the address itself."""
    vma, vma_end, lma = need(symbols, "__kernel_vma"), need(symbols, "__kernel_vma_end"), need(symbols, "__kernel_lma")
    if vma <= vaddr < vma_end:
        return lma + (vaddr - vma)
    return vaddr


def make_seeds(symbols, funcs):
    seeds = []
    seen = set()
    for value, name in sorted(funcs):
        addr = rom_address(symbols, value)
        if addr in seen or not ROM_BASE <= addr < ROM_BASE + ROM_SIZE:
            continue
        seen.add(addr)
        where = "ROM start code" if value >= ROM_BASE else "kernel function (runs in RAM)"
        seeds.append({"address": f"0x{addr:08X}", "label": name, "rationale": f"open BIOS {where}"})
    return {"seeds": seeds}


def fill_profile(template, values):
    text = template
    for key, value in values.items():
        text = text.replace("@" + key + "@", value)
    if "@" in "".join(line.split("#", 1)[0] for line in text.splitlines()):
        raise RomError("profile template has an unfilled placeholder")
    return text


def atomic_write(path, data):
    sys.path.insert(0, os.environ.get("ZANDREL_GUEST_TOOLS", ""))
    from guest_io import atomic_write as write
    write(path, data)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("elf")
    ap.add_argument("--rom", required=True)
    ap.add_argument("--seeds", required=True)
    ap.add_argument("--profile", required=True)
    ap.add_argument("--template", required=True)
    ap.add_argument("--out-dir", required=True)
    ap.add_argument("--name", default="OpenBIOS")
    ap.add_argument("--id", default="OpenBIOS")
    ap.add_argument("--stem", default="OpenBIOS")
    ap.add_argument("--redistributable", choices=("true", "false"), default="true")
    args = ap.parse_args(argv)
    try:
        with open(args.elf, "rb") as f:
            segments, symbols, funcs = read_elf(f.read())
        rom = build_rom(segments)
        kernel_lo = need(symbols, "__kernel_lma") & 0x1FFFFFFF
        kernel_hi = need(symbols, "__kernel_rom_end") & 0x1FFFFFFF
        values = {
            "NAME": args.name,
            "ID": args.id,
            "STEM": args.stem,
            "REDISTRIBUTABLE": args.redistributable,
            "ROM": os.path.abspath(args.rom),
            "SEEDS": os.path.abspath(args.seeds),
            "OUT_DIR": os.path.abspath(args.out_dir),
            "SHA256": hashlib.sha256(rom).hexdigest(),
            "KERNEL_ROM_LO": f"0x{kernel_lo:08X}",
            "KERNEL_ROM_HI": f"0x{kernel_hi:08X}",
            "KERNEL_RAM_LO": f"0x{need(symbols, '__kernel_vma') & 0x1FFFFFFF:08X}",
            "KERNEL_RUNTIME_BASE": f"0x{need(symbols, '__kernel_vma'):08X}",
            "SHELL_ENTRY_PHYS": f"0x{need(symbols, 'ob_shell') & 0x1FFFFFFF:08X}",
            "DELIVER_EVENT_RET": f"0x{need(symbols, 'ob_deliver_event_ret'):08X}",
        }
        for vec in ("a0", "b0", "c0"):
            table = need(symbols, f"ob_{vec}_table")
            values[f"{vec.upper()}_TABLE_ROM"] = f"0x{rom_address(symbols, table):08X}"
            values[f"{vec.upper()}_TABLE_RAM"] = f"0x{table:08X}"
        with open(args.template, "r", encoding="utf-8") as f:
            profile = fill_profile(f.read(), values)
        seeds = json.dumps(make_seeds(symbols, funcs), indent=2) + "\n"
        atomic_write(args.rom, rom)
        atomic_write(args.seeds, seeds.encode("utf-8"))
        atomic_write(args.profile, profile.encode("utf-8"))
    except (OSError, RomError, ValueError, struct.error) as e:
        print(f"make_rom: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
