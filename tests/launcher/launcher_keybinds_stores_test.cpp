// The keybinds.ini stores of the Super Nintendo / generic consoles and of the NES: the files they
// create, their read rules (LF and CR-LF input) and their in-place line changes.
#include <gtest/gtest.h>

#include <string>

#include "binds/console_binds.h"
#include "binds/generic_keybinds.h"
#include "launcher_golden.h"
#include "temp_dir.h"

using namespace launcher_test;

namespace {

// Runs the generic and the NES keybinds.ini stores against real files in a temporary folder and
// compares whole files with golden texts or single bindings with key codes. The generic calls take
// a path beside the file and keep their bindings between calls, so those tests reset both players
// before init. The NES calls take the file's own path each time. Both go through init before a
// binding is read, and files are given in LF and CR-LF form where line ends matter.
class KeybindsStoresTest : public ::testing::Test {
  protected:
    zandrel_test::TempDir dir{"launcher-keybinds"};
    std::string ref() { return (dir / "program").string(); }  // keybinds.ini goes beside it
    std::string file() { return (dir / "keybinds.ini").string(); }
};

TEST_F(KeybindsStoresTest, GenericFirstStartWritesTheDefaults) {
    // The bindings outlive a single test, so both players are reset first; otherwise the file
    // created by init could hold another test's keys.
    for (int p = 1; p <= 2; ++p) recompui_keybinds_reset_player(p);
    recompui_keybinds_init(ref().c_str());
    EXPECT_EQ(recompui_keybinds_path(), file());
    EXPECT_EQ(slurp_file(file()), golden_text("keybinds_generic.ini"));
    // Read back, LF and CR-LF alike, the same bindings come out.
    for (bool windows : {false, true}) {
        dir.write("keybinds.ini", windows ? crlf(golden_text("keybinds_generic.ini"))
                                          : golden_text("keybinds_generic.ini"));
        // Zeroes a binding in memory so that the 27 expected below cannot be a value left over
        // from before the reload.
        recompui_keybinds_set_button(1, 0, 0);
        recompui_keybinds_init(ref().c_str());
        EXPECT_EQ(recompui_keybinds_get_button(1, 0), 27);
        EXPECT_EQ(recompui_keybinds_get_button(2, 7), 229);
        EXPECT_EQ(recompui_keybinds_get_button(2, 14), 0);
    }
}

TEST_F(KeybindsStoresTest, GenericReadRules) {
    struct Case {
        const char* text;
        int player, index;
        // Expected key code; 0 means unbound, which is what None, an empty value and an unknown
        // key name all give.
        int32_t want;
    } cases[] = {
        {"[player2]\nA = Space\n", 2, 0, 44},
        {"[player2]\nA = None\n", 2, 0, 0},
        {"[player2]\nstart =\n", 2, 6, 0},
        {"[player2]\nselect = rshift\n", 2, 7, 229},
        {"[player2]\nselect = ESC\n", 2, 7, 41},
        {"[player2]\nb = Nonsense Key\n", 2, 1, 0},
        {"[player3]\na = Space\n[player1]\nb = Q\n", 2, 0, 27},  // an unknown player reads nothing
        {"[player3]\na = Space\n[player1]\nb = Q\n", 1, 1, 20},
        {"a = Space\n", 1, 0, 27},  // before any section
    };
    for (const Case& k : cases)
        for (bool windows : {false, true}) {
            // Without this, a row expecting the default 27 for player 2 could see the 0 left by
            // the earlier "A = None" row.
            for (int p = 1; p <= 2; ++p) recompui_keybinds_reset_player(p);
            dir.write("keybinds.ini", windows ? crlf(k.text) : k.text);
            recompui_keybinds_init(ref().c_str());
            EXPECT_EQ(recompui_keybinds_get_button(k.player, k.index), k.want) << k.text;
        }
    EXPECT_STREQ(recompui_keybinds_button_name(16), "?");
    EXPECT_EQ(recompui_keybinds_get_button(1, 16), 0);
}

TEST_F(KeybindsStoresTest, GenericPadWord) {
    for (int p = 1; p <= 2; ++p) recompui_keybinds_reset_player(p);
    bool state[512] = {};
    EXPECT_EQ(recompui_keybinds_read_player(nullptr, 1), 0);
    state[80] = state[79] = true;  // left and right together
    // Opposite directions are both reported, not cancelled: 32 + 16 = 48. Pressing b later adds
    // 2048.
    EXPECT_EQ(recompui_keybinds_read_player(state, 1), (1 << 5) | (1 << 4));
    state[20] = true;  // l2 is not part of the pad
    state[29] = true;  // b
    EXPECT_EQ(recompui_keybinds_read_player(state, 7),
              (1 << 5) | (1 << 4) | (1 << 11));  // not 2: player 1
}

TEST_F(KeybindsStoresTest, NesTemplateCameraAndLines) {
    rui_nes_binds_init(file().c_str());
    EXPECT_EQ(slurp_file(file()), golden_text("keybinds_nes.ini"));
    // Players count from 0 here, so player 2 in the reset below is [player3]. The golden
    // comparison covers the whole file, so lines these three calls don't concern must survive
    // unchanged.
    EXPECT_TRUE(rui_nes_binds_set(file().c_str(), 0, 4, 44));
    EXPECT_TRUE(rui_nes_zapper_set(file().c_str(), 0, 1));
    EXPECT_TRUE(rui_nes_binds_reset(file().c_str(), 2));
    EXPECT_EQ(slurp_file(file()), golden_text("keybinds_nes_changed.ini"));
    for (bool windows : {false, true}) {
        const std::string in = golden_text("keybinds_nes_changed.ini");
        dir.write("keybinds.ini", windows ? crlf(in) : in);
        rui_nes_binds_init(file().c_str());
        EXPECT_EQ(rui_nes_binds_get(file().c_str(), 0, 4), 44);
        EXPECT_EQ(rui_nes_binds_get(file().c_str(), 2, 0), 0);
        // Starting at -1 shows that the getter really stored the 0 and the 1.
        int mouse = -1, cross = -1;
        rui_nes_zapper_get(file().c_str(), &mouse, &cross);
        EXPECT_EQ(mouse, 0);
        EXPECT_EQ(cross, 1);
        EXPECT_EQ(rui_nes_camera_bind_get(file().c_str(), 11), 98);
    }
}

TEST_F(KeybindsStoresTest, NesReadRulesAndMissingCamera) {
    // "on" does not count as true but "YES" does, so mouse reads 0 and crosshair 1.
    dir.write("keybinds.ini", "a = Q\n[player3]\nup = W\n[zapper]\nmouse = on\ncrosshair = YES\n");
    rui_nes_binds_init(file().c_str());
    EXPECT_EQ(rui_nes_binds_get(file().c_str(), 0, 4),
              29);  // the line before any section is ignored
    EXPECT_EQ(rui_nes_binds_get(file().c_str(), 2, 0), 26);
    int mouse, cross;
    rui_nes_zapper_get(file().c_str(), &mouse, &cross);
    EXPECT_EQ(mouse, 0);
    EXPECT_EQ(cross, 1);
    // The input had no [camera] section; init adds one with its default keys to the existing file.
    const std::string text = slurp_file(file());
    EXPECT_NE(text.find("[camera]\nlook_up = Keypad 8\n"), std::string::npos) << text;
    EXPECT_NE(text.find("toggle = Keypad 0\n"), std::string::npos);
    EXPECT_EQ(rui_nes_camera_bind_get(file().c_str(), 12), 0);
    // Player index 4 is out of range, so the change is refused.
    EXPECT_FALSE(rui_nes_binds_set(file().c_str(), 4, 0, 1));
}

}  // namespace
