// DMA register file: reset values, DICR interrupt rules, OTC, block and burst channels with their
// held-back completions, the CD-ROM direction rule, the insane-length stop and the trace ring.
#include "device_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" {
#include "gpu_state.h"
#include "psx_fatal.h"
}

namespace {

constexpr uint32_t DPCR = 0x1F8010F0u;
constexpr uint32_t DICR = 0x1F8010F4u;
// Channel n's enable is bit 4n+3 of DPCR, so this sets all seven (channel 6 is bit 27) and leaves
// every priority field 0.
constexpr uint32_t ALL_ENABLED = 0x08888888u;

class DmaRegisters : public DeviceFixture {
  protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        gpu_init();
    }
    // CHCR goes last because writing its start bit sets an enabled channel running on whatever
    // address and length are already in place.
    static void start(int c, uint32_t madr, uint32_t bcr, uint32_t chcr) {
        dma_write(chan(c, 0), madr);
        dma_write(chan(c, 4), bcr);
        dma_write(chan(c, 8), chcr);
    }
};

TEST_F(DmaRegisters, ResetValuesAndOpenBus) {
    EXPECT_EQ(dma_read(DPCR), 0x07654321u);
    EXPECT_EQ(dma_read(DICR), 0u);
    // Both counters are compared as differences, so the test does not depend on where they start.
    uint64_t reads = g_io_openbus_reads, writes = g_io_openbus_writes;
    EXPECT_EQ(dma_read(0x1F8010F8u), 0u);
    dma_write(0x1F8010FCu, 1u);
    EXPECT_EQ(g_io_openbus_reads, reads + 1u);
    EXPECT_EQ(g_io_openbus_writes, writes + 1u);
    dma_write(chan(6, 12), 0x1234u);  // offset 12 is ignored, reads 0
    EXPECT_EQ(dma_read(chan(6, 12)), 0u);
    // Enabling a channel in DPCR starts nothing.
    dma_write(chan(6, 8), 0x11000002u);
    // The start above was written while channel 6 was still disabled. Had this write launched it,
    // the clear would have finished at once and dropped bits 24 and 28 from CHCR.
    dma_write(DPCR, ALL_ENABLED);
    EXPECT_EQ(dma_read(chan(6, 8)), 0x11000002u) << "a disabled start stays pending, untouched";
}

TEST_F(DmaRegisters, DicrForceBitRaisesOnlyOnItsRisingEdge) {
    dma_write(DICR, 0x8000u);
    EXPECT_TRUE(irq(PSX_IRQ_DMA));
    EXPECT_EQ(dma_read(DICR), 0x80008000u);
    i_stat = 0;
    dma_write(DICR, 0x8000u);
    EXPECT_FALSE(irq(PSX_IRQ_DMA)) << "bit 31 was already set";
    // Dropping the force bit takes bit 31 back to 0, so the next write is a fresh 0 to 1 edge and
    // raises again.
    dma_write(DICR, 0u);
    dma_write(DICR, 0x8000u);
    EXPECT_TRUE(irq(PSX_IRQ_DMA));
    // Bits 7-14 are never stored; a lane write leaves the other lanes alone.
    dma_write(DICR, 0x00007F80u);
    EXPECT_EQ(dma_read(DICR), 0u);
    // The mask selects bits 16-23 only: the seven channel enables and the master enable. With no
    // flag set, bit 31 stays 0.
    dma_write_masked(DICR, 0x00FF0000u, 0x00FF0000u);
    EXPECT_EQ(dma_read(DICR), 0x00FF0000u);
}

