#!/usr/bin/env python3
"""Writes a ZIP fixture for the installer tests from a JSON description.

{"entries": [{"name": str, "text": str, "method": "stored"|"deflated", "repeat": int}],
 "descriptors": bool,        # write through an unseekable stream (flag bit 3, data descriptors)
 "comment": int,             # length of the end-record comment
 "trailing": int,            # zero bytes appended after the end record
 "central": [{"index": int, "field": "flags"|"method"|"crc"|"csize"|"usize", "value": int}],
 "names": [{"index": int, "name": str}],  # an entry's stored name, as bytes zipfile will not write
                                          # (a NUL), in both headers; same length as the original
 "count": int}               # overrides the end record's entry count
"""
import io
import json
import struct
import sys
import zipfile


class Unseekable(io.RawIOBase):
    def __init__(self):
        self.buf = bytearray()

    def writable(self):
        return True

    def seekable(self):
        return False

    def write(self, b):
        self.buf += b
        return len(b)


def main():
    spec = json.load(open(sys.argv[1]))
    sink = Unseekable() if spec.get("descriptors") else io.BytesIO()
    with zipfile.ZipFile(sink, "w") as z:
        for e in spec.get("entries", []):
            method = zipfile.ZIP_DEFLATED if e.get("method") == "deflated" else zipfile.ZIP_STORED
            info = zipfile.ZipInfo(e["name"], date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = method
            if e["name"].endswith("/"):
                info.external_attr = 0o40755 << 16 | 0x10
            z.writestr(info, e.get("text", "") * e.get("repeat", 1))
        if spec.get("comment"):
            z.comment = b"c" * spec["comment"]
    data = bytearray(sink.buf if isinstance(sink, Unseekable) else sink.getvalue())
    end = data.rfind(b"PK\x05\x06")
    if "count" in spec:
        struct.pack_into("<HH", data, end + 8, spec["count"], spec["count"])
    offsets = []
    at = struct.unpack_from("<I", data, end + 16)[0]
    while data[at:at + 4] == b"PK\x01\x02":
        offsets.append(at)
        n, m, k = struct.unpack_from("<HHH", data, at + 28)
        at += 46 + n + m + k
    fields = {"flags": (8, "<H"), "method": (10, "<H"), "crc": (16, "<I"), "csize": (20, "<I"), "usize": (24, "<I")}
    for p in spec.get("central", []):
        off, fmt = fields[p["field"]]
        struct.pack_into(fmt, data, offsets[p["index"]] + off, p["value"])
    for p in spec.get("names", []):
        name = p["name"].encode("utf-8")
        central = offsets[p["index"]]
        local = struct.unpack_from("<I", data, central + 42)[0]
        assert struct.unpack_from("<H", data, central + 28)[0] == len(name)
        data[central + 46:central + 46 + len(name)] = name
        data[local + 30:local + 30 + len(name)] = name
    data += b"\0" * spec.get("trailing", 0)
    open(sys.argv[2], "wb").write(data)


main()
