// The netplay screens in the real launcher window on an Xvfb server of the test's own (Mesa's
// llvmpipe), each driven once by a fake netplay table through the scripted driver, with a
// screenshot of each; and the screens' small rules under a headless ImGui context.
// LAUNCHER_NETPLAY_SHOTS=<folder> keeps the screenshots there; each is compared with its golden
// copy in tests/launcher/golden/netplay (LAUNCHER_GOLDEN_UPDATE=1 rewrites those).
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../host_blackbox/xvfb_server.h"
#include "../launcher/launcher_test_support.h"
#include "launcher_window.h"
#include "netplay/launcher_emoji.h"
#include "netplay/launcher_moderation.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "ui/launcher_ui.h"
#include "ui/ui_netplay.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wcast-qual"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

using namespace launcher_test;

namespace {

// ---- A fake netplay service: two lobbies, three players online, a room of four seats ----
struct FakeNet {
    bool connected = true;
    bool in_room = false;
    bool host = true;
    int automatch = 0;  // automatch_state
    int sign_in = 0;
    std::vector<std::string> sent;
    bool swap_asked = false;
    int swap_answer = -1;
    int list_kind = 0;
    int lobby_reads = 0, seat_reads = 0, online_reads = 0, chat_reads = 0, match_reads = 0,
        sign_in_reads = 0;
    int address_reads = 0, url_reads = 0, delay_reads = 0, plan_reads = 0;
    std::string joined_queue, reported;
};

FakeNet* net(void* ud) { return static_cast<FakeNet*>(ud); }

int lobby_get(void* ud, int i, RecompLauncherCLobbyEntry* e, int) {
    ++net(ud)->lobby_reads;
    if (i == 0) {
        std::strcpy(e->id, "lobby-1");
        std::strcpy(e->name, "Saturday Race");
        std::strcpy(e->country, "fr");
        e->players = 1, e->max_players = 2, e->latency_ms = 42, e->spectators_allowed = 1,
        e->spectator_limit = 4;
        return 1;
    }
    if (i == 1) {
        e->players = 3, e->max_players = 4, e->locked = 1, e->lobby_type = 1, e->latency_ms = -1;
        std::strcpy(e->id, "lobby-2");
        return 1;
    }
    return 0;
}

struct Online {
    char name[64];
    char account_id[40];
    char country[4];
    char current_lobby[64];
    int32_t in_lobby, hosting, is_you;
};

int online_get(void* ud, int i, void* out, int) {
    ++net(ud)->online_reads;
    auto* p = static_cast<Online*>(out);
    const char* names[3] = {"Me", "Rika", "Tomas"};
    if (i < 0 || i > 2) return 0;
    std::strcpy(p->name, names[i]);
    std::snprintf(p->account_id, sizeof p->account_id, "acct-%d", i);
    std::strcpy(p->country, i == 1 ? "jp" : "us");
    p->is_you = i == 0;
    p->in_lobby = i == 1, p->hosting = i == 1;
    std::strcpy(p->current_lobby, "Saturday Race");
    return 1;
}

int chat_get(void* ud, int i, void* out) {
    ++net(ud)->chat_reads;
    auto* msg = static_cast<NetplayChatMessage*>(out);
    if (i == 0) {
        msg->system = 1;
        std::strcpy(msg->text, "Welcome to the lobby server.");
    } else if (i == 1) {
        std::strcpy(msg->sender, "Rika");
        std::strcpy(msg->account_id, "acct-1");
        std::strcpy(msg->message_id, "m-1");
        std::strcpy(msg->text, "anyone up for a race?");
    } else {
        return 0;
    }
    msg->sequence = static_cast<uint32_t>(i + 1);
    return 1;
}

int seat_get(void* ud, int i, RecompLauncherCLobbySeat* s, int) {
    ++net(ud)->seat_reads;
    const char* names[3] = {"Me", "Rika", "Watcher"};
    if (i < 0 || i > 2) return 0;
    std::strcpy(s->name, names[i]);
    std::snprintf(s->account_id, sizeof s->account_id, "acct-%d", i);
    s->seat = i == 2 ? 8 : i;
    s->is_spectator = i == 2;
    s->is_self = i == 0;
    s->is_host = i == 0 && net(ud)->host;
    s->ping_ms = i == 0 ? 0 : 35;
    s->ready = 1;
    s->bios_known = 1, s->has_bios_dump = 1;
    s->card_capable = 1, s->has_card = 1, s->card_offered = i == 1;
    std::strcpy(s->country, "de");
    return 1;
}

int match_get(void* ud, RecompLauncherCAutomatchMatch* out) {
    ++net(ud)->match_reads;
    std::strcpy(out->opponent_name, "Rika");
    std::strcpy(out->opponent_handle, "rika");
    std::strcpy(out->country, "jp");
    std::strcpy(out->queue_name, "Ranked 1v1");
    out->latency_ms = 48;
    out->seconds_left = 5;
    return 1;
}

RecompLauncherCNetplayCallbacks fake_table(FakeNet* n) {
    RecompLauncherCNetplayCallbacks t{};
    t.user_data = n;
    t.is_connected = [](void* ud) { return net(ud)->connected ? 1 : 0; };
    t.lobby_count = [](void*) { return 2; };
    t.lobby_get = lobby_get;
    t.online_player_count = [](void*) { return 3; };
    t.online_player_get = online_get;
    t.server_chat_send = [](void* ud, const char* text) {
        net(ud)->sent.push_back(text);
        return 0;
    };
    t.server_chat_count = [](void*) { return 2; };
    t.server_chat_get = chat_get;
    t.room_chat_send = t.server_chat_send;
    t.room_chat_count = t.server_chat_count;
    t.room_chat_get = chat_get;
    t.in_room = [](void* ud) { return net(ud)->in_room ? 1 : 0; };
    t.is_room_host = [](void* ud) { return net(ud)->host ? 1 : 0; };
    t.seat_count = [](void*) { return 3; };
    t.seat_get = seat_get;
    t.room_max_players = [](void*, int) { return 2; };
    t.spectators_supported = [](void*) { return 1; };
    t.spectator_count = [](void*) { return 2; };
    t.spectator_first_index = [](void*, int) { return 8; };
    t.move_player = [](void*, int, int) { return 0; };
    t.kick = [](void*, int) {};
    t.set_card_offer = [](void*, int, int) {};
    t.sign_in_supported = [](void*) { return 1; };
    t.begin_sign_in = [](void*) { return 0; };
    t.sign_in_state = [](void* ud) {
        ++net(ud)->sign_in_reads;
        return net(ud)->sign_in;
    };
    t.signed_in_name = [](void*) -> const char* { return "Me"; };
    t.automatch_state = [](void* ud) { return net(ud)->automatch; };
    t.automatch_match_get = match_get;
    t.automatch_answer = [](void*, int) {};
    t.automatch_available = [](void*) { return 1; };
    t.report_message = [](void* ud, const void* ids, int count, const char* reason, const char*) {
        const char* first = static_cast<const char* const*>(ids)[0];
        net(ud)->reported = std::string(first) + "/" + std::to_string(count) + "/" + reason;
        return 0;
    };
    t.automatch_queue_count = [](void*) { return 2; };
    t.automatch_queue_get = [](void*, int i, void* out, int) {
        if (i < 0 || i > 1) return 0;
        char* rec = static_cast<char*>(out);  // id 0, label 48, description 112, release 240
        std::strcpy(rec, i == 0 ? "ranked-1v1" : "casual");
        std::strcpy(rec + 48, i == 0 ? "Ranked 1v1" : "Casual");
        std::strcpy(rec + 112,
                    i == 0 ? "Fixed delay 2, rollback on." : "Any settings the pair agrees on.");
        std::strcpy(rec + 240, "1.0.3");
        return 1;
    };
    t.automatch_join = [](void* ud, const char* id) {
        net(ud)->joined_queue = id;
        return 0;
    };
    t.set_list_kind = [](void* ud, int kind) { net(ud)->list_kind = kind; };
    t.local_address_get = [](void* ud, int i, RecompLauncherCLocalAddress* out, int) {
        ++net(ud)->address_reads;
        if (i > 1) return 0;
        std::strcpy(out->address, i == 0 ? "192.168.1.20" : "10.0.0.5");
        std::strcpy(out->label, i == 0 ? "Local network" : "VPN");
        return 1;
    };
    t.lobby_url = [](void* ud) -> const char* {
        ++net(ud)->url_reads;
        return "lobby.example.invalid:7000";
    };
    t.set_host_relay = [](void*, int) { return 0; };
    t.host_relay = [](void*) { return 1; };
    t.input_delay = [](void* ud) {
        ++net(ud)->delay_reads;
        return 25;  // shown clamped to 20
    };
    t.input_prediction = [](void*) { return 40; };
    t.rollback_enabled = [](void*) { return 1; };
    t.mod_plan_count = [](void*) { return 2; };
    t.mod_plan_get = [](void* ud, int i, void* out, int) {
        ++net(ud)->plan_reads;
        char* rec = static_cast<char*>(
            out);  // package_id 0, version 96, name 128, installed 192, problem 196
        std::strcpy(rec, i == 0 ? "pkg.hud" : "pkg.tracks");
        std::strcpy(rec + 96, "1.2.0");
        std::strcpy(rec + 128, i == 0 ? "Clean HUD" : "Bonus Tracks");
        const int32_t installed = i == 0;
        std::memcpy(rec + 192, &installed, 4);
        std::strcpy(rec + 300, "hud.minimal");
        return 1;
    };
    t.missing_mod_count = [](void*, int) { return 1; };
    t.incoming_swap = [](void* ud, char* name, int size, int* seat) {
        if (!net(ud)->swap_asked) return 0;
        std::snprintf(name, static_cast<size_t>(size), "Rika");
        *seat = 1;
        return 1;
    };
    t.answer_swap = [](void* ud, int accept) {
        net(ud)->swap_answer = accept;
        net(ud)->swap_asked = false;
    };
    return t;
}

// A disc the fake check passes for netplay.
int netplay_disc(const char* path, RecompLauncherCDiscVerify* out) {
    fake_disc_verify(path, out);
    std::snprintf(out->fingerprint, sizeof out->fingerprint, "%s", "0123456789abcdef");
    return 1;
}

RecompLauncherCModProvider fake_mods() {
    RecompLauncherCModProvider p{};
    p.feature_count = [](void*) { return 0; };
    p.feature_get = [](void*, int, RecompLauncherCModFeature*) { return 0; };
    return p;
}

// ---- The window runs ----
class NetplayScreensTest : public ::testing::Test {
  protected:
    blackbox::XvfbServer x;
    zandrel_test::TempDir dir{"launcher-netplay"};
    std::unique_ptr<ScopedEnv> display;
    ScopedEnv video{"SDL_VIDEODRIVER", "x11"};
    ScopedEnv hidden{"LNG_TEST_HIDDEN", "1"};
    ScopedEnv launch{"RECOMP_NETPLAY_LAUNCH", nullptr};
    std::string shots;
    FakeNet fake;
    RecompLauncherCNetplayCallbacks table{};
    RecompLauncherCModProvider mods = fake_mods();
    std::string disc;
    std::filesystem::path was = std::filesystem::current_path();

