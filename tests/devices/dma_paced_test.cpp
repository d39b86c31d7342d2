// Paced MDEC channels: words move at 1 (in) and 14 (out) cycles per word only while the MDEC
// takes or gives them; a wrong direction completes without moving; the save state keeps a
// transfer in the middle, and a refused payload changes nothing.
#include "device_fixture.h"

namespace {

// These tests hold the machine in device-service mode, so a started transfer stays pending and
// moves only when dma_advance is called. The first ones pair a channel with the MDEC's own state:
// output must be waiting before channel 1 can move, and must be drained before channel 0 can. The
// rest take the 253-byte DMA snapshot of a started transfer, restore it or alter chosen bytes, and
// check that it is either applied or refused as a whole. Byte offsets in those tests follow the
// snapshot layout and must change with it.
class DmaPaced : public DeviceFixture {
  protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        psx_in_device_service = 1;
        dma_write(0x1F8010F0u, 0x08888888u);
        // Sets the master enable (bit 23) and the enables of channels 0 and 1 (bits 16 and 17),
        // the two whose completion is checked through the interrupt.
        dma_write(0x1F8010F4u, 0x00830000u);
    }
    // One monochrome block (DC 0, end of block): 64 bytes, 16 words, waiting to be read.
    static void decode_one_mono_block() {
        // The low half of the command is the number of parameter words, here one. That word
        // carries two halfwords, low one first: 0x0000 is the DC value and 0xFE00 the end-of-block
        // code.
        mdec_write(0x1F801820u, 0x28000001u);
        mdec_write(0x1F801820u, 0xFE000000u);
        ASSERT_EQ(mdec_dma_read_ready(), 1);
    }
    // CHCR is written last because its busy bit starts the transfer with the other two registers
    // as they stand.
    static void start(int c, uint32_t madr, uint32_t bcr, uint32_t chcr) {
        dma_write(chan(c, 0), madr);
        dma_write(chan(c, 4), bcr);
        dma_write(chan(c, 8), chcr);
    }
};

// BCR 0x0001000A is one block of ten words, so the transfer takes 140 cycles: 13 + 1 + 125 + 1.
// The interrupt must come on the last of them, with MADR 40 bytes on at 0x1028.
TEST_F(DmaPaced, MdecOutMovesOneWordPerFourteenCycles) {
    decode_one_mono_block();
    start(1, 0x1000u, 0x0001000Au, 0x01000200u);
    EXPECT_EQ(dma_cycles_to_internal_event(), 14u);
    dma_advance(13);
    EXPECT_EQ(dma_read(chan(1, 0)), 0x1000u);
    dma_advance(1);
    EXPECT_EQ(dma_read(chan(1, 0)), 0x1004u);
    EXPECT_EQ(peek(0x1000u), 0x80808080u) << "an all-zero block is 128 unsigned";
    dma_advance(125);
    EXPECT_FALSE(irq(PSX_IRQ_DMA));
    dma_advance(1);
    EXPECT_TRUE(irq(PSX_IRQ_DMA));
    EXPECT_EQ(dma_read(chan(1, 0)), 0x1028u);
    EXPECT_EQ(dma_read(chan(1, 8)) & 0x01000000u, 0u);
}

TEST_F(DmaPaced, MdecInWaitsWhileOutputIsUnread) {
    decode_one_mono_block();
    poke(0x2000u, 0x28000001u);
    poke(0x2004u, 0xFE000000u);
    start(0, 0x2000u, 0x00010002u, 0x01000201u);
    // The refused cycles are not saved up: after the output is drained, one cycle moves exactly
    // one word.
    dma_advance(100);
    EXPECT_EQ(dma_read(chan(0, 0)), 0x2000u) << "the MDEC refuses input";
    for (int i = 0; i < 16; ++i) mdec_dma_read_word();
    dma_advance(1);
    EXPECT_EQ(dma_read(chan(0, 0)), 0x2004u);
    dma_advance(1);
    EXPECT_TRUE(irq(PSX_IRQ_DMA));
    // One block was decoded through the register writes and one through the channel.
    EXPECT_EQ(mdec_get_decode_count(), 2u);
    MdecDebugState st{};
    mdec_debug_get_state(&st);
    EXPECT_EQ(st.dma_in_words, 2u);
}