TEST_F(DmaRegisters, CompletionFlagsFollowEnablesAndRaiseOncePerIdlePeriod) {
    dma_write(DPCR, ALL_ENABLED);
    // Master on but channel 6 not enabled: no flag, no interrupt, and enabling later adds none.
    dma_write(DICR, 0x00800000u);
    start(6, 0x100u, 4u, 0x11000002u);
    EXPECT_EQ(dma_read(DICR), 0x00800000u);
    EXPECT_FALSE(irq(PSX_IRQ_DMA));
    // Bit 22 now enables channel 6, but its completion was never recorded as a flag, so there is
    // nothing left to raise.
    dma_write(DICR, 0x00C00000u);
    EXPECT_FALSE(irq(PSX_IRQ_DMA));
    // First completion raises, second only adds its flag.
    dma_write(DICR, 0x00C40000u);
    start(6, 0x100u, 4u, 0x11000002u);
    EXPECT_TRUE(irq(PSX_IRQ_DMA));
    // 0xC0 is bit 31 plus channel 6's flag in bit 30; 0xC4 is the master enable with the enables
    // of channels 6 and 2 (bits 22 and 18).
    EXPECT_EQ(dma_read(DICR), 0xC0C40000u);
    i_stat = 0;
    start(2, 0x200u, 0x00000010u, 0x01000201u);  // GPU block, BA 0: completes at once
    // Channel 2's flag, bit 26, joins the byte: 0xC0 becomes 0xC4. Bit 31 was already high, so
    // there is no edge and no second interrupt.
    EXPECT_EQ(dma_read(DICR), 0xC4C40000u);
    EXPECT_FALSE(irq(PSX_IRQ_DMA));
    // Acknowledging channel 6 while channel 2's flag stays set raises nothing.
    dma_write(DICR, 0x40C40000u);
    // Flags clear when written as 1: bit 30 goes, while bit 26, written as 0, survives. That keeps
    // bit 31 high, giving 0x84.
    EXPECT_EQ(dma_read(DICR), 0x84C40000u);
    EXPECT_FALSE(irq(PSX_IRQ_DMA));
}

TEST_F(DmaRegisters, OrderingTableClearWritesBackwardChain) {
    dma_write(DPCR, ALL_ENABLED);
    start(6, 0x100u, 3u, 0x11000002u);
    // Each word points to the one 4 bytes below it, and the last of the three holds the end marker
    // instead.
    EXPECT_EQ(peek(0x100u), 0xFCu);
    EXPECT_EQ(peek(0xFCu), 0xF8u);
    EXPECT_EQ(peek(0xF8u), 0x00FFFFFFu);
    EXPECT_EQ(peek(0xF4u), 0u) << "nothing beyond BS words";
    EXPECT_EQ(dma_read(chan(6, 0)), 0x100u) << "MADR unchanged";
    EXPECT_EQ(dma_read(chan(6, 8)) & 0x11000000u, 0u) << "start and trigger cleared";
}

