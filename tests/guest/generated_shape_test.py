#!/usr/bin/env python3
"""Shape of a recompiled guest program's generated C: every guest instruction is translated into
one function body only (counted by its co-simulation mark, one per translated instruction), no
word of the image's read-only or writable data is translated as code, the C stays within a
number of lines per KiB of the image's text and, when asked, no C function is longer than a given
number of lines. Prints the figures; exits 1 naming each fault."""
import argparse
import collections
import glob
import os
import re
import struct
import sys

SHF_ALLOC = 0x2
SHF_EXECINSTR = 0x4
SHT_NOBITS = 8


def data_sections(elf_path):
    """(name, address, size) of every loaded, non-executable section that has bytes in the file."""
    with open(elf_path, "rb") as f:
        elf = f.read()
    if elf[:4] != b"\x7fELF" or elf[4] != 1 or elf[5] != 1:
        raise SystemExit(f"{elf_path}: not a 32-bit little-endian ELF file")
    shoff, = struct.unpack_from("<I", elf, 0x20)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", elf, 0x2E)
    headers = [struct.unpack_from("<IIIIIIIIII", elf, shoff + i * shentsize) for i in range(shnum)]
    names_offset = headers[shstrndx][4]

    def name(h):
        start = names_offset + h[0]
        return elf[start:elf.index(b"\0", start)].decode()

    return [(name(h), h[3], h[5]) for h in headers
            if h[2] & SHF_ALLOC and not h[2] & SHF_EXECINSTR and h[1] != SHT_NOBITS and h[5] > 0]


def text_size(exe_path):
    with open(exe_path, "rb") as f:
        head = f.read(0x20)
    if head[:8] != b"PS-X EXE":
        raise SystemExit(f"{exe_path}: not a PS-X EXE")
    return struct.unpack_from("<I", head, 0x1C)[0]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--generated", required=True, help="folder of the program's generated C")
    ap.add_argument("--elf", required=True)
    ap.add_argument("--exe", required=True)
    ap.add_argument("--max-lines-per-kib", type=float, required=True)
    ap.add_argument("--max-function-lines", type=int, help="longest C function allowed, in lines")
    args = ap.parse_args()

    shards = sorted(glob.glob(os.path.join(args.generated, "*_full_*.c")))
    if not shards:
        print(f"no generated shards in {args.generated}")
        return 1
    mark = re.compile(r"cosim_instr\(0x([0-9A-F]{8})u\)")
    head = re.compile(r"^[a-z_0-9 ]+ \w+\(CPUState\* cpu[^;]*$")
    translated = collections.Counter()
    lines = 0
    longest = (0, "")
    for path in shards:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        lines += text.count("\n")
        translated.update(int(m.group(1), 16) for m in mark.finditer(text))
        # A function runs from its head line to the first line that is a lone closing brace.
        opened = None
        for number, line in enumerate(text.split("\n")):
            if opened is None and head.match(line):
                opened = (number, line)
            elif opened is not None and line == "}":
                longest = max(longest, (number - opened[0] + 1, opened[1]))
                opened = None

    kib = text_size(args.exe) / 1024.0
    per_kib = lines / kib
    print(f"{len(shards)} shard(s), {lines} lines for {kib:.1f} KiB of text ({per_kib:.0f} lines per KiB), "
          f"{len(translated)} guest instructions translated")

    problems = []
    if not translated:
        problems.append("no translated instruction found (no cosim_instr marks)")
    repeated = sorted(a for a, n in translated.items() if n > 1)
    if repeated:
        problems.append(f"{len(repeated)} guest instruction(s) translated more than once, first 0x{repeated[0]:08X} "
                        f"({translated[repeated[0]]} times)")
    for name, lo, size in data_sections(args.elf):
        inside = sorted(a for a in translated if lo <= a < lo + size)
        if inside:
            problems.append(f"{len(inside)} word(s) of {name} [0x{lo:08X}, 0x{lo + size:08X}) translated as code, "
                            f"first 0x{inside[0]:08X}")
    print(f"longest C function: {longest[0]} lines ({longest[1]})")
    if args.max_function_lines is not None and longest[0] > args.max_function_lines:
        problems.append(f"a C function of {longest[0]} lines, above {args.max_function_lines}: {longest[1]}")
    if per_kib > args.max_lines_per_kib:
        problems.append(f"{per_kib:.0f} lines per KiB of text, above {args.max_lines_per_kib:.0f}")
    for p in problems:
        print("FAIL " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
