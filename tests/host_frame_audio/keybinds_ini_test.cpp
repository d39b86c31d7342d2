// keybinds.ini: the exact default text written when the file is missing, round trip through save
// and load, CR-LF files, the launcher's layout, bad lines and unknown key names (reported with
// the file and line; an unknown name keeps the input's default key), the file's location, and
// the per-frame answers from a keyboard state.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "host_input_keybinds.h"
#include "temp_dir.h"

namespace {

// Compared byte for byte as the start of the written file. Each text line starts with #, and the
// empty line at the end separates it from the first section.
const char* const kHeader =
    "# Zandrel Keyboard Keybinds (keyboard -> DualShock).\n"
    "# Edit values and restart, or rebind live in the launcher's Controls page.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave an input unbound.\n"
    "# Mouse buttons also bind: Mouse1 (left), Mouse2 (middle), Mouse3 (right),\n"
    "# Mouse4/Mouse5 (side); aliases LMB, MMB, RMB.\n"
    "# Each input accepts an optional SECOND binding after a comma - both\n"
    "# assert the input:  cross = X, Mouse1\n"
    "#\n"
    "# Buttons: up/down/left/right, cross/circle/square/triangle, l1/r1/l2/r2,\n"
    "# l3/r3 (stick clicks), start/select. ls_* / rs_* are the left/right\n"
    "# analog-stick DIRECTIONS driven from the keyboard (analog pad modes).\n"
    "#\n"
    "# Every player slot defaults to the same keyboard map. Rebind per slot\n"
    "# for simultaneous multi-keyboard play (route a port to \"Keyboard\").\n"
    "\n";

// The same body follows each [playerN] line. Its order is also the row order of the get and set
// calls, counted from 0: cross is row 4, start is 14, select is 15 and rs_up is 20. The closing
// empty line ends the section.
const char* const kPlayerBody =
    "up        = Up\n"
    "down      = Down\n"
    "left      = Left\n"
    "right     = Right\n"
    "cross     = X\n"
    "circle    = S\n"
    "square    = Z\n"
    "triangle  = A\n"
    "l1        = Q\n"
    "r1        = W\n"
    "l2        = E\n"
    "r2        = R\n"
    "l3        = T\n"
    "r3        = Y\n"
    "start     = Return\n"
    "select    = Right Shift\n"
    "ls_up     = Up\n"
    "ls_down   = Down\n"
    "ls_left   = Left\n"
    "ls_right  = Right\n"
    "rs_up     = None\n"
    "rs_down   = None\n"
    "rs_left   = None\n"
    "rs_right  = None\n"
    "\n";

// SDL scancodes by row, with 0 for an unbound input: 27 is X, 40 is Return, 229 is Right Shift.
// The d-pad rows 0-3 and the left-stick rows 16-19 hold the same four arrow keys, so one key may
// drive two inputs in the default map.
const int kDefaultCodes[k_keybind_rows] = {82, 81, 80, 79,  27, 22, 29, 4,  20, 26, 8, 21,
                                           23, 28, 40, 229, 82, 81, 80, 79, 0,  0,  0, 0};

// Players are numbered from 1 to 5 in the section names, the same numbers the get and set calls
// take.
std::string default_file() {
    std::string t = kHeader;
    for (int p = 1; p <= 5; ++p) t += "[player" + std::to_string(p) + "]\n" + kPlayerBody;
    return t;
}

// Read in binary so that line ends are compared as written. An unreadable file gives an empty
// string.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

struct KeybindsIni : ::testing::Test {
    // The bindings are kept outside the fixture and outlive a test, so they are reset on both
    // sides: before, so that no earlier test shows through, and after, so that nothing is left for
    // the next suite.
    void SetUp() override { psx_keybinds_reset_all(); }
    void TearDown() override { psx_keybinds_reset_all(); }
    // Loads text as keybinds.ini; returns standard error.
    std::string load(const std::string& text) {
        // The file must be there before the init call, which would otherwise write the default one
        // in its place.
        dir.write("keybinds.ini", text);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // The argument is the path of the program, not of the ini file; keybinds.ini is looked for
        // in the same folder. No file named "prog" has to exist.
        psx_keybinds_init((dir / "prog").c_str());
        // The text on standard output is dropped, but the capture still has to be ended here, or
        // the next CaptureStdout would abort the run.
        testing::internal::GetCapturedStdout();
        return testing::internal::GetCapturedStderr();
    }
    zandrel_test::TempDir dir{"keybinds-ini"};
};

TEST_F(KeybindsIni, MissingFileIsWrittenWithTheExactDefaultText) {
    testing::internal::CaptureStdout();
    // Only the folder of the program path counts: the last part is replaced by keybinds.ini.
    psx_keybinds_init((dir / "Ferrowrath_Recompiled").c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(slurp(dir / "keybinds.ini"), default_file());
    // An exact match: writing the file says this one line, with the full path, and nothing else on
    // standard output.
    EXPECT_EQ(out, "[Keybinds] Wrote " + (dir / "keybinds.ini").string() + "\n");
    for (int p = 1; p <= 5; ++p)
        for (int i = 0; i < k_keybind_rows; ++i)
            EXPECT_EQ(psx_keybinds_get_button(p, i), kDefaultCodes[i]);
}

TEST_F(KeybindsIni, SavedBindingsReadBackTheSame) {
    // Saving takes no path, so this call has to come first to settle where the file goes.
    psx_keybinds_init((dir / "prog").c_str());
    psx_keybinds_set_button(1, 4, SDL_SCANCODE_SPACE);
    // The first mouse code is 513, which is saved as "Mouse1" and shares the number space of the
    // scancodes.
    psx_keybinds_set_button_alt(1, 4, k_keybind_mouse_first);
    psx_keybinds_set_button(2, 20, SDL_SCANCODE_I);
    psx_keybinds_set_button_alt(3, 14, SDL_SCANCODE_KP_ENTER);
    // An unbound input has to survive the round trip as well: player 5's select must read back as
    // 0 and not as its default Right Shift.
    psx_keybinds_set_button(5, 15, 0);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(psx_keybinds_save());
    testing::internal::GetCapturedStdout();
    // Indexed by player, then 0 for the first key or 1 for the second, then row. It is filled
    // before the reset below, since that wipes what it records.
    int before[5][2][k_keybind_rows];
    for (int p = 0; p < 5; ++p)
        for (int i = 0; i < k_keybind_rows; ++i)
            before[p][0][i] = psx_keybinds_get_button(p + 1, i),
            before[p][1][i] = psx_keybinds_get_button_alt(p + 1, i);
    const std::string saved = slurp(dir / "keybinds.ini");
    // The newline in front ties the match to the start of a line. The first text comes from player
    // 1, the second from row 14 of player 3.
    EXPECT_NE(saved.find("\ncross     = Space, Mouse1\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\nstart     = Return, Keypad Enter\n"), std::string::npos) << saved;

    // Without this reset the comparison would pass even if the file were never read, because the
    // bindings would still be in memory.
    psx_keybinds_reset_all();
    EXPECT_EQ(load(saved), "");
    for (int p = 0; p < 5; ++p)
        for (int i = 0; i < k_keybind_rows; ++i) {
            EXPECT_EQ(psx_keybinds_get_button(p + 1, i), before[p][0][i]) << p << "," << i;
            EXPECT_EQ(psx_keybinds_get_button_alt(p + 1, i), before[p][1][i]) << p << "," << i;
        }
    EXPECT_EQ(slurp(dir / "keybinds.ini"), saved);  // reading does not rewrite
}

TEST_F(KeybindsIni, CrLfAndTheLaunchersLayoutRead) {
    // The launcher's header, its key order, its "a, b" second keys.
    const std::string text =
        "# Zandrel Keyboard Keybinds (keyboard -> DualShock).\r\n"
        "# Written by the Ferrowrath Recompiled launcher; also read and\r\n"
        "\r\n"
        "[player1]\r\n"
        "triangle  = I\r\n"
        "cross     = Space, Mouse1\r\n"
        "select    = rshift , lmb\r\n"
        "\r\n"
        "[player2]\r\n"
        "cross     = X, Mouse3\r\n"
        "cross     = Z\r\n";
    // No message may come from the CR-LF ends, the blank lines, or the rows the file leaves out.
    EXPECT_EQ(load(text), "");
    EXPECT_EQ(psx_keybinds_get_button(1, 7), SDL_SCANCODE_I);
    EXPECT_EQ(psx_keybinds_get_button(1, 4), SDL_SCANCODE_SPACE);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 4), 513);
    // "rshift , lmb" is split at the comma, the space before it is dropped, and both aliases
    // resolve: 229 is Right Shift and 513 the left mouse button.
    EXPECT_EQ(psx_keybinds_get_button(1, 15), 229);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 15), 513);
    EXPECT_EQ(psx_keybinds_get_button(2, 4),
              SDL_SCANCODE_Z);  // a later line replaces, and drops the alternate
    // Player 2's first cross line had Mouse3 as its second key. The later line names one key, so
    // the second one is cleared and not kept.
    EXPECT_EQ(psx_keybinds_get_button_alt(2, 4), 0);
    EXPECT_EQ(psx_keybinds_get_button(1, 0), 82);  // rows not mentioned keep their values
}

