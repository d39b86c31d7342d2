// The screens' rows that only a configuration or a callback table switches on (none of them is
// offered by the PlayStation host): the Credits page, the netplay header's player-name button,
// the lobby header's mods label, the sign-in page over a fake table, the Mods view's ROM-patch
// box and unloadable packages, the save row, the MSU-1 offer and rows, the named-BIOS form and
// the integer-scaling and HD-pack rows. Drawn headless; the text of a frame is read back from
// Dear ImGui's log.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../launcher/launcher_imgui_headless.h"
#include "../launcher/launcher_test_support.h"
#include "launcher_model_cartridge.h"
#include "netplay/launcher_emoji.h"
#include "psx_crc32.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "ui/ui_file_browser.h"
#include "ui/launcher_ui.h"

namespace {

// Each test fills config_ and settings_, builds the model from them with init(), draws the whole
// screen or one panel headless, and checks the logged text or the model's fields. A changed
// config_ is followed by a new init() before the next draw. Presses go through Dear ImGui's
// activation by ID, so the window holding the item must have been drawn in the frame before. The
// fake callbacks and some launcher state live in globals that outlast a test, so tests set them
// before use or clear them at the end.
class ConfiguredRows : public ::testing::Test {
  protected:
    void SetUp() override {
        launcher_test::headless_imgui_begin(&theme_, ImVec2(1024, 768));
        // Points the launcher's program folder at this test's own temporary folder before any
        // model is built, so it is already in place when a test calls init().
        lm_set_program_dir_for_tests(dir_.path().c_str());
        // This is only the starting point: tests for another console assign a fresh
        // RecompLauncherCConfig first, which drops each PlayStation value at once.
        config_ = launcher_test::psx_config();
        settings_ = launcher_test::base_settings();
    }
    void TearDown() override { launcher_test::headless_imgui_end(); }

    // The empty last argument is the game's path. Tests that need a disc or ROM call
    // launcher_model_init themselves with a real file.
    void init() { launcher_model_init(&m_, &settings_, &config_, ""); }

    // One frame of `draw` inside a window; the text it drew.
    std::string frame(const std::function<void()>& draw) {
        ImGui::NewFrame();
        ImGui::LogToBuffer();
        draw();
        // The text has to be copied before LogFinish, which empties the log buffer. Logging starts
        // after NewFrame and ends before Render, so the result holds this one frame.
        std::string text = ImGui::GetCurrentContext()->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::Render();
        return text;
    }
    std::string screen() {
        return frame([&] { draw_ui(&m_, theme_, 1024); });
    }
    using Panel = void (*)(LauncherModel*, const LauncherTheme*);
    // Gives a panel the window it needs when drawn without the rest of the screen. The size must
    // be set before Begin, as it applies to the next window begun.
    void host(Panel panel) {
        ImGui::SetNextWindowSize(ImVec2(700, 700));
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoSavedSettings);
        panel(&m_, &theme_);
        ImGui::End();
    }
    std::string in_window(Panel panel) {
        return frame([&] { host(panel); });
    }
    void press_in(Panel panel, const char* part, const char* label) {
        press(part, label, [&] { host(panel); });
    }
    static ImGuiWindow* window(const char* part) {
        // Matching is by substring because Dear ImGui names a child window "parent/name_" plus a
        // hexadecimal ID, so "/save_" finds the child without knowing that ID. Windows of earlier
        // frames stay in the list, hence the Active test. A parent comes before its children, so a
        // part found in both names gives the parent.
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::strstr(w->Name, part) && w->Active) return w;
        return nullptr;
    }
    // Presses the item `label` of the window whose name contains `part`, redrawing with `draw`.
    void press(const char* part, const char* label, const std::function<void()>& draw) {
        ImGuiWindow* w = window(part);
        ASSERT_NE(w, nullptr) << part;
        // Outside Begin and End the window's ID stack holds only its own ID, so this finds items
        // submitted directly in the window. An item inside a PushID scope has a different ID and
        // would not be pressed.
        const ImGuiID id = w->GetID(label);
        // ActivateItemByID only queues the request and the next NewFrame picks it up. So frame 0
        // queues it, the item reports the press while frame 1 is drawn, and frame 2 draws with the
        // result already in the model.
        for (int i = 0; i < 3; ++i) {
            ImGui::NewFrame();
            if (i == 0) ImGui::ActivateItemByID(id);
            draw();
            ImGui::Render();
        }
    }
    void press_on_screen(const char* part, const char* label) {
        press(part, label, [&] { draw_ui(&m_, theme_, 1024); });
    }

    zandrel_test::TempDir dir_{"configured-rows"};
    LauncherTheme theme_{};
    // Many of its members are plain pointers, so the strings, arrays and callback tables a test
    // stores here must outlive the last draw. The tests use literals, statics and named locals for
    // them, not temporaries.
    RecompLauncherCConfig config_{};
    RecompLauncherCSettings settings_{};
    LauncherModel m_{};
};

bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

TEST_F(ConfiguredRows, CreditsButtonOnlyWithCreditsText) {
    init();
    EXPECT_FALSE(has(screen(), "Credits"));
    static char credits[] = "Port by the project's contributors.";
    config_.assist_tools_extra = credits;
    init();
    ASSERT_TRUE(has(screen(), "Credits"));
    press_on_screen("##launcher", "Credits");
    // 6 is the Credits page. The press changes the view, and the screen() call below reads the
    // page's own text.
    EXPECT_EQ(m_.view, 6);
    const std::string page = screen();
    EXPECT_TRUE(has(page, credits)) << page;
    EXPECT_FALSE(has(page, "Credits have not been supplied"));
}

// Builds one record for the fake provider. All other fields are zero, hidden is off unless asked
// for, and snprintf cuts a name that is too long to the field and still terminates it.
RecompLauncherCModFeature listed_feature(const char* name, int enabled, int hidden = 0) {
    RecompLauncherCModFeature f{};
    std::snprintf(f.name, sizeof f.name, "%s", name);
    f.enabled = enabled;
    f.hidden = hidden;
    return f;
}

// The provider's callbacks are lambdas turned into plain function pointers, which cannot capture,
// so the list they serve has to be a global.
std::vector<RecompLauncherCModFeature> g_features;

TEST(LobbyHeader, NamesTheEnabledListedFeatures) {
    RecompLauncherCModProvider p{};
    EXPECT_EQ(lobby_header_label(nullptr), "LOBBY");
    EXPECT_EQ(lobby_header_label(&p), "Mods: vanilla match");  // cannot count features
    p.feature_count = [](void*) { return static_cast<int>(g_features.size()); };
    p.feature_get = [](void*, int i, RecompLauncherCModFeature* out) {
        *out = g_features[static_cast<size_t>(i)];
        return 1;
    };
    // With this flag set, an enabled feature marked hidden is left out of the label, so the "Off"
    // and "Hidden" pair below still reads as a vanilla match.
    p.hide_hidden_features = 1;
    struct Case {
        std::vector<RecompLauncherCModFeature> features;
        const char* want;
    };
    // In the last case three of the four features are enabled. The first one gives the name and
    // the other two become the count: 3 - 1 = 2, so "Widescreen +2 more". "Off" is neither named
    // nor counted.
    const Case cases[] = {
        {{}, "Mods: vanilla match"},
        {{listed_feature("Off", 0), listed_feature("Hidden", 1, 1)}, "Mods: vanilla match"},
        {{listed_feature("Widescreen", 1)}, "Mods: Widescreen"},
        {{listed_feature("Widescreen", 1), listed_feature("Off", 0), listed_feature("Fast", 1),
          listed_feature("Bezel", 1)},
         "Mods: Widescreen +2 more"},
    };
    for (const Case& c : cases) {
        // The callbacks read the global at the time of the call, so it must be replaced before the
        // label is asked for.
        g_features = c.features;
        EXPECT_EQ(lobby_header_label(&p), c.want);
    }
}

// What the fake table reports and records. The tests use state 0 for not started, 1 for waiting, 2
// for signed in and 3 for failed; polls and starts count the calls made by the page.
struct FakeSignIn {
    int state = 0;
    int polls = 0;
    int starts = 0;
};
FakeSignIn g_signin;

