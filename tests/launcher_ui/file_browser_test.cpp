// The built-in file browser over temporary folders: pattern matching and listing order (case
// variants, folders first), symbolic links and broken ones, the start folder with HOME unset,
// the confirm rules of each kind (a typed name in open mode is a file of the folder shown, an
// over-long path is refused whole), the finish order, and the pick dispatcher's fallback.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../launcher/launcher_imgui_headless.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "ui/launcher_ui.h"
#include "launcher_model.h"
#include "ui/ui_file_browser.h"

namespace fs = std::filesystem;
using zandrel_test::TempDir;

namespace {

struct Answers {
    std::vector<std::string> got;
    int calls = 0;
};

PickRequest request(int kind, std::vector<std::string> patterns, const std::string& start,
                    Answers* a) {
    PickRequest r;
    r.kind = kind;
    r.patterns = std::move(patterns);
    r.filter_label = "Disc image (.cue .bin .img .iso .car .chd)";
    r.initial_path = start;
    r.on_done = [a](const char* p) {
        ++a->calls;
        a->got.push_back(p ? p : "<null>");
    };
    return r;
}

std::vector<std::string> names(const std::vector<PickerEntry>& list) {
    std::vector<std::string> out;
    for (const PickerEntry& e : list)
        out.push_back((e.is_dir ? "D:" : "") + e.path.filename().string());
    return out;
}

class FileBrowser : public ::testing::Test {
  protected:
    void TearDown() override { g_picker = BuiltinPickerState{}; }
    TempDir dir_{"browser"};
    Answers a_;
};

TEST_F(FileBrowser, DiscPatternsCaseVariantsAndOrder) {
    for (const char* f :
         {"alpha.cue", "alpha2.cue", "Beta.cue", "Game.CUE", "track.BIN", "image.iso", "dump.Img",
          "set.car", "comp.chd", "notes.txt", "abc", "abcd"})
        dir_.write(f, "x");
    fs::create_directories(dir_ / "Zeta");
    fs::create_directories(dir_ / "apps");
    const std::vector<std::string> disc = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};
    open_builtin_picker(nullptr, request(0, disc, dir_.path().string(), &a_));
    EXPECT_EQ(names(builtin_picker_list()),
              (std::vector<std::string>{"D:apps", "D:Zeta", "alpha.cue", "alpha2.cue", "Beta.cue",
                                        "comp.chd", "dump.Img", "Game.CUE", "image.iso", "set.car",
                                        "track.BIN"}));
    // Without patterns every file shows; "abc" sorts before "abcd".
    open_builtin_picker(nullptr, request(0, {}, dir_.path().string(), &a_));
    const std::vector<std::string> all = names(builtin_picker_list());
    ASSERT_EQ(all.size(), 14u);
    EXPECT_EQ(all[2], "abc");
    EXPECT_EQ(all[3], "abcd");

    // Matching rules, table form.
    struct Case {
        std::vector<std::string> patterns;
        const char* name;
        bool match;
    } cases[] = {
        {{"*.cue", "*.chd"}, "GAME.CUE", true},
        {{"*.cue", "*.chd"}, "game.bin", false},
        {{"*cue"}, "xcue", true},
        {{"*.*"}, "noext", true},
        {{""}, "anything", true},
        {{"SCPH1001.BIN"}, "scph1001.bin", true},
        {{"scph1001.bin"}, "x-scph1001.bin", false},
    };
    for (const Case& c : cases) {
        g_picker.patterns = c.patterns;
        EXPECT_EQ(builtin_picker_matches(fs::path("/d") / c.name), c.match) << c.name;
    }
}

TEST_F(FileBrowser, LinksAndUnreadableFolders) {
    dir_.write("real/disc.cue", "x");
    fs::create_directory_symlink(dir_ / "real", dir_ / "linked");
    fs::create_symlink(dir_ / "real" / "disc.cue", dir_ / "alias.cue");
    fs::create_symlink(dir_ / "gone.cue", dir_ / "broken.cue");
    open_builtin_picker(nullptr, request(0, {"*.cue"}, dir_.path().string(), &a_));
    EXPECT_EQ(names(builtin_picker_list()),
              (std::vector<std::string>{"D:linked", "D:real", "alias.cue"}));
    // Folder mode lists only folders, the linked one among them.
    open_builtin_picker(nullptr, request(2, {}, dir_.path().string(), &a_));
    EXPECT_EQ(names(builtin_picker_list()), (std::vector<std::string>{"D:linked", "D:real"}));
    // A folder that vanished: an empty list and one message.
    std::snprintf(g_picker.dir, sizeof g_picker.dir, "%s", (dir_ / "missing").c_str());
    EXPECT_TRUE(builtin_picker_list().empty());
    EXPECT_STREQ(g_picker.status, "Unable to open this folder.");
    builtin_picker_enter_dir();
    EXPECT_STREQ(g_picker.status, "That folder does not exist or cannot be opened.");
}