TEST_F(KeybindsIni, BadLinesAndUnknownNamesAreReportedAndTheRestLoads) {
    const std::string text =
        "[player1]\n"          // 1
        "cross = Blorp\n"      // 2: unknown key name: the default X stays
        "circle = S, Nokey\n"  // 3: unknown second key: none
        "no equals here\n"     // 4
        "jump = Space\n"       // 5: no such input
        "square = Space\n"     // 6
        "[Player2]\n"          // 7: not a player section (capital P): its lines are ignored
        "cross = Q\n";         // 8
    const std::string err = load(text);
    const std::string file = (dir / "keybinds.ini").string();
    // The message names the default by its key name. For a second key that default is "None", as
    // the next check shows.
    EXPECT_NE(err.find(file + ":2: unknown key 'Blorp' for cross, the default (X) is kept"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(file + ":3: unknown key 'Nokey' for circle, the default (None) is kept"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(file + ":4: line without '=' skipped"), std::string::npos) << err;
    EXPECT_NE(err.find(file + ":5: unknown input 'jump' skipped"), std::string::npos) << err;
    EXPECT_EQ(err.find(":8:"), std::string::npos) << err;
    // X also shows that the "cross = Q" under [Player2] did not fall through to player 1, whose
    // section was the last valid one.
    EXPECT_EQ(psx_keybinds_get_button(1, 4), SDL_SCANCODE_X);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 5), 0);
    EXPECT_EQ(psx_keybinds_get_button(1, 6), SDL_SCANCODE_SPACE);
    // Nor did it reach player 2, since section names are matched with their case.
    EXPECT_EQ(psx_keybinds_get_button(2, 4), SDL_SCANCODE_X);
}

