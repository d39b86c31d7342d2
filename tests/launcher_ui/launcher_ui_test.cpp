// The launcher screens' pure rules under a headless Dear ImGui context (no window): the panel
// registry and composition, layout thresholds, the disabled Play tooltip, the setup progress
// status fitting, text elision, asset paths and shader presets.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "../launcher/launcher_imgui_headless.h"
#include "../launcher/launcher_test_support.h"
#include "temp_dir.h"
#include "launcher_window.h"
#include "ui/launcher_ui.h"
#include "ui/ui_controller.h"

namespace {

// A context with the built-in font built, inside one frame, so text widths can be measured.
class HeadlessImGui : public ::testing::Test {
  protected:
    // The frame opened here stays open for the whole test body, because text can only be measured
    // inside a frame. A body that calls Render must call NewFrame again before it returns, so that
    // TearDown has a frame to end.
    void SetUp() override {
        launcher_test::headless_imgui_begin(&theme_, ImVec2(1024, 768));
        ImGui::NewFrame();
    }
    void TearDown() override {
        ImGui::EndFrame();
        launcher_test::headless_imgui_end();
    }
    LauncherTheme theme_{};
};

// Skips launcher_model_init, so each field not set here is zero or false: no media selected, no
// BIOS in use, no job running. A test then sets just the fields its rule reads.
LauncherModel psx_model() {
    LauncherModel m{};
    m.profile = &kSystemProfilePsx;
    m.media_noun = "Disc";
    return m;
}

TEST(LauncherPanels, RegistryLookups) {
    ASSERT_EQ(launcher_panels_all(), kPanelRegistry);
    int rows = 0;
    // The table has no stored length; it ends at a row whose id is null. Adding or moving a panel
    // changes the count below and possibly the index used for "video".
    for (const LauncherPanel* p = launcher_panels_all(); p->id; ++p) ++rows;
    EXPECT_EQ(rows, 12);
    EXPECT_EQ(launcher_panel_find("video"), &kPanelRegistry[5]);
    // Ids are matched exactly, case included, and a null id is a plain miss, not an error.
    EXPECT_EQ(launcher_panel_find("Video"), nullptr);
    EXPECT_EQ(launcher_panel_find("nope"), nullptr);
    EXPECT_EQ(launcher_panel_find(nullptr), nullptr);
    // A null model is accepted for "game", whose availability does not depend on one. A null panel
    // is never available, so the result of a failed lookup can be passed straight in.
    EXPECT_TRUE(launcher_panel_available(launcher_panel_find("game"), nullptr));
    EXPECT_FALSE(launcher_panel_available(nullptr, nullptr));
}

TEST(LauncherPanels, PlayStationCompositionShowsItsOwnPanelsOnly) {
    LauncherModel m = psx_model();
    const char* const* dash = m.profile->panels_dashboard;
    EXPECT_NE(find_composed(dash, "game", &m), nullptr);
    EXPECT_NE(find_composed(dash, "controller", &m), nullptr);
    EXPECT_NE(find_composed(dash, "save", &m), nullptr);  // memory cards
    // Both lists of the profile are searched, since a panel could be composed on the dashboard or
    // on the settings page.
    for (const char* id : {"identity", "tpak", "solar"}) {
        EXPECT_EQ(find_composed(dash, id, &m), nullptr) << id;
        EXPECT_EQ(find_composed(m.profile->panels_settings, id, &m), nullptr) << id;
    }
    // Listed but unavailable: the system panel follows whether a BIOS applies.
    m.bios_used = false;
    EXPECT_EQ(find_composed(m.profile->panels_settings, "system", &m), nullptr);
    EXPECT_EQ(find_composed(nullptr, "game", &m), nullptr);
}

TEST(LauncherPanels, IdentityPanelFollowsTheConfiguration) {
    RecompLauncherCConfig config = launcher_test::psx_config();
    RecompLauncherCSettings settings = launcher_test::base_settings();
    const LauncherPanel* identity = launcher_panel_find("identity");
    ASSERT_NE(identity, nullptr);
    // The model is built afresh on each pass, because launcher_model_init is where the
    // configuration's offer reaches it.
    for (int offered : {0, 1}) {
        config.identity_offered = offered;
        LauncherModel m{};
        launcher_model_init(&m, &settings, &config, "");
        EXPECT_EQ(launcher_panel_available(identity, &m), offered == 1);
        // The PlayStation dashboard never lists the panel, offered or not.
        EXPECT_EQ(find_composed(m.profile->panels_dashboard, "identity", &m), nullptr);
        // A profile that lists it composes it exactly when the configuration offers it.
        m.profile = &kSystemProfileNds;
        // Compares two yes/no answers. With offered 0 the lookup gives null, so false equals
        // false; with offered 1 it gives the identity row itself, so true equals true.
        EXPECT_EQ(find_composed(m.profile->panels_dashboard, "identity", &m) == identity,
                  offered == 1);
    }
    // Unlike "game", this panel needs a model to be available, so null means no.
    EXPECT_FALSE(launcher_panel_available(identity, nullptr));
}

TEST(LauncherLayout, Thresholds) {
    // One row of the art height table: the height of the region, whether a verdict is shown, what
    // else shares the panel, and the height left for the art.
    struct Art {
        float region;
        bool verdict;
        GamePanelExtras extras;
        float want;
    };
    // The baseline: a count of one and every flag off. The rows below vary it one step at a time.
    const GamePanelExtras one{1, false, false, false, false};
    // Roomy regions all give 368 and tight ones 248, so these act as ceiling and floor; only
    // heights between them show the arithmetic. With battery save and password, 700 gives 310: 390
    // is used, 192 of it by the two extras, which leaves 198 for the rest. With a verdict, 600
    // gives 282: 318 is used, 120 more than that 198.
    for (const Art& a :
         {Art{600, false, one, 368}, Art{300, false, one, 248}, Art{700, true, one, 368},
          Art{600, true, one, 282}, Art{600, true, {2, false, false, false, false}, 248},
          // The battery save and the password take 96 each, the MSU-1 offer 198.
          Art{800, false, {1, true, false, false, false}, 368},
          Art{700, false, {1, true, true, false, false}, 310},
          Art{800, false, {1, false, false, true, true}, 294}})
        EXPECT_FLOAT_EQ(game_panel_art_height(a.region, a.verdict, a.extras), a.want) << a.region;
    // Two columns start at 608: less the gap of 8, that leaves 300 for each. One unit narrower
    // falls back to a single column. The last argument caps the count, so 5000 still gives 2, and
    // a width of 10 still gives 1, never 0.
    EXPECT_EQ(save_panel_columns(607, 8, 2), 1);
    EXPECT_EQ(save_panel_columns(608, 8, 2), 2);
    EXPECT_EQ(save_panel_columns(5000, 8, 2), 2);
    EXPECT_EQ(save_panel_columns(10, 8, 2), 1);
    // The exact fit counts as fitting: 2 * 492 + 16 = 1000. A column of 493 would need 1002.
    EXPECT_TRUE(settings_two_columns(1000, 16, 492));
    EXPECT_FALSE(settings_two_columns(1000, 16, 493));
}

TEST(LauncherFooter, DisabledPlayTooltipFirstRuleThatApplies) {
    // Each case names the change it makes to a PlayStation model without a disc and the text
    // expected. The setters capture nothing, so they convert to plain function pointers. The BIOS
    // case also has no disc selected, yet gets the BIOS text, which shows that the BIOS rule is
    // asked first.
    struct Case {
        const char* what;
        void (*set)(LauncherModel&);
        const char* want;
    };
    const Case cases[] = {
        {"no disc", [](LauncherModel&) {}, "Select a valid Disc first"},
        {"BIOS not accepted", [](LauncherModel& m) { m.bios_used = true; },
         "Select a valid BIOS first (or Use OpenBIOS when this build allows it)."},
        {"size unknown",
         [](LauncherModel& m) {
             // A selected disc whose size label is "--" still counts as not valid, so the
             // selection flag alone does not satisfy this rule.
             m.media_selected = true;
             std::strcpy(m.media_size_label, "--");
         },
         "Select a valid Disc first"},
        {"bad verdict",
         [](LauncherModel& m) {
             // The disc passes the selection rule, so the verdict is what decides. The case after
             // this one gets the same text with no check made at all.
             m.media_selected = true;
             m.disc_checked = true;
             m.disc_check.verdict = 3;
         },
         "Select a verified Disc first"},
        {"unchecked disc", [](LauncherModel& m) { m.media_selected = true; },
         "Select a verified Disc first"},
        {"job running",
         [](LauncherModel& m) {
             // Everything about the disc has to pass first, here with verdict 1, or an earlier
             // rule would answer and the job rule would not be reached.
             m.media_selected = true;
             m.disc_checked = true;
             m.disc_check.verdict = 1;
             m.job_running = true;
         },
         "Wait for the current setup job to finish"},
        {"no noun", [](LauncherModel& m) { m.media_noun = nullptr; }, "Select a valid ROM first"},
    };
    for (const Case& c : cases) {
        LauncherModel m = psx_model();
        // Set before the case runs, so the size rule stays quiet unless a case overrides the
        // label, as "size unknown" does.
        std::strcpy(m.media_size_label, "650 MB");
        c.set(m);
        EXPECT_EQ(play_disabled_tooltip(&m), c.want) << c.what;
    }
}

TEST(LauncherProgress, WarningStatus) {
    EXPECT_TRUE(progress_status_is_warning("WARNINGS ahead", "WARNINGS ahead"));
    EXPECT_TRUE(progress_status_is_warning("x Do not close y", "x Do not close y"));
    // A match in the second text is enough, even when the first is empty.
    EXPECT_TRUE(progress_status_is_warning("", "DO NOT touch"));
    // Matching is case-sensitive: "WARNINGS" and "Do not close" count above, their lower-case
    // forms do not.
    EXPECT_FALSE(progress_status_is_warning("warning", "warning"));
    EXPECT_FALSE(progress_status_is_warning("do not close", "do not close"));
}

TEST(LauncherProgress, StatusFittedAtCharacterBoundary) {
    // "Fits" means at most 10 bytes here, so the cut point is plain to see.
    auto fits = [](const std::string& s, void* max) {
        return s.size() <= *static_cast<size_t*>(max);
    };
    // Passed by address through the untyped context pointer that progress_fit_status hands back to
    // the callback, so it must stay alive during the calls.
    size_t max = 10;
    EXPECT_EQ(progress_fit_status("short", fits, &max), "short");
    // The ellipsis is one character but three bytes in UTF-8. Of the 10 bytes allowed, 7 are left
    // for text, hence "abcdefg".
    const std::string ell = "\xE2\x80\xA6";
    EXPECT_EQ(progress_fit_status("abcdefghijklmnop", fits, &max), "abcdefg" + ell);
    // A two-byte character straddling the cut is dropped whole.
    const std::string out = progress_fit_status("abcdef\xC3\xA9ghijkl", fits, &max);
    // Seven bytes would fit, but the seventh is the lead byte 0xC3 of the two-byte character.
    // Keeping it alone would be invalid UTF-8, so six letters and the ellipsis remain, 9 bytes in
    // all.
    EXPECT_EQ(out, "abcdef" + ell);
}

TEST_F(HeadlessImGui, ElideLeftKeepsTheTail) {
    char out[64];
    elide_left("short", 1000, out, sizeof out);
    EXPECT_STREQ(out, "short");
    const std::string ell = "\xE2\x80\xA6";
    // The limit is measured with the current font instead of written as a number, so the expected
    // cut holds for whichever font is loaded. A text exactly as wide as the limit must still fit.
    const float w = ImGui::CalcTextSize((ell + "12345").c_str()).x;
    elide_left("/a/long/path/to/12345", w, out, sizeof out);
    EXPECT_EQ(std::string(out), ell + "12345");
    // Even the ellipsis is wider than half a pixel. It is still written, so the result is never
    // empty for a text that was cut.
    elide_left("/a/long/path", 0.5f, out, sizeof out);
    EXPECT_EQ(std::string(out), ell);
}

TEST_F(HeadlessImGui, DisabledCallToActionNeverReportsAPress) {
    ImGui::Begin("w");
    EXPECT_FALSE(neon_cta("##x", "PLAY", 210, 46, false, true));
    ImGui::End();
}

// The name field edits the settings record in place and stops at 63 characters.
TEST_F(HeadlessImGui, IdentityPanelEditsThePlayerName) {
    RecompLauncherCConfig config = launcher_test::psx_config();
    config.identity_offered = 1;
    config.identity_text = "Shown to the other players in the lobby.";
    RecompLauncherCSettings settings = launcher_test::base_settings();
    LauncherModel m{};
    launcher_model_init(&m, &settings, &config, "");
    // Position and size are set before Begin on every call, so the window keeps the same place and
    // does not depend on Dear ImGui's automatic sizing.
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("dash");
        panel_identity_draw(&m, &theme_);
        ImGui::End();
    };
    // Typed characters reach the field in the frame after they are queued.
    auto frame = [&](const char* typed) {
        // Ends the frame that is open, starts the next and draws into it. The test is therefore
        // always inside an open frame, as the fixture's TearDown expects.
        if (typed) ImGui::GetIO().AddInputCharactersUTF8(typed);
        ImGui::Render();
        ImGui::NewFrame();
        draw();
    };
    // The panel's child window exists only once it has been drawn, so this call comes before the
    // search below.
    draw();
    ImGuiWindow* panel = nullptr;
    // Dear ImGui builds a child window's full name from its parent's name, its own and a
    // hexadecimal id, so only the stable part is matched.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::strstr(w->Name, "dash/identity_")) panel = w;
    ASSERT_NE(panel, nullptr);
    // Item ids are hashed from the id of the window that holds them, so the id must be asked of
    // the child window, not of "dash". The activation is queued and takes effect in the next
    // frame.
    ImGui::ActivateItemByID(panel->GetID("##identity_name"));
    frame(nullptr);  // the field takes the activation
    frame("Rin");
    EXPECT_STREQ(m.cur.identity_name, "Rin");
    // The field is still active, so these are added after "Rin": 3 + 70 characters are offered and
    // 60 of the 70 are kept.
    frame(std::string(70, 'x').c_str());
    EXPECT_EQ(std::strlen(m.cur.identity_name), 63u);
    EXPECT_EQ(std::string(m.cur.identity_name, 3), "Rin");
}