TEST_F(DmaRegisters, BlockChannelsMoveAtOnceAndHoldCompletionBack) {
    struct Case {
        const char* name;
        int channel;
        uint32_t bcr;
        uint32_t madr_after;
        uint32_t hold_cycles;  // 0: completes at once
    };
    // BCR holds the block size in its low half and the block count in its high half. A count of 0
    // moves nothing on the GPU channel but counts as one block on the SPU channel. 16 words
    // advance MADR by 0x40 and are held for 16 cycles on the GPU (1 a word) or 768 on the SPU (48
    // a word).
    const Case cases[] = {
        {"gpu block BA 0 moves nothing", 2, 0x00000010u, 0x1000u, 0},
        {"gpu block of 16 words", 2, 0x00010010u, 0x1040u, 16},
        {"spu block BA 0 moves BS words", 4, 0x00000010u, 0x1040u, 768},
        {"spu 2 x 8 words", 4, 0x00020008u, 0x1040u, 768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset drops the previous case's flags, and also the channel enables, so DPCR and
        // DICR are set up again each time.
        dma_init();
        dma_write(DPCR, ALL_ENABLED);
        dma_write(DICR, 0x00800000u | (1u << (16 + c.channel)));
        i_stat = 0;
        start(c.channel, 0x1000u, c.bcr, 0x01000201u);
        EXPECT_EQ(dma_read(chan(c.channel, 0)), c.madr_after);
        uint32_t chcr_busy = dma_read(chan(c.channel, 8)) & 0x01000000u;
        if (c.hold_cycles == 0) {
            EXPECT_EQ(chcr_busy, 0u);
            EXPECT_TRUE(irq(PSX_IRQ_DMA));
            continue;
        }
        EXPECT_NE(chcr_busy, 0u);
        // The argument is an interrupt mask in which bit 3 stands for DMA. With that bit clear no
        // interrupt can arrive, and the answer is 0xFFFFFFFF, meaning none.
        EXPECT_EQ(dma_cycles_to_irq(0x8u), c.hold_cycles);
        EXPECT_EQ(dma_cycles_to_irq(0x0u), 0xFFFFFFFFu);
        // Stopping one cycle short and then adding one pins the completion to the exact cycle.
        dma_advance(c.hold_cycles - 1);
        EXPECT_FALSE(irq(PSX_IRQ_DMA));
        dma_advance(1);
        EXPECT_TRUE(irq(PSX_IRQ_DMA));
        EXPECT_EQ(dma_read(chan(c.channel, 8)) & 0x01000000u, 0u);
    }
}

TEST_F(DmaRegisters, DeliverableQueryCountsOnlyFlaggedChannelsAndCancelDisarms) {
    dma_write(DPCR, ALL_ENABLED);
    start(4, 0x1000u, 0x00000004u, 0x01000201u);  // 4 words: 192 cycles
    EXPECT_EQ(dma_cycles_to_irq(0x8u), 192u);
    // DICR is still 0, so this completion would set no flag. Enabling channel 4 (bit 20) and the
    // master (bit 23) below makes the transfer already under way count.
    EXPECT_EQ(dma_cycles_to_deliverable_irq(0x8u), 0xFFFFFFFFu);
    EXPECT_EQ(dma_cycles_to_internal_event(), 192u);
    dma_write(DICR, 0x00900000u);
    EXPECT_EQ(dma_cycles_to_deliverable_irq(0x8u), 192u);
    dma_write(chan(4, 8), 0x00000201u);  // start bit cleared: cancelled, never completes
    EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
    // 1000 cycles is well past the 192 the transfer needed, so a completion that survived the
    // cancel would show as bit 28.
    dma_advance(1000);
    EXPECT_EQ(dma_read(DICR) & 0x7F000000u, 0u);
}

// Once a query has found the controller idle, every way work can arrive must wake it again, and
// the advance must then run that work to its end.
TEST_F(DmaRegisters, IdleControllerWakesForEveryWayWorkArrives) {
    struct Case {
        const char* name;
        void (*arm)();
        uint32_t first_event;
        uint32_t cycles_to_done;
    };
    // The arm functions are plain pointers, so their lambdas cannot capture; a static is still
    // within their reach.
    static std::vector<uint8_t> saved;
    const Case cases[] = {
        {"spu block holds its completion back", [] { start(4, 0x1000u, 0x00000004u, 0x01000201u); },
         192u, 192u},
        {"mdec in started in the wrong direction",
         [] { start(0, 0x3000u, 0x00010004u, 0x01000200u); }, 1u, 1u},
        {"save-state restore with a completion held back",
         [] { ASSERT_EQ(dma_snapshot_read(saved.data(), uint32_t(saved.size())), 1); }, 150u, 150u},
    };
    // The restored payload: channel 4 armed, 150 of its 192 cycles left.
    dma_write(DPCR, ALL_ENABLED);
    dma_write(DICR, 0x00FF0000u | 0x00800000u);
    start(4, 0x1000u, 0x00000004u, 0x01000201u);
    dma_advance(42);
    saved.assign(dma_snapshot_bytes(), 0);
    dma_snapshot_write(saved.data());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dma_init();
        dma_write(DPCR, ALL_ENABLED);
        dma_write(DICR, 0x00FF0000u | 0x00800000u);
        i_stat = 0;
        // These two queries are part of the setup: they let the controller find itself idle before
        // the work arrives.
        ASSERT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
        ASSERT_EQ(dma_cycles_to_irq(0x8u), 0xFFFFFFFFu);
        c.arm();
        EXPECT_EQ(dma_cycles_to_internal_event(), c.first_event);
        EXPECT_NE(dma_cycles_to_deliverable_irq(0x8u), 0xFFFFFFFFu);
        // For the MDEC case this advances by 0 cycles, which must not complete anything.
        dma_advance(c.cycles_to_done - 1u);
        EXPECT_FALSE(irq(PSX_IRQ_DMA));
        dma_advance(1u);
        EXPECT_TRUE(irq(PSX_IRQ_DMA));
        EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
    }
}

