// Kernel bless over a fake BIOS image record: verdicts per body, the patch ranges left out of
// the comparison, the environment switches, forgetting on stores and restores, and the window
// that runs past the ROM.
#include <gtest/gtest.h>

#include "code_validity_fixture.h"
#include "machine_fixture.h"
#include "temp_dir_fixture.h"

namespace {

// RAM address a in [kWinLo, kWinHi) is compared with ROM offset kRomOff + (a - kWinLo), so 0x600
// pairs with 0x10100. The window is 0x11B00 bytes long and runs past 0x10000 so that the third
// body fits in it.
constexpr uint32_t kWinLo = 0x500, kWinHi = 0x12000, kRomOff = 0x10000;
// Each row holds the entry address, then the start and the end of the bytes compared for it.
const PsxKernelBody kBodies[] = {
    {0x600, 0x600, 0x700},
    {0x800, 0x800, 0x900},
    {0x10000, 0x10000, 0x10100},  // above the low 64 KiB that stores report to kernel bless
};
// Ends are exclusive. The first two bodies hold one range each, the third none.
const PsxKernelPatchRange kPatches[] = {{0x640, 0x648}, {0x880, 0x884}};

class KernelBlessTest : public CodeValidityFixture {
  protected:
    void SetUp() override {
        CodeValidityFixture::SetUp();
        psx_bios_image.kbless_ram_lo = kWinLo;
        psx_bios_image.kbless_ram_hi = kWinHi;
        psx_bios_image.kbless_rom_off = kRomOff;
        psx_bios_kernel_bodies = kBodies;
        psx_bios_kernel_body_count = 3;
        psx_bios_kernel_patch_ranges = kPatches;
        psx_bios_kernel_patch_range_count = 2;
        for (uint32_t a = kWinLo; a < kWinHi; ++a) {
            // ROM and RAM get the same bytes, so every body starts out matching. Neighbouring
            // bytes differ, and the pattern repeats every 256 bytes.
            const uint8_t b = uint8_t(a * 7u + 3u);
            rom()[kRomOff + (a - kWinLo)] = b;
            ram()[a] = b;
        }
        psx_kernel_bless_stats(&base);
    }
    PsxKernelBlessStats base{};  // the counters only grow: tests look at what they added
    // Only these four counters are taken relative to the base; entries, clean, mismatch and
    // patch_ranges are passed on as they stand.
    PsxKernelBlessStats stats() const {
        PsxKernelBlessStats s;
        psx_kernel_bless_stats(&s);
        s.native_hits -= base.native_hits;
        s.verifies -= base.verifies;
        s.invalidations -= base.invalidations;
        s.patch_skips -= base.patch_skips;
        return s;
    }
};

TEST_F(KernelBlessTest, CleanBodyIsComparedOnceThenHits) {
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 1);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 1);
    PsxKernelBlessStats s = stats();
    EXPECT_EQ(s.entries, 3u);
    EXPECT_EQ(s.clean, 1u);
    EXPECT_EQ(s.verifies, 1u);
    // The query that compared counts as a hit too, so two queries give two hits but one compare.
    EXPECT_EQ(s.native_hits, 2u);
    EXPECT_EQ(s.patch_ranges, 2u);
}

TEST_F(KernelBlessTest, AddressesThatAreNoBodyEntryAnswerZeroWithoutCounting) {
    // In turn: inside a body but not its entry, just below the window, the first address past it,
    // and a real entry with segment bits, which are not stripped.
    for (uint32_t a : {0x604u, 0x4FFu, kWinHi, 0x80000600u})
        EXPECT_EQ(psx_kernel_bless_dispatchable(a), 0) << a;
    PsxKernelBlessStats s = stats();
    EXPECT_EQ(s.verifies, 0u);
    EXPECT_EQ(s.native_hits, 0u);
}

TEST_F(KernelBlessTest, DifferencesInsidePatchRangesAreIgnored) {
    // Written straight into RAM, past the guest's store path, so kernel bless is not told of the
    // change.
    ram()[0x642] ^= 0xFF;
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 1);
    EXPECT_EQ(stats().patch_skips, 1u);
    ram()[0x6FF] ^= 0xFF;  // outside the patch range
    // Needed because the direct write above leaves the earlier passing verdict in place; only
    // after the resync is the body compared again. 0x6FF is its last byte, so the compare has to
    // run to the very end.
    psx_kernel_bless_resync_after_restore();
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 0);
}