TEST(LauncherAssets, PathsAndPlatformNames) {
    // An absolute path keeps its place and only has its backslashes turned into slashes; this
    // covers the POSIX form and the drive letter form.
    EXPECT_EQ(asset("/abs/x.tga"), "/abs/x.tga");
    EXPECT_EQ(asset("C:\\x\\y.tga"), "C:/x/y.tga");
    const std::string rel = asset("assets\\img\\a.tga");
    // Only the last 17 characters, the length of the expected text, are compared, because what is
    // put before a relative path depends on where the test runs.
    EXPECT_EQ(rel.substr(rel.size() - 17), "/assets/img/a.tga");
    EXPECT_NE(asset("C:"), "C:");  // a drive letter with nothing after it is not absolute
    EXPECT_TRUE(setup_plat_contains_ci("PLAYSTATION (PSX)", "psx"));
    EXPECT_FALSE(setup_plat_contains_ci("", "psx"));
    // The search is for a plain substring without regard to case. It knows no abbreviations, so
    // "GAME BOY" does not answer to "gba".
    EXPECT_FALSE(setup_plat_contains_ci("GAME BOY", "gba"));
}

TEST(ShaderPresets, ScanLabelsAndOrder) {
    zandrel_test::TempDir dir("shaders");
    // Four of these seven are listed. The ones under "_private" and ".git" are passed over, and
    // "a.glsl.txt" has the wrong last extension. "a.GLSL" is kept, so the extension is compared
    // without regard to case.
    for (const char* f : {"crt/crt-lottes.glslp", "_private/x.glsl", ".git/y.glsl", "a.GLSL",
                          "a.glsl.txt", "Zed.glsl", "cool_one.glsl"})
        dir.write(f, "// shader\n");
    std::vector<ShaderPresetEntry> out;
    shader_presets_scan(dir.path().string(), out);
    ASSERT_EQ(out.size(), 4u);
    // A label comes from the path relative to the scanned folder: the extension goes, separators,
    // dashes and underscores become spaces, and each word gets a capital. "crt/crt-lottes.glslp"
    // thus becomes "Crt Crt Lottes". The list is in label order, not in the order the files were
    // written.
    EXPECT_EQ(out[0].label, "A");
    EXPECT_EQ(out[1].label, "Cool One");
    EXPECT_EQ(out[2].label, "Crt Crt Lottes");
    EXPECT_EQ(out[3].label, "Zed");
    EXPECT_EQ(out[2].path, (dir.path() / "crt/crt-lottes.glslp").generic_string());
    // The same vector is reused while it still holds four entries: a scan replaces the old
    // contents, and a folder that does not exist leaves the list empty.
    shader_presets_scan((dir.path() / "missing").string(), out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(
        shader_path_matches((dir.path() / "Zed.glsl").c_str(), (dir.path() / "Zed.glsl").c_str()));
    EXPECT_FALSE(shader_path_matches((dir.path() / "Zed.glsl").c_str(), ""));
    EXPECT_FALSE(
        shader_path_matches((dir.path() / "Zed.glsl").c_str(), (dir.path() / "nope.glsl").c_str()));
}

}  // namespace

