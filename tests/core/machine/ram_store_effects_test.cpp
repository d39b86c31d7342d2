// Guest RAM store effects: the low-RAM and event-block filters with their SCPH-1001 checks, the
// watched word's ring with the DMA context, and the bookkeeping every RAM store keeps (dirty
// pages and their generation, interpreter page rows, overlay generations, the card watch).
#include <gtest/gtest.h>

#include <vector>

#include "code_validity_fixture.h"

extern "C" {
#include "dma_controller.h"
#include "psx_validated_code.h"
#include "psx_memcard_diag.h"
#include "psx_parity_trace.h"
#include "psx_store_short.h"
}

namespace {

constexpr uint32_t kScph1001Crc = 0x37157331u;

class RamStoreTest : public CodeValidityFixture {
  protected:
    CPUState cpu{};
    void start_game() { fntrace_mark_game_started(&cpu); }
    // The SCPH-1001 image is active and its kernel word at phys is the ROM copy.
    void scph1001_intact_at(uint32_t phys, uint32_t rom_off, uint32_t word = 0x27BDFFE8u) {
        psx_bios_image.crc32 = kScph1001Crc;
        put_word(rom(), rom_off, word);
        put_word(ram(), phys, word);
    }
};

TEST_F(RamStoreTest, WordZeroGuardByStorePc) {
    store32(0, 0x11111111u, 0x80012434u);
    EXPECT_EQ(ram_word(0), 0x11111111u) << "before the game phase every store lands";
    start_game();
    struct Case {
        uint32_t phys, pc;
        bool lands;
    } cases[] = {
        {0, 0x80012434u, false}, {0, 0x800125ACu, false}, {0, 0xBFC04E90u, false},
        {0, 0xBFC04EF0u, false}, {0, 0xBFC05164u, false}, {0, 0xBFC0D634u, false},
        {0, 0x80020000u, true},  {4, 0x80012434u, true},  {0x10, 0x80012434u, true},
        {0, 0x80056EB4u, true},  // an SCPH-1001 rule, but no SCPH-1001 image
    };
    for (const Case& c : cases) {
        const uint32_t before = ram_word(c.phys);
        store32(c.phys, before + 0x01010101u, c.pc);
        EXPECT_EQ(ram_word(c.phys) != before, c.lands) << std::hex << c.phys << " " << c.pc;
    }
}

TEST_F(RamStoreTest, NarrowStoresAreNeverFiltered) {
    start_game();
    g_debug_last_store_pc = 0x80012434u;
    psx_write_byte(0x80000000u, 0xAB);
    psx_write_half(0x80000002u, 0xCDEF);
    EXPECT_EQ(ram_word(0), 0xCDEF00ABu);
}

TEST_F(RamStoreTest, Scph1001RulesNeedTheImageAndAnIntactKernelWord) {
    start_game();
    scph1001_intact_at(0x56EB4, 0x3EEB4);
    store32(0, 0x22222222u, 0x80056EB4u);
    EXPECT_EQ(ram_word(0), 0u);
    put_word(ram(), 0x56EB4, 0);  // the kernel code was patched: the rule no longer applies
    store32(0, 0x22222222u, 0x80056EB4u);
    EXPECT_EQ(ram_word(0), 0x22222222u);

    scph1001_intact_at(0xF00, 0x10A00);
    store32(8, 0x33333333u, 0x00000F00u);  // rule 1.1 covers words 0 to 0xF
    EXPECT_EQ(ram_word(8), 0u);
    store32(0x10, 0x33333333u, 0x00000F00u);
    EXPECT_EQ(ram_word(0x10), 0x33333333u);
    put_word(ram(), 0xF00, 0x01234567u);
    store32(8, 0x33333333u, 0x00000F00u);
    EXPECT_EQ(ram_word(8), 0x33333333u);

    psx_bios_image.crc32 = 0x12345678u;  // another image with the same bytes: nothing dropped
    scph1001_intact_at(0xF00, 0x10A00);
    psx_bios_image.crc32 = 0x12345678u;
    store32(4, 0x44444444u, 0x00000F00u);
    EXPECT_EQ(ram_word(4), 0x44444444u);
}

// The guard holds for a block in the low 64 KiB and for one in a plain page (the bus's short path).
TEST_F(RamStoreTest, EventBlockGuardOnlyWithTheSwitchBeginningWithOne) {
    for (const uint32_t blk : {0x9000u, 0x30000u}) {
        SCOPED_TRACE(blk);
        auto arm_block = [&] {
            put_word(ram(), blk - 4, 0xF0000011u);
            put_word(ram(), blk, 0x4000u);
            put_word(ram(), blk + 4, 0x8000u);
            put_word(ram(), blk + 8, 0x2000u);
        };
        start_game();
        scph1001_intact_at(0x1CE4, 0x117E4);
        struct Case {
            const char* value;  // null: unset
            bool dropped;
        } cases[] = {{nullptr, false}, {"0", false}, {"yes", false}, {"1", true}, {"10", true}};
        for (const Case& c : cases) {
            if (c.value)
                setenv("PSX_GRUX_CARD_EVCB_PROTECT", c.value, 1);
            else
                unsetenv("PSX_GRUX_CARD_EVCB_PROTECT");
            psx_ram_store_reset_switches();
            store32(0x31000, 0);  // reads the switch: the guarded store then finds it known
            arm_block();
            store32(blk, 0x2000u, 0x00001CE4u);
            EXPECT_EQ(ram_word(blk), c.dropped ? 0x4000u : 0x2000u)
                << (c.value ? c.value : "unset");
        }
        // With the switch on, any other shape of the block lets the store land.
        arm_block();
        put_word(ram(), blk + 4, 0x7u);
        store32(blk, 0x2000u, 0x00001CE4u);
        EXPECT_EQ(ram_word(blk), 0x2000u);
        arm_block();
        store32(blk, 0x2001u, 0x00001CE4u);
        EXPECT_EQ(ram_word(blk), 0x2001u);
        unsetenv("PSX_GRUX_CARD_EVCB_PROTECT");
        psx_ram_store_reset_switches();
    }
}

TEST_F(RamStoreTest, WatchedWordRingRecordsDmaContextAndKeepsTheLast32) {
    const uint64_t seq0 = g_d44_seq;
    g_dma_exec_depth = 1;
    g_dma_cur_ch = 3;
    g_dma_cur_madr = 0x00079D00u;
    g_dma_cur_bcr = 0x00100010u;
    put_word(ram(), PSX_D44_WATCH_PHYS, 0x55u);
    store32(PSX_D44_WATCH_PHYS, 0x66u, 0x80031234u);
    g_dma_exec_depth = 0;
    const D44RingEntry& e = g_d44_ring[seq0 % PSX_D44_RING_SIZE];
    EXPECT_EQ(e.seq, seq0);
    EXPECT_EQ(e.old_word, 0x55u);
    EXPECT_EQ(e.new_word, 0x66u);
    EXPECT_EQ(e.store_pc, 0x80031234u);
    EXPECT_EQ(e.dma_depth, 1);
    EXPECT_EQ(e.dma_ch, 3);
    EXPECT_EQ(e.dma_madr, 0x00079D00u);
    EXPECT_EQ(e.dma_bcr, 0x00100010u);
    for (uint32_t i = 0; i < 40; ++i) store32(PSX_D44_WATCH_PHYS, 100 + i);
    EXPECT_EQ(g_d44_seq, seq0 + 41);
    const D44RingEntry& newest = g_d44_ring[(g_d44_seq - 1) % PSX_D44_RING_SIZE];
    EXPECT_EQ(newest.new_word, 139u);
    EXPECT_EQ(newest.old_word, 138u);
    psx_write_half(0x80000000u | PSX_D44_WATCH_PHYS, 7);  // narrow stores are not watched
    EXPECT_EQ(g_d44_seq, seq0 + 41);
}

TEST_F(RamStoreTest, LowPagesBecomeDirtyOnceWithOneGenerationStep) {
    const uint32_t gen = g_dirty_ram_code_gen;
    store32(0x8000, 1);
    EXPECT_EQ(dirty_ram_get_bitmap(), 1u << 8);
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
    psx_write_byte(0x80008123u, 2);
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
    store32(0x10000, 1);  // above the low 64 KiB: no dirty bit
    EXPECT_EQ(dirty_ram_get_bitmap(), 1u << 8);
    EXPECT_EQ(dirty_ram_is_dirty(0x8000), 1);
}

TEST_F(RamStoreTest, StoresIntoExecutedPagesClearTheirRows) {
    constexpr uint32_t page = 0x40;
    g_dirty_ram_exec_page_bitmap[page >> 3] |= uint8_t(1u << (page & 7));
    psx_ram_store_plain_rebuild();  // as the interpreter does when it marks a page
    EXPECT_EQ(g_psx_ram_store_plain[page], 0u);
    g_dirty_ram_exec_pc_bitmap[page][5] = 0xFF;
    g_dirty_ram_dispatch_pc_bitmap[page][127] = 0xFF;
    for (int s = 0; s < 3; ++s) g_dirty_ram_dispatch_seg_bitmap[s][page][0] = 0xFF;
    g_dirty_ram_exec_pc_bitmap[page + 1][5] = 0xFF;  // a neighbour page stays
    psx_write_byte(0x80000000u | (page << 12) | 0x10, 1);
    EXPECT_EQ(g_dirty_ram_exec_page_bitmap[page >> 3], 0u);
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[page][5], 0u);
    EXPECT_EQ(g_dirty_ram_dispatch_pc_bitmap[page][127], 0u);
    for (int s = 0; s < 3; ++s) EXPECT_EQ(g_dirty_ram_dispatch_seg_bitmap[s][page][0], 0u);
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[page + 1][5], 0xFFu);
    EXPECT_NE(g_psx_ram_store_plain[page], 0u) << "cleared rows leave the page plain again";
    g_dirty_ram_exec_pc_bitmap[page + 1][5] = 0;
}