RecompLauncherCNetplayCallbacks signin_table() {
    RecompLauncherCNetplayCallbacks t{};
    t.poll = [](void*) { ++g_signin.polls; };
    t.sign_in_state = [](void*) { return g_signin.state; };
    // Counts the start and reports 0 but leaves the state alone, so a test moves the sign-in
    // forward by writing g_signin.state itself.
    t.begin_sign_in = [](void*) {
        ++g_signin.starts;
        return 0;
    };
    // Returns the reason in every state. That lets the test check that the page itself holds it
    // back until the state is 3.
    t.sign_in_message = [](void*) -> const char* { return "The browser refused the sign-in."; };
    return t;
}

TEST_F(ConfiguredRows, NetplayHeaderCarriesThePlayerNameButton) {
    RecompLauncherCNetplayCallbacks table = signin_table();
    config_.netplay_offered = 1;
    config_.netplay = &table;
    std::snprintf(settings_.player_name, sizeof settings_.player_name, "Rin");
    init();
    // Views 8 and 3 are both netplay views that carry the button; view 1, used at the end, is not.
    launcher_model_set_view(&m_, 8);
    ASSERT_TRUE(has(screen(), "Rin"));
    // Dear ImGui hashes a label from its "###" on, so this ID stays the same whatever player name
    // is shown in front of it.
    press_on_screen("##launcher", "###np_player_name");
    EXPECT_TRUE(m_.np_name_modal_open);
    settings_.player_name[0] = '\0';
    init();
    launcher_model_set_view(&m_, 3);
    EXPECT_TRUE(has(screen(), "Set player name"));
    // Outside the netplay views, or without netplay, there is no such button.
    launcher_model_set_view(&m_, 1);
    EXPECT_FALSE(has(screen(), "Set player name"));
}

TEST_F(ConfiguredRows, SignInPageFollowsTheTable) {
    // The global keeps its counts and state from any earlier test, and the exact check on starts
    // below needs it to begin at 0.
    g_signin = FakeSignIn{};
    RecompLauncherCNetplayCallbacks table = signin_table();
    config_.netplay_offered = 1;
    config_.netplay = &table;
    init();
    launcher_model_set_view(&m_, 9);
    std::string text = screen();
    // Drawing the page is what polls the table. Only "more than none" is checked, so the number of
    // polls per frame is left open.
    EXPECT_GT(g_signin.polls, 0);
    EXPECT_TRUE(has(text, "Sign in with Discord"));
    EXPECT_FALSE(has(text, "The browser refused"));
    press_on_screen("/body_", "Sign in with Discord");
    // The press draws three frames, yet the sign-in may be started just once.
    EXPECT_EQ(g_signin.starts, 1);
    g_signin.state = 3;  // failed: the table's reason under the button
    EXPECT_TRUE(has(screen(), "The browser refused the sign-in."));
    g_signin.state = 1;  // waiting
    text = screen();
    EXPECT_TRUE(has(text, "Waiting for Discord"));
    EXPECT_FALSE(has(text, "Retry Discord Sign In"));  // not before 10 seconds
    g_signin.state = 2;                                // signed in: on to the lobby list
    // The returned text is not needed: it is the draw that sees state 2 and moves the model to
    // view 3.
    screen();
    EXPECT_EQ(m_.view, 3);
    EXPECT_EQ(m_.np_connect_state, 2);
    EXPECT_FALSE(m_.np_list_requested);
    EXPECT_TRUE(has(m_.np_status, "Connecting to lobby server"));
}

TEST_F(ConfiguredRows, SignInPageWithoutATableStaysInStateZero) {
    init();
    m_.view = 9;  // only the scripted driver gets here without netplay
    EXPECT_TRUE(has(screen(), "Sign in with Discord"));
    press_on_screen("/body_", "Sign in with Discord");
    // Without a table there is no begin_sign_in to call and no state to read, so the press leaves
    // the page where it is.
    EXPECT_EQ(m_.view, 9);
}

struct Unloadable {
    const char* name;
    const char* reason;
};
// The second entry has an empty reason; its name must be listed all the same.
const Unloadable kUnloadable[] = {{"/mods/installed/broken/1.0", "missing required key id"},
                                  {"/mods/installed/odd/2.0", ""}};

RecompLauncherCModProvider unloadable_provider() {
    RecompLauncherCModProvider p{};
    // This count has to match the number of entries in kUnloadable, because unloadable_get indexes
    // the array without a check.
    p.unloadable_count = [](void*) { return 2; };
    p.unloadable_get = [](void*, int i, RecompLauncherCModUnloadable* out) {
        std::snprintf(out->name, sizeof out->name, "%s", kUnloadable[i].name);
        std::snprintf(out->reason, sizeof out->reason, "%s", kUnloadable[i].reason);
        return 1;
    };
    return p;
}