TEST_F(KernelBlessTest, PatchRangesSwitchedOffCompareEveryByte) {
    setenv("PSX_KERNEL_PATCH_RANGES", "0", 1);
    // The reset makes the changed environment variable take effect; the other tests that alter the
    // switches or the image record do the same.
    psx_kernel_bless_reset_for_boot();
    ram()[0x642] ^= 0xFF;
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 0);
    EXPECT_EQ(stats().mismatch, 1u);
    // This counts the ranges in use, not the two that the image record lists.
    EXPECT_EQ(stats().patch_ranges, 0u);
}

TEST_F(KernelBlessTest, SwitchedOffAnswersZeroAndNeverCompares) {
    setenv("PSX_KERNEL_BLESS", "0", 1);
    psx_kernel_bless_reset_for_boot();
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 0);
    EXPECT_EQ(kbless_enabled, 0);
    EXPECT_EQ(stats().verifies, 0u);
}

TEST_F(KernelBlessTest, EmptyWindowSwitchesOff) {
    // The end now equals the start. The bodies are still listed, but with no window even a
    // matching one answers 0.
    psx_bios_image.kbless_ram_hi = kWinLo;
    psx_kernel_bless_reset_for_boot();
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 0);
    EXPECT_EQ(kbless_enabled, 0);
}

TEST_F(KernelBlessTest, ByteStoreInsideBodyForcesANewCompare) {
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x800), 1);
    g_debug_last_store_pc = 0x80020000u;
    // Guest address 0x80000850 is RAM 0x850, inside [0x800, 0x900). The store itself drops the
    // verdict; its value is not looked at.
    psx_write_byte(0x80000850u, ram()[0x850]);  // same value: still forgets
    EXPECT_EQ(stats().invalidations, 1u);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x800), 1);
    EXPECT_EQ(stats().verifies, 2u);
    // A store into the other body forgets nothing of this one.
    psx_write_byte(0x80000650u, 0);
    // The body at 0x600 was never compared in this test, so it had no verdict to lose and the
    // count stays at 1.
    EXPECT_EQ(stats().invalidations, 1u);
}

TEST_F(KernelBlessTest, StoresAt64KiBAndAboveNeverForget) {
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x10000), 1);
    // This changes bytes inside the body, yet the verdict of the first query goes on answering,
    // with no second compare.
    psx_write_word(0x80010010u, 0xDEADBEEFu);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x10000), 1);
    EXPECT_EQ(stats().verifies, 1u);
    EXPECT_EQ(stats().invalidations, 0u);
}

TEST_F(KernelBlessTest, MismatchStaysUntilAStoreForgetsIt) {
    ram()[0x8F0] ^= 0x55;
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x800), 0);
    // A failed verdict is kept like a passing one: the second query answers 0 without comparing
    // again.
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x800), 0);
    EXPECT_EQ(stats().verifies, 1u);
    EXPECT_EQ(stats().mismatch, 1u);
    // RAM 0x8F0 pairs with ROM offset 0x103F0. The repair goes through a guest store because a
    // direct RAM write would leave the failed verdict standing.
    psx_write_byte(0x800008F0u, rom()[kRomOff + 0x8F0 - kWinLo]);  // repaired by the guest
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x800), 1);
    EXPECT_EQ(stats().verifies, 2u);
}

TEST_F(KernelBlessTest, RestoresAndCodeMarkingForgetWhenTheyOverlapTheWindow) {
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x600), 1);
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x800), 1);
    psx_kernel_bless_note_range(0x20000, 0x100);  // outside
    psx_kernel_bless_note_range(0x600, 0);        // empty
    EXPECT_EQ(stats().invalidations, 0u);
    // Covers [0x400, 0x600), which stops right where the first body starts. It touches no body but
    // overlaps the window from 0x500 on, and that is enough to forget both verdicts.
    psx_kernel_bless_note_range(0x400, 0x200);
    EXPECT_EQ(stats().invalidations, 2u);
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x600), 1);
    // Reaches only the last 0x100 bytes of the window, far from the body at 0x600, whose verdict
    // is the only one held and so adds one.
    dirty_ram_mark_executable_range(0x11F00, 0x1000);
    EXPECT_EQ(stats().invalidations, 3u);
    EXPECT_EQ(stats().clean, 0u);
}

