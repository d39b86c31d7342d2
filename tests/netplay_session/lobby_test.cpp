// The lobby client interface without a lobby client: the endpoint setting and the answers that
// carry meaning (seats, BIOS settlement, refusal texts).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "psx_lobby.h"

namespace {

// Exercises the lobby calls while no room is joined. The endpoint comes from the environment or a
// built-in address, queries give fixed neutral answers, and requests are refused with -1 and a
// text cut to the caller's buffer. The tests do not depend on one another; the first changes a
// process-wide variable and unsets it again at the end.
TEST(Lobby, EndpointFromEnvironment) {
    unsetenv("PSX_NET_LOBBY_URL");
    std::string builtin = psx_lobby_default_url();
    EXPECT_EQ(builtin.rfind("ws://", 0), 0u) << builtin;
    setenv("PSX_NET_LOBBY_URL", "", 1);
    EXPECT_EQ(psx_lobby_default_url(), builtin);
    setenv("PSX_NET_LOBBY_URL", "wss://lobby.example:9/x", 1);
    EXPECT_STREQ(psx_lobby_default_url(), "wss://lobby.example:9/x");
    unsetenv("PSX_NET_LOBBY_URL");
}

TEST(Lobby, NotConnectedAndRefused) {
    EXPECT_EQ(psx_lobby_handoff_active(), 0);
    EXPECT_EQ(psx_lobby_connected(), 0);
    EXPECT_EQ(psx_lobby_list_get(0), nullptr);
    EXPECT_EQ(psx_lobby_set_ready(nullptr), -1);
    EXPECT_EQ(psx_lobby_connect("ws://x", "me"), -1);
    EXPECT_EQ(psx_lobby_spectator_slot_base(), 64);
    EXPECT_STREQ(psx_lobby_game_version(), "0.3.36");
    EXPECT_STREQ(psx_lobby_player_id(), "");

    const PsxLobbyJoinInfo* join = psx_lobby_join_info();
    ASSERT_NE(join, nullptr);
    PsxLobbyJoinInfo zero;
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(std::memcmp(join, &zero, sizeof zero), 0);
    EXPECT_NE(static_cast<const void*>(psx_lobby_bios_offer()),
              static_cast<const void*>(psx_lobby_memcard_offer()));

    // Seats run from 0 to 7. Slot 64, the spectator base checked above, is not a seat.
    for (int seat : {0, 7}) EXPECT_EQ(psx_lobby_seat_valid(seat), 1) << seat;
    for (int seat : {8, -1, 64}) EXPECT_EQ(psx_lobby_seat_valid(seat), 0) << seat;
}

TEST(Lobby, SettlesOnOpenBios) {
    // Nine bytes is the exact need: the eight letters of the token plus its terminator.
    char token[9];
    uint32_t crc = 0xDEAD;
    char note[8] = "note";
    EXPECT_EQ(psx_lobby_settle_session_bios(token, sizeof token, &crc, note, sizeof note), 0);
    EXPECT_STREQ(token, "openbios");
    EXPECT_EQ(crc, 0u);
    EXPECT_STREQ(note, "");
    EXPECT_EQ(psx_lobby_settle_session_bios(token, sizeof token, nullptr, nullptr, 0), 0);

    // One byte too short: the call refuses with -1 instead of cutting the token, and leaves both
    // the token and the CRC as they were.
    char small[8] = "keep";
    crc = 5;
    EXPECT_EQ(psx_lobby_settle_session_bios(small, sizeof small, &crc, nullptr, 0), -1);
    EXPECT_STREQ(small, "keep");
    EXPECT_EQ(crc, 5u);
    EXPECT_EQ(psx_lobby_settle_session_bios(nullptr, 64, &crc, nullptr, 0), -1);
}

TEST(Lobby, RefusalTextsFitTheirBuffers) {
    // Room for nine characters and the terminator, hence the cut after "this buil".
    char text[10];
    EXPECT_EQ(psx_lobby_replay_room("room", text, sizeof text), -1);
    EXPECT_STREQ(text, "this buil");
    char full[64];
    EXPECT_EQ(psx_lobby_ingest_record("{}", full, sizeof full), -1);
    EXPECT_STREQ(full, "this build has no lobby client");
    EXPECT_EQ(psx_lobby_replay_room("room", nullptr, 10), -1);

    // The key is present, yet the answer is 0 and an empty string, so old buffer content cannot
    // pass for a value.
    char out[8] = "stale";
    EXPECT_EQ(psx_lobby_json_str("{\"a\":\"b\"}", "a", out, sizeof out), 0);
    EXPECT_STREQ(out, "");
}

}  // namespace
