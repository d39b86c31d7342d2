#!/usr/bin/env python3
"""Checks the guest tools from outside: the PS-X EXE packer on a hand-made ELF, a disc built by
make_disc.py (raw sector framing, EDC and ECC recomputed here independently, the ISO9660 volume
descriptor and files, the CUE sheet, the CHD round trip) and the CRC-32 forcing helper."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

TOOLS = os.environ.get("ZANDREL_GUEST_TOOLS_DIR") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "guest")
GENISOIMAGE = os.environ.get("ZANDREL_GENISOIMAGE") or shutil.which("genisoimage") or ""
CHDMAN = os.environ.get("ZANDREL_CHDMAN") or shutil.which("chdman") or ""
SKIP = 77


def have(tool):
    return bool(tool) and os.path.isfile(tool) and os.access(tool, os.X_OK)


def run_tool(script, *args):
    return subprocess.run([sys.executable, os.path.join(TOOLS, script), *map(str, args)],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


# --- Independent reference computations (bitwise, no tables shared with the tools) ----------

def edc_bitwise(data):
    x = 0
    for b in data:
        x ^= b
        for _ in range(8):
            x = (x >> 1) ^ (0xD8018001 if x & 1 else 0)
    return x


def gf_mul(a, b):
    """Product in GF(2^8) with the CD field polynomial x^8+x^4+x^3+x^2+1."""
    r = 0
    while b:
        if b & 1:
            r ^= a
        a <<= 1
        if a & 0x100:
            a ^= 0x11D
        b >>= 1
    return r


def rs_syndromes(symbols):
    """(S0, S1) of a codeword whose first symbol carries the highest power: both 0 when valid."""
    s0 = s1 = 0
    for v in symbols:
        s0 ^= v
        s1 = gf_mul(s1, 2) ^ v  # Horner's rule at alpha = 2
    return s0, s1


def bcd(v):
    return (v // 10) << 4 | v % 10


def minimal_elf(entry, segments, symbols):
    """A little-endian MIPS ELF32 with PT_LOAD segments (vaddr, bytes, memsz) and a symtab."""
    ph_off = 52
    data_off = ph_off + 32 * len(segments)
    blobs, phdrs = b"", b""
    for vaddr, data, memsz in segments:
        phdrs += struct.pack("<8I", 1, data_off + len(blobs), vaddr, vaddr, len(data), memsz, 7, 4)
        blobs += data
    strtab = b"\0" + b"".join(name + b"\0" for name, _ in symbols)
    symtab = bytes(16)
    pos = 1
    for name, value in symbols:
        symtab += struct.pack("<IIIBBH", pos, value, 0, 0, 0, 0xFFF1)
        pos += len(name) + 1
    shstr = b"\0.symtab\0.strtab\0"
    body = phdrs + blobs
    sym_off = 52 + len(body)
    str_off = sym_off + len(symtab)
    shstr_off = str_off + len(strtab)
    sh_off = shstr_off + len(shstr)
    sections = bytes(40)
    sections += struct.pack("<10I", 1, 2, 0, 0, sym_off, len(symtab), 2, 1, 4, 16)
    sections += struct.pack("<10I", 9, 3, 0, 0, str_off, len(strtab), 0, 0, 1, 0)
    sections += struct.pack("<10I", 0, 3, 0, 0, shstr_off, len(shstr), 0, 0, 1, 0)
    ident = b"\x7fELF\x01\x01\x01" + bytes(9)
    header = ident + struct.pack("<HHIIIIIHHHHHH", 2, 8, 1, entry, ph_off, sh_off, 0, 52, 32,
                                 len(segments), 40, 4, 3)
    return header + body + symtab + strtab + shstr + sections


class PackerTest(unittest.TestCase):
    def test_header_fields_from_segments(self):
        text = bytes(range(256)) * 12  # 3072 bytes: two sectors once padded
        data = b"\x11\x22\x33\x44" * 8
        elf = minimal_elf(0x80010010, [(0x80010000, text, len(text)),
                                       (0x80010C00, data, len(data) + 0x300)],
                          [(b"main", 0x80010100), (b"_gp", 0x80018C20)])
        with tempfile.TemporaryDirectory(dir=os.environ.get("ZANDREL_TEST_TMP")) as tmp:
            elf_path, exe_path = os.path.join(tmp, "t.elf"), os.path.join(tmp, "t.exe")
            with open(elf_path, "wb") as f:
                f.write(elf)
            done = run_tool("elf2psexe.py", elf_path, exe_path, "--stack", "0x801FFF00")
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(exe_path, "rb") as f:
                exe = f.read()
        self.assertEqual(exe[:8], b"PS-X EXE")
        pc, gp, load, size, _, _, bss, bss_size, stack = struct.unpack_from("<9I", exe, 0x10)
        self.assertEqual((pc, gp, load), (0x80010010, 0x80018C20, 0x80010000))
        self.assertEqual(size, 4096)
        self.assertEqual(len(exe), 2048 + size)
        self.assertEqual((bss, bss_size, stack), (0x80010C20, 0x300, 0x801FFF00))
        self.assertTrue(exe[0x4C:0x80].rstrip(b"\0").isascii())
        self.assertEqual(exe[2048:2048 + len(text)], text)
        self.assertEqual(exe[2048 + 0xC00:2048 + 0xC20], data)
        self.assertEqual(exe[2048 + 0xC20:], bytes(4096 - 0xC20))

    def test_refuses_unpackable_elves(self):
        cases = [
            (b"not an elf at all" * 4, "not an ELF file"),
            (minimal_elf(0x80010000, [], []), "no loadable segment"),
            (minimal_elf(0x80020000, [(0x80010000, b"\0" * 16, 16)], []), "entry 0x80020000 lies outside"),
            (minimal_elf(0x1F000000, [(0x1F000000, b"\0" * 16, 16)], []), "is not in main RAM"),
            (minimal_elf(0x80010000, [(0x80010000, b"\0" * 32, 32), (0x80010010, b"\0" * 4, 4)], []),
             "overlap"),
        ]
        with tempfile.TemporaryDirectory(dir=os.environ.get("ZANDREL_TEST_TMP")) as tmp:
            for elf, message in cases:
                with self.subTest(message=message):
                    elf_path, exe_path = os.path.join(tmp, "bad.elf"), os.path.join(tmp, "bad.exe")
                    with open(elf_path, "wb") as f:
                        f.write(elf)
                    done = run_tool("elf2psexe.py", elf_path, exe_path)
                    self.assertEqual(done.returncode, 1)
                    self.assertIn(message, done.stderr)
                    self.assertFalse(os.path.exists(exe_path))


@unittest.skipUnless(have(GENISOIMAGE), "genisoimage not available")
class DiscTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(dir=os.environ.get("ZANDREL_TEST_TMP"))
        d = cls.tmp.name
        cls.exe = b"PS-X EXE" + bytes(range(256)) * 16
        cls.data = bytes((i * 13 + 5) & 0xFF for i in range(5000))  # three sectors
        with open(os.path.join(d, "hello.exe"), "wb") as f:
            f.write(cls.exe)
        with open(os.path.join(d, "payload.dat"), "wb") as f:
            f.write(cls.data)
        args = ["make_disc.py", "--out-dir", os.path.join(d, "out"), "--name", "tiny",
                "--boot", os.path.join(d, "hello.exe"), "--file", os.path.join(d, "payload.dat") + "=DATA.BIN",
                "--volume-id", "TINYDISC", "--genisoimage", GENISOIMAGE]
        if have(CHDMAN):
            args += ["--chd", "--chdman", CHDMAN]
        done = run_tool(*args)
        if done.returncode != 0:
            raise AssertionError(f"make_disc failed: {done.stderr}")
        cls.out = os.path.join(d, "out")
        with open(os.path.join(cls.out, "tiny.bin"), "rb") as f:
            cls.bin = f.read()

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def sector(self, lba):
        return self.bin[lba * 2352:(lba + 1) * 2352]

    def user(self, lba):
        return self.sector(lba)[24:24 + 2048]

    def find_file(self, name):
        pvd = self.user(16)
        root_lba, root_size = struct.unpack_from("<I", pvd, 158)[0], struct.unpack_from("<I", pvd, 166)[0]
        directory = b"".join(self.user(root_lba + i) for i in range((root_size + 2047) // 2048))
        pos = 0
        while pos < len(directory):
            length = directory[pos]
            if length == 0:
                pos = (pos // 2048 + 1) * 2048
                continue
            rec = directory[pos:pos + length]
            if rec[33:33 + rec[32]] == name:
                return struct.unpack_from("<I", rec, 2)[0], struct.unpack_from("<I", rec, 10)[0]
            pos += length
        self.fail(f"{name!r} not in the root directory")

    def read_file(self, name):
        lba, size = self.find_file(name)
        return b"".join(self.user(lba + i) for i in range((size + 2047) // 2048))[:size], lba, size

    def test_sector_framing_and_msf(self):
        self.assertEqual(len(self.bin) % 2352, 0)
        count = len(self.bin) // 2352
        self.assertGreater(count, 100)
        for lba in (0, 16, 74, 75, 100, count - 1):
            with self.subTest(lba=lba):
                s = self.sector(lba)
                self.assertEqual(s[:12], b"\x00" + b"\xff" * 10 + b"\x00")
                a = lba + 150
                self.assertEqual(s[12:16], bytes([bcd(a // 4500), bcd(a // 75 % 60), bcd(a % 75), 2]))
                self.assertEqual(s[16:20], s[20:24])
                self.assertEqual(s[18] & 0x28, 0x08)  # data, form 1
        self.assertEqual(self.sector(0)[12:15], b"\x00\x02\x00")
        self.assertEqual(self.sector(100)[12:15], b"\x00\x03\x25")

    def test_edc_and_ecc(self):
        for lba in (0, 16, 17, len(self.bin) // 2352 - 1):
            with self.subTest(lba=lba):
                s = bytearray(self.sector(lba))
                self.assertEqual(struct.unpack_from("<I", s, 0x818)[0], edc_bitwise(s[0x10:0x818]))
                s[12:16] = bytes(4)  # form-1 parity treats the header as zero
                for col in range(43):
                    for b in range(2):
                        p = [s[0xC + 2 * (43 * m + col) + b] for m in range(26)]
                        self.assertEqual(rs_syndromes(p), (0, 0), f"P codeword {col}/{b}")
                for row in range(26):
                    words = [(44 * m + 43 * row) % 1118 for m in range(43)] + [1118 + row, 1144 + row]
                    for b in range(2):
                        q = [s[0xC + 2 * w + b] for w in words]
                        self.assertEqual(rs_syndromes(q), (0, 0), f"Q codeword {row}/{b}")
        # A corrupted byte must break both checks, or the checks prove nothing.
        s = bytearray(self.sector(16))
        s[0x100] ^= 0x40
        self.assertNotEqual(struct.unpack_from("<I", s, 0x818)[0], edc_bitwise(s[0x10:0x818]))
        s[12:16] = bytes(4)
        col, b = ((0x100 - 0xC) // 2) % 43, (0x100 - 0xC) % 2
        self.assertNotEqual(rs_syndromes([s[0xC + 2 * (43 * m + col) + b] for m in range(26)]), (0, 0))

    def test_primary_volume_descriptor_and_files(self):
        pvd = self.user(16)
        self.assertEqual(pvd[0:7], b"\x01CD001\x01")
        self.assertEqual(pvd[8:40].rstrip(b" "), b"PLAYSTATION")
        self.assertEqual(pvd[40:72].rstrip(b" "), b"TINYDISC")
        self.assertEqual(struct.unpack_from("<I", pvd, 80)[0], len(self.bin) // 2352)
        self.assertEqual(struct.unpack_from("<H", pvd, 128)[0], 2048)
        self.assertEqual(self.sector(16)[18] & 0x01, 0x01)  # descriptors end a record
        cnf, _, _ = self.read_file(b"SYSTEM.CNF;1")
        self.assertEqual(cnf, b"BOOT = cdrom:\\HELLO.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n")
        exe, _, _ = self.read_file(b"HELLO.EXE;1")
        self.assertEqual(exe, self.exe)
        data, lba, size = self.read_file(b"DATA.BIN;1")
        self.assertEqual(data, self.data)
        last = lba + (size - 1) // 2048
        self.assertEqual(self.sector(last)[18] & 0x81, 0x81)  # end of file and record
        self.assertEqual(self.sector(lba)[18] & 0x81, 0)

    def test_dates_come_from_the_build_epoch(self):
        # Without the clock in it a disc's bytes, and so its checksums, depend on its inputs only.
        out = os.path.join(self.tmp.name, "epoch")
        env = dict(os.environ, SOURCE_DATE_EPOCH="1000000000", TZ="Asia/Tokyo")
        done = subprocess.run([sys.executable, os.path.join(TOOLS, "make_disc.py"), "--out-dir", out,
                               "--name", "e", "--boot", os.path.join(self.tmp.name, "hello.exe"),
                               "--genisoimage", GENISOIMAGE],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(os.path.join(out, "e.bin"), "rb") as f:
            disc = f.read()
        pvd = disc[16 * 2352 + 24:16 * 2352 + 24 + 2048]
        for off in (813, 830, 864):  # creation, modification, effective
            self.assertEqual(pvd[off:off + 17], b"2001090901464000\0")
        root_lba = struct.unpack_from("<I", pvd, 158)[0]
        directory = disc[root_lba * 2352 + 24:root_lba * 2352 + 24 + 2048]
        pos = 0
        while directory[pos]:
            rec = directory[pos:pos + directory[pos]]
            self.assertEqual(rec[18:25], bytes([101, 9, 9, 1, 46, 40, 0]), rec[33:33 + rec[32]])
            pos += rec[0]
        self.assertGreaterEqual(pos, 4 * 34)  # ".", "..", SYSTEM.CNF, HELLO.EXE

    def test_cue_sheet(self):
        with open(os.path.join(self.out, "tiny.cue"), "rb") as f:
            self.assertEqual(f.read(), b'FILE "tiny.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n')

    @unittest.skipUnless(have(CHDMAN), "chdman not available")
    def test_chd_round_trip(self):
        chd = os.path.join(self.out, "tiny.chd")
        back = os.path.join(self.out, "back")
        done = subprocess.run([CHDMAN, "extractcd", "-f", "-i", chd, "-o", back + ".cue", "-ob", back + ".bin"],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(done.returncode, 0, done.stdout)
        with open(back + ".bin", "rb") as f:
            self.assertEqual(f.read(), self.bin)

    def test_refuses_bad_names(self):
        for extra, message in ((["--boot-name", "TOOLONGNAME.EXE"], "not an ISO9660 level-1 name"),
                               (["--name", "../escape"], "must be letters")):
            with self.subTest(message=message):
                done = run_tool("make_disc.py", "--out-dir", self.out, "--name", "bad",
                                "--boot", os.path.join(self.tmp.name, "hello.exe"), *extra)
                self.assertEqual(done.returncode, 1)
                self.assertIn(message, done.stderr)


class ForceCrcTest(unittest.TestCase):
    def test_forced_crc_matches_zlib(self):
        cases = [(4, 0, 0x00000000), (64, 0, 0xDEADBEEF), (64, 30, 0x12345678), (64, 60, 0xFFFFFFFF),
                 (9000, 4500, 0x0BADF00D)]
        with tempfile.TemporaryDirectory(dir=os.environ.get("ZANDREL_TEST_TMP")) as tmp:
            for size, offset, crc in cases:
                with self.subTest(size=size, offset=offset, crc=hex(crc)):
                    original = bytes((i * 31 + size) & 0xFF for i in range(size))
                    path = os.path.join(tmp, "fixture.bin")
                    with open(path, "wb") as f:
                        f.write(original)
                    done = run_tool("force_crc32.py", path, offset, f"{crc:08X}")
                    self.assertEqual(done.returncode, 0, done.stderr)
                    with open(path, "rb") as f:
                        patched = f.read()
                    self.assertEqual(zlib.crc32(patched), crc)
                    self.assertEqual(len(patched), size)
                    self.assertEqual(patched[:offset], original[:offset])
                    self.assertEqual(patched[offset + 4:], original[offset + 4:])

    def test_offset_without_four_bytes_is_refused(self):
        with tempfile.TemporaryDirectory(dir=os.environ.get("ZANDREL_TEST_TMP")) as tmp:
            path = os.path.join(tmp, "short.bin")
            with open(path, "wb") as f:
                f.write(b"0123456789")
            done = run_tool("force_crc32.py", path, 7, "DEADBEEF")
            self.assertEqual(done.returncode, 1)
            self.assertIn("leaves no four bytes", done.stderr)
            with open(path, "rb") as f:
                self.assertEqual(f.read(), b"0123456789")


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(SKIP if result.skipped and not result.testsRun - len(result.skipped) else 0)