TEST_F(KernelBlessTest, BodyRangeOutsideTheWindowNeverPasses) {
    // The entry lies in the window, but the range starts at 0x400, below kWinLo, where no ROM byte
    // is paired with it. The array is static because the global keeps pointing at it after the
    // test body ends.
    static const PsxKernelBody stray[] = {{0x600, 0x400, 0x700}};
    psx_bios_kernel_bodies = stray;
    psx_bios_kernel_body_count = 1;
    psx_kernel_bless_reset_for_boot();
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 0);
}

TEST(KernelPatchCmp, SkipsRangesAndCountsThem) {
    uint8_t ram[64], rom[64];
    for (int i = 0; i < 64; ++i) ram[i] = rom[i] = uint8_t(i);
    const PsxKernelPatchRange r[] = {{8, 12}, {20, 24}, {40, 48}};
    struct Case {
        // Index of the byte to change, then the compared window [lo, hi); an index of 64 or more
        // changes nothing. For {12, 0, 32} bytes 0 to 7 match, 8 to 11 are stepped over as one
        // skip, and byte 12 differs, so the compare ends before the range at 20.
        uint32_t flip, lo, hi;
        int differs;
        uint64_t skips;
    } cases[] = {
        {0xFF, 0, 32, 0, 2},  // nothing flipped: both ranges inside [0,32) stepped over
        {9, 0, 32, 0, 2},     // inside a patch range
        {12, 0, 32, 1, 1},    // just past the first range: found before the second is reached
        {30, 0, 16, 0, 1},    // beyond hi
        {10, 10, 11, 0, 1},   // the whole window lies in a range
        {5, 5, 5, 0, 0},      // empty window
        {41, 36, 64, 0, 1},  {50, 36, 64, 1, 1},
    };
    for (const Case& c : cases) {
        uint8_t live[64];
        // A fresh copy for each case, so that a flipped byte does not carry over into the next.
        std::memcpy(live, ram, 64);
        if (c.flip < 64) live[c.flip] ^= 0x80;
        uint64_t skips = 0;
        EXPECT_EQ(psx_kernel_patch_cmp(r, 3, live, rom, 0, 0, c.lo, c.hi, &skips), c.differs)
            << c.flip << " [" << c.lo << "," << c.hi << ")";
        EXPECT_EQ(skips, c.skips) << c.flip;
        // The skip counter is optional: with null the verdict must be the same.
        EXPECT_EQ(psx_kernel_patch_cmp(r, 3, live, rom, 0, 0, c.lo, c.hi, nullptr), c.differs);
    }
    // Only the exclusive end of a range answers 1: 24 closes {20, 24}, while 20 is its start.
    EXPECT_EQ(psx_kernel_patch_ends_at(r, 3, 24), 1);
    EXPECT_EQ(psx_kernel_patch_ends_at(r, 3, 20), 0);
    EXPECT_EQ(psx_kernel_patch_ends_at(nullptr, 0, 24), 0);
}

TEST_F(KernelBlessTest, ActivePatchTableAnswersRangeEnds) {
    psx_kernel_bless_dispatchable(0x600);  // configures
    EXPECT_EQ(psx_kernel_patch_range_ends_at(0x648), 1);
    EXPECT_EQ(psx_kernel_patch_range_ends_at(0x884), 1);
    EXPECT_EQ(psx_kernel_patch_range_ends_at(0x640), 0);
}

TEST_F(KernelBlessTest, WindowPastTheRomStopsTheMachine) {
    ThreadsafeDeathTests style;
    TempDirScope dir;
    // 0x7F000 + 0x11B00 = 0x90B00, past the ROM's 0x80000 bytes.
    psx_bios_image.kbless_rom_off = 0x7F000u;
    psx_kernel_bless_reset_for_boot();
    // The reset above returns normally; it is the first query that checks the window and exits.
    // The message is matched as a regular expression, hence the escaped brackets and plus sign.
    EXPECT_EXIT(
        psx_kernel_bless_dispatchable(0x600), testing::ExitedWithCode(1),
        "FATAL: psx_bios_image kbless window \\[0x7F000,\\+0x11B00\\) exceeds the 524288-byte ROM");
}

}  // namespace
