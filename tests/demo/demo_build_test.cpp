// What the build makes of the demo: the PS-X EXE, the disc with SYSTEM.CNF, the EXE and
// DEMO.DAT, the data file itself, and the generated C of zandrel-game (no word compiled to a
// reserved-instruction raise, every listed source present, the entry in the dispatch table).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include "demo_logic.h"
}

namespace {

// A file that cannot be opened comes back as an empty string, just like an empty file, so callers
// test for emptiness to detect a missing artefact. Binary mode and append with an explicit count
// keep zero bytes intact.
std::string read_file(const std::string& path) {
    std::string data;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
        std::fclose(f);
    }
    return data;
}

// Each byte goes through uint8_t first because char may be signed: a byte of 0x80 would otherwise
// widen to 0xFFFFFF80 and overwrite the higher bytes in the OR. There is no bounds check, so
// callers assert the size before using an offset.
uint32_t le32(const std::string& d, size_t off) {
    return uint32_t(uint8_t(d[off])) | uint32_t(uint8_t(d[off + 1])) << 8 |
           uint32_t(uint8_t(d[off + 2])) << 16 | uint32_t(uint8_t(d[off + 3])) << 24;
}

const std::string kBin = ZANDREL_BINARY_DIR;

// The comparison includes the newline, and a missing toolchain.txt reads as "" and therefore
// counts as not built.
bool guest_built() { return read_file(kBin + "/guest/toolchain.txt") == "available\n"; }

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper
// function it would leave only the helper and the test body would carry on.
#define REQUIRE_GUEST()                                                                 \
    do {                                                                                \
        if (!guest_built()) GTEST_SKIP() << "no cross compiler: the demo is not built"; \
    } while (0)

TEST(DemoBuild, ExeIsAPsxExeLinkedAtTheGuestBase) {
    REQUIRE_GUEST();
    const std::string exe = read_file(kBin + "/guest/demo.exe");
    ASSERT_GE(exe.size(), 2048u);
    EXPECT_EQ(exe.substr(0, 8), "PS-X EXE");
    EXPECT_EQ(le32(exe, 0x18), 0x80010000u);  // load address
    // The file is a 2048-byte header plus exactly the number of bytes stored at 0x1C; a stored
    // size of 0x1000 demands a file of 6144 bytes.
    EXPECT_EQ(exe.size(), 2048u + le32(exe, 0x1C));
    const uint32_t entry = le32(exe, 0x10);
    EXPECT_GE(entry, 0x80010000u);
    // The upper bound is exclusive, since the first address past the loaded image holds no
    // instruction.
    EXPECT_LT(entry, 0x80010000u + le32(exe, 0x1C));
}

TEST(DemoBuild, DataFileParsesWithItsSections) {
    REQUIRE_GUEST();
    const std::string dat = read_file(kBin + "/demo/DEMO.DAT");
    ASSERT_GT(dat.size(), 2u * 2048u) << "the file should span several sectors";
    DemoDataFile f;
    ASSERT_EQ(
        demo_dat_parse(reinterpret_cast<const uint8_t*>(dat.data()), uint32_t(dat.size()), &f),
        DEMO_DAT_OK);
    const DemoSection* text = demo_dat_find(&f, "TEXT");
    ASSERT_NE(text, nullptr);
    // Section offsets count from the start of the file, not of the payload, so they index dat
    // directly.
    EXPECT_EQ(dat.substr(text->offset, text->length), "LOADED FROM CD");
    const DemoSection* adpcm = demo_dat_find(&f, "ADPC");
    ASSERT_NE(adpcm, nullptr);
    // A partial block at the end would be dropped by the division below and go unchecked.
    ASSERT_EQ(adpcm->length % 16u, 0u);
    // With no blocks at all the loop would run zero times and prove nothing.
    ASSERT_GT(adpcm->length, 0u);
    // ADPCM blocks: the end flag on the last block only, shift and filter in range.
    for (uint32_t b = 0; b < adpcm->length / 16u; b++) {
        // The first byte of a block carries two fields: the low nibble is the shift and the high
        // nibble the filter, which has to be 0 here.
        const uint8_t shift = uint8_t(dat[adpcm->offset + 16 * b]);
        const uint8_t flags = uint8_t(dat[adpcm->offset + 16 * b + 1]);
        EXPECT_LE(shift & 0xF, 12) << b;
        EXPECT_EQ(shift >> 4, 0) << b;
        // For three blocks the expected flags are 0, 0, 1.
        EXPECT_EQ(flags, b + 1 == adpcm->length / 16u ? 1 : 0) << b;
    }
    ASSERT_NE(demo_dat_find(&f, "PATN"), nullptr);
}