// The plain-page table that lets a store skip its effects follows everything that arms one: a
// registered text page until a store modifies it (and again once a restore brings the image's
// bytes back), an overlay watch, and a new image; the low 64 KiB and the watched word never skip.
TEST_F(RamStoreTest, PlainPagesFollowWhatArmsTheirEffects) {
    constexpr uint32_t kText = 0x40000, kTextPage = kText >> 12;
    std::vector<uint8_t> image(0x2000, 0x5A);
    auto plain = [](uint32_t phys) { return psx_ram_store_is_plain(phys, 1) != 0; };
    auto text_modified = [](uint32_t page) {
        return (text_modified_bitmap[page >> 5] >> (page & 31)) & 1u;
    };
    EXPECT_FALSE(plain(0x0000));
    EXPECT_FALSE(plain(0xF000));
    EXPECT_FALSE(plain(PSX_D44_WATCH_PHYS));
    EXPECT_TRUE(plain(kText));

    std::memcpy(ram() + kText, image.data(), image.size());
    dirty_ram_register_text_image(kText, image.data(), uint32_t(image.size()));
    EXPECT_FALSE(plain(kText));
    EXPECT_FALSE(plain(kText + 0x1FFF));
    EXPECT_TRUE(plain(kText + 0x2000));
    store32(kText + 0x10, 0x5A5A5A5Au);  // the image's own bytes: the page stays unmodified
    EXPECT_EQ(text_modified(kTextPage), 0u);
    store32(kText + 0x10, 0x12345678u);
    EXPECT_EQ(text_modified(kTextPage), 1u);
    EXPECT_TRUE(plain(kText)) << "a modified page has nothing left to mark";
    EXPECT_FALSE(plain(kText + 0x1000));

    put_word(ram(), kText + 0x10, 0x5A5A5A5Au);  // a restore brings the image's bytes back
    dirty_ram_text_guard_resync_after_restore();
    EXPECT_EQ(text_modified(kTextPage), 0u);
    EXPECT_FALSE(plain(kText));
    psx_write_byte(0x80000000u | (kText + 0x20), 0x01);
    EXPECT_EQ(text_modified(kTextPage), 1u) << "the re-armed page is compared again";

    dirty_ram_reset_for_boot();  // the image stays registered, its pages unmodified again
    EXPECT_FALSE(plain(kText));

    overlay_watch_set_range(0x60000, 0x1000);
    EXPECT_FALSE(plain(0x60000));
    const uint32_t gen = overlay_page_gen[0x60];
    psx_write_half(0x80060002u, 7);
    EXPECT_EQ(overlay_page_gen[0x60], gen + 1);
    overlay_watch_clear_range(0x60000, 0x1000);
    EXPECT_TRUE(plain(0x60000));

    std::vector<uint8_t> other(0x1000, 0);
    dirty_ram_register_text_image(0x70000, other.data(), uint32_t(other.size()));
    EXPECT_TRUE(plain(kText)) << "the old image no longer arms its pages";
    EXPECT_FALSE(plain(0x70000));
}

