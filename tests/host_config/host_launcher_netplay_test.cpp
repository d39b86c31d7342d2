// The launcher's netplay request read back at the hand-off: every field lands in the session
// configuration with flags as 0 or 1, the slot count follows the request, the seat list and the
// game's player count within the cap, and no request leaves the configuration alone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host_launcher_netplay.h"
#include "host_settings.h"
#include "psx_netplay.h"

namespace {

RecompLauncherCNetplaySession settled_request() {
    RecompLauncherCNetplaySession r{};
    r.settled = 1;
    r.slot = 1;
    r.value = 2;  // input player
    std::strcpy(r.bind, "127.0.0.1:7777");
    std::strcpy(r.peer, "127.0.0.1:7778");
    r.session_id = 0xBEEF;
    int32_t* w = r.params;
    w[kNpReqDelay] = 3;
    w[kNpReqPrediction] = 7;
    w[kNpReqSlotMask] = 0x3;
    w[kNpReqFlag2] = 5;
    w[kNpReqForceTurn] = 9;
    w[kNpReqMode] = 1;
    w[kNpReqFlag] = 2;
    w[kNpReqValue] = 44;
    w[kNpReqGuestMemcard] = 1;
    w[kNpReqSlotListSet] = 1;
    for (int i = 0; i < PSX_NETPLAY_SEATS; ++i) w[kNpReqSlotList + i] = 10 + i;
    w[kNpReqFlag3] = -1;
    return r;
}

TEST(LauncherNetplayRequest, FieldsLandInTheSessionConfiguration) {
    PsxNetplayConfig cfg;
    psx_netplay_config_defaults(&cfg);
    cfg.transport = PSX_NET_TRANSPORT_LAN;
    RecompLauncherCNetplaySession r = settled_request();
    r.params[kNpReqSlots] = 3;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(host_launcher_read_netplay_request(r, 2, cfg));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(cfg.enabled, 1);
    EXPECT_EQ(cfg.slot, 1);
    EXPECT_EQ(cfg.input_player, 2);
    EXPECT_EQ(cfg.handoff_flag, 1);
    EXPECT_EQ(cfg.handoff_value, 44);
    EXPECT_EQ(cfg.host_spectates, 0);
    EXPECT_EQ(cfg.slot_list_set, 1);
    for (int i = 0; i < PSX_NETPLAY_SEATS; ++i) EXPECT_EQ(cfg.slot_list[i], 10 + i);
    EXPECT_EQ(cfg.slots, 3);
    EXPECT_EQ(cfg.raw_slots, 3);
    EXPECT_EQ(cfg.slot_mask, 3);
    EXPECT_EQ(cfg.delay, 3);
    EXPECT_EQ(cfg.prediction, 7);
    EXPECT_EQ(cfg.handoff_flag2, 1);
    EXPECT_EQ(cfg.handoff_flag3, 1);
    EXPECT_EQ(cfg.force_turn, 1);
    EXPECT_EQ(cfg.mode, PSX_NET_MODE_ROLLBACK);
    EXPECT_EQ(cfg.guest_memcard, 1);
    EXPECT_EQ(cfg.session_id, 0xBEEFu);
    EXPECT_STREQ(cfg.bind, "127.0.0.1:7777");
    EXPECT_STREQ(cfg.peer, "127.0.0.1:7778");
    EXPECT_EQ(cfg.transport, PSX_NET_TRANSPORT_LAN) << "the transport is not the launcher's";
    EXPECT_EQ(host_settings().netplay_from_lobby, 1);
    EXPECT_EQ(out,
              "zandrel: launcher netplay slot=1 slots=3 mask=0x3 bind=127.0.0.1:7777 "
              "peer=127.0.0.1:7778 session=48879\n");
}

TEST(LauncherNetplayRequest, SlotCountFromTheRequestTheSecondCountOrThePlayers) {
    struct Case {
        const char* name;
        int slots, second, slot, spectates, players;
        int want_slots, want_raw;
    };
    const Case cases[] = {
        {"the request's count", 3, 0, 0, 0, 2, 3, 3},
        {"raised to the slot", 2, 0, 2, 0, 2, 3, 2},
        {"capped at four", 6, 0, 0, 0, 2, 4, 6},
        {"a spectating host has five", 6, 0, 0, 1, 2, 5, 6},
        {"the second count", 0, 3, 0, 0, 2, 3, 3},
        {"the game's players", 0, 0, 0, 0, 4, 4, 4},
        {"at least two", 0, 0, 0, 0, 1, 2, 2},
        {"one asked for keeps the raw count", 1, 0, 0, 0, 3, 3, 1},
        {"slot past the players", 0, 0, 3, 0, 2, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecompLauncherCNetplaySession r = settled_request();
        r.slot = c.slot;
        r.params[kNpReqSlots] = c.slots;
        r.params[kNpReqSecondSlots] = c.second;
        r.params[kNpReqHostSpectates] = c.spectates;
        PsxNetplayConfig cfg;
        psx_netplay_config_defaults(&cfg);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(host_launcher_read_netplay_request(r, c.players, cfg));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(cfg.slots, c.want_slots);
        EXPECT_EQ(cfg.raw_slots, c.want_raw);
    }
}

TEST(LauncherNetplayRequest, AddressesAreCutAndAnOffSeatListIsEmpty) {
    RecompLauncherCNetplaySession r = settled_request();
    std::memset(r.peer, 'p', sizeof r.peer);  // no terminator in the record
    r.params[kNpReqSlotListSet] = 0;
    PsxNetplayConfig cfg;
    psx_netplay_config_defaults(&cfg);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(host_launcher_read_netplay_request(r, 2, cfg));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string(cfg.peer), std::string(63, 'p'));
    EXPECT_EQ(cfg.slot_list_set, 0);
    for (int v : cfg.slot_list) EXPECT_EQ(v, -1);
}

TEST(LauncherNetplayRequest, NoRequestLeavesTheConfigurationAndClearsTheLobbyFlag) {
    PsxNetplayConfig cfg;
    psx_netplay_config_defaults(&cfg);
    const PsxNetplayConfig before = cfg;
    host_settings().netplay_from_lobby = 1;
    RecompLauncherCNetplaySession r = settled_request();
    r.settled = 0;
    EXPECT_FALSE(host_launcher_read_netplay_request(r, 2, cfg));
    EXPECT_EQ(std::memcmp(&cfg, &before, sizeof cfg), 0);
    EXPECT_EQ(host_settings().netplay_from_lobby, 0);
}

}  // namespace
