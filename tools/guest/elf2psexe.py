#!/usr/bin/env python3
"""Packs a statically linked little-endian MIPS ELF into a PS-X EXE: a 2048-byte header and the
image of the ELF's loadable segments, padded to whole 2048-byte sectors."""

import argparse
import struct
import sys

from guest_io import atomic_write

HEADER_SIZE = 2048
SECTOR = 2048
PT_LOAD = 1
SHT_SYMTAB = 2
MAIN_RAM_WINDOW = 0x800000
DEFAULT_STACK = 0x801FFFF0
DEFAULT_REGION_TEXT = "Zandrel guest program"


class PackError(Exception):
    pass


def _segments(elf):
    if len(elf) < 52 or elf[:4] != b"\x7fELF":
        raise PackError("not an ELF file")
    if elf[4] != 1 or elf[5] != 1:
        raise PackError("not a 32-bit little-endian ELF")
    (e_machine,) = struct.unpack_from("<H", elf, 0x12)
    if e_machine != 8:
        raise PackError(f"not a MIPS ELF (machine {e_machine})")
    entry, phoff = struct.unpack_from("<II", elf, 0x18)
    phentsize, phnum = struct.unpack_from("<HH", elf, 0x2A)
    segs = []
    for i in range(phnum):
        off = phoff + i * phentsize
        if off + 32 > len(elf):
            raise PackError("program header table runs past the end of the file")
        p_type, p_offset, p_vaddr, _p_paddr, p_filesz, p_memsz = struct.unpack_from("<6I", elf, off)
        if p_type != PT_LOAD or p_memsz == 0:
            continue
        if p_offset + p_filesz > len(elf):
            raise PackError(f"segment at 0x{p_vaddr:08X} runs past the end of the file")
        segs.append((p_vaddr, elf[p_offset:p_offset + p_filesz], p_memsz))
    if not segs:
        raise PackError("no loadable segment")
    return entry, sorted(segs, key=lambda s: s[0])


def _symbol(elf, wanted):
    """Value of a symbol from .symtab, or None."""
    shoff = struct.unpack_from("<I", elf, 0x20)[0]
    shentsize, shnum = struct.unpack_from("<HH", elf, 0x2E)
    if shoff == 0 or shoff + shnum * shentsize > len(elf):
        return None
    sections = [struct.unpack_from("<10I", elf, shoff + i * shentsize) for i in range(shnum)]
    for sh in sections:
        if sh[1] != SHT_SYMTAB or sh[6] >= shnum:
            continue
        strtab = sections[sh[6]]
        str_base, str_size = strtab[4], strtab[5]
        entsize = sh[9] or 16
        for off in range(sh[4], sh[4] + sh[5], entsize):
            name_off, value = struct.unpack_from("<II", elf, off)
            start = str_base + name_off
            end = elf.find(b"\0", start, str_base + str_size)
            if end >= 0 and elf[start:end] == wanted:
                return value
    return None


def pack(elf, stack=DEFAULT_STACK, region_text=DEFAULT_REGION_TEXT, gp=None):
    entry, segs = _segments(elf)
    load = segs[0][0]
    file_end = max(v + len(data) for v, data, _ in segs)
    mem_end = max(v + memsz for v, _, memsz in segs)
    for (v0, d0, m0), (v1, _, _) in zip(segs, segs[1:]):
        if v0 + m0 > v1:
            raise PackError(f"segments at 0x{v0:08X} and 0x{v1:08X} overlap")
    if load & 0x1F800000 or (load & 0xE0000000) not in (0x00000000, 0x80000000, 0xA0000000):
        raise PackError(f"load address 0x{load:08X} is not in main RAM")
    if (load & 0x1FFFFFFF) + (mem_end - load) > MAIN_RAM_WINDOW:
        raise PackError(f"image 0x{load:08X}-0x{mem_end:08X} does not fit in main RAM")
    if not load <= entry < file_end:
        raise PackError(f"entry 0x{entry:08X} lies outside the image 0x{load:08X}-0x{file_end:08X}")

    text_size = (file_end - load + SECTOR - 1) // SECTOR * SECTOR
    text = bytearray(text_size)
    for vaddr, data, _ in segs:
        text[vaddr - load:vaddr - load + len(data)] = data
    # The BSS is what the segments reserve beyond their file bytes; the loader clears it.
    bss_addr, bss_size = (file_end, mem_end - file_end) if mem_end > file_end else (0, 0)
    if gp is None:
        gp = _symbol(elf, b"_gp") or 0

    header = bytearray(HEADER_SIZE)
    header[0:8] = b"PS-X EXE"
    struct.pack_into("<5I", header, 0x10, entry, gp, load, text_size, 0)
    struct.pack_into("<5I", header, 0x24, 0, bss_addr, bss_size, stack, 0)
    region = region_text.encode("ascii")[:HEADER_SIZE - 0x4C - 1]
    header[0x4C:0x4C + len(region)] = region
    return bytes(header) + bytes(text)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("elf")
    ap.add_argument("exe")
    ap.add_argument("--stack", type=lambda s: int(s, 0), default=DEFAULT_STACK,
                    help="initial stack pointer (header 0x30)")
    ap.add_argument("--gp", type=lambda s: int(s, 0), default=None,
                    help="initial $gp (default: the ELF's _gp symbol)")
    ap.add_argument("--region-text", default=DEFAULT_REGION_TEXT)
    args = ap.parse_args(argv)
    try:
        with open(args.elf, "rb") as f:
            elf = f.read()
        exe = pack(elf, args.stack, args.region_text, args.gp)
        atomic_write(args.exe, exe)
    except (OSError, PackError, ValueError, struct.error) as e:
        print(f"elf2psexe: {args.elf}: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
