// Serial-port save state: size and section ends, the rumble-less form, refused payloads that
// change nothing, a controller answer length past the buffer, and a card read saved mid-sector.
#include "sio_test_support.h"
#include "temp_dir.h"

#include <filesystem>

extern "C" {
#include "memcard_files.h"
}

namespace {

class SioState : public DeviceFixture {};

TEST_F(SioState, SizeAndSectionEnds) {
    EXPECT_EQ(sio_snapshot_bytes(), 581u);
    SioSnapshotSectionEnds e{};
    sio_snapshot_section_ends(&e);
    EXPECT_EQ(e.registers, 10u);
    EXPECT_EQ(e.controllers, 46u);
    EXPECT_EQ(e.cards, 483u);
    EXPECT_EQ(e.pacing, 541u);
    EXPECT_EQ(e.total, 581u);
}

TEST_F(SioState, PayloadsWithoutRumbleAndRefusals) {
    std::vector<uint8_t> p(581), now(581);
    sio_snapshot_write(p.data());
    EXPECT_EQ(sio_snapshot_validate(p.data(), 549), 1);
    EXPECT_EQ(sio_snapshot_validate(p.data(), 548), 0);
    EXPECT_EQ(sio_snapshot_validate(nullptr, 581), 0);
    std::vector<uint8_t> before(581);
    sio_snapshot_write(before.data());
    std::vector<uint8_t> bad = p;
    bad[0] = 0x5A;
    bad[19] = 7;  // port 7 does not exist
    EXPECT_EQ(sio_snapshot_read(bad.data(), 581), 0);
    EXPECT_EQ(sio_snapshot_read(p.data(), 548), 0);
    sio_snapshot_write(now.data());
    EXPECT_EQ(now, before) << "a refused payload applies nothing";
    ASSERT_EQ(sio_snapshot_read(p.data(), 549), 1);
    sio_snapshot_write(now.data());
    for (int pad = 0; pad < 4; ++pad) {
        EXPECT_EQ(std::vector<uint8_t>(now.begin() + 549 + 6 * pad, now.begin() + 555 + 6 * pad),
                  bytes_of({0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}));
    }
    // An answer length past the 8 saved bytes leaves the controller protocol idle.
    p[15] = 2;
    p[31] = 9;
    ASSERT_EQ(sio_snapshot_read(p.data(), 581), 1);
    sio_snapshot_write(now.data());
    EXPECT_EQ(now[15], 0u);
    EXPECT_EQ(now[31], 0u);
}

TEST_F(SioState, LoadedInterruptCountdownFiresAfterItsRegisterAccesses) {
    std::vector<uint8_t> p(581);
    sio_snapshot_write(p.data());
    p[529] = 1;  // countdown armed
    p[533] = 3;  // three register accesses to go
    ASSERT_EQ(sio_snapshot_read(p.data(), 581), 1);
    EXPECT_EQ(sio_cycles_to_irq(0x80u), 3u);
    sio_read(0x1F80104Au);
    sio_read(0x1F80104Au);
    EXPECT_FALSE(irq(PSX_IRQ_SIO0));
    sio_write(0x1F801048u, 0u, 2);
    EXPECT_TRUE(irq(PSX_IRQ_SIO0));
    EXPECT_EQ(sio_peek_stat() & 0x285u, 0x285u);
    int pending = 1;
    sio_get_freeze_diag(&pending, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(pending, 0);
}

TEST_F(SioState, CardReadSavedMidSectorContinuesWithTheNextByte) {
    const zandrel_test::TempDir dir("zandrel_sio_state");
    MemcardSlotConfig cfg = {nullptr, 1, nullptr, 0};
    memcard_init_slots(dir.path().c_str(), &cfg);
    // Header and the first 20 data bytes of sector 0, then save with the selection still held.
    std::vector<uint8_t> head = bytes_of({0x81, 0x52, 0, 0, 0, 0, 0, 0, 0, 0});
    head.insert(head.end(), 20, 0);
    SioAnswer a = sio_exchange(0, head, false);
    EXPECT_EQ(a.rx[10], 'M');
    std::vector<uint8_t> saved(581);
    sio_snapshot_write(saved.data());
    sio_init();
    ASSERT_EQ(sio_snapshot_read(saved.data(), 581), 1);
    std::vector<uint8_t> rest(110, 0);
    a = sio_exchange(0, rest);
    EXPECT_EQ(a.rx[107], 0x0Eu) << "data byte 127";
    EXPECT_EQ(a.rx[108], 0x00u) << "checksum";
    EXPECT_EQ(a.rx[109], 'G');
    memcard_init_slots(nullptr, nullptr);
}

}  // namespace
