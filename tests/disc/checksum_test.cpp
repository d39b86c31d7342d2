// CRC-32 and SHA-256 against reference values from Python's zlib.crc32 and hashlib.sha256 over
// the same messages, including the one- and two-block cases of SHA-256's final block and pieced
// updates of both.
#include "psx_crc32.h"
#include "psx_sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Message n: byte i is (i * 31 + 7) mod 256.
std::vector<uint8_t> message(size_t n) {
    // Messages of different lengths start with the same bytes (07 26 45 and so on), so message(n)
    // is a prefix of any longer one. The pieced test relies on this when it takes the first n
    // bytes of message(4096). As 31 is odd, all 256 byte values occur before the pattern repeats.
    std::vector<uint8_t> m(n);
    for (size_t i = 0; i < n; ++i) m[i] = uint8_t(i * 31 + 7);
    return m;
}

// The high four bits come first, so 0x0a gives "0a". The letters are lower case because digests
// are compared as text with the reference strings.
std::string hex(const uint8_t* d, size_t n) {
    static const char k[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += k[d[i] >> 4];
        s += k[d[i] & 15];
    }
    return s;
}

struct Vector {
    size_t length;
    uint32_t crc;
    const char* sha256;
};

// zlib.crc32(m) and hashlib.sha256(m).hexdigest() for message(length).
const Vector kVectors[] = {
    {0, 0x00000000u, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {1, 0x4C667A2Eu, "ca358758f6d27e6cf45272937977a748fd88391db679ceda7dc7bf1f005ee879"},
    {3, 0x3F66F9ACu, "647674a296197442f518bcca323ec605dd8d098b2d4f22ee1fdcdd2bb753a189"},
    {7, 0x3E483922u, "13ce3403bf0ec804d44556f2fce6a75e4117680fb8791e7bc631bb7ef0d13550"},
    {8, 0xA7560428u, "4fb900ca3f5832fcc475b79bf07217bf0edfe9d39ea10f5cf624246ff68b47de"},
    {9, 0xCA12FEFEu, "1a4d14ade81567725e079c6fc24507fefef27d92c7ac4086d9f74b89ef2f0aa4"},
    {55, 0x7BCE8A99u, "8aa994584139d128848eeebc4e815639ba5ab6e6e39574195a63ac4f14f7c43b"},
    {56, 0x90CBB96Bu, "ad574708f75c044c9b85de64cb568ee7711ff4f36448c6242f053ba8f6cc2b63"},
    {63, 0x794B269Du, "280ed3e8ff1df845b2e7dfe6ac6cee817bef20e783cc65abc41b818b4d2fe076"},
    {64, 0x84C86088u, "c6ab9724ade5b6a7a1edfffb12f3aa9181351355af8fd08c919952ad211339dd"},
    {65, 0x34E57BECu, "788367c73c7ddf4c53f65e68cc0d943e6227ab55b0e78ba63ace822b1c6301c0"},
    {127, 0x4A84318Au, "192409cd280e14b743642ad1343fbd3e82d9305de72c078117745a679210cc3d"},
    {128, 0x9C4CE8E8u, "cc548ca2dec1f6fe4f58b2e27aa9c7521607df1130d140b55a4dad0665302356"},
    {1000, 0x8902161Eu, "5097e7d587352f5097062ae679f37bda5802d9f875aba14c8cb4d1a188ada179"},
    {4096, 0x5D1C4EE3u, "d41d438c379110c7f7b2c561b1f04f26c1b4549110791f8e022f48974280c13e"},
};

TEST(Checksums, OneShotMatchesReference) {
    for (const Vector& v : kVectors) {
        const std::vector<uint8_t> m = message(v.length);
        // The length 0 row passes the data pointer of an empty vector, which may be null, so both
        // functions have to accept such a pointer with a size of 0.
        EXPECT_EQ(crc32_compute(m.data(), m.size()), v.crc) << v.length << " bytes";
        uint8_t digest[32];
        psx_sha256_compute(m.data(), m.size(), digest);
        EXPECT_EQ(hex(digest, 32), v.sha256) << v.length << " bytes";
    }
}

TEST(Checksums, PublishedCheckValues) {
    EXPECT_EQ(crc32_compute("123456789", 9), 0xCBF43926u);
    // With no input the register stays at 0xFFFFFFFF, and the final inversion turns that into 0.
    EXPECT_EQ(crc32_compute(nullptr, 0), 0u);
    uint8_t digest[32];
    psx_sha256_compute("abc", 3, digest);
    EXPECT_EQ(hex(digest, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // This message is 56 bytes long. The 0x80 byte and the 8-byte bit length of the padding bring
    // it to 65, one more than a block holds, so a second block is needed.
    const std::string two_blocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    psx_sha256_compute(two_blocks.data(), two_blocks.size(), digest);
    EXPECT_EQ(hex(digest, 32), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Checksums, PiecedUpdatesEqualOneCall) {
    const std::vector<uint8_t> m = message(4096);
    // CRC: slice-by-8 over the bulk, single bytes for the tail, chained from 0xFFFFFFFF.
    for (size_t n : {size_t(1), size_t(7), size_t(8), size_t(9), size_t(1000)}) {
        // crc32_update works on the raw register: the caller supplies the starting 0xFFFFFFFF and
        // inverts the result at the end, while crc32_compute does both itself.
        uint32_t bytewise = 0xFFFFFFFFu;
        for (size_t i = 0; i < n; ++i) bytewise = crc32_update(bytewise, &m[i], 1);
        EXPECT_EQ(crc32_update(0xFFFFFFFFu, m.data(), n), bytewise) << n;
        EXPECT_EQ(~bytewise, crc32_compute(m.data(), n)) << n;
    }
    // The first call takes one group of eight and five single bytes, the second 510 groups and
    // three. The register is handed on as it is; inverting it between the calls would break the
    // chain.
    uint32_t reg = crc32_update(0xFFFFFFFFu, m.data(), 13);
    reg = crc32_update(reg, m.data() + 13, 4096 - 13);
    EXPECT_EQ(~reg, 0x5D1C4EE3u);

    // SHA-256 fed in pieces that straddle, fill and skip the block buffer.
    for (size_t piece : {size_t(1), size_t(63), size_t(64), size_t(65)}) {
        for (const Vector& v : kVectors) {
            const std::vector<uint8_t> mv = message(v.length);
            PsxSha256Ctx ctx;
            psx_sha256_init(&ctx);
            // The minimum ends the last piece at the end of the message: 127 bytes in pieces of 63
            // go in as 63, 63 and 1. For length 0 the loop does not run, so the final step
            // directly follows the init.
            for (size_t off = 0; off < mv.size(); off += piece)
                psx_sha256_update(&ctx, mv.data() + off, std::min(piece, mv.size() - off));
            uint8_t digest[32];
            psx_sha256_final(&ctx, digest);
            EXPECT_EQ(hex(digest, 32), v.sha256) << v.length << " bytes in pieces of " << piece;
        }
    }
}

}  // namespace
