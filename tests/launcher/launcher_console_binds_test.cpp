// The other consoles' binding stores: their read rules as tables of cases, and the files they
// write against golden texts, from LF and CR-LF input alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "binds/console_binds.h"
#include "launcher_golden.h"
#include "temp_dir.h"

using namespace launcher_test;

namespace {

// Checks the Genesis and Game Boy binding stores by writing a small settings file, initialising
// the store from it, and reading bindings back through the getters or comparing the saved file
// with a golden text. A store has to be initialised again before a change made to the file behind
// its back, or a saved file, is really read. Tests reuse one file name, and file() replaces the
// text with each call, so every case starts from its own input.
class ConsoleBindsTest : public ::testing::Test {
  protected:
    zandrel_test::TempDir dir{"launcher-console-binds"};
    std::string file(const char* name, const std::string& text) {
        return dir.write(name, text).string();
    }
};

TEST_F(ConsoleBindsTest, GenesisReadsItsSectionsAndPadValues) {
    // player and button count from 0, so p3 is player 2. kind is 0 for nothing, 1 for a button and
    // 2 for an axis; dir matters only for an axis. Where the text does not set a value, the
    // default is expected: 29 is the default key of player 0's button 4, and pad button 1 its
    // default pad value.
    struct Case {
        const char* text;
        int player, button;
        int32_t key, kind, code, dir;
    } cases[] = {
        {"[input.p1]\npad.A = axis:2\n", 0, 4, 29, 2, 2, 1},  // no direction: +
        {"[input.p1]\npad.A = axis:2:-\n", 0, 4, 29, 2, 2, -1},
        {"[input.p1]\npad.A = nonsense\n", 0, 4, 29, 0, 0, 0},  // cleared first
        {"[input.p1]\nkey.a = 5\n", 0, 4, 29, 1, 1, 0},         // names are case-sensitive
        {"[input.p2]\n  key.Start\t=  7  \n", 1, 7, 7, 1, 6, 0},
        {"[Input.p2]\nkey.Start = 7\n", 1, 7, 229, 1, 6, 0},  // so are sections
        {"key.Up = 9\n[input.p1]\n", 0, 0, 82, 1, 11, 0},     // before any section
        {"[input.p1]\n[other]\nkey.Up = 9\n", 0, 0, 82, 1, 11, 0},
        {"[input.p3]\npad.Mode = button:8\n", 2, 11, 0, 1, 8, 0},
    };
    for (const Case& k : cases)
        for (bool windows : {false, true}) {
            std::string path = file("settings.ini", windows ? crlf(k.text) : k.text);
            rui_genesis_binds_init(path.c_str());
            // kind and code start at -1, which no case expects, so a getter that leaves them
            // untouched is caught.
            int32_t kind = -1, code = -1, d = -1;
            rui_genesis_binds_get_pad(path.c_str(), k.player, k.button, &kind, &code, &d);
            EXPECT_EQ(rui_genesis_binds_get_key(path.c_str(), k.player, k.button), k.key) << k.text;
            EXPECT_EQ(kind, k.kind) << k.text;
            EXPECT_EQ(code, k.code) << k.text;
            EXPECT_EQ(d, k.dir) << k.text;
        }
    // Player 4 and button 12 are out of range (Mode, at 11, is the last button used here) and read
    // as 0, even with a null path.
    EXPECT_EQ(rui_genesis_binds_get_key(nullptr, 4, 0), 0);
    EXPECT_EQ(rui_genesis_binds_get_key(nullptr, 0, 12), 0);
}

TEST_F(ConsoleBindsTest, GenesisRewritesOnePlayerSectionInPlace) {
    for (bool windows : {false, true}) {
        const std::string in = golden_text("genesis_settings.ini");
        std::string path = file("settings.ini", windows ? crlf(in) : in);
        rui_genesis_binds_init(path.c_str());
        EXPECT_TRUE(rui_genesis_binds_set_key(path.c_str(), 0, 11, 44));
        // Key 0 means unbound, and has to be written out like any other value.
        EXPECT_TRUE(rui_genesis_binds_set_key(path.c_str(), 1, 7, 0));
        // Both kinds of input are held to the same golden text, so the line ends of the input must
        // not show in the output.
        EXPECT_EQ(slurp_file(path), golden_text("genesis_settings_saved.ini"))
            << (windows ? "CR-LF" : "LF");
        // What was written reads back as the same bindings.
        rui_genesis_binds_init(path.c_str());
        // This test never set player 0's button 0, so 26 comes from the input file and shows that
        // the rewrite kept it.
        EXPECT_EQ(rui_genesis_binds_get_key(path.c_str(), 0, 0), 26);
        EXPECT_EQ(rui_genesis_binds_get_key(path.c_str(), 0, 11), 44);
        int32_t kind, code, d;
        rui_genesis_binds_get_pad(path.c_str(), 0, 5, &kind, &code, &d);
        // Packs the three values into one check: axis kind 2, code 3 and direction -1 give 200 +
        // 30 - 1 = 229.
        EXPECT_EQ(kind * 100 + code * 10 + d, 2 * 100 + 3 * 10 - 1);
    }
}

TEST_F(ConsoleBindsTest, GenesisResetAndPadDirections) {
    std::string path = (dir / "settings.ini").string();
    // No settings.ini exists yet, so the store starts from its defaults.
    rui_genesis_binds_init(path.c_str());
    // For an axis only the sign of the direction counts: -5 is stored as -1.
    EXPECT_TRUE(rui_genesis_binds_set_pad(path.c_str(), 2, 0, 2, 1, -5));
    EXPECT_TRUE(
        rui_genesis_binds_set_pad(path.c_str(), 2, 1, 1, 7, -1));  // buttons carry no direction
    int32_t kind, code, d;
    rui_genesis_binds_get_pad(path.c_str(), 2, 0, &kind, &code, &d);
    EXPECT_EQ(d, -1);
    rui_genesis_binds_get_pad(path.c_str(), 2, 1, &kind, &code, &d);
    EXPECT_EQ(d, 0);
    EXPECT_TRUE(rui_genesis_binds_reset(path.c_str(), 2));
    const std::string text = slurp_file(path);
    // Looking for the header and the first key as one string also pins their order, with nothing
    // in between. Player 2 has no default keys, so Up is written as 0.
    EXPECT_NE(text.find("[input.p3]\nkey.Up = 0\n"), std::string::npos);
    EXPECT_NE(text.find("pad.Up = button:11\npad.Down = button:12\n"), std::string::npos);
    EXPECT_FALSE(rui_genesis_binds_reset(path.c_str(), 4));
}

TEST_F(ConsoleBindsTest, GameBoyKeepsOneHolderPerKey) {
    // Actions and slots are indexes: up is 0, a is 4, b is 5 and start is 6, each with slots 0 and
    // 1. want is the key held after loading, 0 for none. Some texts appear twice, once to check
    // the slot that wins the key and once the slot that loses it: with a bound to 82, a holds 82
    // and up, whose default it was, holds 0.
    struct Case {
        const char* text;
        int action, slot;
        int32_t want;
    } cases[] = {
        {"keyboard.up.0=key:26\n", 0, 0, 26},  // the user's W wins over up's default alternate
        {"keyboard.up.0=key:26\n", 0, 1, 0},
        {"keyboard.a.0=key:82\n", 0, 0, 0},  // a default loses to the user's binding
        {"keyboard.a.0=key:82\n", 4, 0, 82},
        {"keyboard.up.1=key:60\nkeyboard.b.0=key:60\n", 5, 0, 60},  // slot 0 before slot 1
        {"keyboard.up.1=key:60\nkeyboard.b.0=key:60\n", 0, 1, 0},
        {"keyboard.start.1=none\n", 6, 1, 0},
        {"keyboard.start.1=key:44\n", 6, 1, 44},
        {"keyboard.start.0=bogus\n", 6, 0, 40},
        {"  # keyboard.start.0=key:9\n", 6, 0, 40},
        {"keyboard.up.0=key:5\nkeyboard.up.0=key:6\n", 0, 0, 6},  // later lines win
    };
    for (const Case& k : cases)
        for (bool windows : {false, true}) {
            std::string path = file("runtime_prefs.ini", windows ? crlf(k.text) : k.text);
            rui_gb_binds_init(path.c_str());
            EXPECT_EQ(rui_gb_binds_get_slot(path.c_str(), k.action, k.slot), k.want) << k.text;
        }
    // An action below 0 or a slot above 1 reads as 0.
    EXPECT_EQ(rui_gb_binds_get_slot(nullptr, -1, 0), 0);
    EXPECT_EQ(rui_gb_binds_get_slot(nullptr, 0, 2), 0);
}

TEST_F(ConsoleBindsTest, GameBoyWritesItsLinesAndKeepsTheOthers) {
    for (bool windows : {false, true}) {
        const std::string in = golden_text("gb_prefs.ini");
        std::string path = file("runtime_prefs.ini", windows ? crlf(in) : in);
        rui_gb_binds_init(path.c_str());
        // Key 512 is out of range, and slot 2 in the next call does not exist.
        EXPECT_FALSE(rui_gb_binds_set_slot(path.c_str(), 0, 0, 512));
        EXPECT_FALSE(rui_gb_binds_set_slot(path.c_str(), 0, 2, 9));
        // The comparison uses the CR-LF form where that was the input, so a refused call may not
        // even tidy the line ends.
        EXPECT_EQ(slurp_file(path), windows ? crlf(in) : in);  // refused: nothing written
        EXPECT_TRUE(rui_gb_binds_set(path.c_str(), 5, 13));    // taken from a's alternate
        EXPECT_EQ(slurp_file(path), golden_text("gb_prefs_saved.ini"))
            << (windows ? "CR-LF" : "LF");
        // Key 13 can have one holder, so giving it to b leaves a's slot 1 empty.
        EXPECT_EQ(rui_gb_binds_get_slot(path.c_str(), 4, 1), 0);
    }
    // Two lines for one entry: the first is replaced, so the second wins on the next read.
    std::string path = file("runtime_prefs.ini", "keyboard.up.0=key:5\nkeyboard.up.0=key:6\n");
    rui_gb_binds_init(path.c_str());
    EXPECT_TRUE(rui_gb_binds_set(path.c_str(), 0, 9));
    // The second init reads the file again. It now holds 9 and then 6 for the same entry, and the
    // later line wins.
    rui_gb_binds_init(path.c_str());
    EXPECT_EQ(rui_gb_binds_get(path.c_str(), 0), 6);
    EXPECT_TRUE(rui_gb_binds_reset(path.c_str()));
    // 82 is up's default, the same one that the table above lets a user binding take away.
    EXPECT_EQ(rui_gb_binds_get(path.c_str(), 0), 82);
}

}  // namespace