// ---- Input routing while a capture runs (events built by hand; no window) ----
#include <SDL3/SDL.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "binds/launcher_binds.h"
#include "binds/n64_binds.h"

namespace {

// Returns an empty string when the file cannot be opened as well as when it has no content, so a
// check for "not empty" covers both.
std::string launcher_test_slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

struct Routing : ::testing::Test {
    // The temporary folder is new for each test, so no saved binds are found in it. The model is
    // initialised before the binds are loaded into it. The scale must be set because a
    // value-initialised platform leaves it at zero and mouse coordinates are divided by it.
    void SetUp() override {
        config = launcher_test::psx_config();
        settings = launcher_test::base_settings();
        launcher_model_init(&m, &settings, &config, "");
        keybinds = (dir.path() / "keybinds.ini").string();
        ini = (dir.path() / "config.ini").string();
        launcher_binds_load(&m, ini.c_str(), keybinds.c_str());
        platform.window_unit_scale = 1.0f;
    }
    // True means the event goes on to the GUI, false that it was consumed. The event is a copy, so
    // changes the routing makes to it are lost here; a test that reads them back calls
    // launcher_route_event itself.
    bool route(SDL_Event e) { return launcher_route_event(&platform, &m, &e); }
    static SDL_Event key(SDL_Scancode sc, SDL_Keycode k, bool repeat = false,
                         SDL_Keymod mod = SDL_KMOD_NONE) {
        SDL_Event e{};
        e.type = SDL_EVENT_KEY_DOWN;
        e.key.scancode = sc;
        e.key.key = k;
        e.key.repeat = repeat;
        e.key.mod = mod;
        return e;
    }
    zandrel_test::TempDir dir{"routing"};
    // The configuration and settings are given to the model by address, so they live in the
    // fixture, not in SetUp. Being declared before the model, they are also destroyed after it.
    RecompLauncherCConfig config{};
    RecompLauncherCSettings settings{};
    LauncherModel m{};
    LauncherPlatform platform{};
    std::string keybinds, ini;
};

TEST_F(Routing, KeyCaptureBindsTheKeyAndNothingReachesTheGui) {
    launcher_model_begin_capture(&m, 4);
    ASSERT_TRUE(m.capture_active);
    // One key press is enough: it is consumed, becomes the bind for button 4 of the first player
    // and ends the capture.
    EXPECT_FALSE(route(key(SDL_SCANCODE_J, SDLK_J)));
    EXPECT_FALSE(m.capture_active);
    EXPECT_STREQ(m.bind_key_names[0][4], "J");
    // The bind is in the file as soon as the event has been routed; no separate save is needed.
    EXPECT_FALSE(launcher_test_slurp(keybinds).empty());
    // Without a capture events go on to the GUI.
    EXPECT_TRUE(route(key(SDL_SCANCODE_K, SDLK_K)));
}

TEST_F(Routing, EscapeEndsEveryCaptureAndACloseKeepsTheCapture) {
    launcher_model_begin_capture(&m, 2);
    SDL_Event close{};
    close.type = SDL_EVENT_QUIT;
    // The close request is consumed too, but it is recorded in the platform, so it is not lost
    // while the capture goes on waiting for a key.
    EXPECT_FALSE(route(close));
    EXPECT_TRUE(platform.close_requested);
    EXPECT_TRUE(m.capture_active);
    route(key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
    EXPECT_FALSE(m.capture_active);
    // Hotkeys have a capture state of their own, so Escape has to be checked for it separately.
    launcher_model_begin_hk_capture(&m, 1);
    ASSERT_TRUE(m.hotkey_capture_active);
    route(key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
    EXPECT_FALSE(m.hotkey_capture_active);
}

TEST_F(Routing, HotkeyCaptureIgnoresAModifierAlone) {
    launcher_model_begin_hk_capture(&m, 0);
    // The lone modifier is consumed but the capture goes on; ending it here would make a chord
    // such as Ctrl+F impossible to enter.
    EXPECT_FALSE(route(key(SDL_SCANCODE_LCTRL, SDLK_LCTRL)));
    EXPECT_TRUE(m.hotkey_capture_active);
    route(key(SDL_SCANCODE_F, SDLK_F, false, SDL_KMOD_LCTRL));
    EXPECT_FALSE(m.hotkey_capture_active);
    const std::string text = m.hotkey_texts[0];
    // Looks for the two parts only, so the order and the separator in the hotkey text are left
    // free.
    EXPECT_NE(text.find("F"), std::string::npos) << text;
    EXPECT_NE(text.find("Ctrl"), std::string::npos) << text;
}

// A console with two key slots per button: the N64 store takes the key through its field
// operation, and Backspace clears the slot through it as well.
TEST(RoutingSlots, N64KeySlotGoesThroughTheFieldStore) {
    zandrel_test::TempDir dir{"routing-n64"};
    auto m = std::make_unique<LauncherModel>();
    RecompLauncherCSettings s = launcher_test::base_settings();
    RecompLauncherCConfig c{};
    c.system_name = "NINTENDO 64";
    c.player_count = 2;
    // Set before the model is initialised, so that anything looked up relative to the program's
    // folder lands in the temporary one.
    lm_set_program_dir_for_tests(dir.path().c_str());
    launcher_model_init(m.get(), &s, &c, "");
    const std::string cfg = (dir.path() / "input.cfg").string();
    launcher_binds_load(m.get(), (dir.path() / "config.ini").c_str(), cfg.c_str());
    // The system profile is shared by the whole program, so a copy is changed and the model is
    // pointed at the copy. With two bind columns, slot 1 becomes usable.
    LauncherSystemProfile two_slots = kSystemProfileN64;
    two_slots.bind_columns = 2;
    m->profile = &two_slots;
    LauncherPlatform platform{};
    platform.window_unit_scale = 1.0f;
    auto key = [&](SDL_Scancode sc) {
        SDL_Event e{};
        e.type = SDL_EVENT_KEY_DOWN;
        e.key.scancode = sc;
        return launcher_route_event(&platform, m.get(), &e);
    };
    // Button 3, slot 1, the second of the two key slots.
    launcher_model_begin_capture_slot(m.get(), 3, 1);
    ASSERT_TRUE(m->capture_active);
    EXPECT_FALSE(key(SDL_SCANCODE_J));
    EXPECT_FALSE(m->capture_active);
    // The code starts at a value that no scancode has, so the check on it holds only if the store
    // was really read.
    int kind = -1, code = -1;
    rui_n64_binds_get(cfg.c_str(), 0, 3, 1, &kind, &code);
    EXPECT_EQ(kind, kN64Key);
    EXPECT_EQ(code, SDL_SCANCODE_J);
    launcher_model_begin_capture_slot(m.get(), 3, 1);
    key(SDL_SCANCODE_BACKSPACE);
    // Reads the file again instead of the model. The kind still holds kN64Key from the first read,
    // so the check shows that the slot was cleared on disk.
    rui_n64_binds_get(cfg.c_str(), 0, 3, 1, &kind, &code);
    EXPECT_EQ(kind, kN64None);
}

TEST_F(Routing, ScaledWindowDividesMouseCoordinates) {
    platform.window_unit_scale = 2.0f;
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
    e.button.x = 200, e.button.y = 100;
    // Called directly because the division is done in place on the event: 200 / 2 = 100 and 100 /
    // 2 = 50. With no capture running the event still goes on to the GUI.
    EXPECT_TRUE(launcher_route_event(&platform, &m, &e));
    EXPECT_FLOAT_EQ(e.button.x, 100);
    EXPECT_FLOAT_EQ(e.button.y, 50);
}

}  // namespace

// ---- Whole screens drawn into a headless frame: every view, form and dialog (ASan watches) ----
namespace {

struct Screens : HeadlessImGui {
    // Expects a frame to be open already, as SetUp leaves it, and leaves a new, still empty one
    // open at the end for the next call or for TearDown.
    void draw_frames(LauncherModel& m, int frames = 3) {
        for (int i = 0; i < frames; ++i) {
            draw_ui(&m, theme_, 1024);
            ImGui::Render();
            ImGui::NewFrame();
        }
    }
};

TEST_F(Screens, EveryViewAndDialogDraws) {
    RecompLauncherCConfig config = launcher_test::psx_config();
    RecompLauncherCSettings settings = launcher_test::base_settings();
    LauncherModel m{};
    launcher_model_init(&m, &settings, &config, "");
    // The bound is written out, so a view numbered above 10 is not covered until it is raised.
    // Each view gets two frames, since Dear ImGui lays out many windows from sizes measured in the
    // frame before.
    for (int view = 0; view <= 10; ++view) {
        m.view = view;
        draw_frames(m, 2);
    }
    m.view = 0;
    // All the confirmation dialogs are opened at once, then closed again before the job's progress
    // is drawn, so the two states are not mixed.
    m.skip_confirm_open = m.restore_confirm_open = m.bios_confirm_open = m.pgo_confirm_open = true;
    draw_frames(m);
    m.skip_confirm_open = m.restore_confirm_open = m.bios_confirm_open = m.pgo_confirm_open = false;
    m.job_running = true;
    m.job_progress = -1;
    std::snprintf(m.job_text, sizeof m.job_text, "%s",
                  "Compiling a rather long status line that wraps and wraps");
    draw_frames(m);
    EXPECT_EQ(m.action, 0);  // nothing pressed
}

TEST_F(Screens, ShortVideoFormAndNarrowLayouts) {
    RecompLauncherCConfig config = launcher_test::psx_config();
    config.window_size_offered = config.renderer_offered = config.supersampling_offered = 0;
    config.rewind_offered = config.fmv_filter_offered = 0;
    config.frame_blend_offered = config.integer_scale_offered = 1;
    RecompLauncherCSettings settings = launcher_test::base_settings();
    LauncherModel m{};
    launcher_model_init(&m, &settings, &config, "");
    m.view = 1;
    // Takes effect at the next NewFrame, so the first of the three frames below still has the old
    // display size and the later ones the narrow one.
    ImGui::GetIO().DisplaySize = ImVec2(500, 600);
    draw_frames(m);
    m.view = 0;
    // Called directly to pass a width of 600, since draw_frames always gives 1024. It draws into
    // the frame that draw_frames left open, and the flag checked next is the global state this
    // call leaves behind.
    draw_dashboard(&m, theme_, 600);  // single column
    EXPECT_FALSE(g_save_fill_h);
}

// The assist tools page, offered by the configuration: its switch writes the settings record and
// the fast-forward speed stays within the configured range.
TEST_F(Screens, AssistToolsPageEditsTheSettings) {
    RecompLauncherCConfig config = launcher_test::psx_config();
    config.assist_tools_offered = 1;
    config.assist_min = 2;
    config.assist_max = 8;
    // The configuration holds only a pointer to this array, so the array must outlive each use of
    // it; being static, it does.
    static const char* const kLabels[] = {"Save state", "Load state"};
    config.host_shortcuts_offered = 1;
    config.host_shortcut_labels = kLabels;
    config.host_shortcut_count = 2;
    RecompLauncherCSettings settings = launcher_test::base_settings();
    LauncherModel m{};
    launcher_model_init(&m, &settings, &config, "");
    ASSERT_TRUE(m.assist_tools_available);
    m.view = 5;
    // The context keeps windows from earlier frames in its list, so Active is needed to pick one
    // drawn in the current frame.
    auto find = [](const char* part) -> ImGuiWindow* {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::strstr(w->Name, part) && w->Active) return w;
        return nullptr;
    };
    draw_frames(m, 1);
    // draw_frames ends by starting a new frame, which clears every window's Active flag. The page
    // is drawn once more without closing the frame, or the search would find nothing.
    draw_ui(&m, theme_, 1024);
    ImGuiWindow* page = find("/assist_tools_page_");
    ASSERT_NE(page, nullptr);
    // The expected result is the opposite of the starting value, so the test does not depend on
    // the default in the settings.
    const int before = m.cur.assist_tools;
    // Only queued here; the switch reacts once the next frame has started and the page is drawn
    // again.
    ImGui::ActivateItemByID(page->GetID("Enable Assist Tools / Cheats"));
    ImGui::Render();
    ImGui::NewFrame();
    draw_frames(m, 2);
    EXPECT_EQ(m.cur.assist_tools, before ? 0 : 1);
    EXPECT_GE(m.cur.assist_level, 2);
    EXPECT_LE(m.cur.assist_level, 8);
}

// A screen's unbalanced Begin is recovered from and reported on standard error, one line per
// report, so a run (and its test) shows it; nothing is left for the next frame.
TEST(LauncherImguiErrors, AnUnbalancedWindowIsReportedOnStandardError) {
    LauncherTheme theme{};
    launcher_test::headless_imgui_begin(&theme, ImVec2(640, 480));
    // Called after the context has been created and before the first frame, so the reports of that
    // frame are collected.
    launcher_imgui_errors_begin();
    EXPECT_EQ(launcher_imgui_errors_report(), 0);
    ImGui::NewFrame();
    ImGui::Begin("left open");
    // Begin has no matching End, and EndFrame is where Dear ImGui notices this and closes the
    // window itself.
    ImGui::EndFrame();
    // The capture starts after the error has happened. The text is therefore printed by the report
    // call below, and the errors are held until then.
    testing::internal::CaptureStderr();
    const int lines = launcher_imgui_errors_report();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_GE(lines, 1);
    EXPECT_NE(err.find("[launcher] [imgui-error] "), std::string::npos) << err;
    EXPECT_NE(err.find("left open"), std::string::npos) << err;
    // Reporting empties what was collected, so the same error is not printed again on a later
    // call.
    EXPECT_EQ(launcher_imgui_errors_report(), 0);
    launcher_test::headless_imgui_end();
}

// The text one drawing call of a screen puts out, as Dear ImGui logs it; the frame holds `hover`
// frames first with the pointer at `at` (a tooltip shows after the hover delay).
template <typename Draw>
std::string drawn_text(Draw draw, int hover = 0, ImVec2 at = ImVec2(-1, -1)) {
    // Runs hover + 1 whole frames and logs only the last, so no frame may be open when it is
    // called. The pointer event is queued before NewFrame to count in the same frame, and its
    // default position lies outside the window. Logging starts after Begin, which keeps the
    // window's title out of the text.
    std::string text;
    for (int f = 0; f <= hover; ++f) {
        ImGui::GetIO().AddMousePosEvent(at.x, at.y);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 400));
        ImGui::Begin("screen");
        if (f == hover) ImGui::LogToBuffer();
        draw();
        if (f == hover) {
            // Copied before LogFinish, which clears the buffer.
            text = ImGui::GetCurrentContext()->LogBuffer.c_str();
            ImGui::LogFinish();
        }
        ImGui::End();
        ImGui::Render();
    }
    return text;
}

