// Dirty-RAM text tracking: the page bitmaps and their covering words, the validity answers for
// single addresses and code ranges against the registered text image, blessing, the state-load
// bitmap, the resync after a RAM restore and the overlay page generations.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <utility>
#include <vector>

#include "code_validity_fixture.h"

extern "C" {
#include "psx_runtime.h"
#include "psx_validated_code.h"
}

namespace {

constexpr uint32_t kTextLo = 0x10000, kTextLen = 0x8000;

class DirtyRamTest : public CodeValidityFixture {
  protected:
    std::vector<uint8_t> image = std::vector<uint8_t>(kTextLen);

    void SetUp() override {
        CodeValidityFixture::SetUp();
        for (uint32_t i = 0; i < kTextLen; ++i) image[i] = uint8_t(i * 13u + 1u);
    }
    void load_image_into_ram() { std::memcpy(ram() + kTextLo, image.data(), kTextLen); }
    // One range set per (lo, len) at an address of its own, as a dispatch table keeps one per
    // entry: the validated-code table knows a set by its address.
    static int ranges_ok(uint32_t lo, uint32_t len) {
        static std::map<std::pair<uint32_t, uint32_t>, std::array<uint32_t, 2>> sets;
        std::array<uint32_t, 2>& pairs = sets[{lo, len}];
        pairs = {lo, len};
        return dirty_ram_text_native_ok_ranges(pairs.data(), 1);
    }
};

TEST_F(DirtyRamTest, CoveringWordsFollowTheRamSize) {
    ASSERT_EQ(g_psx_ram_size, PSX_RAM_2MB);
    EXPECT_EQ(dirty_ram_get_bitmap_word_count(), 16u);
    dirty_ram_bitmap[20] = 0xFFFFFFFFu;
    EXPECT_EQ(dirty_ram_get_bitmap_word(20), 0u);
    std::vector<uint32_t> words(64, 0xFFFFFFFFu);
    const uint32_t gen = g_dirty_ram_code_gen;
    dirty_ram_set_bitmap_words(words.data(), 64);
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
    EXPECT_EQ(dirty_ram_get_bitmap_word(15), 0xFFFFFFFFu);
    EXPECT_EQ(dirty_ram_bitmap[16], 0u);
    EXPECT_EQ(dirty_ram_bitmap[63], 0u);
}

TEST_F(DirtyRamTest, MarkingIsClippedToRamAndBumpsTheGenerationOnce) {
    const uint32_t gen = g_dirty_ram_code_gen;
    dirty_ram_mark_executable_range(0x1FFF00, 0x1000);
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
    EXPECT_EQ(dirty_ram_get_bitmap_word(15), 0x80000000u);  // page 511 only
    EXPECT_EQ(dirty_ram_get_bitmap_word(14), 0u);
    dirty_ram_mark_executable_range(0x1000, 0);        // empty
    dirty_ram_mark_executable_range(PSX_RAM_2MB, 16);  // beyond RAM
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
    dirty_ram_mark_executable_range(0xFFFFFFF0u, 0x100);
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
}

TEST_F(DirtyRamTest, IsDirtyRegionsAndSwitches) {
    g_text_image_lo = 0x12000;
    dirty_ram_mark_executable_range(0x3000, 4);
    struct Case {
        uint32_t address;
        int dirty;
    } cases[] = {
        {0x80003004u, 1}, {0x00004000u, 0}, {0x80011000u, 1},  // below the text image
        {0x00012000u, 0}, {0x00098000u, 1}, {0xA0098000u, 1},  // the overlay floor
        {0x00203004u, 1},                                      // a mirror of page 3
        {0x1F800000u, 0}, {0x00040000u, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dirty_ram_is_dirty(c.address), c.dirty) << std::hex << c.address;

    setenv("PSX_SHELLWIN_INTERP", "1", 1);
    dirty_ram_reset_switches();
    EXPECT_EQ(dirty_ram_is_dirty(0x40000), 1);
    EXPECT_EQ(dirty_ram_is_dirty(0x5B000), 0);
    setenv("PSX_FORCE_INTERP", "0", 1);  // begins with "0": off
    dirty_ram_reset_switches();
    EXPECT_EQ(dirty_ram_is_dirty(0x60000), 0);
    setenv("PSX_FORCE_INTERP", "yes", 1);
    dirty_ram_reset_switches();
    EXPECT_EQ(dirty_ram_is_dirty(0x60000), 1);
    EXPECT_EQ(dirty_ram_is_dirty(0xFFFF), 0);
    EXPECT_EQ(dirty_ram_text_native_ok(0x60000), 0);
}

TEST_F(DirtyRamTest, CleanRangesPassWithoutACompareUntilAStoreDiffers) {
    dirty_ram_register_text_image(kTextLo, image.data(), kTextLen);
    // RAM is all zeros, unlike the image, but nothing marked the pages: no compare is made.
    EXPECT_EQ(ranges_ok(0x80010100u, 0x40), 1);
    // A store elsewhere on the page marks it, but the proved words are unchanged: the proof holds.
    store32(0x10200, 0xAAAAAAAAu);
    EXPECT_NE(dirty_ram_text_modified_bitmap_word(0) & (1u << 16), 0u);
    EXPECT_EQ(ranges_ok(0x80010100u, 0x40), 1);
    // A store that changes a proved word: the range is compared again, and differs.
    store32(0x10120, 0xAAAAAAAAu);
    EXPECT_EQ(ranges_ok(0x80010100u, 0x40), 0);
    uint64_t count = 0;
    DirtyRamTextMismatch last{};
    dirty_ram_text_exact_mismatch_stats(&count, &last);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(last.range_lo, 0x10100u);
    EXPECT_EQ(last.range_len, 0x40u);
    EXPECT_EQ(last.addr, 0x10100u);
    EXPECT_EQ(last.live, 0u);
    EXPECT_EQ(last.ref, image[0x100]);
    EXPECT_EQ(dirty_ram_text_native_blocked(), 1u);
}

TEST_F(DirtyRamTest, ASameValueStoreKeepsThePageUnmodified) {
    load_image_into_ram();
    dirty_ram_register_text_image(kTextLo, image.data(), kTextLen);
    uint32_t same;
    std::memcpy(&same, image.data() + 0x300, 4);
    store32(0x10300, same);
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), 0u);
    EXPECT_EQ(ranges_ok(0x10300u, 0x10), 1);
}