TEST_F(ConfiguredRows, ModsViewShowsTheRomPatchBoxAndUnloadablePackages) {
    // Only the two unloadable callbacks are set, so this also has the Mods view draw with the
    // provider's other callbacks null.
    RecompLauncherCModProvider provider = unloadable_provider();
    config_.mods = &provider;
    config_.rom_patch_offered = 1;
    config_.rom_patch_note = "The patched copy is kept in the cache.";
    init();
    launcher_model_set_view(&m_, 4);
    const std::string text = screen();
    for (const char* part :
         {"Enable ROM patch", "No patch selected", "The patched copy is kept",
          "2 mod packages could not be loaded", "zureru validate", "/mods/installed/broken/1.0",
          "missing required key id", "/mods/installed/odd/2.0"})
        EXPECT_TRUE(has(text, part)) << part << "\n" << text;
    // Without patches offered the box is absent.
    config_.rom_patch_offered = 0;
    init();
    launcher_model_set_view(&m_, 4);
    EXPECT_FALSE(has(screen(), "Enable ROM patch"));
}

TEST_F(ConfiguredRows, PlayWithAFailingRomPatchShowsTheModsView) {
    config_.rom_patch_offered = 1;
    config_.rom_patch_cache_dir = nullptr;  // the patch cannot be prepared
    const std::string disc = dir_.write("game.cue", std::string(4096, 'd')).string();
    std::snprintf(settings_.rom_patch.patch_path, sizeof settings_.rom_patch.patch_path, "%s",
                  (dir_.path() / "fix.ips").c_str());
    settings_.rom_patch.enabled = 1;
    launcher_model_init(&m_, &settings_, &config_, disc.c_str());
    // The model counts as launchable although the patch will fail; the failure shows only when
    // Play is pressed.
    ASSERT_TRUE(launcher_model_can_launch(&m_));
    screen();
    press_on_screen("##launcher", "##play");
    // action stays 0, so no launch was requested. The failed Play switches to the Mods view (4)
    // and leaves a message in patch_status_text instead.
    EXPECT_EQ(m_.action, 0);
    EXPECT_EQ(m_.view, 4);
    EXPECT_TRUE(m_.patch_status_text[0]);
    // Patches off: Play goes ahead.
    m_.cur.rom_patch.enabled = 0;
    launcher_model_set_view(&m_, 0);
    screen();
    press_on_screen("##launcher", "##play");
    EXPECT_EQ(m_.action, 1);
}

TEST_F(ConfiguredRows, SaveRowShowsThePasswordAndTheBatterySave) {
    // The file ends in a newline, but the model's password is compared with "ABCD-1234" below, so
    // reading it must drop the line end.
    const std::string pw = dir_.write("pw.txt", "ABCD-1234\n").string();
    const std::string sram = dir_.write("Game.srm", std::string(8192, 's')).string();
    config_ = RecompLauncherCConfig{};
    config_.system_name = "SUPER NINTENDO";
    config_.password_text_path = pw.c_str();
    config_.password_row_default_label = "Level code";
    config_.sram_path = sram.c_str();
    init();
    // The save kind comes from the console profile chosen by system_name. The rows below depend on
    // it, so the test stops here if it differs.
    ASSERT_EQ(m_.profile->save_kind, 1);
    std::string text = in_window(panel_save_draw);
    for (const char* part : {"Level code", "ABCD-1234", "Edit", "Game.srm", "Import", "Clear"})
        EXPECT_TRUE(has(text, part)) << part << "\n" << text;
    // Edit, then Cancel: the password stays as it was.
    press_in(panel_save_draw, "/save_", "Edit");
    text = in_window(panel_save_draw);
    EXPECT_TRUE(has(text, "Cancel")) << text;
    press_in(panel_save_draw, "/save_", "Cancel");
    EXPECT_STREQ(m_.password_text, "ABCD-1234");
    EXPECT_TRUE(has(in_window(panel_save_draw), "Edit"));
    // The record label wins over the file label; a missing save reads "no save yet".
    config_.password_row_label = "Save-file password";
    // Only the path is formed and no file is written, which gives the missing-save case.
    // password_row_default_label is still set, so both labels compete in the next draw.
    const std::string gone = (dir_.path() / "none.srm").string();
    config_.sram_path = gone.c_str();
    init();
    text = in_window(panel_save_draw);
    EXPECT_TRUE(has(text, "Save-file password")) << text;
    EXPECT_TRUE(has(text, "no save yet")) << text;
}