// Text and validated code mark only the 64-byte lines they cover, so data that shares their page
// skips the effects while a store into a covered line still reaches them.
TEST_F(RamStoreTest, CodeMarksOnlyTheLinesItCovers) {
    constexpr uint32_t kText = 0x40000, kCode = 0x50100;
    auto plain = [](uint32_t phys) { return psx_ram_store_is_plain(phys, 1) != 0; };
    auto text_modified = [](uint32_t page) {
        return (text_modified_bitmap[page >> 5] >> (page & 31)) & 1u;
    };
    std::vector<uint8_t> image(0x1044, 0x5A);
    std::memcpy(ram() + kText, image.data(), image.size());
    dirty_ram_register_text_image(kText, image.data(), uint32_t(image.size()));
    const struct {
        uint32_t phys;
        bool plain;
    } text_cases[] = {{kText + 0x0FFF, false}, {kText + 0x1000, false}, {kText + 0x1043, false},
                      {kText + 0x107F, false}, {kText + 0x1080, true},  {kText + 0x1FFF, true}};
    for (const auto& c : text_cases) EXPECT_EQ(plain(c.phys), c.plain) << std::hex << c.phys;
    psx_write_byte(0x80000000u | (kText + 0x1040), 0x01);
    EXPECT_EQ(text_modified(kText >> 12 | 1), 1u) << "a store into a covered line is compared";

    static const uint32_t pairs[] = {0x80000000u | kCode, 8u};
    validated_code_remember(pairs, 1);
    EXPECT_FALSE(plain(kCode));
    EXPECT_FALSE(plain(kCode + 0x3F));
    EXPECT_TRUE(plain(kCode - 1));
    EXPECT_TRUE(plain(kCode + 0x40));
    EXPECT_TRUE(validated_code_known(pairs, 1));
    store32(kCode + 0x40, 0x12345678u);
    EXPECT_TRUE(validated_code_known(pairs, 1)) << "a store beside the code keeps the proof";
    psx_ram_store_plain_rebuild();
    EXPECT_FALSE(plain(kCode + 4)) << "a rebuild keeps the validated lines";
    EXPECT_TRUE(plain(kCode + 0x40));
    store32(kCode + 4, ram_word(kCode + 4) ^ 1u);
    EXPECT_FALSE(validated_code_known(pairs, 1)) << "a store that rewrites the code forgets it";

    // Generated code's inline stores: beside the code they keep the proof, into it they forget it.
    // Only the store that goes the full way is attributed to its PC.
    validated_code_remember(pairs, 1);
    cpu.write_word = psx_write_word;
    const uint32_t attributed = g_debug_last_store_pc;
    psx_store_word(&cpu, 0x80000000u | (kCode + 0x40), 0x9ABCDEF0u, attributed + 4u);
    EXPECT_EQ(ram_word(kCode + 0x40), 0x9ABCDEF0u);
    EXPECT_TRUE(validated_code_known(pairs, 1));
    EXPECT_EQ(g_debug_last_store_pc, attributed) << "the short path has nothing to attribute";
    psx_store_word(&cpu, 0x80000000u | (kCode + 4), ram_word(kCode + 4) ^ 1u, attributed + 8u);
    EXPECT_FALSE(validated_code_known(pairs, 1));
    EXPECT_EQ(g_debug_last_store_pc, attributed + 8u);
}