// A proof is answered from the validated-code table until something may have changed it: here,
// forced interpretation switched on and the switches read again.
TEST_F(DirtyRamTest, AProofIsForgottenWhenTheSwitchesAreReadAgain) {
    load_image_into_ram();
    dirty_ram_register_text_image(kTextLo, image.data(), kTextLen);
    static const uint32_t pairs[2] = {0x80010400u, 0x40u};
    ASSERT_EQ(dirty_ram_text_native_ok_ranges(pairs, 1), 1);
    EXPECT_TRUE(validated_code_known(pairs, 1));
    setenv("PSX_FORCE_INTERP", "1", 1);
    dirty_ram_reset_switches();
    EXPECT_FALSE(validated_code_known(pairs, 1));
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(pairs, 1), 0);
    EXPECT_FALSE(validated_code_known(pairs, 1));
}

TEST_F(DirtyRamTest, MalformedRangesFailAndCountARefusal) {
    load_image_into_ram();
    dirty_ram_register_text_image(kTextLo, image.data(), kTextLen);
    struct Case {
        uint32_t lo, len;
    } bad[] = {{0x10100, 0}, {0xFF00, 0x10}, {kTextLo + kTextLen, 4}, {kTextLo + kTextLen - 8, 12}};
    uint64_t refusals = 0;
    for (const Case& c : bad) {
        EXPECT_EQ(ranges_ok(c.lo, c.len), 0) << std::hex << c.lo;
        EXPECT_EQ(dirty_ram_text_native_blocked(), ++refusals);
    }
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(nullptr, 1), 0);
    const uint32_t pairs[4] = {0x10000, 0x10, 0x10100, 0x10};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(pairs, 0, 0), 0);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(pairs, 2, 0), 1);
}

TEST_F(DirtyRamTest, RangesInSuspectRegionsAreComparedByteForByte) {
    load_image_into_ram();
    g_text_image_lo = 0x11000;  // page 0x10 lies below the text image
    dirty_ram_register_text_image(kTextLo, image.data(), kTextLen);
    EXPECT_EQ(ranges_ok(0x10010u, 0x20), 1);  // compared, equal
    uint32_t word;
    std::memcpy(&word, image.data() + 0x18, 4);
    store32(0x10018, word ^ 1u);  // a proved word changes: compared again, and differs
    EXPECT_EQ(ranges_ok(0x10010u, 0x20), 0);
    EXPECT_EQ(ranges_ok(0x11010u, 0x20), 1);  // a clean page of the image
}

