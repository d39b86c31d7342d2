// The netplay operations over fake netplay tables (this build has no transport): the lobby
// snapshot, connecting, joining, taking over a settled match, candidate addresses and the
// block-list push.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher_test_support.h"
#include "netplay/launcher_moderation.h"
#include "netplay/launcher_netplay.h"
#include "temp_dir.h"

using namespace launcher_test;

namespace {

// Drives the netplay operations of the model with a table whose answers come from one FakeNet. The
// fixture builds the table over its own FakeNet and hands it to the model. From then on a test
// changes the fields of f to play the part of the lobby server, calls an np_ function and checks
// the model, the snapshot or the counters in f. The order of steps inside a test matters, since
// status texts, the selected lobby and the push state carry over from one call to the next.
struct FakeNet {
    std::vector<RecompLauncherCLobbySeat> seats;
    std::vector<RecompLauncherCLobbyEntry> lobbies;
    std::vector<RecompLauncherCLocalAddress> addresses;
    int max_players = 0, spectators = 0, spectator_first = 0, lobby_type = 0;
    bool connected = false;
    int connects = 0, lists = 0, handoffs = 0, join_answer = 0;
    std::string joined_id, joined_bind, pushed;
    int pushes = 0;
    RecompLauncherCNetplaySession session{};
};

FakeNet* net(void* ud) { return static_cast<FakeNet*>(ud); }

// The callbacks look at the FakeNet each time they run, so a test can change seats, lobbies or
// answers after the table is built. FakeNet must outlive the table, which holds a plain pointer to
// it. Callbacks that are not assigned here stay null.
RecompLauncherCNetplayCallbacks full_table(FakeNet* f) {
    RecompLauncherCNetplayCallbacks t{};
    t.user_data = f;
    t.seat_count = [](void* ud) { return static_cast<int>(net(ud)->seats.size()); };
    // The index must be below seat_count; unlike lobby_get, this callback does not test it.
    t.seat_get = [](void* ud, int i, RecompLauncherCLobbySeat* out, int) {
        *out = net(ud)->seats[static_cast<size_t>(i)];
        return 1;
    };
    t.room_max_players = [](void* ud, int) { return net(ud)->max_players; };
    t.spectators_supported = [](void*) { return 1; };
    t.spectator_count = [](void* ud) { return net(ud)->spectators; };
    t.spectator_first_index = [](void* ud, int) { return net(ud)->spectator_first; };
    t.lobby_type = [](void* ud) { return net(ud)->lobby_type; };
    t.is_connected = [](void* ud) { return net(ud)->connected ? 1 : 0; };
    t.connect = [](void* ud) { ++net(ud)->connects; };
    t.list_lobbies = [](void* ud) { ++net(ud)->lists; };
    t.lobby_get = [](void* ud, int i, RecompLauncherCLobbyEntry* out, int) {
        if (i < 0 || i >= static_cast<int>(net(ud)->lobbies.size())) return 0;
        *out = net(ud)->lobbies[static_cast<size_t>(i)];
        return 1;
    };
    t.join_lobby = [](void* ud, const char* id, const char*, const char* bind) {
        net(ud)->joined_id = id;
        net(ud)->joined_bind = bind;
        return net(ud)->join_answer;
    };
    t.get_session = [](void* ud, RecompLauncherCNetplaySession* out) {
        *out = net(ud)->session;
        return 1;
    };
    t.handoff_done = [](void* ud) { ++net(ud)->handoffs; };
    // A 0 past the last entry is the sole sign of the end, as the table has no callback here that
    // gives the number of addresses.
    t.local_address_get = [](void* ud, int i, RecompLauncherCLocalAddress* out, int) {
        if (i >= static_cast<int>(net(ud)->addresses.size())) return 0;
        *out = net(ud)->addresses[static_cast<size_t>(i)];
        return 1;
    };
    t.push_blocked = [](void* ud, const char* ids) {
        net(ud)->pushed = ids;
        ++net(ud)->pushes;
    };
    return t;
}

// The number is the seat's place in the room and has nothing to do with its position in the seats
// vector. A long name is cut to the field and still terminated.
RecompLauncherCLobbySeat seat(int number, const char* name, int ready = 0, int spectator = 0) {
    RecompLauncherCLobbySeat s{};
    s.seat = number;
    std::snprintf(s.name, sizeof s.name, "%s", name);
    s.ready = ready;
    s.is_spectator = spectator;
    return s;
}

// The table is a member, not a local of SetUp, because the model keeps a pointer to it. Each test
// gets a new model, FakeNet and folder.
class NetplayTableTest : public ::testing::Test {
  protected:
    zandrel_test::TempDir dir{"launcher-netplay"};
    std::unique_ptr<LauncherModel> m{new LauncherModel()};
    FakeNet f;
    RecompLauncherCNetplayCallbacks table = full_table(&f);
    void SetUp() override {
        RecompLauncherCConfig c = psx_config();
        c.netplay_offered = 1;
        c.netplay = &table;
        RecompLauncherCSettings s = base_settings();
        lm_set_program_dir_for_tests(dir.path().c_str());
        launcher_model_init(m.get(), &s, &c, "");
    }
};

TEST_F(NetplayTableTest, SnapshotPlacesSeatsAndSpectators) {
    f.max_players = 2;
    f.spectators = 9;  // clamped to 4
    f.spectator_first = 10;
    // Spectators are placed by their seat minus the first spectator index: "Watcher" has 11 - 10 =
    // 1, while "Lost" would land at 10, past the four places. Among the players, Ada and Bob fit
    // the capacity of 2, and Bob is the one not ready.
    f.seats = {seat(0, "Ada", 1),         seat(1, "Bob"),        seat(5, "Far"), seat(9, "Nine"),
               seat(11, "Watcher", 0, 1), seat(20, "Lost", 0, 1)};
    LobbySnapshot snap;
    np_lobby_snapshot(m.get(), &table, &snap);
    EXPECT_EQ(snap.capacity, 2);
    EXPECT_EQ(snap.spectator_count, 4);
    EXPECT_EQ(snap.seated, 2);  // seat 5 is beyond the capacity
    EXPECT_EQ(snap.not_ready_count, 1);
    EXPECT_STREQ(snap.not_ready_names, "Bob");
    // Seat 5 is still marked present although it is left out of the seated count.
    EXPECT_EQ(snap.seat_present[5], 1);
    EXPECT_EQ(snap.spectator_present[1], 1);
    EXPECT_STREQ(snap.spectators[1].name, "Watcher");
    EXPECT_EQ(snap.link_lobby, 0);
    // A room answer of 1 falls back to the remembered count.
    f.max_players = 1;
    // The count of 9 from before is still set, yet a first index of 0 turns the spectators off.
    f.spectator_first = 0;  // spectators ignored
    f.lobby_type = 1;
    m->np_room_players = 4;
    np_lobby_snapshot(m.get(), &table, &snap);
    EXPECT_EQ(snap.capacity, 4);
    EXPECT_EQ(snap.spectator_count, 0);
    EXPECT_EQ(snap.link_lobby, 1);
}

TEST_F(NetplayTableTest, AnEmptyTableOrNoneShowsNothing) {
    // With every callback null, each operation below has to do without an answer and still leave
    // the model in a usable state.
    RecompLauncherCNetplayCallbacks empty{};
    m->netplay = &empty;
    LobbySnapshot snap;
    np_lobby_snapshot(m.get(), &empty, &snap);
    EXPECT_EQ(snap.seated, 0);
    EXPECT_GE(snap.capacity, 2);
    np_connect_and_list(m.get());
    EXPECT_TRUE(m->np_list_requested);
    np_join_selected(m.get());
    EXPECT_STREQ(m->np_status, "Select a lobby from the server list.");
    // An index is now selected, but the table cannot supply the entry, so the message differs from
    // the one for no selection.
    m->np_selected_lobby = 0;
    np_join_selected(m.get());
    EXPECT_STREQ(m->np_status, "Selected lobby is no longer available.");
    np_try_launch(m.get());
    EXPECT_EQ(m->action, LAUNCHER_ACTION_NONE);
    // With netplay off, the join must return before it writes a status; the text is emptied first
    // to make that visible.
    m->netplay_available = false;
    m->np_status[0] = '\0';
    np_join_selected(m.get());
    EXPECT_STREQ(m->np_status, "");
    EXPECT_STREQ(np_effective_name(m.get()), m->cur.player_name);
}

TEST_F(NetplayTableTest, ConnectJoinAndLaunch) {
    // The fake reports no connection, so this call has to connect, and it asks for the list in the
    // same step.
    np_connect_and_list(m.get());
    EXPECT_EQ(f.connects, 1);
    EXPECT_EQ(f.lists, 1);
    EXPECT_STREQ(m->np_status, "Connecting to lobby server\xE2\x80\xA6");
    RecompLauncherCLobbyEntry lan{};
    std::snprintf(lan.id, sizeof lan.id, "lan:127.0.0.1:7777");
    lan.max_players = 4;
    RecompLauncherCLobbyEntry locked{};
    locked.locked = 1;
    f.lobbies = {lan, locked};
    m->np_selected_lobby = 0;
    np_join_selected(m.get());
    EXPECT_EQ(f.joined_id, "lan:127.0.0.1:7777");
    // The port of the local bind depends on what is free on the machine, so the test looks at the
    // start of the text alone.
    EXPECT_EQ(f.joined_bind.rfind("0.0.0.0:", 0), 0u);
    EXPECT_TRUE(m->np_lan);
    EXPECT_STREQ(m->np_room_address, "127.0.0.1:7777");
    // The player limit of the chosen entry is remembered as the room size, the same field that the
    // snapshot falls back to.
    EXPECT_EQ(m->np_room_players, 4);
    // The same lobby is joined again, now with a refusal; the code -3 has its own message.
    f.join_answer = -3;
    np_join_selected(m.get());
    EXPECT_STREQ(m->np_status,
                 "No LAN/Direct IP lobby at that address. If the host is online, join from the "
                 "server list.");
    // The second entry is locked, so selecting it leads to the password window.
    m->np_selected_lobby = 1;
    np_join_selected(m.get());
    EXPECT_TRUE(m->np_password_modal_open);

    np_try_launch(m.get());  // not settled yet
    EXPECT_EQ(m->action, LAUNCHER_ACTION_NONE);
    // Launching waits for settled. Then the session is copied into the settings that the game
    // starts with, the action becomes PLAY and the handoff is reported once; the earlier try added
    // nothing to that count.
    f.session.settled = 1;
    f.session.session_id = 77;
    np_try_launch(m.get());
    EXPECT_EQ(m->action, LAUNCHER_ACTION_PLAY);
    EXPECT_EQ(m->cur.netplay_session.session_id, 77u);
    EXPECT_EQ(f.handoffs, 1);
}

TEST_F(NetplayTableTest, CandidateAddresses) {
    RecompLauncherCLocalAddress a{}, b{}, empty{};
    std::snprintf(a.address, sizeof a.address, "192.168.1.5");
    std::snprintf(b.address, sizeof b.address, "10.0.0.2");
    // Four entries shrink to two: the blank one and the repeated one are dropped. The preferred
    // address is then chosen although it is not first in the list.
    f.addresses = {a, empty, a, b};
    std::snprintf(m->np_preferred_address, sizeof m->np_preferred_address, "10.0.0.2");
    np_refresh_host_ip(m.get());
    EXPECT_EQ(m->np_address_count, 2);
    EXPECT_STREQ(m->np_host_address, "10.0.0.2");
    // With no candidates the preferred address is not used either; a fixed word takes its place.
    f.addresses.clear();
    np_refresh_host_ip(m.get());
    EXPECT_STREQ(m->np_host_address, "Unavailable");
}

TEST_F(NetplayTableTest, BlockListPushedOncePerConnection) {
    recomp_moderation_load(dir.path().c_str());
    recomp_moderation_set("acc-9", "Mallory", 2);
    f.connected = true;
    np_push_blocks(m.get());
    // The second call on the same connection sends nothing. A call while disconnected makes the
    // model forget that it has sent the list, so the next connection gets it again and the total
    // becomes 2.
    np_push_blocks(m.get());
    EXPECT_EQ(f.pushes, 1);
    EXPECT_EQ(f.pushed, "acc-9");
    f.connected = false;
    np_push_blocks(m.get());
    f.connected = true;
    np_push_blocks(m.get());
    EXPECT_EQ(f.pushes, 2);
    // The moderation list is shared by the whole process, so the entry is taken out again.
    recomp_moderation_set("acc-9", nullptr, 0);
}

}  // namespace