    void SetUp() override {
        if (x.display().empty()) GTEST_SKIP() << x.why();
        display = std::make_unique<ScopedEnv>("DISPLAY", x.display().c_str());
        const char* keep = std::getenv("LAUNCHER_NETPLAY_SHOTS");
        shots = keep && keep[0] ? keep : dir.path().string();
        std::filesystem::create_directories(shots);
        lm_set_program_dir_for_tests(dir.path().c_str());
        // The launcher loads the moderation list once per process: each test's list lives in its
        // own program folder, not in the first test's (gone by now).
        recomp_moderation_load(dir.path().c_str());
        // The binding stores and the network settings file are written into the working folder.
        std::filesystem::current_path(dir.path());
        launcher_set_front_end(launcher_window_front_end());
        table = fake_table(&fake);
        disc = (dir / "game.cue").string();
        FILE* f = std::fopen(disc.c_str(), "w");
        if (f) std::fclose(f);
    }
    void TearDown() override {
        launcher_set_front_end(nullptr);
        std::filesystem::current_path(was);
    }

    // Runs the launcher with the fake table and a script; the screenshot's path.
    std::string run(const std::string& name, const std::string& steps,
                    RecompLauncherCSettings* out = nullptr) {
        RecompLauncherCConfig c = psx_config();
        c.netplay_offered = 1;
        c.netplay = &table;
        c.disc_verify = netplay_disc;
        c.mods = &mods;
        RecompLauncherCSettings s = base_settings();
        std::strcpy(s.player_name, "Me");
        if (out) std::memcpy(s.player_name, out->player_name, sizeof s.player_name);
        const std::string shot = shots + "/" + name + ".png";
        ScopedEnv script("LNG_SCRIPT", ("size:1000x720;" + steps + ";wait:3;shot:" + shot).c_str());
        char path[512] = "";
        testing::internal::CaptureStderr();
        recomp_launcher_run_window("Netplay", &s, &c, nullptr, disc.c_str(), path, sizeof path);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("[imgui-error]"), std::string::npos) << err;
        if (out) *out = s;
        return shot;
    }
};

