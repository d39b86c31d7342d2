// input.ini: the exact default text written when the file is missing, reading it back, the
// source-list syntax, per-device sections, CR-LF files, the launcher's own layout, and bad lines
// (skipped with the file and line named, unknown source names keeping the binding the input had);
// with the stick conversion and the internal-resolution rule of the same module.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host_input_config.h"
#include "host_settings.h"
#include "temp_dir.h"

namespace {

using Sources = std::vector<ControllerSource>;
// Short names for the kind half of a {kind, index} source. {B, 0} is gamepad button 0 (a), {P, 4}
// is axis 4 pushed positive (lefttrigger), and {N, 1} is axis 1 pushed negative (lefty-).
constexpr uint32_t B = k_source_button, P = k_source_axis_pos, N = k_source_axis_neg;

// Compared byte for byte with the written file, so the spaces, the blank lines and the escaped
// bytes all count. The same text is loaded again as input, so it must also parse to the rows of
// kDefaults, in the same order.
const char* const kDefaultText =
    "; Zandrel input mapping. PSX buttons are active when any listed source is pressed.\n"
    "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,\n"
    "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),\n"
    "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.\n"
    "; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are digital.\n"
    "; Optional per-device overrides: [mapping.<sdl-guid>].\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n"
    "[mapping]\n"
    "up = dpup\ndown = dpdown\nleft = dpleft\nright = dpright\n"
    "cross = a\ncircle = b\nsquare = x\ntriangle = y\n"
    "l1 = leftshoulder\nr1 = rightshoulder\nl2 = lefttrigger\nr2 = righttrigger\n"
    "l3 = leftstick\nr3 = rightstick\nstart = start\nselect = back\n"
    "ls_up = lefty-\nls_down = lefty+\nls_left = leftx-\nls_right = leftx+\n"
    "rs_up = righty-\nrs_down = righty+\nrs_left = rightx-\nrs_right = rightx+\n";

// The default sources, row by row.
const Sources kDefaults[k_pad_input_rows] = {
    {{B, 11}}, {{B, 12}}, {{B, 13}}, {{B, 14}}, {{B, 0}}, {{B, 1}}, {{B, 2}}, {{B, 3}},
    {{B, 9}},  {{B, 10}}, {{P, 4}},  {{P, 5}},  {{B, 7}}, {{B, 8}}, {{B, 6}}, {{B, 4}},
    {{N, 1}},  {{P, 1}},  {{N, 0}},  {{P, 0}},  {{N, 3}}, {{P, 3}}, {{N, 2}}, {{P, 2}},
};

// Binary mode keeps line ends as they are on disk, so an extra CR would show in the exact
// comparison. A file that cannot be opened gives an empty string, which then fails the comparison
// instead of throwing.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Loads text as input.ini and returns what was said on standard error.
std::string load_text(const zandrel_test::TempDir& dir, const std::string& text) {
    const auto path = dir.write("input.ini", text);
    // The capture starts after the file is written, so only what the loader says is collected.
    // GetCapturedStderr also ends the capture; gtest allows one capture of a stream at a time, so
    // the two calls must stay paired.
    testing::internal::CaptureStderr();
    load_input_config_file(path);
    return testing::internal::GetCapturedStderr();
}

// Puts a CR before each LF, so "a\nb\n" becomes "a\r\nb\r\n". The input must have plain LF ends,
// or the CR would be doubled.
std::string with_crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

struct InputIni : ::testing::Test {
    // host_settings() outlives a single test, and some tests leave another dead zone behind (1000
    // after the CR-LF one). The controller maps are not reset here; the tests get them from the
    // load they do themselves.
    void SetUp() override { host_settings().controller_deadzone = 3277; }
    zandrel_test::TempDir dir{"input-ini"};
};

TEST_F(InputIni, MissingFileIsWrittenWithTheExactDefaultTextAndReadsBackAsTheDefaults) {
    // load_text cannot be used for this first load, because it writes the file and the
    // missing-file case would never be reached.
    testing::internal::CaptureStderr();
    load_input_config_file(dir / "input.ini");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(slurp(dir / "input.ini"), kDefaultText);
    // The load that writes the file must also leave the defaults in memory, not just on disk.
    for (int r = 0; r < k_pad_input_rows; ++r)
        EXPECT_EQ(controller_map[r].sources, kDefaults[r]) << r;

    // Read back: the same maps, nothing said, the file untouched.
    controller_map[kRowCross].sources.clear();
    // Cross was emptied just above, so the loop after this load passes only if the row is filled
    // again from the text.
    EXPECT_EQ(load_text(dir, kDefaultText), "");
    for (int r = 0; r < k_pad_input_rows; ++r)
        EXPECT_EQ(controller_map[r].sources, kDefaults[r]) << r;
    EXPECT_EQ(host_settings().controller_deadzone, 3277);
    // The default text mentions [mapping.<sdl-guid>] only inside a comment line, so no per-device
    // map may come out of it.
    EXPECT_TRUE(controller_maps_by_guid.empty());
}

TEST_F(InputIni, SourceListsOfEveryForm) {
    // Asks SDL for no subsystem, so no gamepad or video device is opened.
    SDL_Init(0);
    // The cases fix these rules: list order and duplicates are kept ("a,a" gives button 0 twice),
    // names match in any case, and aliases share an index ("lb, l1" gives 9 twice). A bare trigger
    // means its positive side, while a bare stick axis such as "lefty" has no direction and gives
    // no source.
    const struct {
        const char* key;
        const char* value;
        Sources sources;
    } cases[] = {
        {"cross", "a, x", {{B, 0}, {B, 2}}},
        {"cross", "none", {}},
        {"cross", "Disabled", {}},
        {"cross", "", {}},
        {"cross", "X", {{B, 2}}},
        {"cross", "a,a", {{B, 0}, {B, 0}}},
        {"start", "Start", {{B, 6}}},
        {"start", "menu", {{B, 6}}},
        {"select", "view", {{B, 4}}},
        {"l1", "lb, l1", {{B, 9}, {B, 9}}},
        {"up", "dpadup", {{B, 11}}},
        {"l2", "lefttrigger-", {{N, 4}}},
        {"l2", "lefttrigger+", {{P, 4}}},
        {"l2", "lt", {{P, 4}}},
        {"r2", "rt-", {{N, 5}}},
        {"ls_up", "lefty", {}},
        {"ls_up", "lefty-", {{N, 1}}},
        {"ls_up", "lsup", {{N, 1}}},
        {"ls_right", "lsright", {{P, 0}}},
        {"rs_down", "rsdown", {{P, 3}}},
        {"rs_left", "RightX-", {{N, 2}}},
        {"circle", "paddle1", {{B, SDL_GAMEPAD_BUTTON_RIGHT_PADDLE1}}},
        {"circle", "guide", {{B, 5}}},
    };
    for (const auto& c : cases) {
        // The failures of all cases come from the same few lines, so the trace adds the key and
        // value that were being read.
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        const std::string err =
            load_text(dir, std::string("[mapping]\n") + c.key + " = " + c.value + "\n");
        // Silence is part of the rule for the values that end up empty too: "none", an empty value
        // and "lefty" are accepted without a message.
        EXPECT_EQ(err, "");
        int row = -1;
        // The row is looked up by the name stored in the map, so the table can use the ini key,
        // and the name of that row is checked along the way.
        for (int r = 0; r < k_pad_input_rows; ++r)
            if (std::string(controller_map[r].name) == c.key) row = r;
        // Stops the test before -1 is used as an index when no row carries the key.
        ASSERT_GE(row, 0);
        EXPECT_EQ(controller_map[row].sources, c.sources);
    }
}

TEST_F(InputIni, CrLfFileReadsLikeLf) {
    // The value "b ; comment" must read as b alone. With CR-LF ends the CR follows the comment on
    // that line, but it directly follows the value in "lefttrigger-" and the closing bracket of
    // the section lines, so each of those places is tried.
    const std::string text =
        "[controller]\ndeadzone = 1000\n[mapping]\ncross = b ; comment\nl2 = lefttrigger-\n"
        "[mapping.03000000de280000ff11000001000000]\ncircle = y\n";
    EXPECT_EQ(load_text(dir, text), "");
    // The sources are copied by value because the second load replaces the maps they come from.
    const Sources lf_cross = controller_map[kRowCross].sources;
    const Sources lf_guid =
        controller_map_for_guid("03000000de280000ff11000001000000")[kRowCircle].sources;
    // Checked against fixed values first; otherwise two loads that both gave empty lists would
    // count as equal.
    EXPECT_EQ(lf_cross, (Sources{{B, 1}}));
    EXPECT_EQ(lf_guid, (Sources{{B, 3}}));
    // Put back so that the 1000 expected at the end can only come from the CR-LF file and not from
    // the first load.
    host_settings().controller_deadzone = 3277;
    EXPECT_EQ(load_text(dir, with_crlf(text)), "");
    EXPECT_EQ(controller_map[kRowCross].sources, lf_cross);
    EXPECT_EQ(controller_map[kRowL2].sources, (Sources{{N, 4}}));
    EXPECT_EQ(controller_map_for_guid("03000000de280000ff11000001000000")[kRowCircle].sources,
              lf_guid);
    EXPECT_EQ(host_settings().controller_deadzone, 1000);
}

TEST_F(InputIni, BadLinesAreSkippedWithFileAndLineAndTheRestLoads) {
    const std::string text =
        "[mapping]\n"                     // 1
        "this line has no equals sign\n"  // 2
        "cross = bogus\n"                 // 3: unknown alone: cross keeps its binding
        "circle = bogus2, y\n"            // 4: unknown beside a known one: skipped
        "square = b\n";                   // 5
    const std::string err = load_text(dir, text);
    const std::string file = (dir / "input.ini").string();
    EXPECT_NE(err.find(file + ":2: line without '=' skipped"), std::string::npos) << err;
    EXPECT_NE(err.find(file +
                       ":3: unknown gamepad source 'bogus' for cross (the binding it had is kept)"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(file + ":4: unknown gamepad source 'bogus2' for circle (skipped)"),
              std::string::npos)
        << err;
    // The three results side by side: with no known source left, cross keeps button 0; "bogus2, y"
    // drops only the unknown name and gives button 3; and square, after three bad lines, still
    // reads as button 1.
    EXPECT_EQ(controller_map[kRowCross].sources, kDefaults[kRowCross]);
    EXPECT_EQ(controller_map[kRowCircle].sources, (Sources{{B, 3}}));
    EXPECT_EQ(controller_map[kRowSquare].sources, (Sources{{B, 1}}));
}

TEST_F(InputIni, PerDeviceMapsStartFromTheMapAsReadSoFar) {
    // The order of the sections is the point here. A device map is copied from the shared map at
    // its first header: aaaa is made before "circle = x" and keeps the default circle, bbbb is
    // made after it and gets button 2.
    const std::string text =
        "[mapping.aaaa]\ncross = y\n"
        "[mapping]\ncircle = x\n"
        "[mapping.bbbb]\nsquare = a\n"
        "[mapping.aaaa]\ntriangle = b\n"
        "[mapping.]\ncross = b\n";
    // The section with an empty GUID is dropped without a message.
    EXPECT_EQ(load_text(dir, text), "");
    const ControllerMap& a = controller_map_for_guid("aaaa");
    const ControllerMap& b = controller_map_for_guid("bbbb");
    EXPECT_EQ(a[kRowCross].sources, (Sources{{B, 3}}));
    EXPECT_EQ(a[kRowCircle].sources, kDefaults[kRowCircle]);  // named before the [mapping] line
    EXPECT_EQ(a[kRowTriangle].sources, (Sources{{B, 1}}));    // the same map reused later
    EXPECT_EQ(b[kRowCircle].sources, (Sources{{B, 2}}));      // copied after it
    EXPECT_EQ(b[kRowSquare].sources, (Sources{{B, 0}}));
    EXPECT_EQ(controller_map[kRowCross].sources,
              kDefaults[kRowCross]);  // the empty GUID is ignored
    // The addresses are compared to show that an unknown or empty GUID gives the shared map itself
    // and not a copy of it.
    EXPECT_EQ(&controller_map_for_guid("cccc"), &controller_map);
    EXPECT_EQ(&controller_map_for_guid(""), &controller_map);
    PlayerInput p;
    std::snprintf(p.guid, sizeof p.guid, "bbbb");
    // The lookup by player goes through p.guid and must end at the same map object as the lookup
    // by text.
    EXPECT_EQ(&controller_map_for(p), &b);
}

TEST_F(InputIni, DisabledControllerLeavesNoGamepadSourceAnywhere) {
    // The switch comes after the device section on purpose: it has to empty a map that was already
    // read, not only the ones that follow.
    EXPECT_EQ(load_text(dir, "[mapping.aaaa]\ncross = y\n[controller]\nenabled = off\n"), "");
    for (int r = 0; r < k_pad_input_rows; ++r) {
        EXPECT_TRUE(controller_map[r].sources.empty()) << r;
        EXPECT_TRUE(controller_map_for_guid("aaaa")[r].sources.empty()) << r;
    }
    // An unknown value leaves the setting as it was.
    EXPECT_EQ(load_text(dir, "[controller]\nenabled = maybe\n"), "");
    // The "off" of the load before does not carry over: after the second file cross is back at
    // button 0.
    EXPECT_EQ(controller_map[kRowCross].sources, kDefaults[kRowCross]);
}

TEST_F(InputIni, DeadzoneIsClampedAndNonNumbersReadAsZero) {
    // The range is 0 to 32767, the top of an SDL axis: -5 is raised to 0 and 40000 lowered to
    // 32767. Text that is no number counts as 0, also without a message.
    const struct {
        const char* value;
        int deadzone;
    } cases[] = {{"1000", 1000}, {"-5", 0}, {"40000", 32767}, {"abc", 0}};
    for (const auto& c : cases) {
        // No case expects 3277, so a load that ignored the line would fail instead of passing on
        // the value of the case before.
        host_settings().controller_deadzone = 3277;
        EXPECT_EQ(load_text(dir, std::string("[controller]\ndeadzone = ") + c.value + "\n"), "");
        EXPECT_EQ(host_settings().controller_deadzone, c.deadzone) << c.value;
    }
}

// The launcher rewrites input.ini with padded keys, a [gamepads] list and per-pad sections that
// carry a percent dead zone and a name flag; all of it reads without a message.
TEST_F(InputIni, TheLaunchersLayoutReadsWithoutMessages) {
    std::string text =
        "; seed comment\n[controller]\nenabled = true\n\n"
        "[gamepads]\n030000005e0400008e02000010010000 = Xbox 360 Controller\n\n[mapping]\n";
    // The keys stand in row order, because the second loop below compares its index with
    // kRowStart. The tokens swap cross and circle and unbind rs_up, so those results cannot be
    // mistaken for the defaults.
    const char* keys[] = {"up",      "down",     "left",  "right",   "cross",   "circle",
                          "square",  "triangle", "l1",    "r1",      "l2",      "r2",
                          "l3",      "r3",       "start", "select",  "ls_up",   "ls_down",
                          "ls_left", "ls_right", "rs_up", "rs_down", "rs_left", "rs_right"};
    const char* tokens[] = {
        "dpup",      "dpdown",     "dpleft",       "dpright",       "b",           "a",
        "x",         "y",          "leftshoulder", "rightshoulder", "lefttrigger", "righttrigger",
        "leftstick", "rightstick", "start",        "back",          "lefty-",      "lefty+",
        "leftx-",    "leftx+",     "none",         "righty+",       "rightx-",     "rightx+"};
    // One buffer serves for a mapping line and for the two-line print further down; the longest of
    // them is far below 96 characters.
    char line[96];
    // The comma joins the print and the append into one statement, so both belong to the loop
    // without braces.
    for (int i = 0; i < 24; ++i)
        std::snprintf(line, sizeof line, "%-10s = %s\n", keys[i], tokens[i]), text += line;
    text += "\n[mapping.030000005e0400008e02000010010000]\n";
    // %-10s pads but never cuts, so "name_custom" with its 11 characters stays whole and its "="
    // moves one column to the right.
    std::snprintf(line, sizeof line, "%-10s = %d\n%-10s = %d\n", "deadzone", 15, "name_custom", 1);
    text += line;
    // The pad gets the same rows except start, which is "guide" here. That makes its map differ
    // from the shared one, where start stays button 6.
    for (int i = 0; i < 24; ++i)
        std::snprintf(line, sizeof line, "%-10s = %s\n", keys[i],
                      i == kRowStart ? "guide" : tokens[i]),
            text += line;
    EXPECT_EQ(load_text(dir, text), "");
    EXPECT_EQ(controller_map[kRowCross].sources, (Sources{{B, 1}}));
    EXPECT_EQ(controller_map[kRowCircle].sources, (Sources{{B, 0}}));
    // "none" must leave the row empty and not bring back the default right-stick source.
    EXPECT_TRUE(controller_map[kRowRsUp].sources.empty());
    const ControllerMap& pad = controller_map_for_guid("030000005e0400008e02000010010000");
    EXPECT_EQ(pad[kRowStart].sources, (Sources{{B, 5}}));
    EXPECT_EQ(pad[kRowCross].sources, (Sources{{B, 1}}));
}

TEST_F(InputIni, AFileThatCannotBeReadIsReportedAndLeftAlone) {
    // A folder with the file's name gives a path that exists but cannot be read, so the loader
    // must not take it for a missing file and write the defaults there.
    std::filesystem::create_directory(dir / "input.ini");
    testing::internal::CaptureStderr();
    load_input_config_file(dir / "input.ini");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("the default gamepad mapping is used"), std::string::npos) << err;
    EXPECT_TRUE(std::filesystem::is_directory(dir / "input.ini"));
    for (int r = 0; r < k_pad_input_rows; ++r)
        EXPECT_EQ(controller_map[r].sources, kDefaults[r]) << r;
}

TEST(StickConversion, RadialDeadZoneAndAntiDeadZone) {
    // The dead zone works on the length of the stick vector, not on each axis: (3000, 1000) is
    // about 3162 long and stays centred under 3277. For the full diagonal each axis is scaled to
    // 0.707, and 128 + 0.707 * 127 gives 218. With an anti-dead-zone of 16384, about half of the
    // range, 3300 lands at 128 + 64 = 192.
    const struct {
        int x, y, dz, anti;
        uint8_t bx, by;
    } cases[] = {
        {0, 0, 3277, 0, 128, 128},        {3000, 1000, 3277, 0, 128, 128},  // inside the dead zone
        {32767, 0, 3277, 0, 255, 128},                                      // full right
        {-32768, 0, 3277, 0, 0, 128},                                       // full left
        {0, -32768, 3277, 0, 128, 0},                                       // full up
        {32767, 0, 32767, 0, 128, 128},    // a dead zone of the whole range
        {3300, 0, 3277, 16384, 192, 128},  // just past the dead zone: about half deflection
        {3300, 0, 3277, 0, 128, 128},      // the same without anti-dead-zone: barely moves
        {32767, 32767, 0, 0, 218, 218},    // a diagonal is scaled onto the circle
    };
    for (const auto& c : cases) {
        // Starting at 0 and not at the centre makes a centred case fail if an output were left
        // unset.
        uint8_t x = 0, y = 0;
        psx_stick_to_dualshock(c.x, c.y, c.dz, c.anti, &x, &y);
        EXPECT_EQ(x, c.bx) << c.x << "," << c.y << " dz " << c.dz << " anti " << c.anti;
        EXPECT_EQ(y, c.by) << c.x << "," << c.y << " dz " << c.dz << " anti " << c.anti;
    }
}

TEST(InternalResolution, FromSupersamplingFactor) {
    // Factor times reference does not decide the result alone: 6 x 240 and 2 x 720 are both 1440,
    // but give 1440 and 1080. Factor 1 gives 1 and not 240, a reference of 0 acts like 240 here,
    // and 40 x 240 = 9600 ends at 8640.
    const struct {
        int factor, ref, lines;
    } cases[] = {{1, 240, 1},     {2, 240, 480},   {3, 240, 720},   {4, 240, 960},
                 {5, 240, 1080},  {6, 240, 1440},  {7, 240, 1680},  {9, 240, 2160},
                 {12, 240, 2880}, {18, 240, 4320}, {40, 240, 8640}, {2, 0, 480},
                 {2, 480, 720},   {4, 480, 1920},  {2, 720, 1080},  {3, 1080, 2880}};
    for (const auto& c : cases)
        EXPECT_EQ(psx_ir_from_supersampling(c.factor, c.ref), c.lines)
            << c.factor << "x of " << c.ref;
}

}  // namespace