TEST_F(FileBrowser, StartFolderAndUpHome) {
    const fs::path disc = dir_.write("games/demo.cue", "x");
    {
        ScopedEnv home("HOME", nullptr);
        ScopedEnv app("RECOMP_APPIMAGE_PATH", nullptr);
        // A start file: its folder, the file in the name field (not in folder mode).
        open_builtin_picker(nullptr, request(0, {}, disc.string(), &a_));
        EXPECT_EQ(fs::path(g_picker.dir), disc.parent_path());
        EXPECT_EQ(fs::path(g_picker.selected), disc);
        EXPECT_STREQ(g_picker.title, "Select file");
        open_builtin_picker(nullptr, request(2, {}, disc.string(), &a_));
        EXPECT_STREQ(g_picker.selected, "");
        EXPECT_STREQ(g_picker.title, "Select folder");
        // Nothing usable and HOME unset: the current folder; "Home" then does nothing.
        open_builtin_picker(nullptr, request(1, {}, (dir_ / "nope" / "x").string(), &a_));
        EXPECT_EQ(fs::path(g_picker.dir), fs::current_path());
        EXPECT_STREQ(g_picker.title, "Save file");
        const std::string before = g_picker.dir;
        builtin_picker_home();
        EXPECT_EQ(before, g_picker.dir);
    }
    {
        ScopedEnv home("HOME", (dir_ / "missing-home").c_str());
        open_builtin_picker(nullptr, request(0, {}, "", &a_));
        EXPECT_EQ(fs::path(g_picker.dir), fs::current_path());
    }
    std::snprintf(g_picker.dir, sizeof g_picker.dir, "/");
    builtin_picker_up();
    EXPECT_STREQ(g_picker.dir, "/");
    EXPECT_EQ(a_.calls, 0);  // replaced requests are never answered
}

// A picker fills its name field only with a file of its own kind. The selected disc gives a
// request without a start of its own only its folder: before, a memory card's New started with
// the disc's path in "Save as", and Save here then Overwrite replaced the disc.
TEST_F(FileBrowser, NameFieldStartsOnlyWithAFileOfItsKind) {
    const fs::path disc = dir_.write("game/demo.cue", "x");
    dir_.write("cards/card1.mcd", "x");
    auto m = std::make_unique<LauncherModel>();
    m->media_selected = true;
    std::snprintf(m->media_path, sizeof m->media_path, "%s", disc.c_str());
    const std::vector<std::string> cards = {"*.mcd", "*.mcr", "*.mc"};
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        open_builtin_picker(m.get(), request(kind, cards, "", &a_));
        EXPECT_EQ(fs::path(g_picker.dir), disc.parent_path());
        EXPECT_STREQ(g_picker.selected, "");
        open_builtin_picker(m.get(), request(kind, cards, disc.string(), &a_));
        EXPECT_EQ(fs::path(g_picker.dir), disc.parent_path());
        EXPECT_STREQ(g_picker.selected, "");
    }
    // A save pick may start at a free name of its kind in a folder that exists.
    open_builtin_picker(m.get(), request(1, cards, (dir_ / "cards" / "card1-2.mcd").string(), &a_));
    EXPECT_EQ(fs::path(g_picker.dir), dir_ / "cards");
    EXPECT_EQ(fs::path(g_picker.selected), dir_ / "cards" / "card1-2.mcd");
    EXPECT_TRUE(builtin_picker_confirm());
    // The disc request itself still starts with the disc.
    open_builtin_picker(m.get(), request(0, {"*.cue"}, disc.string(), &a_));
    EXPECT_EQ(fs::path(g_picker.selected), disc);
    EXPECT_EQ(a_.got, (std::vector<std::string>{(dir_ / "cards" / "card1-2.mcd").string()}));
}