TEST_F(KeybindsIni, APlayerWithEveryInputUnboundGetsTheDefaults) {
    std::string text = "[player2]\n";
    // The first key of each row is None while the second is Mouse2, so row 4 reads "cross = None,
    // Mouse2" and must end as 27 and 514. Only the first keys decide whether a player counts as
    // unbound; a second key does not prevent the defaults.
    for (int i = 0; i < k_keybind_rows; ++i)
        text += std::string(psx_keybinds_button_name(i)) + " = None, Mouse2\n";
    EXPECT_EQ(load(text), "");
    for (int i = 0; i < k_keybind_rows; ++i) {
        EXPECT_EQ(psx_keybinds_get_button(2, i), kDefaultCodes[i]) << i;
        EXPECT_EQ(psx_keybinds_get_button_alt(2, i), 514) << i;  // the second keys stay as read
    }
}

TEST_F(KeybindsIni, NamesAndAliases) {
    // Two results must be told apart: 0 is a valid "unbound" (an empty name or None), -1 is an
    // unknown name. Case does not matter, and the mouse codes run from 513 to 517, so Mouse6 is
    // unknown.
    const struct {
        const char* name;
        int code;
    } cases[] = {{"", 0},
                 {"None", 0},
                 {"Space", 44},
                 {"space", 44},
                 {"Right Shift", 229},
                 {"rshift", 229},
                 {"enter", 40},
                 {"esc", 41},
                 {"Mouse1", 513},
                 {"mouse5", 517},
                 {"LMB", 513},
                 {"mouse middle", 514},
                 {"mouse x2", 517},
                 {"Keypad Enter", SDL_SCANCODE_KP_ENTER},
                 {"Mouse6", -1},
                 {"Blorp", -1}};
    for (const auto& c : cases) EXPECT_EQ(psx_keybinds_code_from_name(c.name), c.code) << c.name;
    // The way back gives one fixed name per code, whatever alias was read: "rshift" gives 229, and
    // 229 gives "Right Shift". Code 515 is 513 + 2, so Mouse3.
    EXPECT_EQ(psx_keybinds_name_of(0), "None");
    EXPECT_EQ(psx_keybinds_name_of(515), "Mouse3");
    EXPECT_EQ(psx_keybinds_name_of(229), "Right Shift");
}

TEST_F(KeybindsIni, FileLocationFromTheProgramPath) {
    // This capture stays open over all three init calls, while the one for standard error covers
    // only the first.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    psx_keybinds_init((dir / "sub" / "prog").c_str());  // a folder that does not exist: not written
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("keyboard bindings not saved"), std::string::npos) << err;
    // The path is set even though the write failed, so the caller can still tell where the file
    // would be.
    EXPECT_EQ(psx_keybinds_path(), (dir / "sub" / "keybinds.ini").string());
    std::filesystem::create_directory(dir / "sub");
    // A path that ends in a slash has no program name to replace, so the file goes into that
    // folder itself.
    psx_keybinds_init(((dir / "sub").string() + "/").c_str());
    EXPECT_EQ(psx_keybinds_path(), (dir / "sub" / "keybinds.ini").string());
    EXPECT_TRUE(std::filesystem::exists(dir / "sub" / "keybinds.ini"));
    const std::filesystem::path old = std::filesystem::current_path();
    // A bare program name has no folder, so the file lands in the current one. Moving into the
    // temporary folder keeps it out of the place the tests are run from; the old folder is
    // restored straight after the call.
    std::filesystem::current_path(dir.path());
    psx_keybinds_init("Ferrowrath_Recompiled");
    std::filesystem::current_path(old);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(psx_keybinds_path(), "keybinds.ini");
    // The returned path is relative and the working folder has been changed back, so the check has
    // to go through dir.
    EXPECT_TRUE(std::filesystem::exists(dir / "keybinds.ini"));
}