TEST_F(ConfiguredRows, LongBatterySaveNamesEndInAnEllipsis) {
    // CalcTextSize measures with the current font, which is set up by NewFrame, so the fitting has
    // to run inside a frame.
    ImGui::NewFrame();
    const std::string name = "A very long battery save file name that does not fit.srm";
    const std::string fitted = save_row_fit_name(name.c_str(), 120);
    EXPECT_LE(ImGui::CalcTextSize(fitted.c_str()).x, 120.0f);
    ASSERT_GE(fitted.size(), 3u);
    // The ellipsis is one character but three bytes in UTF-8. That is why the kept part is size()
    // - 3 bytes long here and in the prefix comparison below.
    EXPECT_EQ(fitted.substr(fitted.size() - 3), "\xE2\x80\xA6");
    EXPECT_EQ(name.compare(0, fitted.size() - 3, fitted, 0, fitted.size() - 3), 0);
    EXPECT_EQ(save_row_fit_name("short.srm", 500), "short.srm");
    // At a width of 1 no character of the name fits, and the result is the bare ellipsis, not an
    // empty string.
    EXPECT_EQ(save_row_fit_name(name.c_str(), 1), "\xE2\x80\xA6");
    ImGui::EndFrame();
}

TEST_F(ConfiguredRows, GamePanelOffersTheMsu1PatchAndClosesWithTheSaveRow) {
    // Kept in a variable because the same bytes are written as the ROM and then fed to
    // crc32_compute. The two must agree or the offer would not be made.
    const std::string body(4096, 'r');
    const std::string rom = dir_.write("game.sfc", body).string();
    // The IPS header "PATCH" followed directly by the end mark "EOF": a patch file without any
    // change records.
    const std::string patch = dir_.write("msu1.ips", "PATCHEOF").string();
    const std::string sram = dir_.write("game.srm", "s").string();
    config_ = RecompLauncherCConfig{};
    config_.system_name = "SUPER NINTENDO";
    config_.msu1_offered = 1;
    config_.msu1_patch_path = patch.c_str();
    config_.sram_path = sram.c_str();
    config_.has_expected_crc32 = 1;  // the offer is made for the known ROM only
    config_.expected_crc32 = crc32_compute(body.data(), body.size());
    launcher_model_init(&m_, &settings_, &config_, rom.c_str());
    ASSERT_TRUE(m_.msu1_patch_offered);
    const std::string text = in_window(panel_game_draw);
    for (const char* part : {"MSU-1 patch available", "An MSU-1 patch exists for this game",
                             "Patch ROM", "Skip (Play Unpatched)", "game.srm", "Import"})
        EXPECT_TRUE(has(text, part)) << part << "\n" << text;
    press_in(panel_game_draw, "msu1_patch_block", "Skip (Play Unpatched)");
    // Skip clears the offer in the model, and the next draw of the panel leaves the box out.
    EXPECT_FALSE(m_.msu1_patch_offered);
    EXPECT_FALSE(has(in_window(panel_game_draw), "MSU-1 patch available"));
}

TEST_F(ConfiguredRows, AudioPanelOutputDeviceAndMsu1Rows) {
    init();
    std::string text = in_window(panel_audio_draw);
    EXPECT_FALSE(has(text, "Output device"));
    EXPECT_FALSE(has(text, "Enable MSU-1 music"));
    static const char* const kDevices[] = {"Speakers", "", "Headphones"};
    config_.audio_device_labels = kDevices;
    // Counts the empty label in the middle as well, so it must stay equal to the length of
    // kDevices.
    config_.audio_device_count = 3;
    config_.msu1_offered = 1;
    config_.msu1_help = "Put the .pcm tracks in one folder.";
    init();
    text = in_window(panel_audio_draw);
    for (const char* part :
         {"Output device", "(system default)", "Enable MSU-1 music", "(?)", "(not set)", "Browse"})
        EXPECT_TRUE(has(text, part)) << part << "\n" << text;
    press_in(panel_audio_draw, "/audio_", "Enable MSU-1 music");
    // The click lands in m_.cur, the model's working copy of the settings.
    EXPECT_EQ(m_.cur.msu1_enabled, 1);
}

