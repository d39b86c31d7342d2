// The DMA registers as the bus meets them: a byte or halfword store writes the whole 32-bit word
// the bus carries (data in its lanes, zero elsewhere), CHCR keeps only the bits a channel has,
// and the OT clear waits for its trigger bit.
#include "device_fixture.h"

namespace {

constexpr uint32_t DPCR = 0x1F8010F0u;
constexpr uint32_t DICR = 0x1F8010F4u;

using DmaNarrowStores = DeviceFixture;

struct NarrowStore {
    const char* name;
    uint32_t reg;     // the register's word address
    uint32_t offset;  // byte offset of the store
    int size;         // 1 or 2
    uint32_t data;
    uint32_t expect;  // the register afterwards, starting from 0xFFFFFFFF written whole
};

void store(uint32_t address, uint32_t data, int size) {
    if (size == 1)
        psx_write_byte_raw(address, static_cast<uint8_t>(data));
    else
        psx_write_half_raw(address, static_cast<uint16_t>(data));
}

TEST_F(DmaNarrowStores, EachRegisterTakesTheWholeBusWord) {
    const NarrowStore cases[] = {
        {"madr_half_lo", 0x1F8010A0u, 0, 2, 0x1234u, 0x00001234u},
        {"madr_half_hi", 0x1F8010A0u, 2, 2, 0x0012u, 0x00120000u},
        {"madr_byte_1", 0x1F8010A0u, 1, 1, 0x56u, 0x00005600u},
        {"bcr_half_hi", 0x1F8010C4u, 2, 2, 0x0004u, 0x00040000u},
        {"bcr_byte_0", 0x1F8010C4u, 0, 1, 0x10u, 0x00000010u},
        {"chcr_byte_0", 0x1F8010A8u, 0, 1, 0x03u, 0x00000003u},
        {"chcr_half_lo", 0x1F8010C8u, 0, 2, 0xFFFFu, 0x00000703u},
        {"dpcr_half_lo", DPCR, 0, 2, 0x4321u, 0x00004321u},
        {"dpcr_byte_3", DPCR, 3, 1, 0x07u, 0x07000000u},
        {"dicr_half_hi", DICR, 2, 2, 0x0001u, 0x00010000u},
    };
    for (const NarrowStore& c : cases) {
        SCOPED_TRACE(c.name);
        dma_init();
        dma_write(c.reg, c.reg == DICR ? 0x00FF803Fu : 0x00FFFFFFu);  // nothing starts
        store(c.reg + c.offset, c.data, c.size);
        EXPECT_EQ(dma_read(c.reg), c.expect);
    }
}

struct ChcrCase {
    int channel;
    uint32_t written;
    uint32_t kept;
};

TEST_F(DmaNarrowStores, ChcrKeepsOnlyTheBitsTheChannelHas) {
    // Nothing is enabled in DPCR, so no write starts a transfer.
    dma_write(DPCR, 0u);
    const ChcrCase cases[] = {
        {0, 0xFFFFFFFFu, 0x71770703u}, {2, 0x8E88F8FCu, 0x00000000u}, {4, 0x11000201u, 0x11000201u},
        {3, 0x60770103u, 0x60770103u}, {6, 0xFFFFFFFFu, 0x51000002u}, {6, 0x00000000u, 0x00000002u},
        {6, 0x2E770701u, 0x00000002u},
    };
    for (const ChcrCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "channel " << c.channel << " 0x" << std::hex << c.written);
        dma_write(chan(c.channel, 8), c.written);
        EXPECT_EQ(dma_read(chan(c.channel, 8)), c.kept);
    }
    dma_init();
    EXPECT_EQ(dma_read(chan(6, 8)), 2u) << "the OT clear always counts down";
}

TEST_F(DmaNarrowStores, OtClearWaitsForItsTriggerBit) {
    dma_write(DPCR, 0x08000000u);
    dma_write(chan(6, 0), 0x10Cu);
    dma_write(chan(6, 4), 4u);
    dma_write(chan(6, 8), 0x01000002u);
    EXPECT_EQ(peek(0x10Cu), 0u) << "no trigger: nothing cleared";
    EXPECT_EQ(dma_read(chan(6, 8)), 0x01000002u) << "busy, waiting";
    dma_write(chan(6, 8), 0x11000002u);
    EXPECT_EQ(peek(0x10Cu), 0x108u);
    EXPECT_EQ(peek(0x100u), 0x00FFFFFFu);
    EXPECT_EQ(dma_read(chan(6, 8)) & 0x11000000u, 0u);
}

}  // namespace
