// What a render pass may write: guest stores go into RAM and the scratchpad or to the allowed GPU,
// interrupt and DMA ports, every other device store is dropped by class; VRAM writes outside the
// pass rectangle are journaled (at most 16 rectangles) and put back last first.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" {
#include "render_pass_guard.h"
}

namespace {

// Records the address of each store passed on to a device; an empty list means that the store
// never reached one.
std::vector<uint32_t> s_port_writes;
void port_write(uint32_t address, uint32_t, int) { s_port_writes.push_back(address); }

TEST(RenderPassStore, RoutesEachStoreToItsBufferThePortsOrADropClass) {
    std::vector<uint8_t> ram(2 * 1024 * 1024), scratch(1024);
    RenderPassStoreTarget t{scratch.data(), 1024, ram.data(), static_cast<uint32_t>(ram.size()), 0,
                            port_write};
    // A result of -1 means that the store was not dropped as a device write; any other result is
    // its drop class. The address alone does not decide: at 0x1F801814 command 0x04 passes but
    // 0x03 is dropped, and at 0x1F801810 a word passes but a halfword does not.
    struct Case {
        uint32_t address, value;
        int size, result;
        bool port;
    } cases[] = {
        {0x80001000u, 0x11223344u, 4, -1, false},                    // RAM, kseg0
        {0x1F800010u, 0x55u, 1, -1, false},                          // scratchpad
        {0x1F801810u, 0x02000000u, 4, -1, true},                     // GP0 word
        {0x1F801814u, 0x04000001u, 4, -1, true},                     // GP1 DMA direction
        {0x1F801814u, 0x03000000u, 4, RENDER_PASS_DROP_GPU, false},  // GP1 display enable
        {0x1F801810u, 0x1234u, 2, RENDER_PASS_DROP_GPU, false},      // GP0 halfword
        {0x1F801070u, 0x1u, 4, -1, true},                            // I_STAT
        {0x1F8010A8u, 0x01000401u, 4, -1, true},                     // DMA channel 2
        {0x1F8010F0u, 0x0u, 4, -1, true},                            // DPCR
        {0x1F801080u, 0x0u, 4, RENDER_PASS_DROP_DMA, false},         // DMA channel 0
        {0x1F801C00u, 0x0u, 2, RENDER_PASS_DROP_SPU, false},
        {0x1F801801u, 0x0u, 1, RENDER_PASS_DROP_CD, false},
        {0x1F801100u, 0x0u, 4, RENDER_PASS_DROP_TIMER, false},
        {0x1F801040u, 0x0u, 1, RENDER_PASS_DROP_OTHER, false},  // pad port
        {0x1F000000u, 0x0u, 4, RENDER_PASS_DROP_OTHER, false},  // expansion
        {0xFFFE0130u, 0x0u, 4, RENDER_PASS_DROP_OTHER, false},  // cache control
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        s_port_writes.clear();
        EXPECT_EQ(render_pass_store_to(&t, c.address, c.value, c.size), c.result);
        EXPECT_EQ(s_port_writes.size(), c.port ? 1u : 0u);
        // The callback receives the physical address, with the segment bits masked off.
        if (c.port) EXPECT_EQ(s_port_writes[0], c.address & 0x1FFFFFFFu);
        // For RAM and scratchpad addresses the classifier answers RENDER_PASS_DROP_OTHER even
        // though the store succeeds, so its result means something only once those two ranges have
        // been ruled out.
        if (c.result == -1 && !c.port)
            EXPECT_EQ(render_pass_mmio_class(c.address, c.value, c.size), RENDER_PASS_DROP_OTHER);
    }
    // Guest memory is little-endian: 0x11223344 puts 0x44 at the lowest address and 0x11 at the
    // highest.
    EXPECT_EQ(ram[0x1000], 0x44);
    EXPECT_EQ(ram[0x1003], 0x11);
    EXPECT_EQ(scratch[0x10], 0x55);
    // While the cache is isolated every store is swallowed.
    t.cache_isolated = 1;
    ram[0x2000] = 0;
    // The result is -1 here too, although nothing is written, so -1 does not prove that memory
    // changed.
    EXPECT_EQ(render_pass_store_to(&t, 0x80002000u, 0xFFu, 1), -1);
    EXPECT_EQ(ram[0x2000], 0);
}

TEST(RenderPassStore, KsegOneMirrorWritesTheSameRamBytes) {
    std::vector<uint8_t> ram(2 * 1024 * 1024), scratch(1024);
    RenderPassStoreTarget t{scratch.data(), 1024, ram.data(), static_cast<uint32_t>(ram.size()), 0,
                            port_write};
    // Masking the segment bits gives 0x00201004, and wrapping at the 2 MB RAM size gives 0x1004.
    EXPECT_EQ(render_pass_store_to(&t, 0xA0201004u, 0xBEEFu, 2), -1);
    EXPECT_EQ(ram[0x1004], 0xEF);
    EXPECT_EQ(ram[0x1005], 0xBE);
}

TEST(RenderPassVram, PolicyClipsAllowsInsideJournalsOutsideAndRefusesThe17th) {
    // A zeroed journal is a valid empty one.
    RenderPassJournal j{};
    std::vector<uint16_t> vram(1024 * 512);
    for (size_t i = 0; i < vram.size(); ++i) vram[i] = static_cast<uint16_t>(i);
    // The rectangle covers columns -4 to 15; cutting off the four left of 0 leaves x = 0 and w =
    // 16, entirely inside the 64 by 64 pass rectangle.
    int x = -4, y = 10, w = 20, h = 5;
    EXPECT_EQ(render_pass_vram_policy(&j, 0, 0, 64, 64, 1024, 512, 1, &x, &y, &w, &h),
              RENDER_PASS_VRAM_OK);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(w, 16) << "the overhang left of 0 is clipped";
    // Columns 60 to 69 cross the pass edge at 64, and a partial overhang is enough to require
    // journaling.
    x = 60, y = 0, w = 10, h = 4;  // half inside
    EXPECT_EQ(render_pass_vram_policy(&j, 0, 0, 64, 64, 1024, 512, 1, &x, &y, &w, &h),
              RENDER_PASS_VRAM_JOURNAL);
    // The same rectangle with the journaling argument at 0: a write that would need saving is
    // refused instead.
    EXPECT_EQ(render_pass_vram_policy(&j, 0, 0, 64, 64, 1024, 512, 0, &x, &y, &w, &h),
              RENDER_PASS_VRAM_REFUSE);
    // Clipping at the far corner: 1024 - 1020 and 512 - 508 leave 4 by 4 pixels.
    x = 1020, y = 508, w = 10, h = 10;
    EXPECT_EQ(render_pass_vram_policy(&j, 0, 0, 64, 64, 1024, 512, 1, &x, &y, &w, &h),
              RENDER_PASS_VRAM_JOURNAL);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 4);
    // The policy call only decides and reserves nothing: despite the JOURNAL answers above, the
    // first add still gets slot 0. The rectangles are 8 wide and 20 apart, so none is covered by
    // an earlier one and each takes a slot of its own.
    for (int i = 0; i < 16; ++i) {
        int rx = 100 + 20 * i, ry = 100, rw = 8, rh = 8;
        ASSERT_EQ(render_pass_vram_policy(&j, 0, 0, 64, 64, 1024, 512, 1, &rx, &ry, &rw, &rh),
                  RENDER_PASS_VRAM_JOURNAL);
        ASSERT_EQ(render_pass_journal_add(&j, vram.data(), 1024, rx, ry, rw, rh), i);
    }
    // Pixels 102 to 103 lie in the first saved rectangle, 100 to 107. Their old contents are
    // already kept, so the write is allowed without a new slot, even with the journal full.
    int ix = 102, iy = 102, iw = 2, ih = 2;  // inside a journaled rectangle
    EXPECT_EQ(render_pass_vram_policy(&j, 0, 0, 64, 64, 1024, 512, 1, &ix, &iy, &iw, &ih),
              RENDER_PASS_VRAM_OK);
    // Not covered by any save and with all 16 slots taken, this write could not be undone, so it
    // is refused; adding it directly fails as well, with -1.
    int nx = 700, ny = 300, nw = 4, nh = 4;
    EXPECT_EQ(render_pass_vram_policy(&j, 0, 0, 64, 64, 1024, 512, 1, &nx, &ny, &nw, &nh),
              RENDER_PASS_VRAM_REFUSE);
    EXPECT_EQ(render_pass_journal_add(&j, vram.data(), 1024, nx, ny, nw, nh), -1);
    render_pass_journal_free(&j);
}

