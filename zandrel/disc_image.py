"""Reading a PlayStation disc image far enough to take its boot executable: CUE/BIN (raw
2352-byte sectors in mode 1 or mode 2, or 2048-byte sectors), a bare image, or a CHD (decoded
first with chdman into a temporary CUE/BIN). Standard library only."""
import os
import re
import shutil
import subprocess
import tempfile


class DiscError(Exception):
    """The image cannot be read as a PlayStation disc (the message says why)."""


class _Track:
    def __init__(self, path, sector_size):
        self.path = path
        self.sector_size = sector_size
        self.handle = open(path, "rb")
        self.sectors = os.fstat(self.handle.fileno()).st_size // sector_size

    def close(self):
        self.handle.close()

    def user_data(self, lba):
        self.handle.seek(lba * self.sector_size)
        raw = self.handle.read(self.sector_size)
        if len(raw) != self.sector_size:
            raise DiscError(f"sector {lba} lies past the end of {self.path}")
        if self.sector_size == 2048:
            return raw
        mode = raw[15]
        return raw[24:24 + 2048] if mode == 2 else raw[16:16 + 2048]


def _parse_cue(cue_path):
    folder = os.path.dirname(os.path.abspath(cue_path))
    current = None
    with open(cue_path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = re.match(r'\s*FILE\s+"([^"]+)"', line) or re.match(r"\s*FILE\s+(\S+)", line)
            if m:
                current = os.path.join(folder, m.group(1))
                continue
            m = re.match(r"\s*TRACK\s+\d+\s+(\S+)", line)
            if m and current:
                kind = m.group(1).upper()
                if kind == "AUDIO":
                    continue
                size = 2048 if kind.endswith("/2048") else 2352
                if not os.path.isfile(current):
                    raise DiscError(f"the CUE sheet names {current}, which does not exist")
                return current, size
    raise DiscError(f"{cue_path} names no data track")


def _guess_sector_size(path):
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        head = f.read(12)
    if head == b"\x00" + b"\xff" * 10 + b"\x00" and size % 2352 == 0:
        return 2352
    if size % 2048 == 0:
        return 2048
    raise DiscError(f"{path} is neither a raw (2352-byte) nor a 2048-byte sector image")


class DiscImage:
    """An opened image; close() releases it (and the temporary files of a CHD)."""

    def __init__(self, path):
        self._tmp = None
        if not os.path.isfile(path):
            raise DiscError(f"the disc image {path} does not exist")
        lower = path.lower()
        if lower.endswith(".chd"):
            chdman = shutil.which("chdman")
            if not chdman:
                raise DiscError("reading a CHD needs chdman (Debian package mame-tools)")
            self._tmp = tempfile.mkdtemp(prefix="zandrel-chd-")
            cue = os.path.join(self._tmp, "disc.cue")
            run = subprocess.run([chdman, "extractcd", "-i", path, "-o", cue], stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT)
            if run.returncode != 0:
                self.close()
                raise DiscError(f"chdman could not decode {path}")
            path, lower = cue, cue
        if lower.endswith(".cue"):
            data, size = _parse_cue(path)
        else:
            data, size = path, _guess_sector_size(path)
        self._track = _Track(data, size)

    def close(self):
        if getattr(self, "_track", None):
            self._track.close()
            self._track = None
        if self._tmp:
            shutil.rmtree(self._tmp, ignore_errors=True)
            self._tmp = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _read_extent(self, lba, length):
        # A damaged record can claim up to 4 GiB: refuse an extent the track cannot hold before
        # reading any of it, not after gathering the whole rest of the image in memory.
        if length and lba + (length + 2047) // 2048 > self._track.sectors:
            raise DiscError(f"the extent of {length} bytes at sector {lba} runs past the end of "
                            f"{self._track.path}")
        out = bytearray()
        while len(out) < length:
            out += self._track.user_data(lba)
            lba += 1
        return bytes(out[:length])

    def _root(self):
        pvd = self._track.user_data(16)
        if pvd[1:6] != b"CD001":
            raise DiscError("the image has no ISO9660 volume")
        rec = pvd[156:156 + 34]
        return int.from_bytes(rec[2:6], "little"), int.from_bytes(rec[10:14], "little")

    def _entries(self, lba, length):
        data = self._read_extent(lba, length)
        pos = 0
        while pos < len(data):
            n = data[pos]
            if n == 0:
                pos = (pos // 2048 + 1) * 2048
                continue
            rec = data[pos:pos + n]
            # A record holds 33 fixed bytes and its name; one that ends early (or runs past
            # the directory) is a damaged image, not a record to read half of.
            if n < 34 or len(rec) < n or 33 + rec[32] > n:
                raise DiscError(f"the directory at sector {lba} holds a damaged record at byte {pos} "
                                f"({n} bytes, shorter than its 33 fixed bytes and its name)")
            name = rec[33:33 + rec[32]].decode("ascii", "replace")
            yield name, int.from_bytes(rec[2:6], "little"), int.from_bytes(rec[10:14], "little"), bool(rec[25] & 2)
            pos += n

    def read_file(self, path):
        """The bytes of an ISO9660 file, path parts separated by '\\' or '/', version optional."""
        lba, length = self._root()
        parts = [p for p in re.split(r"[\\/]", path) if p]
        for i, part in enumerate(parts):
            want = part.upper().split(";")[0]
            for name, elba, elen, is_dir in self._entries(lba, length):
                if name.upper().split(";")[0] == want and is_dir == (i < len(parts) - 1):
                    lba, length = elba, elen
                    break
            else:
                raise DiscError(f"the disc has no {path}")
        return self._read_extent(lba, length)


def boot_path(system_cnf):
    """The boot file named by SYSTEM.CNF's BOOT line (without cdrom: and version), or None."""
    for line in system_cnf.decode("ascii", "replace").splitlines():
        m = re.match(r"\s*BOOT\s*=\s*cdrom0?:\\?(.+)", line, re.IGNORECASE)
        if m:
            return m.group(1).strip().split(";")[0]
    return None
