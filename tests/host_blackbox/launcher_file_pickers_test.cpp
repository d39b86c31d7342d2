// The launcher's built-in file browser in the shipped program under Xvfb, as a player meets it:
// the first memory card's New with a disc selected (a CUE/BIN pair, a single BIN, a CHD), Save
// here and then a click where Overwrite would be, and the name field's Ctrl+A. Judged by the
// files left on disk and settings.toml.
// Positions (992 x 736 logical units): a click low on the body's scroll bar (960, 612) brings the
// cards into view, the first card's New then at (654, 310); the browser's name field at
// (500, 597), its confirm button at (249, 653), and (249, 670) once a status line is shown.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "program_run.h"
#include "xvfb_server.h"

using namespace blackbox;
namespace fs = std::filesystem;

namespace {

#ifdef ZANDREL_DEMO_DISC_CHD
const std::string k_demo_chd = ZANDREL_DEMO_DISC_CHD;
#else
const std::string k_demo_chd;
#endif

constexpr const char* k_to_new_card = "wait:5;click:960,612;wait:3;click:654,310;wait:4;";
// A click into the name field puts the cursor there and clears the selection it opened with.
constexpr const char* k_into_name = "click:500,597;wait:2;";
constexpr const char* k_confirm = "click:249,653;wait:3;";
constexpr const char* k_confirm_after_status = "click:249,670;wait:3;";

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct Disc {
    const char* what;
    std::vector<std::string> files;  // in the program folder; the first is the one selected
};

// The disc's files, as bytes, to compare after the run.
std::vector<std::string> contents(const ProgramCopy& copy, const Disc& d) {
    std::vector<std::string> out;
    for (const std::string& f : d.files) out.push_back(read_file(copy.dir() / f));
    return out;
}

// Places the disc in the copy; false when this build has no such image.
bool place(const ProgramCopy& copy, const Disc& d) {
    const fs::path game = copy.dir() / "game";
    if (d.files[0] == "single.bin") {
        fs::copy_file(game / "demo_disc.bin", copy.dir() / "single.bin");
    } else if (d.files[0] == "demo.chd") {
        if (k_demo_chd.empty() || !fs::exists(k_demo_chd)) return false;
        fs::copy_file(k_demo_chd, copy.dir() / "demo.chd");
    }
    return true;
}

}  // namespace

// New card with a disc selected: before, "Save as" started with the disc's own path, Save here
// warned it existed and Overwrite replaced the disc with a blank card, made card 1. Now New
// starts in the cards' folder with a free card name: the disc is left byte for byte, the card
// already there too, and the new card is a fresh one beside it.
TEST(LauncherFilePickers, NewCardNeverReplacesTheSelectedDisc) {
    REQUIRE_DISPLAY(x);
    const std::vector<Disc> discs = {
        {"CUE/BIN pair", {"game/demo_disc.cue", "game/demo_disc.bin"}},
        {"single BIN", {"single.bin"}},
        {"CHD", {"demo.chd"}},
    };
    for (const Disc& d : discs) {
        SCOPED_TRACE(d.what);
        ProgramCopy copy(k_program, true, true);
        if (!place(copy, d)) {
            ADD_FAILURE() << "the demo CHD is not part of this build";
            continue;
        }
        const std::string old_card(131072, 'k');
        write_file(copy.dir() / "card1.mcd", old_card);
        const std::vector<std::string> before = contents(copy, d);
        const std::string shot = (copy.dir() / "browser.png").string();
        const std::string script =
            std::string(k_to_new_card) + "shot:" + shot + ";" + k_confirm + k_confirm_after_status;
        std::vector<std::string> args = {"--launcher"};
        if (d.files.size() == 1)
            args = {"--launcher", "--disc", (copy.dir() / d.files[0]).string()};
        const RunResult r = copy.run(
            args, launcher_env(x, {"RECOMP_UI_BUILTIN_FILE_PICKER=1", "LNG_SCRIPT=" + script}));
        ASSERT_EQ(r.exit_code, 0) << describe(r);
        // Compared whole but not printed: a disc image is megabytes of bytes.
        EXPECT_TRUE(contents(copy, d) == before) << "the disc was changed\n" << describe(r);
        EXPECT_TRUE(read_file(copy.dir() / "card1.mcd") == old_card) << "card 1 was changed";
        const std::string made = read_file(copy.dir() / "card1-2.mcd");
        EXPECT_EQ(made.size(), 131072u) << describe(r);
        EXPECT_EQ(made.substr(0, 2), "MC");
        EXPECT_TRUE(has(read_file(copy.dir() / "settings.toml"), "card1-2.mcd")) << describe(r);
    }
}

// A save pick takes only names of its own kind: the disc's path typed over the free name (Ctrl+A
// selects the field) is refused with a message, the disc is kept, and no card is made of it.
// Ctrl+A then a card name makes exactly that card (before, Ctrl+A selected nothing and the text
// was added to the name shown).
TEST(LauncherFilePickers, SaveAsTakesOnlyCardNamesAndCtrlASelectsTheField) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    const fs::path cue = copy.dir() / "game" / "demo_disc.cue";
    const std::string disc = read_file(cue);
    const std::string shot = (copy.dir() / "refused.png").string();
    const std::string script = std::string(k_to_new_card) + k_into_name +
                               "key:ctrl+a;wait:2;text:" + cue.string() + ";wait:2;" + k_confirm +
                               "shot:" + shot + ";" + k_confirm_after_status + k_into_name +
                               "key:ctrl+a;wait:2;text:" + (copy.dir() / "mine.mcd").string() +
                               ";wait:2;" + k_confirm_after_status;
    const RunResult r =
        copy.run({"--launcher"},
                 launcher_env(x, {"RECOMP_UI_BUILTIN_FILE_PICKER=1", "LNG_SCRIPT=" + script}));
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(read_file(cue) == disc) << "the disc was changed";
    EXPECT_EQ(read_file(copy.dir() / "mine.mcd").size(), 131072u) << describe(r);
    EXPECT_TRUE(has(read_file(copy.dir() / "settings.toml"), "mine.mcd")) << describe(r);
}