TEST_F(KeybindsIni, SettersMoveAKeyWithinOnePlayer) {
    // Space is first the second key of up, then moves to down, then to square. Each setter clears
    // the key from the player's other rows, in the first and second column alike, so only the last
    // place keeps it.
    psx_keybinds_set_button_alt(1, 0, SDL_SCANCODE_SPACE);
    psx_keybinds_set_button(1, 1, SDL_SCANCODE_SPACE);
    psx_keybinds_set_button(2, 1, SDL_SCANCODE_SPACE);
    psx_keybinds_set_button(1, 6, SDL_SCANCODE_SPACE);  // square
    EXPECT_EQ(psx_keybinds_get_button(1, 6), SDL_SCANCODE_SPACE);
    EXPECT_EQ(psx_keybinds_get_button(1, 1), 0);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 0), 0);
    EXPECT_EQ(psx_keybinds_get_button(2, 1), SDL_SCANCODE_SPACE);  // other players keep it
    // The same holds when the second-key setter takes a key that was a first key: square loses
    // Space and is left unbound.
    psx_keybinds_set_button_alt(1, 4, SDL_SCANCODE_SPACE);
    EXPECT_EQ(psx_keybinds_get_button(1, 6), 0);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 4), SDL_SCANCODE_SPACE);
    psx_keybinds_reset_player(1);
    EXPECT_EQ(psx_keybinds_get_button(1, 6), kDefaultCodes[6]);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 4), 0);
    // A player number outside the valid range reads as unbound.
    EXPECT_EQ(psx_keybinds_get_button(9, 0), 0);
    EXPECT_STREQ(psx_keybinds_button_label(4), "Cross (X)");
    // Rows end at 23, so 24 is the first one past the end; it gives a printable "?" that callers
    // can use as it is.
    EXPECT_STREQ(psx_keybinds_button_name(24), "?");
}

TEST_F(KeybindsIni, PadWordSticksAndDpadFromAKeyState) {
    // Indexed by scancode, in the layout SDL_GetKeyboardState returns.
    bool keys[SDL_SCANCODE_COUNT] = {};
    // Buttons are active low: with nothing held all 32 bits are set, and a pressed input clears
    // its bit.
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xFFFFFFFFu);
    keys[SDL_SCANCODE_X] = true;       // cross
    keys[SDL_SCANCODE_RETURN] = true;  // start
    keys[SDL_SCANCODE_UP] = true;      // up and ls_up
    // Cross clears 0x4000, start 0x0008 and up 0x0010, which leaves 0xBFE7 in the low half. The
    // upper half is masked off and not checked here.
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1) & 0xFFFFu, 0xFFFFu & ~(0x4000u | 0x0008u | 0x0010u));
    // Player 6 does not exist and a null key state holds no keys; both read as an idle pad.
    EXPECT_EQ(psx_keybinds_pad_word(keys, 6), 0xFFFFFFFFu);
    EXPECT_EQ(psx_keybinds_pad_word(nullptr, 1), 0xFFFFFFFFu);
    // The right stick starts at 7 and 9, values no key would give, so a write to them could not go
    // unseen.
    uint8_t lx = 128, ly = 128, rx = 7, ry = 9;
    psx_keybinds_sticks(keys, 1, &lx, &ly, &rx, &ry);
    EXPECT_EQ(lx, 128);
    // Up is the default for both the d-pad and ls_up, so the same key also pushes the stick fully
    // up, which is 0.
    EXPECT_EQ(ly, 0);
    EXPECT_EQ(rx, 7);  // no right-stick key held: the caller's values stay
    EXPECT_EQ(ry, 9);
    keys[SDL_SCANCODE_DOWN] = true;  // a later direction wins
    psx_keybinds_sticks(keys, 1, &lx, &ly, &rx, &ry);
    EXPECT_EQ(ly, 255);
    EXPECT_EQ(psx_keybinds_dpad_active(keys, 1), 1);
    keys[SDL_SCANCODE_UP] = keys[SDL_SCANCODE_DOWN] = false;
    // X and Return are still held, so this shows that only the direction rows count for the d-pad.
    EXPECT_EQ(psx_keybinds_dpad_active(keys, 1), 0);
}

}  // namespace
