// The network settings file (golden text, LF and CR-LF), the netplay error codes and Join
// Direct, over a fake netplay table.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "launcher_golden.h"
#include "launcher_test_support.h"
#include "netplay/launcher_netplay_settings.h"
#include "temp_dir.h"

using namespace launcher_test;

namespace {

// Tests the network settings file, the texts for lobby error codes, direct joins and lobby
// creation against a fake netplay table. The model calls the table's callbacks, which get a Fake
// through user_data and record what they were given or return what the test put there. A test
// therefore sets the fake's answer first, calls one np_ function, then checks both the model's
// fields and the fake's records. The lobby creation test adds a real UDP socket, because the port
// check works on the system's own ports.
struct Fake {
    std::string error;
    int cleared = 0, join_answer = 0;
    std::string url, joined;
    int relay = -1;
};
Fake* fake(void* ud) { return static_cast<Fake*>(ud); }

// The table is a member because the model goes on using it after SetUp; the config and settings
// are locals that are needed just for the init call. A test can still add a callback to t later,
// as the lobby creation test does.
class NetplaySettingsTest : public ::testing::Test {
  protected:
    zandrel_test::TempDir dir{"launcher-np-settings"};
    std::unique_ptr<LauncherModel> m{new LauncherModel()};
    Fake f;
    RecompLauncherCNetplayCallbacks t{};
    void SetUp() override {
        t.user_data = &f;
        // The returned pointer belongs to f.error and holds until a test assigns a new code.
        t.last_error = [](void* ud) { return fake(ud)->error.c_str(); };
        t.clear_last_error = [](void* ud) { ++fake(ud)->cleared; };
        t.set_lobby_url = [](void* ud, const char* url) { fake(ud)->url = url; };
        t.set_host_relay = [](void* ud, int host) {
            fake(ud)->relay = host;
            return 0;
        };
        // Keeps the id that the model built and returns the code chosen by the test, so both
        // success and each refusal can be played through.
        t.join_lobby = [](void* ud, const char* id, const char*, const char*) {
            fake(ud)->joined = id;
            return fake(ud)->join_answer;
        };
        RecompLauncherCConfig c = psx_config();
        c.netplay_offered = 1;
        c.netplay = &t;
        RecompLauncherCSettings s = base_settings();
        lm_set_program_dir_for_tests(dir.path().c_str());
        launcher_model_init(m.get(), &s, &c, "");
    }
};

TEST_F(NetplaySettingsTest, FileRoundTrip) {
    const std::string path = (dir / "saves/netplay/network settings").string();
    safe_copy(m->np_lobby_url, sizeof m->np_lobby_url, "https://lobby.example.net");
    safe_copy(m->np_host_address, sizeof m->np_host_address, "192.168.1.5");
    safe_copy(m->np_port, sizeof m->np_port, "7777");
    m->np_relay_by_host = true;
    ASSERT_TRUE(np_save_network_settings(m.get(), path.c_str()));  // makes saves/netplay
    EXPECT_EQ(slurp_file(path), golden_text("network settings"));
    for (bool windows : {false, true}) {
        std::unique_ptr<LauncherModel> fresh{new LauncherModel()};
        *fresh = *m;
        // The copy carries the values just saved, so they are blanked first; what is found
        // afterwards must have been read from the file. The saved host address comes back in
        // np_preferred_address, not in np_host_address.
        fresh->np_lobby_url[0] = fresh->np_port[0] = fresh->np_host_address[0] =
            fresh->np_preferred_address[0] = '\0';
        fresh->np_relay_by_host = false;
        dir.write("saves/netplay/network settings", windows ? crlf(golden_text("network settings"))
                                                            : golden_text("network settings"));
        np_load_network_settings(fresh.get(), path.c_str());
        EXPECT_STREQ(fresh->np_lobby_url, "https://lobby.example.net");
        EXPECT_STREQ(fresh->np_preferred_address, "192.168.1.5");
        EXPECT_STREQ(fresh->np_port, "7777");
        EXPECT_TRUE(fresh->np_relay_by_host);
        // The URL and the relay choice have to reach the netplay table too, not just the model.
        EXPECT_EQ(f.url, "https://lobby.example.net");
        EXPECT_EQ(f.relay, 1);
    }
    // The second line has no equals sign, so the reader also meets a line that it cannot split
    // into a key and a value.
    dir.write("saves/netplay/network settings", "relay=HOST\nnoequals\n");
    m->np_relay_by_host = false;
    np_load_network_settings(m.get(), path.c_str());
    EXPECT_FALSE(m->np_relay_by_host);  // values are compared exactly
}

TEST_F(NetplaySettingsTest, ErrorCodes) {
    struct Case {
        const char* code;
        const char* status;
    } cases[] = {
        {"need_players", "Need two players before starting."},
        {"game_mismatch", "This lobby is for a different game."},
        {"something_new", "Lobby error: something_new"},
        {"cooldown", "Matchmaking: Cooldown For Declining"},
    };
    // The first two codes have fixed texts and an unknown one is shown as it came, after a prefix.
    // The fake keeps its error after a clear, so each pass must set a new code.
    for (const Case& k : cases) {
        f.error = k.code;
        np_ingest_last_error(m.get());
        EXPECT_STREQ(m->np_status, k.status);
    }
    EXPECT_EQ(f.cleared, 4);
    f.error = "";  // nothing to ingest: no change, no clear
    np_ingest_last_error(m.get());
    EXPECT_EQ(f.cleared, 4);
    // A rejected name takes another path than the other codes: the name is emptied and the name
    // window opens with its own error text.
    f.error = "name_rejected";
    safe_copy(m->cur.player_name, sizeof m->cur.player_name, "Rude");
    np_ingest_last_error(m.get());
    EXPECT_STREQ(m->np_status, "Matchmaking: Cooldown For Declining");  // the status stays
    EXPECT_STREQ(m->cur.player_name, "");
    EXPECT_TRUE(m->np_name_modal_open);
    EXPECT_STREQ(m->np_name_error, "That name can't be used. Please pick another one.");
}

TEST_F(NetplaySettingsTest, JoinDirect) {
    // 0 and 65536 lie just outside the valid range of 1 to 65535, and "12a" shows that the whole
    // text must be digits.
    for (const char* bad : {"0", "65536", "12a", ""}) EXPECT_FALSE(np_port_text_valid(bad)) << bad;
    EXPECT_TRUE(np_port_text_valid("7777"));
    safe_copy(m->np_direct_address, sizeof m->np_direct_address, "127.0.0.1");
    safe_copy(m->np_direct_port, sizeof m->np_direct_port, "12a");
    EXPECT_FALSE(np_join_direct(m.get()));
    // The port is checked before the table is called, so the fake has seen no id.
    EXPECT_EQ(f.joined, "");
    safe_copy(m->np_direct_port, sizeof m->np_direct_port, "7777");
    f.join_answer = -2;
    EXPECT_FALSE(np_join_direct(m.get()));
    EXPECT_STREQ(m->np_status, "Incorrect password.");
    f.join_answer = 0;
    EXPECT_TRUE(np_join_direct(m.get()));
    // The id is "lan:" plus address and port; the room address shown to the user drops that
    // prefix.
    EXPECT_EQ(f.joined, "lan:127.0.0.1:7777");
    EXPECT_STREQ(m->np_room_address, "127.0.0.1:7777");
    EXPECT_TRUE(m->np_lan);
}

}  // namespace

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The create_lobby callback ignores its user data and leaves its results in these globals.
int g_created;
std::string g_endpoint;
int g_count;