// Dear ImGui names its tooltip windows "##Tooltip_" plus a number; the prefix is 10 characters.
// Old tooltips stay in the window list, so Active is what tells one drawn in the last frame. The
// flag survives Render, so this may be called after drawn_text.
bool tooltip_open() {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::strncmp(w->Name, "##Tooltip_", 10) == 0 && w->Active) return true;
    return false;
}

// The aspect row takes its label and tooltip from the configuration (the label falls back to
// "Aspect ratio"); the controller panel draws nothing when the configuration hides it.
TEST(LauncherRows, AspectRowTitleAndTooltipAndHiddenControllerPanel) {
    LauncherTheme theme{};
    launcher_test::headless_imgui_begin(&theme, ImVec2(600, 400));
    RecompLauncherCConfig config = launcher_test::psx_config();
    RecompLauncherCSettings settings = launcher_test::base_settings();
    config.aspect_choices = 1;
    LauncherModel m{};
    launcher_model_init(&m, &settings, &config, "");
    const auto row = [&] { draw_aspect_row(&m, theme); };
    EXPECT_NE(drawn_text(row).find("Aspect ratio"), std::string::npos);
    config.aspect_title = "Screen shape";
    config.aspect_tooltip = "How wide the picture is drawn.";
    // A second model is used because the first must stay without a title and tooltip: it was
    // initialised before they were set and serves as the counterexample below.
    LauncherModel titled{};
    launcher_model_init(&titled, &settings, &config, "");
    const auto titled_row = [&] { draw_aspect_row(&titled, theme); };
    const std::string text = drawn_text(titled_row);
    EXPECT_NE(text.find("Screen shape"), std::string::npos) << text;
    EXPECT_EQ(text.find("Aspect ratio"), std::string::npos) << text;
    // The row's button is at the right edge of the 600-wide window: rest the pointer on it.
    ImGui::GetIO().DeltaTime = 1.0f / 60;
    drawn_text(titled_row, 40, ImVec2(500, 42));
    EXPECT_TRUE(tooltip_open());
    drawn_text(row, 40, ImVec2(500, 42));
    EXPECT_FALSE(tooltip_open());  // no tooltip configured

    const auto panel = [&] { draw_controller_panel(&m, theme); };
    // Shows first that the panel does draw text when it is not hidden, so the empty result below
    // means something.
    EXPECT_NE(drawn_text(panel).find("Configure"), std::string::npos);
    config.controller_panel_hidden = 1;
    LauncherModel hidden{};
    launcher_model_init(&hidden, &settings, &config, "");
    const auto hidden_panel = [&] { draw_controller_panel(&hidden, theme); };
    // Compared with the empty string, so a leftover heading or label would fail as well.
    EXPECT_EQ(drawn_text(hidden_panel), "");
    launcher_test::headless_imgui_end();
}

}  // namespace
