// Memory-card diagnostics: the read summary that fills up at 32 entries, and the data-write
// watch that records the first store whose low byte is the armed card byte.
#include <gtest/gtest.h>

#include <cstring>

extern "C" {
#include "cpu_state.h"
#include "psx_memcard_diag.h"
}

namespace {

TEST(CardReadSummary, FillsUpAt32AndKeepsThePeek) {
    card_read_summary_reset();
    card_read_summary_set_dest(0x80010000u);  // no entry: nothing
    uint8_t sector[128];
    // Starts at 1 so that no peek byte is zero and a copied sector differs from the zero peek of
    // an entry recorded without data.
    for (int i = 0; i < 128; ++i) sector[i] = uint8_t(i + 1);
    g_debug_current_func_addr = 0x80031000u;
    g_debug_last_store_pc = 0x80031010u;
    card_read_summary_record(1, 0x52, 0x3F, 0x7E, 127, sector);
    card_read_summary_record(0, 0x52, 0x40, 0x11, 127, nullptr);
    // Fills in the newest entry only: e[1] gets this address while e[0] keeps 0, as no destination
    // was set between the two records.
    card_read_summary_set_dest(0x80020000u);
    // Points at the live table, not a copy: e[31] is read further down through this same pointer,
    // after more reads have been recorded.
    const CardReadSummaryEntry* e = nullptr;
    ASSERT_EQ(card_read_summary_get(&e), 2);
    EXPECT_EQ(e[0].seq, 0u);
    EXPECT_EQ(e[0].sector, 0x3Fu);
    EXPECT_EQ(e[0].slot, 1u);
    EXPECT_EQ(e[0].command, 0x52u);
    EXPECT_EQ(e[0].checksum, 0x7Eu);
    EXPECT_EQ(e[0].data_index, 127u);
    EXPECT_EQ(e[0].func, 0x80031000u);
    EXPECT_EQ(e[0].store_pc, 0x80031010u);
    EXPECT_EQ(e[0].dest, 0u);
    EXPECT_EQ(std::memcmp(e[0].peek, sector, 16), 0);
    EXPECT_EQ(e[1].seq, 1u);
    EXPECT_EQ(e[1].dest, 0x80020000u);
    EXPECT_EQ(e[1].peek[0], 0u);
    // Adds 31 records to the two above, 33 in all. The last one, sector 32, finds the table full,
    // so e[31] still holds sector 31.
    for (int i = 2; i < 33; ++i) card_read_summary_record(0, 0x52, uint16_t(i), 0, 0, nullptr);
    EXPECT_EQ(card_read_summary_get(nullptr), 32);
    EXPECT_EQ(e[31].sector, 31u) << "the 33rd read is not recorded";
    card_read_summary_reset();
    EXPECT_EQ(card_read_summary_get(nullptr), 0);
}

TEST(CardDataWrites, FirstMatchingStoreIsRecordedOnce) {
    card_data_writes_reset();
    EXPECT_EQ(card_data_writes_check(0x1000, 0x34, 1), 0) << "not armed";
    card_data_writes_arm(0x34, 11, 7, 1);
    EXPECT_EQ(card_data_writes_check(0x1000, 0x35, 1), 0);
    g_debug_last_store_pc = 0x80040008u;
    // Only the low byte is compared: 0x1234 ends in 0x34 and matches, yet the entry keeps the full
    // value and width. The match also disarms the watch.
    EXPECT_EQ(card_data_writes_check(0x1004, 0x1234, 2), 1);
    EXPECT_EQ(card_data_writes_check(0x1008, 0x34, 1), 0) << "disarmed";
    const CardDataWriteEntry* ring = nullptr;
    uint64_t total = 0;
    int head = -1;
    ASSERT_EQ(card_data_writes_get(&ring, &total, &head), 1);
    EXPECT_EQ(total, 1u);
    // The head is the slot the next entry will use, not the slot of the newest one.
    EXPECT_EQ(head, 1);
    EXPECT_EQ(ring[0].address, 0x1004u);
    EXPECT_EQ(ring[0].value, 0x1234u);
    EXPECT_EQ(ring[0].width, 2u);
    EXPECT_EQ(ring[0].card_state, 11u);
    EXPECT_EQ(ring[0].data_index, 7u);
    EXPECT_EQ(ring[0].slot, 1u);
    EXPECT_EQ(ring[0].store_pc, 0x80040008u);
}

TEST(CardDataWrites, RingWrapsAfter4096) {
    card_data_writes_reset();
    for (uint32_t i = 0; i < 4097; ++i) {
        // Each match disarms the watch, so it is armed again for every store, with the low byte of
        // the value about to be written.
        card_data_writes_arm(i & 0xFF, 10, 0, 0);
        ASSERT_EQ(card_data_writes_check(0x2000 + i, i, 4), 1);
    }
    const CardDataWriteEntry* ring = nullptr;
    uint64_t total = 0;
    int head = 0;
    EXPECT_EQ(card_data_writes_get(&ring, &total, &head), 4096);
    EXPECT_EQ(total, 4097u);
    // The 4097th entry, seq 4096, wrapped into slot 0 and replaced seq 0, so the next free slot is
    // 1 and slot 1 now holds the oldest entry. The total keeps counting past the ring size.
    EXPECT_EQ(head, 1);
    EXPECT_EQ(ring[0].seq, 4096u);
    EXPECT_EQ(ring[1].seq, 1u);
    card_data_writes_reset();
    EXPECT_EQ(card_data_writes_get(nullptr, nullptr, nullptr), 0);
}

}  // namespace