TEST_F(DmaRegisters, CdromFromRamOnlyClearsItsBusyBits) {
    dma_write(DPCR, ALL_ENABLED);
    dma_write(DICR, 0x00880000u);
    start(3, 0x2000u, 0x00010200u, 0x11000201u);
    // Direction bit 0 is set, meaning from RAM. Bits 24 and 28 clear without a completion, so bit
    // 27 of DICR stays 0 although channel 3 is enabled there.
    EXPECT_EQ(dma_read(chan(3, 8)), 0x00000201u);
    EXPECT_EQ(dma_read(DICR), 0x00880000u);
    EXPECT_FALSE(irq(PSX_IRQ_DMA));
    EXPECT_EQ(dma_cdrom_transfer_active(), 0);
}

TEST_F(DmaRegisters, ChcrLaneWriteWithoutStartLaneStartsNothing) {
    dma_write(DPCR, ALL_ENABLED);
    dma_write(chan(6, 4), 3u);
    dma_write(chan(6, 0), 0x100u);
    // The value carries the start bits, but the mask lets only the low byte through. The top-byte
    // write below then starts the channel.
    dma_write_masked(chan(6, 8), 0x11000002u, 0x000000FFu);
    EXPECT_EQ(peek(0x100u), 0u);
    dma_write_masked(chan(6, 8), 0x11000000u, 0xFF000000u);
    EXPECT_EQ(peek(0x100u), 0xFCu);
}

// Runs in the death test's child process, putting the reason on stderr where EXPECT_EXIT can match
// it. It needs the stop to go through exit(), since atexit handlers do not run on abort().
void print_fatal_reason_at_exit() {
    std::fprintf(stderr, "reason: %s\n", g_psx_fatal_reason ? g_psx_fatal_reason : "(none)");
}

TEST_F(DmaRegisters, InsaneBlockLengthStopsTheMachine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    dma_write(DPCR, ALL_ENABLED);
    // 0x81 blocks of 0x1000 words make 0x81000, just over the limit. The child process takes the
    // exit, so the test carries on below with its own controller untouched.
    EXPECT_EXIT(
        {
            std::atexit(print_fatal_reason_at_exit);
            start(4, 0x1000u, 0x00811000u, 0x01000201u);
        },
        ::testing::ExitedWithCode(1),
        "reason: DMA ch4 insane transfer length 0x81000 words \\(MADR=0x00001000 "
        "BCR=0x00811000 CHCR=0x01000201\\)");
    // 0x80000 words exactly is still allowed.
    start(4, 0x1000u, 0x00801000u, 0x01000201u);
    EXPECT_EQ(dma_cycles_to_irq(0x8u), 0x80000u * 48u);
}

TEST_F(DmaRegisters, TraceRingKeepsTheNewest16384Records) {
    const DmaTraceEntry* ring = nullptr;
    for (int i = 0; i < 16385; ++i) dma_write(DICR, 0u);
    EXPECT_EQ(dma_debug_get_trace(&ring), 16385u);
    ASSERT_NE(ring, nullptr);
    // Records are numbered from 0, so number 16384 wraps onto slot 0 and replaces the oldest,
    // while slot 1 still holds number 1. The returned count is the total written, not the ring's
    // size.
    EXPECT_EQ(ring[0].seq, 16384u);
    EXPECT_EQ(ring[0].kind, 0x57u);
    EXPECT_EQ(ring[0].channel, -1);
    EXPECT_EQ(ring[0].reg_address, DICR);
    EXPECT_EQ(ring[1].seq, 1u);
    dma_debug_clear_trace();
    EXPECT_EQ(dma_debug_get_trace(nullptr), 0u);
}

}  // namespace