TEST_F(DirtyRamTest, DivergedPagesRefuseWithoutComparingUntilBlessed) {
    dirty_ram_register_text_image(kTextLo, image.data(), kTextLen);
    store32(0x10400, 0x12345678u);  // modifies page 0x10; RAM differs from the image
    EXPECT_EQ(dirty_ram_text_native_ok(0x10400), 0);
    EXPECT_EQ(dirty_ram_text_diverged_pages(), 1u);
    EXPECT_NE(dirty_ram_text_diverged_bitmap_word(0) & (1u << 16), 0u);
    load_image_into_ram();                            // RAM matches again...
    EXPECT_EQ(dirty_ram_text_native_ok(0x10400), 0);  // ...but a diverged page is not compared
    EXPECT_EQ(dirty_ram_text_native_blocked(), 2u);
    std::vector<uint8_t> patched(image.begin() + 0x400, image.begin() + 0x500);
    patched[0] ^= 0xFF;
    ram()[0x10400] = patched[0];
    dirty_ram_text_bless(0x10400, patched.data(), uint32_t(patched.size()));
    EXPECT_EQ(dirty_ram_text_diverged_bitmap_word(0), 0u);
    EXPECT_EQ(dirty_ram_text_native_ok(0x10400), 1);  // compared against the blessed bytes
    // The caller's image was not written: blessing works on the module's own copy.
    EXPECT_EQ(image[0x400], uint8_t(0x400 * 13 + 1));
    // Outside the image the answer is the dirty bit alone.
    EXPECT_EQ(dirty_ram_text_native_ok(0x20000), 1);
    dirty_ram_mark_executable_range(0x20000, 4);
    EXPECT_EQ(dirty_ram_text_native_ok(0x20000), 0);
}

TEST_F(DirtyRamTest, ResyncAfterRestoreMarksPagesThatDifferFromTheImage) {
    load_image_into_ram();
    dirty_ram_register_text_image(kTextLo, image.data(), kTextLen);
    ram()[0x13005] ^= 0x40;  // a restore brought other bytes into page 0x13
    dirty_ram_text_guard_resync_after_restore();
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), 1u << 0x13);
    EXPECT_EQ(dirty_ram_text_native_ok(0x13000), 0);
    EXPECT_EQ(dirty_ram_text_native_ok(0x12000), 1);
}

TEST_F(DirtyRamTest, ClearImageBaselineClearsTheTextPagesOnly) {
    for (uint32_t p : {0x8u, 0x10u, 0x50u, 0x98u}) dirty_ram_mark_executable_range(p << 12, 4);
    dirty_ram_clear_image_baseline();
    EXPECT_EQ(dirty_ram_bitmap[0], 1u << 8);
    EXPECT_EQ(dirty_ram_bitmap[0x50 / 32], 0u);
    EXPECT_EQ(dirty_ram_bitmap[0x98 / 32], 1u << (0x98 % 32));
}

TEST_F(DirtyRamTest, OverlayPageGenerationsRiseOnStoresAndRestores) {
    overlay_watch_set_range(0x30000, 0x3000);  // pages 0x30..0x32
    EXPECT_EQ(overlay_watch_pagegen_sum(0x30000, 0x3000), 0u);
    store32(0x31000, 1);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x30000, 0x3000), 1u);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x31000, 1), 1u);
    store32(0x33000, 1);  // unwatched
    EXPECT_EQ(overlay_watch_pagegen_sum(0x30000, 0x4000), 1u);
    overlay_watch_invalidate_after_ram_restore();
    EXPECT_EQ(overlay_watch_pagegen_sum(0x30000, 0x3000), 4u);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x30000, 0), 0u);
    overlay_watch_clear_range(0x31000, 1);
    store32(0x31000, 2);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x31000, 1), 2u);
}

TEST_F(DirtyRamTest, BootResetClearsTheBitmapsButKeepsTheImage) {
    dirty_ram_register_text_image(kTextLo, image.data(), kTextLen);
    store32(0x10000, 5);
    dirty_ram_mark_executable_range(0x50000, 4);
    overlay_watch_set_range(0x60000, 4);
    g_dirty_ram_exec_page_bitmap[0] = 0xFF;
    dirty_ram_reset_for_boot();
    EXPECT_EQ(dirty_ram_get_bitmap_word(2), 0u);
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), 0u);
    EXPECT_EQ(overlay_watch_bitmap[3], 0u);
    EXPECT_EQ(g_dirty_ram_exec_page_bitmap[0], 0u);
    EXPECT_EQ(dirty_ram_text_image_registered(), 1);
}

}  // namespace
