#!/usr/bin/env python3
"""Mutation fuzzing of the project tool's disc reader (zandrel/disc_image.py) through the road
`zandrel_cli.py generate` takes: a small bootable ISO9660 volume written here (cooked 2048-byte
sectors, raw 2352-byte mode 1 and mode 2 sectors behind a CUE sheet) is damaged deterministically
(seeded byte flips, truncations, short and overlong directory records, wild extents, a mangled CUE
sheet), and every read must either succeed or fail with the reader's own DiscError, which the tool
turns into "the disc cannot be read"; never IndexError, TypeError or another stray exception.

ZANDREL_DISC_FUZZ_ROUNDS sets the rounds per image form (default 400, a few seconds)."""

import os
import random
import sys
import tempfile
import traceback
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "zandrel"))
import zandrel_cli  # noqa: E402
from disc_image import DiscError, DiscImage  # noqa: E402

ROUNDS = int(os.environ.get("ZANDREL_DISC_FUZZ_ROUNDS", "400"))
SECTOR = 2048
PVD, ROOT_DIR, CNF, EXE_DIR, EXE = 16, 18, 19, 20, 21
EXE_BYTES = b"PS-X EXE" + bytes(range(256)) * 15  # two sectors and a bit
SECTORS = EXE + (len(EXE_BYTES) + SECTOR - 1) // SECTOR
SYSTEM_CNF = b"BOOT = cdrom:\\BIN\\MAIN.EXE;1\r\nTCB = 4\r\n"


def both(n, size):
    return n.to_bytes(size, "little") + n.to_bytes(size, "big")


def record(name, lba, length, is_dir):
    body = (bytes([0]) + both(lba, 4) + both(length, 4) + bytes(7) + bytes([2 if is_dir else 0])
            + bytes(2) + both(1, 2) + bytes([len(name)]) + name)
    body = bytes([33 + len(name) + (len(name) + 1) % 2]) + body
    return body + bytes(body[0] - len(body))


def directory(self_lba, parent_lba, entries):
    data = record(b"\x00", self_lba, SECTOR, True) + record(b"\x01", parent_lba, SECTOR, True)
    for e in entries:
        data += e
    return data + bytes(SECTOR - len(data))


def cooked_volume():
    sectors = [bytes(SECTOR)] * SECTORS
    pvd = bytearray(SECTOR)
    pvd[0:7] = b"\x01CD001\x01"
    pvd[40:72] = b"FERROWRATH_TEST".ljust(32)
    pvd[80:88] = both(SECTORS, 4)
    pvd[156:190] = record(b"\x00", ROOT_DIR, SECTOR, True)
    sectors[PVD] = bytes(pvd)
    sectors[PVD + 1] = b"\xffCD001\x01".ljust(SECTOR, b"\x00")
    sectors[ROOT_DIR] = directory(ROOT_DIR, ROOT_DIR, [record(b"SYSTEM.CNF;1", CNF, len(SYSTEM_CNF), False),
                                                        record(b"BIN", EXE_DIR, SECTOR, True)])
    sectors[CNF] = SYSTEM_CNF.ljust(SECTOR, b"\x00")
    sectors[EXE_DIR] = directory(EXE_DIR, ROOT_DIR, [record(b"MAIN.EXE;1", EXE, len(EXE_BYTES), False)])
    padded = EXE_BYTES.ljust((SECTORS - EXE) * SECTOR, b"\x00")
    for i in range(SECTORS - EXE):
        sectors[EXE + i] = padded[i * SECTOR:(i + 1) * SECTOR]
    return sectors