TEST_F(ConfiguredRows, SystemPanelNamedBiosAndTheGameBoyAdvanceTexts) {
    config_ = RecompLauncherCConfig{};
    config_.system_name = "NINTENDO DS";
    config_.bios_used = 1;
    config_.bios_label = "DS firmware";
    config_.bios_verify = launcher_test::fake_bios_verify;
    // The fake host is a global, so it is reset and told to find no BIOS before init() builds the
    // model. The setting stays in force for the Game Boy Advance half below.
    launcher_test::g_fake = launcher_test::FakeHost{};
    launcher_test::g_fake.bios_usable = 0;  // nothing found by name
    init();
    std::string text = in_window(panel_system_draw);
    for (const char* part : {"Not selected", "Select BIOS...", "DS firmware required"})
        EXPECT_TRUE(has(text, part)) << part << "\n" << text;
    EXPECT_FALSE(has(text, "OpenBIOS"));
    // A whole new config drops "DS firmware" as well, so with no bios_label the text has to come
    // from the console itself.
    config_ = RecompLauncherCConfig{};
    config_.system_name = "GAME BOY ADVANCE";
    config_.bios_used = 1;
    config_.bios_verify = launcher_test::fake_bios_verify;
    init();
    text = in_window(panel_system_draw);
    EXPECT_TRUE(has(text, "Retail GBA BIOS required")) << text;
    EXPECT_FALSE(has(text, "Clear"));
}

TEST_F(ConfiguredRows, VideoPanelIntegerScalingAndHdPackRows) {
    // The short form (none of the advanced presentation features).
    config_ = RecompLauncherCConfig{};
    config_.system_name = "SUPER NINTENDO";
    config_.integer_scale_offered = 1;
    config_.hd_pack_offered = 1;
    init();
    std::string text = in_window(panel_video_draw);
    for (const char* part : {"Integer scaling", "HD texture pack", "(not set)", "Browse"})
        EXPECT_TRUE(has(text, part)) << part << "\n" << text;
    // Text after "##" is not displayed but is part of the ID, so the checkbox is pressed by this
    // name while the log shows "Integer scaling".
    press_in(panel_video_draw, "/disp_", "##intscale");
    EXPECT_EQ(m_.cur.integer_scale, 1);
    // The full form names the folder's last part and has no browse button.
    config_ = launcher_test::psx_config();
    config_.integer_scale_offered = 1;
    config_.hd_pack_offered = 1;
    // The trailing slash is part of the case: the last folder is still found, shown as "Ferrowrath
    // HD/", and the check for "/packs/" makes sure that the parent is not.
    std::snprintf(settings_.hd_pack_dir, sizeof settings_.hd_pack_dir, "/packs/Ferrowrath HD/");
    init();
    text = in_window(panel_video_draw);
    EXPECT_TRUE(has(text, "Integer scaling")) << text;
    EXPECT_TRUE(has(text, "HD textures")) << text;
    EXPECT_TRUE(has(text, "Ferrowrath HD/")) << text;
    EXPECT_FALSE(has(text, "/packs/")) << text;
    // The PlayStation host offers neither.
    config_ = launcher_test::psx_config();
    init();
    text = in_window(panel_video_draw);
    EXPECT_FALSE(has(text, "Integer scaling"));
    // "HD tex" begins both "HD texture pack" and "HD textures", so one check covers the short and
    // the full form. hd_pack_dir is still set here, so a stored folder alone must not bring the
    // row back.
    EXPECT_FALSE(has(text, "HD tex"));
}