TEST_F(RamStoreTest, CardWatchSeesRamStores) {
    card_data_writes_reset();
    card_data_writes_arm(0x34, 11, 5, 1);
    store32(0x20000, 0x1234u, 0x80040000u);
    const CardDataWriteEntry* ring = nullptr;
    uint64_t total = 0;
    ASSERT_EQ(card_data_writes_get(&ring, &total, nullptr), 1);
    EXPECT_EQ(ring[0].address, 0x20000u);
    EXPECT_EQ(ring[0].store_pc, 0x80040000u);
    EXPECT_EQ(ring[0].width, 4u);
    card_data_writes_reset();
}

// While a store-side diagnostic is armed or the event-block guard is on, no store skips the
// effects; the lines free up again when the last of them is off, except those taken meanwhile.
TEST_F(RamStoreTest, ArmedDiagnosticsAndTheGuardSendEveryStoreToTheEffects) {
    auto plain = [](uint32_t phys, int size) { return psx_ram_store_is_plain(phys, size) != 0; };
    constexpr uint32_t kData = 0x20000;
    ASSERT_TRUE(plain(kData, 4));
    card_data_writes_arm(0x34, 11, 5, 1);
    EXPECT_FALSE(plain(kData, 1));
    parity_trace_reset();
    parity_trace_config(0, 0xDEAD0000u, 136, 8, nullptr, 0);
    parity_trace_arm(1);
    card_data_writes_reset();
    EXPECT_FALSE(plain(kData, 4)) << "the parity watch is still armed";
    parity_trace_arm(0);
    EXPECT_TRUE(plain(kData, 4));

    // Code proved valid while a diagnostic is armed keeps its lines once the last one is off.
    static const uint32_t pairs[] = {0x80000000u | (kData + 0x100), 8u};
    card_data_writes_arm(0x34, 11, 5, 1);
    validated_code_remember(pairs, 1);
    card_data_writes_reset();
    EXPECT_FALSE(plain(kData + 0x104, 4));
    EXPECT_TRUE(plain(kData + 0x140, 4));
    EXPECT_TRUE(plain(kData, 4));

    setenv("PSX_GRUX_CARD_EVCB_PROTECT", "1", 1);
    psx_ram_store_reset_switches();
    EXPECT_FALSE(plain(kData, 4));
    EXPECT_FALSE(plain(kData, 1));
    unsetenv("PSX_GRUX_CARD_EVCB_PROTECT");
    psx_ram_store_reset_switches();
    EXPECT_TRUE(plain(kData, 1));
    parity_trace_reset();
}