// Channel 0 feeds the MDEC, but bit 0 of this CHCR is clear, which asks for a transfer to RAM. The
// channel still finishes and raises its flag, so a guest waiting for it does not hang, while MADR
// stays put.
TEST_F(DmaPaced, WrongDirectionCompletesOnNextAdvanceWithoutMoving) {
    start(0, 0x3000u, 0x00010004u, 0x01000200u);
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
    dma_advance(1);
    EXPECT_TRUE(irq(PSX_IRQ_DMA));
    EXPECT_EQ(dma_read(chan(0, 0)), 0x3000u);
}

TEST_F(DmaPaced, SaveStateRoundTripMidTransferIsBitExact) {
    decode_one_mono_block();
    start(1, 0x1000u, 0x0001000Au, 0x01000200u);
    start(4, 0x1000u, 0x00000004u, 0x01000201u);
    // Thirty cycles move two words and leave two cycles towards the third, so the snapshot has to
    // keep a partly elapsed word.
    dma_advance(30);
    std::vector<uint8_t> a(dma_snapshot_bytes()), b(dma_snapshot_bytes());
    ASSERT_EQ(a.size(), 253u);
    dma_snapshot_write(a.data());
    uint8_t mdec_state[4096];
    uint32_t mdec_len = mdec_snapshot_bytes();
    ASSERT_LE(mdec_len, sizeof mdec_state);
    // The MDEC is saved too, because the words still to be moved are in its output; the DMA state
    // alone could not finish the transfer.
    mdec_snapshot_write(mdec_state);
    // Finish in one run, then return to the saved point and finish again.
    dma_advance(1000);
    uint32_t madr_done = dma_read(chan(1, 0));
    // Both devices are reset so that the restored state can come only from the payloads.
    dma_init();
    mdec_init();
    ASSERT_EQ(dma_snapshot_read(a.data(), 253u), 1);
    ASSERT_EQ(mdec_snapshot_read(mdec_state, mdec_len), 1);
    dma_snapshot_write(b.data());
    EXPECT_EQ(a, b);
    EXPECT_EQ(dma_read(chan(1, 0)), 0x1008u);
    dma_advance(1000);
    EXPECT_EQ(dma_read(chan(1, 0)), madr_done);
}

TEST_F(DmaPaced, RejectedPayloadChangesNothing) {
    start(4, 0x1000u, 0x00000004u, 0x01000201u);
    std::vector<uint8_t> good(253), before(253), after(253);
    dma_snapshot_write(good.data());
    before = good;
    struct Bad {
        const char* name;
        uint32_t length;
        int offset;  // byte to change, -1 none
        uint8_t value;
    };
    const Bad cases[] = {
        {"252 bytes", 252, -1, 0},
        {"254 bytes", 254, -1, 0},
        {"walker state 4", 253, 147, 4},
        {"words done above node words", 253, 150 + 16, 9},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> p = good;
        // The buffer is one byte longer than a valid payload, so the 254-byte case stays inside
        // it. In both length cases the other bytes remain valid and only the length can cause the
        // refusal.
        p.resize(254);
        p[0] = 0xEE;  // a changed MADR would show if anything were applied
        if (c.offset >= 0) p[size_t(c.offset)] = c.value;
        EXPECT_EQ(dma_snapshot_read(p.data(), c.length), 0);
        dma_snapshot_write(after.data());
        EXPECT_EQ(after, before);
    }
    EXPECT_EQ(dma_snapshot_read(nullptr, 253), 0);
}

