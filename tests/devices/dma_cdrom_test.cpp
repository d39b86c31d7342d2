// DMA channel 3 against the CD-ROM controller: one word per cycle while sector data waits, the
// sector word count for BS 0, the transfer log outside the top 256 KiB, and the history record.
#include "device_fixture.h"

#include "cdrom_test_util.h"

using namespace cdrom_test;

namespace {

// Each test builds a small disc image, brings the drive to a waiting sector and then steps channel
// 3 by hand through dma_advance, so the cycle count of each step is exact. sector_waiting has to
// come before start, because the channel needs data that the controller is ready to give. Log
// totals and history sequence numbers are read before start and compared as differences, so
// records left by earlier transfers do not disturb the result.
class DmaCdrom : public DeviceFixture {
  protected:
    // Reads from `lba` at double speed with 2048-byte sectors until the first sector waits for
    // the host, then raises the data request.
    static void sector_waiting(Drive& d, int32_t lba) {
        uint8_t type = 0;
        d.exchange(0x0E, {0x80}, &type);
        // Disc times run 150 sectors ahead of the lba, at 75 sectors a second and 4500 a minute.
        // For lba 20, a is 170: minute 0, second 2, sector 20.
        const int32_t a = lba + 150;
        d.exchange(0x02, {bcd(a / 4500), bcd(a / 75 % 60), bcd(a % 75)}, &type);
        d.command(0x06);
        d.run_to_irq(6000);
        d.response();
        d.ack();
        // The first interrupt answers the read command itself. It is acknowledged before this
        // second wait, which ends when the sector has arrived.
        ASSERT_NE(d.run_to_irq(2000000), 0u);
        d.response();
        d.ack();
        d.request_data(true);
        ASSERT_EQ(cdrom_dma_ready(), 1);
    }
    static void start(uint32_t madr, uint32_t bcr) {
        dma_write(0x1F8010F0u, 0x08888888u);
        dma_write(chan(3, 0), madr);
        dma_write(chan(3, 4), bcr);
        // CHCR goes last: its busy and trigger bits (24 and 28) start the transfer with the
        // address and count already in place. Bit 0 is clear, so data flows to RAM.
        dma_write(chan(3, 8), 0x11000000u);
    }
};

TEST_F(DmaCdrom, SectorTransferIsPacedAndLogged) {
    TempDir dir;
    const FixtureDisc disc = make_fixture_disc(dir, 100, [](int32_t) { return DataSector{}; });
    Drive d(disc.cue.c_str());
    sector_waiting(d, 20);
    const uint32_t log_before = cd_dma_log_get_total();
    start(0x00100000u, 0u);
    EXPECT_EQ(dma_cdrom_transfer_active(), 1);
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
    dma_advance(10);
    EXPECT_EQ(dma_read(chan(3, 0)), 0x00100028u) << "ten words in ten cycles";
    // BCR 0 stands for 512 words, the 2048 bytes of the sector. 10 + 501 cycles leave exactly one
    // word.
    dma_advance(501);
    EXPECT_EQ(dma_cdrom_transfer_active(), 1) << "one word still to go";
    dma_advance(1);
    EXPECT_EQ(dma_cdrom_transfer_active(), 0);
    EXPECT_EQ(dma_read(chan(3, 8)) & 0x01000000u, 0u);
    const Bytes want = user_pattern(20);
    EXPECT_EQ(std::memcmp(memory_get_ram_ptr() + 0x100000, want.data(), 2048), 0);
    ASSERT_EQ(cd_dma_log_get_total(), log_before + 1u);
    int32_t lba = -2;
    uint32_t address = 0, length = 0;
    cd_dma_log_get_entry(log_before, &lba, &address, &length);
    EXPECT_EQ(lba, cdrom_get_setloc_lba());
    EXPECT_EQ(address, 0x00100000u);
    EXPECT_EQ(length, 2048u);
    cd_dma_log_get_entry(log_before + 1u, &lba, &address, &length);
    EXPECT_EQ(lba, -1) << "not appended yet";
}

TEST_F(DmaCdrom, TopOfRamIsNeverLoggedAndHistoryKeepsFirstAndLastWords) {
    TempDir dir;
    const FixtureDisc disc = make_fixture_disc(dir, 100, [](int32_t) { return DataSector{}; });
    Drive d(disc.cue.c_str());
    sector_waiting(d, 30);
    const uint32_t log_before = cd_dma_log_get_total();
    const uint64_t seq_before = dma_debug_get_cdrom_history(nullptr);
    // RAM ends at 0x200000, so 0x1C0000 is the lowest address whose transfers stay out of the log.
    start(0x001C0000u, 100u);
    dma_advance(100);
    EXPECT_EQ(dma_cdrom_transfer_active(), 0);
    EXPECT_EQ(cd_dma_log_get_total(), log_before);
    const CdromDmaHistoryEntry* ring = nullptr;
    ASSERT_EQ(dma_debug_get_cdrom_history(&ring), seq_before + 1u);
    // The count before the start is also the sequence number of the record this transfer opens;
    // the ring stores it modulo its size.
    const CdromDmaHistoryEntry& e = ring[seq_before % DMA_CDROM_HISTORY_SIZE];
    const uint32_t* words = reinterpret_cast<const uint32_t*>(memory_get_ram_ptr() + 0x1C0000);
    EXPECT_EQ(e.words_requested, 100u);
    EXPECT_EQ(e.words_moved, 100u);
    EXPECT_EQ(e.completed, 1u);
    EXPECT_EQ(e.start_address, 0x001C0000u);
    EXPECT_EQ(e.end_address, 0x001C0190u);
    ASSERT_EQ(e.first_count, 16u);
    ASSERT_EQ(e.last_count, 16u);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(e.first_words[i], words[i]);
        // Of 100 words, the last 16 are numbers 84 to 99.
        EXPECT_EQ(e.last_words[i], words[84 + i]);
    }
}

TEST_F(DmaCdrom, CancelClosesTheHistoryRecordUnfinished) {
    TempDir dir;
    const FixtureDisc disc = make_fixture_disc(dir, 100, [](int32_t) { return DataSector{}; });
    Drive d(disc.cue.c_str());
    sector_waiting(d, 40);
    const uint64_t seq_before = dma_debug_get_cdrom_history(nullptr);
    start(0x00100000u, 0u);
    dma_advance(8);
    // Clearing the busy bit cancels after eight words, 32 bytes, hence the end address 0x100020.
    dma_write(chan(3, 8), 0u);
    EXPECT_EQ(dma_cdrom_transfer_active(), 0);
    const CdromDmaHistoryEntry* ring = nullptr;
    dma_debug_get_cdrom_history(&ring);
    const CdromDmaHistoryEntry& e = ring[seq_before % DMA_CDROM_HISTORY_SIZE];
    EXPECT_EQ(e.completed, 0u);
    EXPECT_EQ(e.words_moved, 8u);
    EXPECT_EQ(e.end_address, 0x00100020u);
    EXPECT_EQ(dma_read(0x1F8010F4u) & 0x7F000000u, 0u) << "no flag";
}

}  // namespace