// The picture matches its golden copy in tests/launcher/golden/netplay (same size; at most
// 0.05 % of the pixels differ by more than 48 in a channel, which leaves room for a blinking
// text cursor and rasterizer rounding, not for a missing panel, text line or dialog).
// LAUNCHER_GOLDEN_UPDATE=1 writes the pictures of the run as the new golden copies.
void expect_picture(const std::string& path) {
    const std::filesystem::path golden = std::filesystem::path(ZANDREL_SOURCE_DIR) /
                                         "tests/launcher/golden/netplay" /
                                         std::filesystem::path(path).filename();
    const char* update = std::getenv("LAUNCHER_GOLDEN_UPDATE");
    if (update && update[0] == '1') {
        std::filesystem::create_directories(golden.parent_path());
        std::filesystem::copy_file(path, golden, std::filesystem::copy_options::overwrite_existing);
    }
    int w = 0, h = 0, n = 0, gw = 0, gh = 0;
    unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr) << path;
    unsigned char* want = stbi_load(golden.c_str(), &gw, &gh, &n, 3);
    if (!want) {
        stbi_image_free(px);
        FAIL() << "no golden picture " << golden;
    }
    size_t differ = 0;
    if (w == gw && h == gh) {
        for (size_t i = 0; i < static_cast<size_t>(w) * h * 3; i += 3) {
            bool off = false;
            for (size_t c = 0; c < 3; ++c) off |= std::abs(px[i + c] - want[i + c]) > 48;
            differ += off;
        }
    }
    stbi_image_free(px);
    stbi_image_free(want);
    ASSERT_EQ(w, gw) << path;
    ASSERT_EQ(h, gh) << path;
    EXPECT_LE(differ, static_cast<size_t>(w) * h / 2000)
        << path << " differs from " << golden << " in " << differ << " pixels";
}

