"""Raw CD-ROM sector encoding: 2352-byte mode-2 form-1 sectors with sync, BCD MSF header, CD-XA
subheader, EDC and the Reed-Solomon P and Q parity, as a drive reads them from a data track."""

SECTOR_RAW = 2352
SECTOR_USER = 2048
PREGAP_SECTORS = 150  # LBA 0 sits at 00:02:00
SYNC = bytes([0x00] + [0xFF] * 10 + [0x00])

# Submode bits of the CD-XA subheader.
SUBMODE_EOR = 0x01
SUBMODE_DATA = 0x08
SUBMODE_FORM2 = 0x20
SUBMODE_EOF = 0x80


def _edc_table():
    table = []
    for i in range(256):
        x = i
        for _ in range(8):
            x = (x >> 1) ^ (0xD8018001 if x & 1 else 0)
        table.append(x)
    return table


EDC_TABLE = _edc_table()


def edc(data):
    """EDC checksum: a reflected CRC-32 with polynomial 0xD8018001, initial 0, no final xor."""
    x = 0
    for b in data:
        x = (x >> 8) ^ EDC_TABLE[(x ^ b) & 0xFF]
    return x


def _gf8_tables():
    log = [0] * 256
    ilog = [0] * 256
    x = 1
    for i in range(255):
        log[x] = i
        ilog[i] = x
        x <<= 1
        if x & 0x100:
            x ^= 0x11D
    return log, ilog


GF8_LOG, GF8_ILOG = _gf8_tables()


def _div_by_alpha_power(a, b):
    """a / alpha^b in GF(2^8), 0 staying 0."""
    if a == 0:
        return 0
    e = GF8_LOG[a] - b
    if e < 0:
        e += 255
    return GF8_ILOG[e]


def _product_tables():
    # For symbol position j of a codeword, the two parity symbols owe it data*coefficient; one
    # 16-bit table entry carries both coefficients' products (low byte: second parity symbol).
    tables = []
    for j in range(43):
        xx = GF8_ILOG[44 - j]
        yy = _div_by_alpha_power(xx ^ 1, 0x19)
        xx = _div_by_alpha_power(xx, 0x01)
        xx = _div_by_alpha_power(xx ^ 1, 0x18)
        lx, ly = GF8_LOG[xx], GF8_LOG[yy]
        row = [0] * 256
        for i in range(1, 256):
            px = lx + GF8_LOG[i]
            py = ly + GF8_LOG[i]
            row[i] = GF8_ILOG[px % 255] | (GF8_ILOG[py % 255] << 8)
        tables.append(row)
    return tables


GF8_PRODUCT = _product_tables()


def _calc_parity(sector, offs, length, j0, step1, step2):
    """One parity pass over the 16-bit words from the header on: `length` codewords, each
    taking every step1-th byte from its start (the Q diagonals wrap around the 1118 words)."""
    src = 0x00C
    dst = 0x81C + offs
    srcmax = dst
    for _ in range(length):
        base = src
        x = y = 0
        for j in range(j0, 43):
            row = GF8_PRODUCT[j]
            x ^= row[sector[src]]
            y ^= row[sector[src + 1]]
            src += step1
            if step1 == 2 * 44 and src >= srcmax:
                src -= 2 * 1118
        sector[dst + 2 * length] = x & 0xFF
        sector[dst] = x >> 8
        sector[dst + 2 * length + 1] = y & 0xFF
        sector[dst + 1] = y >> 8
        dst += 2
        src = base + step2


def bcd(v):
    return (v // 10) << 4 | (v % 10)


def msf(lba):
    """Absolute (minute, second, frame) of a track-1 data sector."""
    a = lba + PREGAP_SECTORS
    return a // (75 * 60), (a // 75) % 60, a % 75


def encode_mode2_form1(lba, user, submode=SUBMODE_DATA, file_no=0, channel=0, coding=0):
    """The raw sector holding 2048 user bytes at the given LBA."""
    if len(user) != SECTOR_USER:
        raise ValueError(f"form-1 sector needs {SECTOR_USER} bytes, got {len(user)}")
    s = bytearray(SECTOR_RAW)
    s[0:12] = SYNC
    m, sec, f = msf(lba)
    s[12:16] = bytes([bcd(m), bcd(sec), bcd(f), 2])
    sub = bytes([file_no, channel, submode & ~SUBMODE_FORM2 & 0xFF, coding])
    s[16:20] = sub
    s[20:24] = sub
    s[24:24 + SECTOR_USER] = user
    s[0x818:0x81C] = edc(s[0x10:0x818]).to_bytes(4, "little")
    # Form-1 parity is computed with the header taken as zero, so a sector's ECC does not depend
    # on where it sits on the disc.
    header = bytes(s[12:16])
    s[12:16] = b"\0\0\0\0"
    _calc_parity(s, 0, 43, 19, 2 * 43, 2)
    _calc_parity(s, 43 * 4, 26, 0, 2 * 44, 2 * 43)
    s[12:16] = header
    return bytes(s)
