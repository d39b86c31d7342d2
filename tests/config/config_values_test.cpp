// Value helpers of the configuration library: internal-resolution texts, aspect ratios, hex
// fields, output stems, pad modes and hex lists read from TOML.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "config_values.h"

namespace {

using namespace ZandrelV4;

// Names and numbers have separate ranges. "native" stores 1 and "display" stores -1, yet the plain
// numbers "1" and "-1" are refused; as numbers, 2 and 8640 pass while 8641 does not. Letter case
// and leading zeros are ignored, but a blank or a sign spoils the text.
TEST(PsxIrParse, AcceptsPresetsAndLineCountsOnly) {
    struct Case {
        const char* text;
        int ok;
        int32_t lines;
    };
    const Case cases[] = {
        {"4K", 1, 2160},   {"DISPLAY", 1, -1},
        {"native", 1, 1},  {"NaTiVe", 1, 1},
        {"720p", 1, 720},  {"5k", 1, 2880},
        {"8K", 1, 4320},   {"1440P", 1, 1440},
        {"8640", 1, 8640}, {"0002", 1, 2},
        {"720", 1, 720},   {"2", 1, 2},
        {"4k ", 0, 0},     {"+720", 0, 0},
        {"1", 0, 0},       {"0", 0, 0},
        {"8641", 0, 0},    {"", 0, 0},
        {"72a", 0, 0},     {" 720", 0, 0},
        {"-1", 0, 0},      {"99999999999999999999999", 0, 0},
        {"4kk", 0, 0},
    };
    for (const Case& c : cases) {
        // No accepted case yields 12345, so a write on a refused text is caught by the second
        // check.
        int32_t out = 12345;
        EXPECT_EQ(psx_ir_parse(c.text, &out), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(out, c.ok ? c.lines : 12345) << '"' << c.text << '"';  // untouched when refused
    }
    int32_t out = 7;
    EXPECT_EQ(psx_ir_parse(nullptr, &out), 0);
    EXPECT_EQ(out, 7);
}

TEST(PsxIrParse, EveryPresetKeyParsesToItsRow) {
    // ASSERT leaves the test on a wrong count, before row 7, the last of eight, is read.
    ASSERT_EQ(k_psx_ir_preset_count, 8);
    EXPECT_STREQ(k_psx_ir_presets[0].key, "native");
    EXPECT_STREQ(k_psx_ir_presets[7].label, "Match display");
    for (const PsxIrPreset& preset : k_psx_ir_presets) {
        int32_t out = 0;
        ASSERT_EQ(psx_ir_parse(preset.key, &out), 1) << preset.key;
        EXPECT_EQ(out, preset.lines) << preset.key;
    }
}

// Both limits are inclusive and apply to the quotient: 5:4 is 1.25, below 4:3, and 33:9 is about
// 3.67, above 32:9 at about 3.56. The pair comes back as written, so 64:27 is not reduced or moved
// to a nearby ratio. A leading blank or plus sign passes; a trailing blank does not.
TEST(ParseAspectRatio, AcceptsFourThirdsToThirtyTwoNinths) {
    struct Case {
        const char* text;
        bool ok;
        int32_t num, den;
    };
    const Case cases[] = {
        {"16:9", true, 16, 9},   {"4:3", true, 4, 3},
        {"32:9", true, 32, 9},   {" 16:9", true, 16, 9},
        {"+21:+9", true, 21, 9}, {"64:27", true, 64, 27},
        {"5:4", false, 0, 0},    {"33:9", false, 0, 0},
        {"100:99", false, 0, 0}, {"16:9 ", false, 0, 0},
        {":16", false, 0, 0},    {"16:", false, 0, 0},
        {"16:9:1", false, 0, 0}, {"0:1", false, 0, 0},
        {"", false, 0, 0},       {"169", false, 0, 0},
        {"a:b", false, 0, 0},    {"-16:-9", false, 0, 0},
        {"16.0:9", false, 0, 0}, {"99999999999:9", false, 0, 0},
    };
    for (const Case& c : cases) {
        // Both outputs start at a value no accepted case has, which catches a parser that stores
        // one number and then refuses the other.
        int32_t num = -7, den = -7;
        EXPECT_EQ(parse_aspect_ratio(c.text, num, den), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(num, c.ok ? c.num : -7) << '"' << c.text << '"';
        EXPECT_EQ(den, c.ok ? c.den : -7) << '"' << c.text << '"';
    }
}

// Conversion stops at the first character that is no hex digit, so "1F2Ezz" gives 0x1F2E. A minus
// sign negates in unsigned arithmetic, which turns "-1" into the largest 64-bit value.
TEST(ParseHex, FollowsBase16StoulRules) {
    struct Case {
        const char* text;
        uint64_t value;
    };
    const Case cases[] = {
        {"1F2E", 0x1F2E},
        {"0x1F2E", 0x1F2E},
        {" 0X1f2e", 0x1F2E},
        {"1F2Ezz", 0x1F2E},
        {"80010000", 0x80010000},
        {"FFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFFull},
        {"-1", 0xFFFFFFFFFFFFFFFFull},
        {"+10", 0x10},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_hex(c.text, "t"), c.value) << c.text;
}

// Hex 10000000000000000 is 2^64, one more than 64 bits hold, and overflow gives the same text as
// missing digits. std::stoul throws logic_error types, so catching runtime_error also proves that
// the failure was translated.
TEST(ParseHex, FailureNamesLabelTextAndReason) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"xyz", "config field 'game.load_address': expected hex string, got 'xyz' (stoul)"},
        {"", "config field 'game.load_address': expected hex string, got '' (stoul)"},
        {"10000000000000000",
         "config field 'game.load_address': expected hex string, got '10000000000000000' (stoul)"},
    };
    for (const Case& c : cases) {
        try {
            parse_hex(c.text, "game.load_address");
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// The suffix needs its dot and matches in either case. Only the last one goes: "a.exe.bin" becomes
// "a.exe", and ".bin" leaves an empty stem.
TEST(DeriveOutStem, RemovesOneBinOrExeSuffix) {
    const std::pair<const char*, const char*> cases[] = {
        {"GAME.EXE", "GAME"},
        {"bios.Bin", "bios"},
        {"TQRX_481.07", "TQRX_481.07"},
        {"notes.txt", "notes.txt"},
        {".bin", ""},
        {"a.exe.bin", "a.exe"},
        {"bin", "bin"},
        {"", ""},
        {"x.bin.exe", "x.bin"},
    };
    for (const auto& [name, stem] : cases) EXPECT_EQ(derive_out_stem(name), stem) << name;
}

TEST(PadMode, TextsAndCodes) {
    EXPECT_STREQ(pad_mode_to_string(2), "digital");
    EXPECT_STREQ(pad_mode_to_string(1), "analog");
    EXPECT_STREQ(pad_mode_to_string(0), "analog");
    EXPECT_STREQ(pad_mode_to_string(-3), "analog");

    struct Case {
        const char* text;
        int32_t game, settings;  // results with fallback 9
    };
    const Case cases[] = {
        {"analog", 1, 1}, {"ANALOG", 1, 1},    {"Digital", 2, 2},
        {"", 9, 9},       {"dualshock", 9, 9}, {" analog", 9, 9},
    };
    // 9 is not a mode code, so a 9 in the result can only be the fallback.
    for (const Case& c : cases) {
        EXPECT_EQ(pad_mode_from_string(c.text, 9), c.game) << c.text;
        EXPECT_EQ(pad_mode_from_settings_string(c.text, 9), c.settings) << c.text;
    }
    // The fallback is 2 here, so the 1 must come from the word "hybrid" itself. The settings
    // reader takes it as analog, while the game.toml reader below throws on the same text.
    EXPECT_EQ(pad_mode_from_settings_string("HyBrid", 2), 1);
    try {
        pad_mode_from_string("HyBrid", 2);
        ADD_FAILURE() << "hybrid accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned "
                     "mod policy, "
                     "not a game.toml value. Use \"analog\" or \"digital\" here.");
    }
}

// Elements are hexadecimal even without a prefix, so "10" is sixteen, and a repeated value stays
// in the list. One integer among the strings fails the whole list, and a lone string is not taken
// as a list of one.
TEST(ParseHexList, ReadsStringsInOrderAndRefusesOtherTypes) {
    std::istringstream in("a = [\"10\", \"0x20\", \"10\"]\nb = [\"10\", 3]\nc = []\nd = \"10\"\n");
    const toml::value root = toml::parse(in, "list.toml");
    EXPECT_EQ(parse_hex_list(toml::find(root, "a"), "l"),
              (std::vector<uint32_t>{0x10, 0x20, 0x10}));
    EXPECT_TRUE(parse_hex_list(toml::find(root, "c"), "l").empty());
    EXPECT_THROW(parse_hex_list(toml::find(root, "b"), "l"), toml::type_error);
    EXPECT_THROW(parse_hex_list(toml::find(root, "d"), "l"), toml::type_error);
}

}  // namespace