TEST_F(NetplayScreensTest, ModePageShowsBothCardsAndTheSignInLine) {
    fake.sign_in = 2;
    expect_picture(run("mode_page", "view:netplay_mode"));
    EXPECT_GT(fake.sign_in_reads, 0);
}

TEST_F(NetplayScreensTest, NetplayPageListsLobbiesPlayersAndServerChat) {
    expect_picture(run("netplay_page", "view:netplay_mode;view:netplay"));
    EXPECT_GT(fake.lobby_reads, 0);
    EXPECT_GT(fake.online_reads, 0);
    EXPECT_GT(fake.chat_reads, 0);
}

TEST_F(NetplayScreensTest, LobbyScreenShowsSeatsSpectatorsAndRoomChat) {
    fake.in_room = true;
    expect_picture(run("lobby", "view:lobby"));
    EXPECT_GT(fake.seat_reads, 0);
    EXPECT_GT(fake.chat_reads, 0);
}

TEST_F(NetplayScreensTest, BeingInARoomShowsTheLobbyAndLeavingItTheList) {
    fake.in_room = true;
    run("lobby_follow", "view:netplay;wait:2");
    EXPECT_GT(fake.seat_reads, 0);  // only the lobby screen and its footer read seats
    fake.in_room = false;
    fake.seat_reads = 0;
    fake.lobby_reads = 0;
    run("lobby_left", "view:lobby;wait:2");
    EXPECT_EQ(fake.seat_reads, 0);
    EXPECT_GT(fake.lobby_reads, 0);  // back on the lobby list
}

TEST_F(NetplayScreensTest, MatchOfferOpensTheMatchFoundDialog) {
    fake.automatch = 2;
    expect_picture(run("match_found", "view:netplay"));
    EXPECT_GT(fake.match_reads, 0);
}

