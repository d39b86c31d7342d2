// Identity digests against published results, and the blank memory-card image.
#include <gtest/gtest.h>

#include <string>

#include "media/launcher_hashes.h"
#include "psx_crc32.h"
#include "psx_sha256.h"
#include "temp_dir.h"

namespace {

// Each byte gives two lower-case digits, high half first: 0xBA becomes "ba". The expected digests
// are spelled the same way, so plain string comparison is enough.
std::string hex(const uint8_t* d, size_t n) {
    static const char* k = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) s += k[d[i] >> 4], s += k[d[i] & 15];
    return s;
}

// Binary mode keeps every byte as stored. A file that cannot be opened reads as an empty string,
// so callers check the size or the text.
std::string read_all(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(LauncherHashes, Crc32OfTheNineDigits) {
    // The length 9 leaves out the literal's terminating zero, which would change the sum.
    EXPECT_EQ(crc32_compute("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32_compute("", 0), 0u);
}

// Inputs around the padding edge: 55 bytes pad in one block, 56 and 64 need a second one.
TEST(LauncherHashes, DigestsMatchPublishedResults) {
    struct Case {
        std::string input;
        const char* sha256;
        const char* sha1;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
         "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
         "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318",
         "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a",
         "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb",
         "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
    };
    for (const Case& c : cases) {
        uint8_t d256[32], d1[20];
        // 40 digits for the 20 bytes of a SHA-1, plus the terminating zero.
        char text[41];
        psx_sha256_compute(c.input.data(), c.input.size(), d256);
        recompui_sha1_compute(c.input.data(), c.input.size(), d1);
        recompui_sha1_hex(d1, text);
        // The input length is printed on failure and names the row, since no two rows share one.
        EXPECT_EQ(hex(d256, 32), c.sha256) << c.input.size();
        EXPECT_EQ(std::string(text), c.sha1) << c.input.size();
    }
}

TEST(LauncherMemcard, BlankImageLayout) {
    zandrel_test::TempDir dir("launcher-card");
    const auto path = dir / "new.mcd";
    ASSERT_EQ(recompui_memcard_format_file(path.c_str()), 0);
    const std::string img = read_all(path);
    // An assertion that stops the test, because the indexing below relies on this size: 1024
    // frames of 128 bytes, or 16 blocks of 8192.
    ASSERT_EQ(img.size(), 131072u);
    EXPECT_EQ(img.substr(0, 2), "MC");
    // The last byte of a frame is the XOR of the other 127. Here only 'M' and 'C' count: 0x4D ^
    // 0x43 = 0x0E.
    EXPECT_EQ(static_cast<uint8_t>(img[127]), 0x0E);
    // 0x1F80 is 63 * 128, the last frame of the first block, which repeats the header frame.
    EXPECT_EQ(img.substr(0x1F80, 128), img.substr(0, 128));
    // One directory frame for each of the 15 save blocks. 0xA0 marks it free, and the link to a
    // next block is two 0xFF bytes that cancel out in the XOR, so the checksum is 0xA0 again.
    for (int f = 1; f <= 15; ++f) {
        EXPECT_EQ(static_cast<uint8_t>(img[f * 128]), 0xA0) << f;
        EXPECT_EQ(static_cast<uint8_t>(img[f * 128 + 8]), 0xFF) << f;
        EXPECT_EQ(static_cast<uint8_t>(img[f * 128 + 127]), 0xA0) << f;
    }
    // The bad-sector list: an unused entry starts with four 0xFF bytes, whose XOR is 0x00.
    for (int f = 16; f <= 35; ++f) {
        EXPECT_EQ(static_cast<uint8_t>(img[f * 128]), 0xFF) << f;
        EXPECT_EQ(static_cast<uint8_t>(img[f * 128 + 127]), 0x00) << f;
    }
    EXPECT_EQ(img.substr(64 * 128), std::string(131072 - 64 * 128, '\xFF'));
}

TEST(LauncherMemcard, FailuresCreateNothingAndKeepTheOldFile) {
    zandrel_test::TempDir dir("launcher-card");
    EXPECT_EQ(recompui_memcard_format_file(""), -1);
    EXPECT_EQ(recompui_memcard_format_file(nullptr), -1);
    // A folder in the way of the card: the write fails and the folder (and what it holds) stays.
    const auto blocked = dir / "card.mcd";
    // Writing a file below card.mcd makes card.mcd itself a folder.
    dir.write("card.mcd/keep", "saves");
    EXPECT_EQ(recompui_memcard_format_file(blocked.c_str()), -1);
    EXPECT_EQ(read_all(blocked / "keep"), "saves");
    // Missing parent folders are not created on the way: the next check looks for the first of
    // them.
    EXPECT_EQ(recompui_memcard_format_file((dir / "missing/dir/card.mcd").c_str()), -1);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

}  // namespace