def raw_volume(sectors, mode):
    """Raw sectors (sync, header, mode 1 data or mode 2 form 1 subheader and data; EDC/ECC left
    zero, which the reader does not check)."""
    out = bytearray()
    for lba, data in enumerate(sectors):
        m, s, f = (lba + 150) // 4500, (lba + 150) // 75 % 60, (lba + 150) % 75
        bcd = lambda v: (v // 10) << 4 | v % 10  # noqa: E731
        head = b"\x00" + b"\xff" * 10 + b"\x00" + bytes([bcd(m), bcd(s), bcd(f), mode])
        body = (bytes(8) + data + bytes(280)) if mode == 2 else (data + bytes(288))
        out += head + body
    return bytes(out)


class QuietProgress:
    def phase(self, *args, **kwargs):
        pass

    def log(self, *args, **kwargs):
        pass


def read_like_generate(path):
    """What `generate` does with a disc: SYSTEM.CNF, its BOOT line, the boot EXE."""
    return zandrel_cli.extract_boot_exe(QuietProgress(), path)


class Mutator:
    """Seeded damage to an image of `stride`-byte sectors whose user data starts `data_at` bytes
    into each."""

    def __init__(self, rng, stride, data_at):
        self.rng, self.stride, self.data_at = rng, stride, data_at

    def at(self, lba, offset):
        return lba * self.stride + self.data_at + offset

    def flips(self, img):
        for _ in range(self.rng.randint(1, 12)):
            if self.rng.random() < 0.7:  # mostly where the metadata lives
                pos = self.at(self.rng.choice([PVD, ROOT_DIR, EXE_DIR, CNF]), self.rng.randrange(SECTOR))
            else:
                pos = self.rng.randrange(len(img))
            img[pos] = self.rng.randrange(256) if self.rng.random() < 0.5 else img[pos] ^ (1 << self.rng.randrange(8))

    def truncate(self, img):
        keep = self.rng.randrange(len(img) + 1)
        if self.rng.random() < 0.6:
            keep -= keep % self.stride  # whole sectors, so the image still opens
        del img[keep:]

    def short_record(self, img):
        lba = self.rng.choice([ROOT_DIR, EXE_DIR])
        pos = self.at(lba, self.rng.choice([0, 34, 68, 68 + 46, self.rng.randrange(SECTOR)]))
        img[pos] = self.rng.choice([1, 2, 20, 33, 34, 40, 255])
        if self.rng.random() < 0.5:
            img[pos + 32] = self.rng.randrange(256)  # the name's length

    def wild_extent(self, img):
        lba = self.rng.choice([PVD, ROOT_DIR, EXE_DIR])
        start = 156 if lba == PVD else self.rng.choice([0, 34, 68, 68 + 46])
        field = self.rng.choice([2, 10])
        value = self.rng.choice([0, 1, SECTORS - 1, SECTORS, 0x7FFFFFFF, 0xFFFFFFFF,
                                 self.rng.randrange(1 << 32)])
        pos = self.at(lba, start + field)
        img[pos:pos + 4] = value.to_bytes(4, "little")

    def mutate(self, image):
        img = bytearray(image)
        for _ in range(self.rng.randint(1, 3)):
            self.rng.choice([self.flips, self.flips, self.short_record, self.wild_extent])(img)
        if self.rng.random() < 0.25:
            self.truncate(img)
        return bytes(img)


def mangle_cue(rng, cue):
    text = bytearray(cue)
    for _ in range(rng.randint(1, 6)):
        choice = rng.random()
        if choice < 0.5 and text:
            text[rng.randrange(len(text))] = rng.randrange(256)
        elif choice < 0.8 and text:
            del text[rng.randrange(len(text)):]
        else:
            text[rng.randrange(len(text) + 1):0] = rng.choice(
                [b"\n  TRACK 02 AUDIO\n", b"\x00", b'FILE "" BINARY\n', b"\n  TRACK 01 MODE1/2048\n",
                 b"FILE disc.bin BINARY\n", b"\xff\xfe"])
    return bytes(text)


class DiscImageFuzz(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="zandrel-disc-fuzz-",
                                               dir=os.environ.get("ZANDREL_TEST_TMP"))
        self.folder = self.tmp.name
        self.cooked = b"".join(cooked_volume())

    def tearDown(self):
        self.tmp.cleanup()

    def assert_clean(self, path, what):
        try:
            read_like_generate(path)
        except zandrel_cli.Failure as e:
            self.assertEqual(e.code, zandrel_cli.EXIT_DISC, f"{what}: {e}")
        except Exception:  # noqa: BLE001 - any other exception is the finding
            self.fail(f"{what}: the reader raised something other than DiscError:\n"
                      f"{traceback.format_exc()}")

    def test_the_unharmed_image_boots_in_every_form(self):
        forms = [("disc.iso", self.cooked, None),
                 ("mode2.bin", raw_volume(cooked_volume(), 2), "MODE2/2352"),
                 ("mode1.bin", raw_volume(cooked_volume(), 1), "MODE1/2352")]
        for name, data, kind in forms:
            path = os.path.join(self.folder, name)
            with open(path, "wb") as f:
                f.write(data)
            if kind:
                path = os.path.join(self.folder, name + ".cue")
                with open(path, "w") as f:
                    f.write(f'FILE "{name}" BINARY\n  TRACK 01 {kind}\n    INDEX 01 00:00:00\n')
            self.assertEqual(read_like_generate(path), ("BIN\\MAIN.EXE", EXE_BYTES), name)

    def fuzz(self, name, image, stride, data_at, cue_kind=None):
        rng = random.Random(f"{name}-{ROUNDS}")
        mutator = Mutator(rng, stride, data_at)
        path = os.path.join(self.folder, name)
        cue_path = path + ".cue"
        cue = f'FILE "{name}" BINARY\n  TRACK 01 {cue_kind}\n    INDEX 01 00:00:00\n'.encode()
        for round_ in range(ROUNDS):
            with open(path, "wb") as f:
                f.write(mutator.mutate(image))
            target = path
            if cue_kind:
                with open(cue_path, "wb") as f:
                    f.write(mangle_cue(rng, cue) if rng.random() < 0.2 else cue)
                target = cue_path
            self.assert_clean(target, f"{name}, round {round_}")

    def test_a_damaged_cooked_image_fails_cleanly(self):
        self.fuzz("disc.iso", self.cooked, SECTOR, 0)

    def test_a_damaged_mode2_image_behind_a_cue_sheet_fails_cleanly(self):
        self.fuzz("mode2.bin", raw_volume(cooked_volume(), 2), 2352, 24, "MODE2/2352")

    def test_a_damaged_mode1_bare_raw_image_fails_cleanly(self):
        self.fuzz("mode1.bin", raw_volume(cooked_volume(), 1), 2352, 16)

    def test_a_directory_that_names_itself_as_a_subdirectory_is_a_clean_failure(self):
        # BIN's directory lists itself as BIN: the walk follows the path, it does not loop.
        sectors = cooked_volume()
        sectors[EXE_DIR] = directory(EXE_DIR, ROOT_DIR, [record(b"BIN", EXE_DIR, SECTOR, True)])
        path = os.path.join(self.folder, "loop.iso")
        with open(path, "wb") as f:
            f.write(b"".join(sectors))
        with self.assertRaises(DiscError):
            with DiscImage(path) as image:
                image.read_file("BIN\\BIN\\BIN\\BIN\\MAIN.EXE")

    def test_an_extent_longer_than_the_image_is_refused_before_it_is_read(self):
        # A damaged length (up to 4 GiB) must not pull the rest of a large image into memory.
        sectors = cooked_volume() + [bytes(SECTOR)] * 64
        sectors[EXE_DIR] = directory(EXE_DIR, ROOT_DIR, [record(b"MAIN.EXE;1", EXE, 0xFFFFFFFF, False)])
        path = os.path.join(self.folder, "long.iso")
        with open(path, "wb") as f:
            f.write(b"".join(sectors))
        with DiscImage(path) as image:
            read = image._track.user_data
            seen = []
            image._track.user_data = lambda lba: seen.append(lba) or read(lba)
            with self.assertRaisesRegex(DiscError, "runs past the end"):
                image.read_file("BIN\\MAIN.EXE")
        self.assertNotIn(EXE, seen)


if __name__ == "__main__":
    unittest.main()