TEST(RenderPassVram, RollbackRestoresOverlappingSavesToTheOldestContents) {
    RenderPassJournal j{};
    std::vector<uint16_t> vram(1024 * 512, 0x1111);
    // Each save must be taken before the write it protects. This one holds 0x1111 for rows and
    // columns 200 to 209.
    ASSERT_EQ(render_pass_journal_add(&j, vram.data(), 1024, 200, 200, 10, 10), 0);
    for (int r = 195; r < 220; ++r)
        for (int c = 195; c < 220; ++c) vram[static_cast<size_t>(r) * 1024 + c] = 0x2222;
    // Overlaps the first save and holds 0x2222 for rows and columns 205 to 214.
    ASSERT_EQ(render_pass_journal_add(&j, vram.data(), 1024, 205, 205, 10, 10), 1);
    for (int r = 195; r < 220; ++r)
        for (int c = 195; c < 220; ++c) vram[static_cast<size_t>(r) * 1024 + c] = 0x3333;
    // Undone newest first: the second save puts 0x2222 back over 205 to 214, then the first puts
    // 0x1111 over 200 to 209. In the opposite order pixel 207 would end as 0x2222, a value written
    // during the pass.
    render_pass_journal_rollback(&j, vram.data(), 1024);
    // Rolling back also empties the journal, so the same saves cannot be applied twice.
    EXPECT_EQ(j.count, 0u);
    EXPECT_EQ(vram[static_cast<size_t>(207) * 1024 + 207], 0x1111)
        << "the overlap holds the oldest save";
    EXPECT_EQ(vram[static_cast<size_t>(212) * 1024 + 212], 0x2222) << "the second save's own part";
    EXPECT_EQ(vram[static_cast<size_t>(196) * 1024 + 196], 0x3333) << "never journaled";
    render_pass_journal_free(&j);
}

}  // namespace
