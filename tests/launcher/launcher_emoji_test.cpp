// The emoji sequence scanner's grammar and the flag sprite sheet.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "netplay/launcher_emoji.h"

namespace {

// Encodes one code point as UTF-8, in one to four bytes. The tests below build emoji text from
// code points with it and seq(), then pass that text to the scanner, the flag sheet and the
// placeholder restore, which all work in bytes. U+00A9, for example, becomes C2 A9: 0xC0 | 2, then
// 0x80 | 0x29. Values are not checked, so callers pass valid code points.
std::string utf8(uint32_t cp) {
    std::string s;
    if (cp < 0x80)
        s += static_cast<char>(cp);
    else if (cp < 0x800)
        s += static_cast<char>(0xC0 | (cp >> 6)), s += static_cast<char>(0x80 | (cp & 0x3F));
    else if (cp < 0x10000)
        s += static_cast<char>(0xE0 | (cp >> 12)),
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
            s += static_cast<char>(0x80 | (cp & 0x3F));
    else
        s += static_cast<char>(0xF0 | (cp >> 18)),
            s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
            s += static_cast<char>(0x80 | (cp & 0x3F));
    return s;
}

std::string seq(std::initializer_list<uint32_t> cps) {
    std::string s;
    for (uint32_t c : cps) s += utf8(c);
    return s;
}

TEST(EmojiScanTest, Grammar) {
    // Offset and length are in bytes. U+A9 with U+FE0F is 2 + 3 = 5, and two people joined by
    // U+200D are 4 + 3 + 4 = 11. The flag with tags is seven code points of four bytes, 28 in all;
    // without the closing U+E007F only the flag itself counts, 4.
    struct Case {
        std::string text;
        int found;
        size_t offset, length;
    } cases[] = {
        {seq({0xA9}), 0, 0, 0},
        {seq({0xA9, 0xFE0F}), 1, 0, 5},
        {seq({0x1F44D, 0xFE0F, 0x1F3FD}), 1, 0, 11},
        {seq({0x1F3FB, 0x1F3FC}), 1, 0, 4},
        {seq({0x1F3F4, 0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067, 0xE007F}), 1, 0, 28},
        {seq({0x1F3F4, 0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067}), 1, 0, 4},
        {seq({'1', 0x20E3}), 1, 0, 4},
        {seq({'#', 0xFE0F}), 0, 0, 0},
        {seq({0x1F1E9, 'A'}), 1, 0, 4},
        {seq({0x1F1E9, 0x1F1EA}), 1, 0, 8},
        {seq({0x1F468, 0x200D, 0x1F469}), 1, 0, 11},
        {seq({0x1F468, 0x200D, 'A'}), 1, 0, 4},
        {"ab\xC3\xA9" + seq({0x1F600}), 1, 4, 4},
        {"\xF0\x9F", 0, 0, 0},  // a cut sequence is stepped over
    };
    for (const Case& k : cases) {
        // 99 matches no expected offset or length, so a scan that reports a find without filling
        // them in fails.
        size_t off = 99, len = 99;
        int got = recomp_emoji_scan(k.text.data(), k.text.size(), 0, &off, &len);
        EXPECT_EQ(got, k.found) << k.text;
        if (got && k.found) {
            EXPECT_EQ(off, k.offset) << k.text;
            EXPECT_EQ(len, k.length) << k.text;
        }
    }
    size_t off, len;
    // A null text is no match, even with a length above zero.
    EXPECT_EQ(recomp_emoji_scan(nullptr, 3, 0, &off, &len), 0);
    const std::string two = seq({0x1F600, 'x', 0x1F601});
    // The scan starts at byte 4, the x after the first four-byte emoji, so the next find is at 5.
    // It is asserted because off has no value without a find.
    ASSERT_EQ(recomp_emoji_scan(two.data(), two.size(), 4, &off, &len), 1);
    EXPECT_EQ(off, 5u);
    EXPECT_STREQ(recomp_emoji_backend_name(), "none");
    RecompEmojiImage img{};
    EXPECT_EQ(recomp_emoji_render(two.data(), 4, 16, &img), 0);  // no platform renderer
}

TEST(EmojiFlagsTest, SheetCellsAndRendering) {
    const std::string de = seq({0x1F1E9, 0x1F1EA});
    char a = 0, b = 0;
    ASSERT_EQ(recomp_emoji_flags_code(de.data(), de.size(), &a, &b), 1);
    EXPECT_EQ(a, 'D');
    EXPECT_EQ(b, 'E');
    // Four bytes hold only one regional indicator, and a flag needs two.
    EXPECT_EQ(recomp_emoji_flags_code(de.data(), 4, &a, &b), 0);

    // 530 does not divide into 26 columns, so the sheet is refused. A refused buffer stays with
    // the caller, who frees it; the accepted sheet below passes to the flag code and is not freed
    // here.
    auto* bad = static_cast<unsigned char*>(std::calloc(530 * 520, 4));
    EXPECT_EQ(recomp_emoji_flags_take(bad, 530, 520), 0);
    std::free(bad);
    // 520 x 520: 20 x 20 cells; only D/E is drawn: red on top, half-transparent blue below.
    auto* sheet = static_cast<unsigned char*>(std::calloc(520 * 520, 4));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            // The first letter picks the row and the second the column, so D/E is row 3, column 4.
            // Its top left pixel is at byte (60 * 520 + 80) * 4 = 125120.
            unsigned char* p = sheet + (static_cast<size_t>(3 * 20 + y) * 520 + 4 * 20 + x) * 4;
            if (y < 10)
                p[0] = 255, p[3] = 255;
            else
                p[2] = 255, p[3] = 128;
        }
    ASSERT_EQ(recomp_emoji_flags_take(sheet, 520, 520), 1);
    EXPECT_EQ(recomp_emoji_flags_available(), 1);
    // Letters match in either case, but their order counts: E/D is another cell, and a fully
    // transparent cell means no flag.
    EXPECT_EQ(recomp_emoji_flags_has('d', 'e'), 1);
    EXPECT_EQ(recomp_emoji_flags_has('E', 'D'), 0);
    RecompEmojiImage img{};
    // The 20-pixel cell is drawn at 10. This works although the backend is "none", because flags
    // come from the sheet.
    ASSERT_EQ(recomp_emoji_render(de.data(), de.size(), 10, &img), 1);
    EXPECT_EQ(img.width, 10);
    EXPECT_EQ(img.height, 10);
    unsigned char top[4], bottom[4];
    // Copying four bytes compares the channels in memory order, whatever the machine's byte order.
    // Index 9 * 10 below is the start of the last row.
    std::memcpy(top, &img.pixels[0], 4);
    std::memcpy(bottom, &img.pixels[9 * 10], 4);
    EXPECT_EQ(top[0], 255);
    EXPECT_EQ(top[3], 255);
    // Blue stays at 255 beside an alpha of 128, so the colours are not multiplied by alpha.
    EXPECT_EQ(bottom[2], 255);
    EXPECT_EQ(bottom[3], 128);
    recomp_emoji_free(&img);
    EXPECT_EQ(img.pixels, nullptr);
    EXPECT_EQ(recomp_emoji_flags_render('Z', 'Z', 10, &img), 0);
    EXPECT_EQ(recomp_emoji_flags_load("/nonexistent/flags.png"), 0);
}

}  // namespace