TEST_F(NetplaySettingsTest, CreateLobbyChecksPortsOnLoopback) {
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());  // the settings file goes to the working folder
    t.create_lobby = [](void*, const char*, const char* endpoint, const char*,
                        RecompLauncherCSettings*, int, int count) {
        ++g_created;
        g_endpoint = endpoint;
        g_count = count;
        return 0;
    };
    safe_copy(m->np_host_address, sizeof m->np_host_address, "127.0.0.1");
    safe_copy(m->np_port, sizeof m->np_port, "0");
    EXPECT_FALSE(np_create_lobby_allowed(m.get()));  // port 0
    // Hold a port on loopback so the LAN room cannot take it.
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    // The port stays 0 in the zeroed address, so the system picks a free one; getsockname then
    // reads that port back into the same struct, in network byte order.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const std::string held = std::to_string(ntohs(a.sin_port));
    safe_copy(m->np_port, sizeof m->np_port, held.c_str());
    // No verified disc: the create-status line says so.
    EXPECT_FALSE(np_create_lobby(m.get()));
    EXPECT_STREQ(np_create_status(), "Disc TOC not valid for netplay.");
    // These fields together stand for a checked disc that is fit for netplay. Once they are set,
    // the same port that was in the model before passes np_create_lobby_allowed, which does not
    // notice that it is in use.
    m->media_selected = m->disc_checked = true;
    m->disc_check.verdict = 1;
    m->disc_check.netplay_ready = 1;
    safe_copy(m->disc_check.fingerprint, sizeof m->disc_check.fingerprint, "abc");
    EXPECT_TRUE(np_create_lobby_allowed(m.get()));
    m->np_host_lan = true;
    EXPECT_FALSE(np_create_lobby(m.get()));
    EXPECT_EQ(std::string(m->np_status),
              "Port " + held + " is already in use. Choose a different port for this LAN lobby.");
    // The LAN attempt stops at the busy port, before create_lobby is called.
    EXPECT_EQ(g_created, 0);
    EXPECT_FALSE(m->np_lan);  // no room was made: the model is not in a LAN room
    // Online: the next free port is taken instead.
    m->np_host_lan = false;
    // Nine players are more than a lobby takes; the count that reaches the callback must be at
    // most 8.
    m->np_host_players = 9;
    ASSERT_TRUE(np_create_lobby(m.get()));
    EXPECT_EQ(g_created, 1);
    EXPECT_NE(g_endpoint, "127.0.0.1:" + held);
    // Searching backwards from position 0 can match just at the start, so this is a test for the
    // prefix: the host stays and the port alone changes.
    EXPECT_EQ(g_endpoint.rfind("127.0.0.1:", 0), 0u);
    EXPECT_LE(g_count, 8);
    EXPECT_TRUE(m->np_lan);  // not connected to a lobby server: the room is LAN only
    EXPECT_TRUE(std::filesystem::exists(dir / "saves/netplay/network settings"));
    // The socket stays open until here so that the port is busy for both the LAN and the online
    // attempt.
    close(fd);
    std::filesystem::current_path(cwd);
}

}  // namespace