// The host's own picker patterns come before the console's (disc or ROM) and the built-in ones
// (BIOS); shown here through the built-in browser, which keeps what it was asked for.
TEST_F(ConfiguredRows, PickersUseTheHostsOwnPatterns) {
    // Holds for the rest of the test, so both pickers below open the built-in browser and leave
    // their request in g_picker.
    ScopedEnv builtin("RECOMP_UI_BUILTIN_FILE_PICKER", "1");
    static const char* const kDiscs[] = {"*.cue", "*.chd"};
    // The null entry is counted in bios_pattern_count but skipped when the patterns are copied:
    // three entries give two patterns.
    static const char* const kBios[] = {"scph*.bin", nullptr, "*.rom"};
    config_.rom_patterns = kDiscs;
    config_.rom_pattern_count = 2;
    config_.rom_filter_label = "Ferrowrath disc";
    config_.bios_patterns = kBios;
    config_.bios_pattern_count = 3;
    init();
    request_bios_picker(&m_, "Select BIOS file", false);
    EXPECT_EQ(g_picker.patterns, (std::vector<std::string>{"scph*.bin", "*.rom"}));
    EXPECT_EQ(g_picker.filter_label, "BIOS image");
    // press() looks for an active window before it draws anything, so the panel has to be drawn
    // once first.
    in_window(panel_game_draw);
    press_in(panel_game_draw, "/game_", "Browse For Disc");
    EXPECT_EQ(g_picker.patterns, (std::vector<std::string>{"*.cue", "*.chd"}));
    EXPECT_EQ(g_picker.filter_label, "Ferrowrath disc");
    // The count is still 3, so it is the null array alone that selects the built-in patterns.
    config_.bios_patterns = nullptr;
    init();
    request_bios_picker(&m_, "Select BIOS file", false);
    EXPECT_EQ(g_picker.patterns, (std::vector<std::string>{"*.bin", "*.rom"}));
    g_picker = BuiltinPickerState{};
}

// A font build at a new emoji size renders the sprites again; a new display scale alone keeps
// them. The emoji backend line is printed at the first build only.
TEST_F(ConfiguredRows, FontBuildRendersSpritesAgainAtANewEmojiSize) {
    const size_t sheet = 26 * 26 * 4;
    auto* rgba = static_cast<unsigned char*>(std::malloc(sheet));
    std::memset(rgba, 0xFF, sheet);
    ASSERT_TRUE(recomp_emoji_flags_take(rgba, 26, 26));
    g_emoji_sprites.clear();
    EmojiSprite flag{};
    flag.text = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";  // FR, once rendered at another size
    flag.codepoint = 0xF0000;
    flag.rect_id = -1;
    g_emoji_sprites.push_back(flag);
    // Stands for the size of an earlier build. It has to differ from the rounded font size, or the
    // sprite would not be rendered again and would stay not ready.
    g_emoji_px = 16;
    const std::string fonts[4];
    testing::internal::CaptureStderr();
    apply_scale(theme_, 1.0f, fonts);
    // Fetching the text also ends the capture, so the second build below starts a new one.
    std::string err = testing::internal::GetCapturedStderr();
    // Adding 0.5 before the cast rounds to the nearest whole pixel: 17.6 gives 18, while 17.4
    // gives 17.
    const int p = static_cast<int>(theme_.font_px + 0.5f);
    EXPECT_EQ(g_emoji_px, p);
    const EmojiSprite& e = g_emoji_sprites[0];
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(e.height, p);
    EXPECT_EQ(e.pixels.size(), static_cast<size_t>(e.width) * e.height * 4);
    // The list holds a single sprite, so the byte total must equal its pixels: width times height
    // times four bytes.
    EXPECT_EQ(g_emoji_sprite_bytes, static_cast<int64_t>(e.pixels.size()));
    EXPECT_GE(e.rect_id, 0);
    EXPECT_NE(err.find("[rui] color emoji backend: "), std::string::npos) << err;
    EXPECT_NE(err.find("; flags: bundled sheet\n"), std::string::npos) << err;
    testing::internal::CaptureStderr();
    // The emoji size follows the unscaled font_px, so doubling the display scale builds the fonts
    // again while the sprite and the byte total stay as they were.
    apply_scale(theme_, 2.0f, fonts);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("[rui] color emoji backend"), std::string::npos) << err;
    EXPECT_EQ(g_emoji_sprite_bytes, static_cast<int64_t>(e.pixels.size()));
    EXPECT_TRUE(g_emoji_sprites[0].ready);
    // The sprite list, size and byte total are globals, so they are put back to empty for whatever
    // test runs next.
    g_emoji_sprites.clear();
    g_emoji_px = 0;
    g_emoji_sprite_bytes = 0;
}

}  // namespace