TEST_F(NetplayScreensTest, MissingNameOpensThePlayerNameDialogAndTypingSavesIt) {
    RecompLauncherCSettings s{};  // no player name: the netplay page asks for one
    run("player_name_saved",
        "view:netplay;wait:2;text:Nova;wait:1;shot:" + shots + "/player_name.png;key:Return", &s);
    expect_picture(shots + "/player_name.png");
    EXPECT_STREQ(s.player_name, "Nova");
}

// The footer's buttons at the scripted 1000 x 720 size: Host Lobby, Network Settings, and Join
// Direct (LAN / Direct IP page); in the lobby Settings and, for a guest, View Mods.
TEST_F(NetplayScreensTest, HostLobbyDialogListsThisMachinesAddresses) {
    expect_picture(run("host_lobby", "view:netplay;wait:2;click:119,658"));
    EXPECT_GT(fake.address_reads, 0);
}

TEST_F(NetplayScreensTest, NetworkSettingsDialogShowsTheServerAddress) {
    expect_picture(run("network_settings", "view:netplay;wait:2;click:309,658"));
    EXPECT_GT(fake.url_reads, 0);
}

TEST_F(NetplayScreensTest, LanCardLeadsToTheDirectListAndJoinDirect) {
    expect_picture(
        run("join_direct", "view:netplay_mode;wait:2;click:234,292;wait:2;click:880,658"));
    EXPECT_EQ(fake.list_kind, 1);
}

TEST_F(NetplayScreensTest, JoiningALockedLobbyAsksForItsPassword) {
    table.join_lobby = [](void* ud, const char*, const char* password, const char*) {
        net(ud)->sent.push_back(password);
        return -2;
    };
    expect_picture(run(
        "join_lobby", "view:netplay;wait:2;click:616,247;wait:2;text:secret;click:565,420;wait:2"));
    // The row's Join opened the dialog; its own Join sent the typed password (refused: it stays open).
    ASSERT_EQ(fake.sent.size(), 1u);
    EXPECT_EQ(fake.sent[0], "secret");
}

TEST_F(NetplayScreensTest, LobbySettingsDialogShowsTheRoomsMatchSettings) {
    fake.in_room = true;
    expect_picture(run("lobby_settings", "view:lobby;wait:2;click:249,658"));
    EXPECT_GT(fake.delay_reads, 0);
}

TEST_F(NetplayScreensTest, GuestSeesTheHostsModPlanWithDownloadsOff) {
    fake.in_room = true;
    fake.host = false;
    expect_picture(run("lobby_mods", "view:lobby;wait:2;click:365,658"));
    EXPECT_GT(fake.plan_reads, 0);
}

TEST_F(NetplayScreensTest, SwapRequestAsksAndKeepMySeatDeclines) {
    fake.in_room = true;
    fake.swap_asked = true;
    expect_picture(run("swap_seats", "view:lobby;wait:2"));
    EXPECT_EQ(fake.swap_answer, -1);  // asked, not yet answered
}

// Without in_room the lobby test is the model's LAN-room flag: opening Host Lobby on the LAN page
// (a room not yet made) keeps the lobby list and its dialog, it never shows the lobby screen.
TEST_F(NetplayScreensTest, HostLobbyOnTheLanPageWithoutInRoomStaysOnTheList) {
    table.in_room = nullptr;
    expect_picture(run("host_lobby_lan",
                       "view:netplay_mode;wait:2;click:234,292;wait:2;click:119,658;wait:3"));
    EXPECT_GT(fake.address_reads, 0);  // the Host Lobby dialog is open
    EXPECT_EQ(fake.seat_reads, 0);     // and the lobby screen was never drawn
}

// The automatch button with more than one queue asks which; a queue's button joins it.
TEST_F(NetplayScreensTest, AutomatchWithQueuesAsksWhichQueueToJoin) {
    const std::string list = shots + "/automatch_queues.png";
    expect_picture(run("automatch_queued", "view:netplay;wait:2;click:880,658;wait:2;shot:" + list +
                                               ";click:420,319;wait:2"));
    expect_picture(shots + "/automatch_queues.png");
    EXPECT_EQ(fake.joined_queue, "ranked-1v1");
}