// A save pick takes only names of its own kind, typed or shown, and says which it takes.
TEST_F(FileBrowser, SaveConfirmTakesOnlyNamesOfItsKind) {
    const fs::path disc = dir_.write("game/demo.cue", "x");
    PickRequest r = request(1, {"*.mcd", "*.mcr", "*.mc"}, (dir_ / "game").string(), &a_);
    r.filter_label = "PS1 memory card (.mcd .mcr .mc)";
    open_builtin_picker(nullptr, std::move(r));
    for (const std::string& name :
         {disc.string(), std::string("demo.bin"), std::string("x.mcd.cue")}) {
        SCOPED_TRACE(name);
        std::snprintf(g_picker.selected, sizeof g_picker.selected, "%s", name.c_str());
        EXPECT_FALSE(builtin_picker_confirm());
        EXPECT_FALSE(builtin_picker_confirm());  // never armed to overwrite
        EXPECT_STREQ(g_picker.status, "Save as a file matching: PS1 memory card (.mcd .mcr .mc)");
    }
    std::snprintf(g_picker.selected, sizeof g_picker.selected, "Slot1.MCR");
    EXPECT_TRUE(builtin_picker_confirm());
    EXPECT_EQ(a_.got, (std::vector<std::string>{(dir_ / "game" / "Slot1.MCR").string()}));
}

TEST_F(FileBrowser, OpenConfirmResolvesTypedNamesInTheFolderShown) {
    dir_.write("disc/Game.ISO", "x");
    dir_.write("disc/readme.txt", "x");
    open_builtin_picker(nullptr, request(0, {"*.iso"}, (dir_ / "disc").string(), &a_));
    std::snprintf(g_picker.selected, sizeof g_picker.selected, "readme.txt");
    EXPECT_FALSE(builtin_picker_confirm());
    EXPECT_STREQ(g_picker.status,
                 "Select an existing file matching: Disc image (.cue .bin .img .iso .car .chd)");
    std::snprintf(g_picker.selected, sizeof g_picker.selected, "Game.ISO");  // typed, relative
    EXPECT_TRUE(builtin_picker_confirm());
    ASSERT_EQ(a_.calls, 1);
    EXPECT_EQ(fs::path(a_.got[0]), dir_ / "disc" / "Game.ISO");
    EXPECT_FALSE(g_picker.open);
}

TEST_F(FileBrowser, SaveConfirmWarnsBeforeOverwriting) {
    dir_.write("cards/old.mcd", "x");
    open_builtin_picker(nullptr, request(1, {"*.mcd"}, (dir_ / "cards").string(), &a_));
    g_picker.selected[0] = '\0';
    EXPECT_FALSE(builtin_picker_confirm());
    EXPECT_STREQ(g_picker.status, "Type a file name to save as.");
    std::snprintf(g_picker.selected, sizeof g_picker.selected, "old.mcd");
    EXPECT_FALSE(builtin_picker_confirm());
    EXPECT_STREQ(builtin_picker_confirm_label(), "Overwrite");
    EXPECT_EQ(a_.calls, 0);
    EXPECT_TRUE(builtin_picker_confirm());
    EXPECT_EQ(fs::path(a_.got.at(0)), dir_ / "cards" / "old.mcd");
    // A bare new name saves into the folder shown; a missing folder is refused.
    open_builtin_picker(nullptr, request(1, {}, (dir_ / "cards").string(), &a_));
    std::snprintf(g_picker.selected, sizeof g_picker.selected, "nofolder/new.mcd");
    EXPECT_FALSE(builtin_picker_confirm());
    EXPECT_STREQ(g_picker.status, "That folder does not exist.");
    std::snprintf(g_picker.selected, sizeof g_picker.selected, "new.mcd");
    EXPECT_TRUE(builtin_picker_confirm());
    EXPECT_EQ(fs::path(a_.got.at(1)), dir_ / "cards" / "new.mcd");
    // Folder mode with a file as the folder.
    open_builtin_picker(nullptr, request(2, {}, (dir_ / "cards").string(), &a_));
    std::snprintf(g_picker.dir, sizeof g_picker.dir, "%s", (dir_ / "cards" / "old.mcd").c_str());
    EXPECT_FALSE(builtin_picker_confirm());
    EXPECT_STREQ(g_picker.status, "Open an existing folder first.");
}