uint32_t zero_word(CPUState*, uint32_t) { return 0; }

// The parity write watch sees bus stores only while armed and not frozen; the single flag every
// RAM store tests follows arming, the trigger freeze and reset.
TEST_F(RamStoreTest, ParityWriteWatchSeesRamStoresOnlyWhileArmedAndNotFrozen) {
    const uint32_t watch[1] = {0x80001000u};
    auto watched_store_pc = [] {
        ParityTraceEntry e{};
        parity_trace_record(PARITY_DISPATCH, 0x80020000u, 0, 0, 1, zero_word, nullptr);
        return parity_trace_get(&e, 1) == 1 ? e.wpc[0] : 0xFFFFFFFFu;
    };
    parity_trace_reset();
    parity_trace_config(0, 0xDEAD0000u, 136, 8, watch, 1);
    store32(0x1000, 1, 0x80030000u);
    parity_trace_arm(1);
    EXPECT_EQ(watched_store_pc(), 0u) << "a store before arming is not seen";
    store32(0x1000, 2, 0x80030004u);
    EXPECT_EQ(watched_store_pc(), 0x80030004u);
    parity_trace_record(PARITY_DISPATCH, 0x80020000u, 0, 0, 0xDEAD0000u, zero_word, nullptr);
    ASSERT_EQ(parity_trace_is_frozen(), 1);
    EXPECT_EQ(g_psx_store_diag_armed & PSX_STORE_DIAG_PARITY, 0);
    parity_trace_reset();
    EXPECT_NE(g_psx_store_diag_armed & PSX_STORE_DIAG_PARITY, 0) << "reset unfreezes";
    store32(0x1002, 3, 0x80030008u);
    EXPECT_EQ(watched_store_pc(), 0x80030008u);
    parity_trace_arm(0);
    EXPECT_EQ(g_psx_store_diag_armed & PSX_STORE_DIAG_PARITY, 0);
    parity_trace_reset();
}

}  // namespace