// The paced records hold only what a start and the advances can make: a record whose counts pass
// the longest transfer a start accepts would have the next advance feed billions of words.
TEST_F(DmaPaced, PacedRecordsOutsideTheStartLimitsAreRefused) {
    // The base payload holds a live MDEC output record of ten words with two already moved, so a
    // case can break a single field of it.
    decode_one_mono_block();
    start(1, 0x1000u, 0x0001000Au, 0x01000200u);
    dma_advance(30);
    std::vector<uint8_t> good(253), after(253);
    dma_snapshot_write(good.data());
    // These are the starts of the three paced records, 18 bytes apart; the second enum gives the
    // field offsets within a record.
    enum : size_t { MDEC_IN = 92, MDEC_OUT = 110, CDROM = 128 };
    enum : size_t { ACTIVE = 0, STARTED = 1, TOTAL = 2, REMAINING = 6, CYCLES = 10, START = 14 };
    struct Field {
        size_t at;
        uint32_t value;
    };
    struct Case {
        const char* name;
        std::vector<Field> fields;
        int accepted;
    };
    // The longest block is 0x80000 words, which is 2 MiB, the size of RAM. Accepted cases sit
    // beside refused ones to show that the limits are not too strict.
    const Case cases[] = {
        {"remaining above total", {{MDEC_OUT + REMAINING, 0xFFFFFFFFu}}, 0},
        {"four billion words with their cycles",
         {{MDEC_OUT + TOTAL, 0xFFFFFFFFu},
          {MDEC_OUT + REMAINING, 0xFFFFFFFFu},
          {MDEC_OUT + CYCLES, 0xFFFFFFFFu}},
         0},
        {"one word past the longest block",
         {{MDEC_OUT + TOTAL, 0x80001u}, {MDEC_OUT + REMAINING, 0x80001u}},
         0},
        {"the longest block", {{MDEC_OUT + TOTAL, 0x80000u}, {MDEC_OUT + REMAINING, 0x80000u}}, 1},
        {"active with nothing left", {{MDEC_OUT + REMAINING, 0u}}, 0},
        {"active flag 2", {{MDEC_OUT + ACTIVE, 2u}}, 0},
        {"MDEC record not started", {{MDEC_OUT + STARTED, 0u}}, 0},
        {"MDEC record with a start address", {{MDEC_OUT + START, 0x1000u}}, 0},
        {"idle record with words", {{MDEC_IN + REMAINING, 5u}}, 0},
        {"idle record with cycles", {{MDEC_IN + CYCLES, 5u}}, 0},
        {"CD-ROM transfer in RAM",
         {{CDROM + ACTIVE, 1u},
          {CDROM + TOTAL, 512u},
          {CDROM + REMAINING, 100u},
          {CDROM + START, 0x1000u}},
         1},
        {"CD-ROM transfer starting beyond RAM",
         {{CDROM + ACTIVE, 1u},
          {CDROM + TOTAL, 512u},
          {CDROM + REMAINING, 100u},
          {CDROM + START, 0x7FF000u}},
         0},
        {"CD-ROM transfer marked started",
         {{CDROM + ACTIVE, 1u},
          {CDROM + STARTED, 1u},
          {CDROM + TOTAL, 4u},
          {CDROM + REMAINING, 4u}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The good state is restored each time, because an accepted case leaves its altered values
        // in the controller.
        ASSERT_EQ(dma_snapshot_read(good.data(), 253u), 1);
        std::vector<uint8_t> p = good;
        p[0] = 0xEE;  // a changed MADR would show if anything were applied
        for (const Field& f : c.fields) {
            // The position decides the width. Offset 116 is 24 past the first record, 6 within its
            // own, so it is a four-byte field stored low byte first; offset 129 gives 1, a
            // single-byte flag.
            size_t within = (f.at - MDEC_IN) % 18u;  // records of 18 bytes: two flags, four words
            if (within == ACTIVE || within == STARTED)
                p[f.at] = uint8_t(f.value);
            else
                for (int i = 0; i < 4; ++i) p[f.at + size_t(i)] = uint8_t(f.value >> (8 * i));
        }
        EXPECT_EQ(dma_snapshot_read(p.data(), 253u), c.accepted);
        dma_snapshot_write(after.data());
        // An accepted payload cannot equal the good one, since its first byte was changed, so
        // equality holds exactly when nothing was applied.
        EXPECT_EQ(after == good, !c.accepted) << "a refused payload leaves the machine as it was";
    }
}

}  // namespace