// A right click on a chat line's sender opens the player menu; its Report Message opens the
// report dialog, whose Send Report sends the line's id with the chosen reason.
TEST_F(NetplayScreensTest, ChatSendersMenuReportsTheirMessage) {
    fake.sign_in = 2;  // signed in: the Online card goes straight to the lobby list
    const std::string menu = shots + "/player_menu.png", dialog = shots + "/report_message.png";
    expect_picture(
        run("report_sent",
            "view:netplay_mode;wait:2;click:678,292;wait:2;rclick:66,465;wait:2;shot:" + menu +
                ";click:170,592;wait:2;shot:" + dialog + ";click:480,514;wait:2"));
    expect_picture(menu);
    expect_picture(dialog);
    EXPECT_EQ(fake.reported, "m-1/1/harassment");
}

// The player menu's Ignore adds the player to the moderation list; Moderation list opens the
// Ignored & Blocked dialog, whose Remove takes the entry off again.
TEST_F(NetplayScreensTest, IgnoredAndBlockedListsWhatTheMenuAdded) {
    fake.sign_in = 2;  // signed in: the Online card goes straight to the lobby list
    // Block Tomas from his row's menu, then open the list from Rika's (Tomas's row is hidden now).
    const std::string menu = shots + "/player_menu_online.png";
    expect_picture(run("ignored_blocked",
                       "view:netplay_mode;wait:2;click:678,292;wait:2;rclick:740,230;wait:2;"
                       "click:818,323;wait:2;rclick:740,204;wait:2;shot:" +
                           menu + ";click:830,331;wait:2"));
    expect_picture(menu);
    EXPECT_EQ(recomp_moderation_level("acct-2"), 2);
    // A second run reads the list back from the program folder; Remove empties it.
    expect_picture(
        run("moderation_removed",
            "view:netplay_mode;wait:2;click:678,292;wait:2;rclick:740,204;wait:2;click:830,331;"
            "wait:2;click:670,378;wait:2"));
    EXPECT_EQ(recomp_moderation_level("acct-2"), 0);
    EXPECT_EQ(recomp_moderation_count(), 0);
}

// ---- Rules under a headless context ----
class HeadlessNetplay : public ::testing::Test {
  protected:
    void SetUp() override {
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
    }
    void TearDown() override { ImGui::DestroyContext(); }
};

TEST_F(HeadlessNetplay, ChatLinesAreTrimmedAndAFailedSendKeepsTheLine) {
    FakeNet n;
    ChatPanelIo io{&n,
                   [](void* ud, const char* text) {
                       net(ud)->sent.push_back(text);
                       return net(ud)->connected ? 0 : 1;
                   },
                   nullptr, nullptr};
    auto m = std::make_unique<LauncherModel>();
    char line[256] = "   hi   ";
    EXPECT_TRUE(chat_send_line(m.get(), io, "Chat is not available in this room.", line));
    ASSERT_EQ(n.sent.size(), 1u);
    EXPECT_EQ(n.sent[0], "hi");
    EXPECT_STREQ(line, "");
    std::strcpy(line, "   ");
    EXPECT_FALSE(chat_send_line(m.get(), io, "x", line));
    EXPECT_EQ(n.sent.size(), 1u);
    EXPECT_STREQ(line, "   ");
    n.connected = false;
    std::strcpy(line, "hello");
    EXPECT_FALSE(chat_send_line(m.get(), io, "Chat is not available in this room.", line));
    EXPECT_STREQ(line, "hello");
    EXPECT_STREQ(m->np_status, "Chat is not available in this room.");
}

TEST_F(HeadlessNetplay, ReportSendsOneMessageWithTheReasonKey) {
    static std::string s_reason;
    static int s_answer;
    RecompLauncherCNetplayCallbacks t{};
    t.report_message = [](void*, const void* ids, int count, const char* reason, const char*) {
        s_reason = std::string(static_cast<const char* const*>(ids)[0]) + "/" +
                   std::to_string(count) + "/" + reason;
        return s_answer;
    };
    auto m = std::make_unique<LauncherModel>();
    m->netplay_available = true;
    m->netplay = &t;
    m->np_report_open = true;
    std::strcpy(m->np_report_message_id, "m-1");
    m->np_report_reason = 9;  // left over: sent as the first reason
    s_answer = 1;
    EXPECT_FALSE(np_send_report(m.get()));
    EXPECT_EQ(s_reason, "m-1/1/harassment");
    EXPECT_TRUE(m->np_report_open);
    EXPECT_STREQ(m->np_report_error, "Could not send the report. Are you still connected?");
    s_answer = 0;
    m->np_report_reason = 5;
    EXPECT_TRUE(np_send_report(m.get()));
    EXPECT_EQ(s_reason, "m-1/1/cheating_claim");
    EXPECT_FALSE(m->np_report_open);
    EXPECT_STREQ(m->np_status, "Report sent to the moderation queue.");
}