namespace {

TEST(EmojiRestoreTest, PlaceholdersBecomeTheirSequences) {
    // The sprite list is shared by the whole process. Clearing it makes the numbers start at 0,
    // and the clear at the end leaves nothing for later tests.
    recomp_emoji_sprites_clear();
    const std::string smile = seq({0x1F600}), family = seq({0x1F468, 0x200D, 0x1F469});
    EXPECT_EQ(recomp_emoji_sprite_add(smile.data(), smile.size()), 0);
    EXPECT_EQ(recomp_emoji_sprite_add(family.data(), family.size()), 1);
    EXPECT_EQ(recomp_emoji_sprite_add(smile.data(), smile.size()), 0);  // the same sprite again
    char out[1024];
    const std::string text =
        "hi " + seq({0xF0001}) + " " + seq({0xF0000}) + seq({0xF0005}) + "\xC3\xA9";
    // U+F0000 plus the sprite's number stands for the sprite: U+F0001 becomes the family and
    // U+F0000 the smile. No sprite 5 exists, so U+F0005 is copied as it is.
    emoji_restore(text.c_str(), out);
    EXPECT_EQ(std::string(out),
              "hi " + family + " " + smile + seq({0xF0005}) + "\xC3\xA9");  // beyond the last: kept
    // A piece that would not fit ends the copy; characters are never split.
    std::string lots(1021, 'a');
    lots += seq({0xF0001});
    emoji_restore(lots.c_str(), out);
    // The family needs 11 bytes, but after 1021 letters the 1024-byte buffer has room for two and
    // the terminator. The copy stops there and is still terminated.
    EXPECT_EQ(std::strlen(out), 1021u);
    recomp_emoji_sprites_clear();
}

}  // namespace

// The sheet the build draws is one the launcher reads (26 x 26 cells by letter pair).
TEST(EmojiFlagsTest, TheBuildsSheetLoads) {
    const std::string sheet = std::string(ZANDREL_BINARY_DIR) + "/assets/img/flags.png";
    // The file is opened only to see whether it exists. A build without pictures skips the test,
    // while a sheet that exists but does not load fails it.
    if (FILE* f = std::fopen(sheet.c_str(), "rb"))
        std::fclose(f);
    else
        GTEST_SKIP() << "the build drew no launcher pictures (no Pillow)";
    ASSERT_TRUE(recomp_emoji_flags_load(sheet.c_str())) << sheet;
    EXPECT_TRUE(recomp_emoji_flags_has('F', 'R'));
    EXPECT_TRUE(recomp_emoji_flags_has('D', 'E'));
    EXPECT_FALSE(recomp_emoji_flags_has('Z', 'Z'));
    RecompEmojiImage img{};
    ASSERT_TRUE(recomp_emoji_flags_render('F', 'R', 18, &img));
    EXPECT_EQ(img.height, 18);
    recomp_emoji_free(&img);
}
