// Serial port: byte timing with the acknowledge and IRQ 7, the transmit buffer, JOY_STAT
// visibility, CTRL acknowledge and reset, gated writes and the interrupt query.
#include "device_fixture.h"

namespace {

constexpr uint32_t TX = 0x1F801040u;
constexpr uint32_t STAT = 0x1F801044u;
constexpr uint32_t CTRL = 0x1F80104Au;

// A pad in port 0 supplies the acknowledge that these timing tests wait for.
class SioExchange : public DeviceFixture {
  protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        sio_set_pad_connected(0, 1);
    }
};

TEST_F(SioExchange, ByteTakes1088CyclesAndAcknowledgeFollows170Later) {
    // 0x1003 sets transmit enable (bit 0), select (bit 1) and the acknowledge interrupt (bit 12).
    sio_write(CTRL, 0x1003u, 2);
    sio_write(TX, 0x01u, 1);
    EXPECT_EQ(sio_peek_stat() & 5u, 0u) << "transmitter busy";
    EXPECT_EQ(sio_cycles_to_irq(0x80u), 1088u);
    sio_advance(1087);
    EXPECT_EQ(sio_peek_rx_data(), 0xFFu);
    EXPECT_EQ(sio_peek_stat() & 7u, 0u);
    sio_advance(1);
    // Bits 0 to 2 say transmitter ready, byte received and transmitter idle. Bits 7 and 9,
    // acknowledge and interrupt, must still be clear.
    EXPECT_EQ(sio_peek_stat() & 0x287u, 7u) << "byte done, acknowledge still to come";
    EXPECT_EQ(sio_cycles_to_irq(0x80u), 170u);
    sio_advance(169);
    EXPECT_FALSE(irq(PSX_IRQ_SIO0));
    sio_advance(1);
    EXPECT_EQ(sio_peek_stat() & 0x280u, 0x280u);
    EXPECT_TRUE(irq(PSX_IRQ_SIO0));
    // All bits set means that no interrupt is due.
    EXPECT_EQ(sio_cycles_to_irq(0x80u), 0xFFFFFFFFu);
    EXPECT_EQ(g_sio_timing_active, 0);
}

TEST_F(SioExchange, AcknowledgeWithoutInterruptEnableSetsOnlyBit7) {
    sio_write(CTRL, 0x0003u, 2);
    sio_write(TX, 0x01u, 1);
    // 1258 is 1088 for the byte plus 170 for the acknowledge.
    sio_advance(1258);
    EXPECT_EQ(sio_peek_stat() & 0x280u, 0x080u);
    EXPECT_FALSE(irq(PSX_IRQ_SIO0));
}

TEST_F(SioExchange, AcknowledgeVisibleForTwoStatReadsAndClearedByCtrlBit4) {
    sio_write(CTRL, 0x1003u, 2);
    sio_write(TX, 0x01u, 1);
    sio_advance(1258);
    // No cycles pass between these reads, so it is the reading itself that uses up bit 7.
    EXPECT_NE(sio_read(STAT) & 0x80u, 0u);
    EXPECT_NE(sio_read(STAT) & 0x80u, 0u);
    EXPECT_EQ(sio_read(STAT) & 0x80u, 0u);
    EXPECT_NE(sio_read(STAT) & 0x200u, 0u) << "the interrupt bit stays until acknowledged";
    // 0x1013 is the same control value with bit 4 added.
    sio_write(CTRL, 0x1013u, 2);
    EXPECT_EQ(sio_read(STAT) & 0x280u, 0u);
}

TEST_F(SioExchange, SecondByteWaitsAndThirdIsDropped) {
    sio_write(CTRL, 0x1003u, 2);
    sio_write(TX, 0x01u, 1);
    sio_write(TX, 0x42u, 1);
    sio_write(TX, 0x00u, 1);
    SioPaceState p{};
    sio_get_pace_state(&p);
    EXPECT_EQ(p.v[2], 1u) << "shifting";
    EXPECT_EQ(p.v[4], 1u) << "buffered";
    EXPECT_EQ(p.v[10], 1u) << "dropped";
    sio_advance(1088);
    EXPECT_EQ(sio_peek_rx_data(), 0xFFu);
    // The buffered byte starts when the first one ends, so its answer is complete at 2176 cycles.
    sio_advance(1088);
    EXPECT_EQ(sio_peek_rx_data(), 0x41u) << "the buffered command byte was answered";
    sio_get_pace_state(&p);
    EXPECT_EQ(p.v[2], 0u);
    EXPECT_EQ(p.v[12], 1u) << "promoted";
}

TEST_F(SioExchange, GatedWritesAndMaskedQueries) {
    uint32_t gated = sio_get_tx_gated();
    // Selected but without transmit enable, so the byte is counted as gated and never starts
    // shifting.
    sio_write(CTRL, 0x0002u, 2);
    sio_write(TX, 0x01u, 1);
    EXPECT_EQ(sio_get_tx_gated(), gated + 1u);
    EXPECT_EQ(sio_peek_stat(), 5u);
    EXPECT_EQ(g_sio_timing_active, 0);
    sio_write(CTRL, 0x0003u, 2);
    sio_write(TX, 0x01u, 1);
    EXPECT_EQ(sio_cycles_to_irq(0x7Fu), 0xFFFFFFFFu) << "mask without bit 7";
    EXPECT_EQ(sio_cycles_to_irq(0xFFu), 1088u);
}

TEST_F(SioExchange, ResetAndDeselectCancelInFlightBytes) {
    sio_write(CTRL, 0x1003u, 2);
    sio_write(TX, 0x01u, 1);
    // Bit 6 resets the port, which also clears the control register itself.
    sio_write(CTRL, 0x0040u, 2);
    EXPECT_EQ(sio_peek_stat(), 5u);
    EXPECT_EQ(sio_peek_ctrl(), 0u);
    EXPECT_EQ(g_sio_timing_active, 0);
    // Well past the 1258 cycles a surviving byte would need to raise its interrupt.
    sio_advance(5000);
    EXPECT_FALSE(irq(PSX_IRQ_SIO0));
    // Dropping transmit enable while selected cancels the byte but keeps the selection.
    sio_write(CTRL, 0x1003u, 2);
    sio_write(TX, 0x01u, 1);
    sio_write(CTRL, 0x1002u, 2);
    EXPECT_EQ(g_sio_timing_active, 0);
    EXPECT_EQ(sio_peek_stat() & 5u, 5u);
}

}  // namespace