TEST_F(HeadlessNetplay, LobbyNameFollowsThePlayerNameOnlyWhileItIsTheDefault) {
    auto m = std::make_unique<LauncherModel>();
    std::strcpy(m->cur.player_name, "Ann");
    std::strcpy(m->np_lobby_title, "Ann's Lobby");
    np_commit_local_name(m.get(), "Bo");
    EXPECT_STREQ(m->cur.player_name, "Bo");
    EXPECT_STREQ(m->np_lobby_title, "Bo's Lobby");
    std::strcpy(m->np_lobby_title, "Friday Night");
    np_commit_local_name(m.get(), "Cy");
    EXPECT_STREQ(m->np_lobby_title, "Friday Night");
}

TEST_F(HeadlessNetplay, EmojiBecomeOneSpriteEachAndNeverSplit) {
    // A 26 x 26 flag sheet of 1-pixel cells, every cell present (opaque).
    std::vector<unsigned char> sheet(26 * 26 * 4, 0xFF);
    auto* rgba = static_cast<unsigned char*>(std::malloc(sheet.size()));
    std::memcpy(rgba, sheet.data(), sheet.size());
    ASSERT_TRUE(recomp_emoji_flags_take(rgba, 26, 26));
    const char flag[] = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";  // FR
    const std::string text = std::string("go ") + flag + " " + flag;
    char out[96];
    g_emoji_px = 0;
    emoji_display(text.c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out), text);  // conversion off
    g_emoji_px = 16;
    const size_t before = g_emoji_sprites.size();
    emoji_display(text.c_str(), out, sizeof out);
    EXPECT_EQ(g_emoji_sprites.size(), before + 1);
    const uint32_t cp = g_emoji_sprites.back().codepoint;
    const char enc[5] = {
        static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
        static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F)), 0};
    EXPECT_EQ(std::string(out), std::string("go ") + enc + " " + enc);
    char restored[1024];
    emoji_restore(out, restored);
    EXPECT_EQ(std::string(restored), text);
    char tiny[4];
    emoji_display(flag, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "");  // a sprite code point needs four bytes and the terminator
    emoji_display("plain text", tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "pla");
}

TEST_F(HeadlessNetplay, AnEmojiTypedMidLineBecomesItsSpriteWithTheCursorAfterIt) {
    std::vector<unsigned char> sheet(26 * 26 * 4, 0xFF);
    auto* rgba = static_cast<unsigned char*>(std::malloc(sheet.size()));
    std::memcpy(rgba, sheet.data(), sheet.size());
    ASSERT_TRUE(recomp_emoji_flags_take(rgba, 26, 26));
    g_emoji_px = 16;
    const char flag[] = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";  // DE
    char buf[256];
    std::snprintf(buf, sizeof buf, "ab%scd", flag);
    ImGuiInputTextCallbackData d{};
    d.Ctx = ImGui::GetCurrentContext();
    d.EventFlag = ImGuiInputTextFlags_CallbackEdit;
    d.Buf = buf;
    d.BufSize = sizeof buf;
    d.BufTextLen = static_cast<int>(std::strlen(buf));
    d.CursorPos = 2 + 8;  // right after the flag
    EXPECT_EQ(emoji_input_callback(&d), 0);
    char plain[1024];
    emoji_restore(buf, plain);
    EXPECT_EQ(std::string(plain), std::string("ab") + flag + "cd");
    EXPECT_EQ(std::strlen(buf), 2u + 4u + 2u);  // the two flag letters became one 4-byte code point
    EXPECT_EQ(d.BufTextLen, 8);
    EXPECT_TRUE(d.BufDirty);
    EXPECT_EQ(d.CursorPos, 6);
    EXPECT_EQ(d.SelectionStart, 6);
    EXPECT_EQ(d.SelectionEnd, 6);
}

}  // namespace
