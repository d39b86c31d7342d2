// Controller protocol through the serial port: digital and analog reads, configuration mode and
// its commands, mode lock and pending host requests, rumble mapping, absent pads, legacy replies.
#include "sio_test_support.h"

namespace {

// Starts with legacy replies off and a pad in port 0, so configuration commands have to be entered
// properly unless a test says otherwise.
class PadProtocol : public DeviceFixture {
  protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        sio_set_legacy_cfg(0);
        sio_set_pad_connected(0, 1);
    }
};

TEST_F(PadProtocol, ReadExchanges) {
    struct Case {
        const char* name;
        bool analog;
        std::vector<uint8_t> tx, rx;
        std::vector<bool> ack;
    };
    const Case cases[] = {
        {"digital",
         false,
         bytes_of({0x01, 0x42, 0, 0, 0}),
         bytes_of({0xFF, 0x41, 0x5A, 0xFE, 0xFF}),
         {true, true, true, true, false}},
        {"analog",
         true,
         bytes_of({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0}),
         bytes_of({0xFF, 0x73, 0x5A, 0xFE, 0xFF, 0x30, 0x40, 0x10, 0x20}),
         {true, true, true, true, true, true, true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Buttons are active low: 0xFFFE has bit 0 clear, one button held, and goes out low byte
        // first as 0xFE, 0xFF.
        sio_set_pad_state_slot(0, 0xFFFEu);
        // The stick values leave in another order than they are passed: the last two arguments
        // come first in the reply, as 0x30, 0x40, 0x10, 0x20.
        sio_set_pad_analog(0, c.analog, 0x10, 0x20, 0x30, 0x40);
        SioAnswer a = sio_exchange(0, c.tx);
        EXPECT_EQ(a.rx, c.rx);
        EXPECT_EQ(a.ack, c.ack);
    }
}

TEST_F(PadProtocol, AbsentPadsDoNotAnswer) {
    SioAnswer a = sio_exchange(1, bytes_of({0x01, 0x42}));
    EXPECT_EQ(a.rx, bytes_of({0xFF, 0xFF}));
    EXPECT_EQ(a.ack, (std::vector<bool>{false, false}));
    sio_set_pad_connected(0, 0);
    a = sio_exchange(0, bytes_of({0x01}));
    EXPECT_EQ(a.ack, (std::vector<bool>{false}));
}

TEST_F(PadProtocol, ConfigurationModeLockAndPendingRequest) {
    // A 1 in the fourth byte enters configuration mode. The pad then answers reads with 0xF3 and
    // nine bytes, although it is still digital.
    sio_exchange(0, bytes_of({0x01, 0x43, 0x00, 0x01, 0x00}));
    SioAnswer a = sio_exchange(0, bytes_of({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(a.rx[1], 0xF3u);
    EXPECT_EQ(a.rx.size(), 9u);
    EXPECT_FALSE(a.ack.back());
    // Analog and locked; a host request for digital waits.
    sio_exchange(0, bytes_of({0x01, 0x44, 0x00, 0x01, 0x03, 0, 0, 0, 0}));
    EXPECT_EQ(sio_get_pad_analog(0), 1);
    a = sio_exchange(0, bytes_of({0x01, 0x45, 0x00, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(a.rx, bytes_of({0xFF, 0xF3, 0x5A, 0x03, 0x01, 0x01, 0x02, 0x01, 0x00}));
    sio_request_pad_type(0, 0);
    // A short read gives the waiting request a chance to be applied, which the lock and the mode
    // must prevent.
    sio_exchange(0, bytes_of({0x01, 0x42, 0, 0}));
    EXPECT_EQ(sio_get_pad_analog(0), 1) << "locked and in configuration mode";
    // Unlocking has to come before leaving, as it is a configuration command. It keeps analog
    // selected, so the later change to digital comes from the host request.
    sio_exchange(0, bytes_of({0x01, 0x44, 0x00, 0x01, 0x02, 0, 0, 0, 0}));  // unlock
    sio_exchange(0, bytes_of({0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0}));     // leave config
    sio_request_pad_type(0, 0);
    // The address byte alone is enough for the request to take effect.
    sio_exchange(0, bytes_of({0x01}));
    EXPECT_EQ(sio_get_pad_analog(0), 0) << "applied once idle, unlocked and out of config";
}

TEST_F(PadProtocol, RumbleMapRoutesMotorBytes) {
    sio_set_pad_analog(0, 1, 0x80, 0x80, 0x80, 0x80);
    sio_exchange(0, bytes_of({0x01, 0x42, 0x00, 0x55, 0xAA, 0, 0, 0, 0}));
    // Starting from 9 makes the zeros below proof that both outputs were written.
    uint8_t small = 9, large = 9;
    sio_get_pad_rumble(0, &small, &large);
    EXPECT_EQ(small, 0u) << "a reset map ignores motor bytes";
    EXPECT_EQ(large, 0u);
    sio_exchange(0, bytes_of({0x01, 0x43, 0x00, 0x01, 0x00}));
    // Maps the first motor byte to the small motor and the second to the large one. The reply
    // carries the previous map, where 0xFF means unmapped.
    SioAnswer a = sio_exchange(0, bytes_of({0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(a.rx, bytes_of({0xFF, 0xF3, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    sio_exchange(0, bytes_of({0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0}));
    // The map outlasts configuration mode: the same read as before now sets small to 0x55 and
    // large to 0xAA.
    sio_exchange(0, bytes_of({0x01, 0x42, 0x00, 0x55, 0xAA, 0, 0, 0, 0}));
    EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 0xAAu);
    EXPECT_EQ(small, 0x55u);
    // Unplugging the pad silences it, even though the last motor bytes were not zero.
    sio_set_pad_connected(0, 0);
    EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 0u);
}

TEST_F(PadProtocol, LegacyRepliesNeedNoConfigurationMode) {
    sio_set_legacy_cfg(1);
    SioAnswer a = sio_exchange(0, bytes_of({0x01, 0x45, 0x00, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(a.rx[1], 0xF3u);
    EXPECT_TRUE(a.ack[1]);
    // Legacy mode does not answer every configuration command: 0x44 is still refused outside the
    // mode.
    a = sio_exchange(0, bytes_of({0x01, 0x44}));
    EXPECT_EQ(a.rx[1], 0xFFu);
    EXPECT_FALSE(a.ack[1]);
    a = sio_exchange(0, bytes_of({0x01, 0x42, 0, 0, 0}));
    EXPECT_EQ(a.rx[1], 0x41u) << "0x45 did not enter configuration mode";
    sio_set_legacy_cfg(0);
}

TEST_F(PadProtocol, NetplayCanonicalPads) {
    // Analog, odd stick values and a pad in port 3 all differ from the canonical state, so each
    // check below sees a real change.
    sio_set_pad_analog(0, 1, 1, 2, 3, 4);
    sio_set_pad_connected(3, 1);
    sio_netplay_canonicalize_session_pads(1);
    EXPECT_EQ(sio_get_pad_connected(0), 1);
    EXPECT_EQ(sio_get_pad_connected(1), 1);
    EXPECT_EQ(sio_get_pad_connected(3), 0);
    EXPECT_EQ(sio_get_pad_analog(0), 0);
    uint8_t st[4];
    sio_get_pad_sticks(0, st);
    EXPECT_EQ(st[0], 0x80u);
    // A slot out of range gives -1, which no 16-bit button word can equal.
    EXPECT_EQ(sio_get_pad_buttons_slot(9), -1);
}

}  // namespace