TEST_F(FileBrowser, OverLongPathsAreRefusedNotCut) {
    // A folder deep enough that its files' paths pass the 511 characters the model keeps.
    fs::path deep = dir_.path();
    while (deep.string().size() < 520) deep /= std::string(60, 'd');
    fs::create_directories(deep);
    const fs::path file = deep / "game.cue";
    std::ofstream(file) << "x";
    open_builtin_picker(nullptr, request(0, {"*.cue"}, deep.string(), &a_));
    ASSERT_EQ(fs::path(g_picker.dir), deep);
    const std::vector<PickerEntry> list = builtin_picker_list();
    ASSERT_EQ(list.size(), 1u);
    builtin_picker_click(list[0]);
    EXPECT_FALSE(builtin_picker_confirm());
    EXPECT_EQ(a_.calls, 0);
    EXPECT_NE(std::string(g_picker.status).find("too long"), std::string::npos) << g_picker.status;
    // A click whose path does not fit the browser's own field leaves the field as it was.
    PickerEntry huge{fs::path("/" + std::string(1100, 'x')), true};
    const std::string before = g_picker.dir;
    builtin_picker_click(huge);
    EXPECT_EQ(before, g_picker.dir);
}

TEST_F(FileBrowser, FinishClosesBeforeTheCallbackRuns) {
    dir_.write("a.cue", "x");
    bool reopened = false;
    PickRequest r = request(0, {}, dir_.path().string(), &a_);
    r.on_done = [&](const char* p) {
        EXPECT_FALSE(g_picker.open);
        EXPECT_EQ(p, nullptr);
        reopened = true;
        open_builtin_picker(nullptr, request(2, {}, "", &a_));
    };
    open_builtin_picker(nullptr, std::move(r));
    builtin_picker_finish(nullptr);
    EXPECT_TRUE(reopened);
    EXPECT_TRUE(g_picker.open);
    EXPECT_EQ(g_picker.kind, 2);
}

// The dispatcher: forced, the request goes to the built-in browser; the game panel's disc
// request carries the six disc patterns and starts at RECOMP_DISC_HINT.
TEST_F(FileBrowser, ForcedBuiltinAndTheDiscRequest) {
    const fs::path hint = dir_.write("hint/demo.cue", "x");
    ScopedEnv forced("RECOMP_UI_BUILTIN_FILE_PICKER", "False");
    ScopedEnv disc_hint("RECOMP_DISC_HINT", hint.c_str());
    PickRequest r = rom_pick_request(nullptr, "", kSystemProfilePsx.file_patterns,
                                     kSystemProfilePsx.file_pattern_count,
                                     kSystemProfilePsx.file_filter_label, false);
    EXPECT_EQ(r.title, "Select game file");
    EXPECT_EQ(r.initial_path, hint.string());
    EXPECT_EQ(r.patterns,
              (std::vector<std::string>{"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"}));
    r.on_done = [this](const char* p) { a_.got.push_back(p ? p : "<null>"); };
    ui_pick(nullptr, std::move(r));
    ASSERT_TRUE(g_picker.open);
    EXPECT_EQ(fs::path(g_picker.selected), hint);
    EXPECT_TRUE(builtin_picker_confirm());
    EXPECT_EQ(a_.got, (std::vector<std::string>{hint.string()}));
}

// One frame of the browser in its modal, under a headless context: the listing is drawn, and a
// scripted click on Cancel answers null once.
TEST_F(FileBrowser, DrawsInItsModal) {
    dir_.write("x.cue", "x");
    LauncherTheme theme{};
    launcher_test::headless_imgui_begin(&theme, ImVec2(1024, 768));
    open_builtin_picker(nullptr, request(0, {"*.cue"}, dir_.path().string(), &a_));
    for (int i = 0; i < 3; ++i) {
        ImGui::NewFrame();
        draw_builtin_picker_modal(nullptr, theme);
        ImGui::Render();
    }
    EXPECT_TRUE(g_picker.open);
    const ImGuiWindow* modal = ImGui::FindWindowByName("Select file##builtin_picker");
    EXPECT_TRUE(modal && modal->Active);
    builtin_picker_finish(nullptr);
    for (int i = 0; i < 2; ++i) {  // the closing frame, then one without the modal
        ImGui::NewFrame();
        draw_builtin_picker_modal(nullptr, theme);
        ImGui::Render();
    }
    EXPECT_FALSE(modal->Active);  // the modal follows the emptied state
    EXPECT_EQ(a_.got, (std::vector<std::string>{"<null>"}));
    launcher_test::headless_imgui_end();
}

}  // namespace