// The raw BIN holds SYSTEM.CNF booting DEMO.EXE, and DEMO.DAT's first sector as user data.
TEST(DemoBuild, DiscCarriesBootFileAndData) {
    REQUIRE_GUEST();
    const std::string cue = read_file(kBin + "/guest/demo_disc.cue");
    if (cue.empty()) GTEST_SKIP() << "the disc is not built (genisoimage missing)";
    EXPECT_NE(cue.find("MODE2/2352"), std::string::npos) << cue;
    const std::string bin = read_file(kBin + "/guest/demo_disc.bin");
    ASSERT_EQ(bin.size() % 2352u, 0u);
    EXPECT_NE(bin.find("BOOT = cdrom:\\DEMO.EXE;1"), std::string::npos);
    const std::string dat = read_file(kBin + "/demo/DEMO.DAT");
    const std::string exe = read_file(kBin + "/guest/demo.exe");
    ASSERT_GE(dat.size(), 2048u);
    // The search stops at 2048 bytes because user data is contiguous only within one raw 2352-byte
    // sector; a longer piece would run into the bytes between two sectors.
    EXPECT_NE(bin.find(dat.substr(0, 2048)), std::string::npos);
    EXPECT_NE(bin.find(exe.substr(0, 2048)), std::string::npos);
    const std::string chd = read_file(kBin + "/guest/demo_disc.chd");
    // The CHD is optional: its absence is accepted, but one that exists must carry the right
    // signature.
    if (!chd.empty()) {
        EXPECT_EQ(chd.substr(0, 8), "MComprHD");
    }
}

TEST(DemoBuild, RecompiledWithoutReservedInstructionRaises) {
    REQUIRE_GUEST();
    const std::string gen = kBin + "/generated/demo/";
    const std::string log = read_file(gen + "zandrel-game.log");
    // An empty log would satisfy the searches for absent text below, so it has to stop the test
    // here.
    ASSERT_FALSE(log.empty()) << "zandrel-game's log of the demo is missing";
    EXPECT_NE(log.find("Wrote "), std::string::npos) << log;
    EXPECT_EQ(log.find("reserved opcode"), std::string::npos) << log;
    EXPECT_EQ(log.find("reserved-instruction exception raise"), std::string::npos) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;

    // Every source the build lists exists; the shards hold no untranslated word.
#ifndef ZANDREL_DEMO_SOURCES
    GTEST_SKIP() << "the demo's generated sources are not built";
#else
    const std::string sources = ZANDREL_DEMO_SOURCES;
    size_t at = 0;
    int shards_with_code = 0;
    // Walks a list separated by '|'. For "a.c|b.c" the first pass takes 0 to 3 and moves on to 4;
    // the last piece ends at size(), which puts at one past the end and stops the loop.
    while (at < sources.size()) {
        size_t end = sources.find('|', at);
        if (end == std::string::npos) end = sources.size();
        const std::string path = sources.substr(at, end - at);
        at = end + 1;
        const std::string text = read_file(path);
        ASSERT_FALSE(text.empty()) << path;
        EXPECT_EQ(text.find("TODO: opcode"), std::string::npos) << path;
        if (text.find("void func_") != std::string::npos &&
            path.find("_full_") != std::string::npos)
            shards_with_code++;
    }
    // Also catches an empty source list, for which the loop checks nothing.
    EXPECT_GE(shards_with_code, 1);

    // The entry has compiled code behind the game dispatcher.
    const std::string exe = read_file(kBin + "/guest/demo.exe");
    ASSERT_GE(exe.size(), 2048u);
    const std::string dispatch = read_file(gen + "demo.exe_dispatch.c");
    char entry[32];
    // Builds the opening text of a table row: an entry of 0x80010000 gives "{0x80010000u,". The
    // digits are upper case and padded to eight, so the generated table has to use the same
    // format.
    std::snprintf(entry, sizeof entry, "{0x%08Xu,", le32(exe, 0x10));
    EXPECT_NE(dispatch.find(entry), std::string::npos) << entry;
    EXPECT_NE(dispatch.find("psx_dispatch_game_compiled"), std::string::npos);
#endif
}

}  // namespace
