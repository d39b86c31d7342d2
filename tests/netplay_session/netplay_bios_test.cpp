// The BIOS agreement of a session and the CRC texts of BIOS images.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "netplay_bios.h"

namespace {

// Checks how a group of players is settled on one BIOS, how a refused settlement is put into
// words, and how CRC values are read and written as text. A settlement carries a kind (0 OpenBIOS,
// 1 the shared dump, 2 refused), the CRC of the shared dump and up to two player indexes. The
// refusal text is built from that result together with the player list, so both must belong to the
// same call for the right images to be named.
constexpr uint32_t kScph1001 = 0x37157331u;
constexpr uint32_t kScph5500 = 0xFF3EEB8Cu;

// present, has OpenBIOS, has dump, asks OpenBIOS, dump CRC, asks dump
constexpr NetplayBiosPlayer P(uint32_t ob, uint32_t dump, uint32_t ask_ob, uint32_t crc,
                              uint32_t ask_dump) {
    // The leading 1 marks the player as present, so an absent player has to be written out by
    // hand.
    return NetplayBiosPlayer{1, ob, dump, ask_ob, crc, ask_dump};
}
// Apart from the first field this looks like a full player with OpenBIOS and a matching dump, so a
// rule that ignored the presence flag would give a different settlement.
constexpr NetplayBiosPlayer kAbsent{0, 1, 1, 0, kScph1001, 0};

TEST(NetplayBios, Settlement) {
    struct Case {
        const char* name;
        // Rows with two players leave the third entry zeroed; count keeps it out of the
        // settlement.
        NetplayBiosPlayer players[3];
        int count;
        NetplayBiosSettlement expect;
    };
    // With one shared dump, a player asking for the dump alone outweighs one asking for OpenBIOS,
    // and with no request the dump is used. Without a shared dump, OpenBIOS is taken if the
    // present players all have it, otherwise the result is kind 2. Its indexes then name either
    // two differing players (0 and 1) or one player without a usable dump, with -1 as second. In
    // the three-player row the scan meets the zero CRC at index 1 before the differing dump at
    // index 2, so it reports 1 and -1.
    const Case cases[] = {
        {"same dump, OpenBIOS asked, dump not asked",
         {P(1, 1, 1, kScph1001, 0), P(1, 1, 0, kScph1001, 0)},
         2,
         {0, 0, -1, -1}},
        {"same dump, the other asks for it",
         {P(1, 1, 1, kScph1001, 0), P(1, 1, 0, kScph1001, 1)},
         2,
         {1, kScph1001, -1, -1}},
        {"asking for both counts as asking for OpenBIOS",
         {P(1, 1, 1, kScph1001, 1), P(1, 1, 0, kScph1001, 0)},
         2,
         {0, 0, -1, -1}},
        {"same dump, nobody asks: the dump",
         {P(1, 1, 0, kScph1001, 0), P(1, 1, 0, kScph1001, 0)},
         2,
         {1, kScph1001, -1, -1}},
        {"same dump, one lacks OpenBIOS though both ask for it",
         {P(1, 1, 1, kScph1001, 0), P(0, 1, 1, kScph1001, 0)},
         2,
         {1, kScph1001, -1, -1}},
        {"different dumps, one lacks OpenBIOS",
         {P(1, 1, 0, kScph1001, 0), P(0, 1, 0, kScph5500, 0)},
         2,
         {2, 0, 0, 1}},
        {"different dumps, everyone has OpenBIOS",
         {P(1, 1, 0, kScph1001, 1), P(1, 1, 0, kScph5500, 1)},
         2,
         {0, 0, -1, -1}},
        {"a player without a dump, everyone has OpenBIOS",
         {P(1, 1, 0, kScph1001, 1), P(1, 0, 0, 0, 0)},
         2,
         {0, 0, -1, -1}},
        {"an absent player, the other lacks OpenBIOS",
         {kAbsent, P(0, 1, 0, kScph1001, 0)},
         2,
         {2, 0, 0, -1}},
        {"the first failure is kept: a zero CRC before a difference",
         {P(0, 1, 0, kScph1001, 0), P(1, 1, 0, 0, 0), P(1, 1, 0, kScph5500, 0)},
         3,
         {2, 0, 1, -1}},
        {"absent players do not count against OpenBIOS",
         {P(1, 1, 1, kScph1001, 0), {0, 0, 0, 0, 0, 0}},
         2,
         {0, 0, -1, -1}},
    };
    for (const Case& k : cases) {
        NetplayBiosSettlement s = netplay_bios_settle(k.players, k.count);
        EXPECT_EQ(s.kind, k.expect.kind) << k.name;
        EXPECT_EQ(s.crc, k.expect.crc) << k.name;
        EXPECT_EQ(s.first, k.expect.first) << k.name;
        EXPECT_EQ(s.second, k.expect.second) << k.name;
    }
    // The record asks for its dump, so a kind of 1 would show that it was read despite a count of
    // zero or less.
    for (int count : {0, -1}) {
        NetplayBiosPlayer one = P(1, 1, 0, kScph1001, 1);
        NetplayBiosSettlement s = netplay_bios_settle(&one, count);
        EXPECT_EQ(s.kind, 0u);
        EXPECT_EQ(s.first, -1);
    }
    EXPECT_EQ(netplay_bios_settle(nullptr, 2).kind, 0u);
}

// The buffer is filled with x first, so an empty result proves that the call wrote the terminator
// itself.
std::string refusal(const NetplayBiosSettlement* s, const NetplayBiosPlayer* p, int count) {
    char text[256];
    std::memset(text, 'x', sizeof text);
    netplay_bios_describe_refusal(s, p, count, text, sizeof text);
    return text;
}

TEST(NetplayBios, RefusalNamesTheImages) {
    const NetplayBiosPlayer mixed[] = {P(1, 1, 0, kScph1001, 0), P(0, 1, 0, kScph5500, 0)};
    NetplayBiosSettlement s = netplay_bios_settle(mixed, 2);
    EXPECT_EQ(refusal(&s, mixed, 2),
              "Players use different BIOS images (SCPH-1001 and SCPH-5500), and not everyone has "
              "OpenBIOS. Use the same BIOS dump.");

    // A CRC without a known model is shown as eight lower-case hex digits, leading zeros included.
    const NetplayBiosPlayer unknown[] = {P(0, 1, 0, 0x00ABCDEFu, 0), P(1, 1, 0, kScph1001, 0)};
    s = netplay_bios_settle(unknown, 2);
    EXPECT_EQ(refusal(&s, unknown, 2),
              "Players use different BIOS images (BIOS 00abcdef and SCPH-1001), and not everyone "
              "has OpenBIOS. Use the same BIOS dump.");

    const std::string no_dump =
        "A player has no usable BIOS dump for this game (or an older build), and not everyone "
        "has OpenBIOS.";
    const NetplayBiosPlayer absent[] = {kAbsent, P(0, 1, 0, kScph1001, 0)};
    s = netplay_bios_settle(absent, 2);
    EXPECT_EQ(refusal(&s, absent, 2), no_dump);
    // Settled again because s now holds the absent case. This result has indexes 0 and 1, so a
    // count of 1 leaves the second outside the list and the general text is used.
    s = netplay_bios_settle(mixed, 2);
    EXPECT_EQ(refusal(&s, nullptr, 2), no_dump);  // no list to name from
    EXPECT_EQ(refusal(&s, mixed, 1), no_dump);    // index outside the list

    NetplayBiosSettlement ok = {1, kScph1001, -1, -1};
    EXPECT_EQ(refusal(&ok, mixed, 2), "");
    EXPECT_EQ(refusal(nullptr, mixed, 2), "");
}

TEST(NetplayBios, TokensAndCrcTexts) {
    EXPECT_STREQ(netplay_bios_token(0), "openbios");
    EXPECT_STREQ(netplay_bios_token(1), "scph1001");
    EXPECT_STREQ(netplay_bios_token(2), "");

    // Exactly eight hex digits are needed. Blanks and tabs may stand on either side, but a line
    // end only after the digits. Zero doubles as the failure answer, so "00000000" cannot be told
    // from bad text; "0x1a2b3c" has eight characters but fails on the x.
    const struct {
        const char* text;
        uint32_t crc;
    } parse[] = {
        {" 1a2b3c4d\r\n", 0x1A2B3C4Du},
        {"\t1A2B3C4D \t", 0x1A2B3C4Du},
        {"ffffffff", 0xFFFFFFFFu},
        {"1a2b3c4", 0},
        {"1a2b3c4d5", 0},
        {"0x1a2b3c", 0},
        {"1a2b 3c4d", 0},
        {"1a2b3c4g", 0},
        {"\n1a2b3c4d", 0},
        {"1a2b3c4d x", 0},
        {"00000000", 0},
        {"", 0},
    };
    for (const auto& k : parse) EXPECT_EQ(netplay_bios_parse_crc(k.text), k.crc) << k.text;
    EXPECT_EQ(netplay_bios_parse_crc(nullptr), 0u);

    char text[16];
    netplay_bios_format_crc(0xABCu, text, sizeof text);
    EXPECT_STREQ(text, "00000abc");
    // Zero means no CRC here too, so it is written as an empty text and not as eight zeros.
    netplay_bios_format_crc(0, text, sizeof text);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(netplay_bios_parse_crc("00000abc"), 0xABCu);

    char name[32];
    const struct {
        uint32_t crc;
        const char* label;
    } labels[] = {{kScph1001, "SCPH-1001"},
                  {kScph5500, "SCPH-5500"},
                  {0x8D8CB7E4u, "SCPH-5501"},
                  {0xD786F0B9u, "SCPH-5552"},
                  {0x12345678u, "BIOS 12345678"}};
    for (const auto& k : labels) {
        netplay_bios_describe_crc(k.crc, name, sizeof name);
        EXPECT_STREQ(name, k.label);
    }
    // Six bytes hold five characters and the terminator, so the label is cut after the blank.
    netplay_bios_describe_crc(0x12345678u, name, 6);
    EXPECT_STREQ(name, "BIOS ");
}

}  // namespace
