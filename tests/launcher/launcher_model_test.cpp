// The launcher model without a window: initialisation from the host's records, the settings
// rows, disc and BIOS selection over fake host checks, the gates, cards, players and capture.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "launcher_test_support.h"
#include "psx_crc32.h"
#include "temp_dir.h"

using namespace launcher_test;

namespace {

// Owns one heap-allocated LauncherModel and frees it at the end of the scope. The arrow lets a
// test read fields directly, while get() hands the raw pointer to the launcher_model functions.
// Loops declare a new one in each round, so no selection carries over from one case to the next.
struct Model {
    std::unique_ptr<LauncherModel> m{new LauncherModel()};
    LauncherModel* operator->() { return m.get(); }
    LauncherModel* get() { return m.get(); }
};

// Returns an empty string for a file that cannot be opened, so a comparison of two reads only
// means something when the file is there.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// GoogleTest builds a new fixture for each test, so every test gets its own folder. The folder is
// a member and outlives the models, which are locals of the test bodies.
class LauncherModelTest : public ::testing::Test {
  protected:
    zandrel_test::TempDir dir{"launcher-model"};
    // Runs before the test body, so the program folder is already set when the first model is
    // initialised.
    void SetUp() override { lm_set_program_dir_for_tests(dir.path().c_str()); }
    // The content is only filler: a verdict comes from the fake host check, not from these 4096
    // bytes. The full path is returned, ready for launcher_model_init.
    std::string disc(const std::string& name) {
        return dir.write(name, std::string(4096, 'd')).string();
    }
};

TEST_F(LauncherModelTest, ProfileFollowsTheConsoleName) {
    struct Case {
        const char* name;
        int bios_used;
        const char* id;
    };
    // Names match in either case. Without a name bios_used decides: 1 gives "psx", 0 gives "snes",
    // which is also the answer for a name that matches nothing. "GAME BOY COLOR" must not stop at
    // its first two words and come out as "gb".
    const Case cases[] = {{"PLAYSTATION", 0, "psx"},    {"nintendo", 0, "nes"},
                          {"Genesis", 0, "genesis"},    {nullptr, 1, "psx"},
                          {nullptr, 0, "snes"},         {"GAME BOY", 0, "gb"},
                          {"GAME BOY COLOR", 0, "gbc"}, {"Other", 0, "snes"}};
    for (const Case& c : cases) {
        RecompLauncherCConfig cfg;
        std::memset(&cfg, 0, sizeof cfg);
        cfg.system_name = c.name;
        cfg.bios_used = c.bios_used;
        // A null name cannot be streamed as text, so the message gets a substitute.
        EXPECT_STREQ(launcher_profile_for(&cfg)->id, c.id) << (c.name ? c.name : "(null)");
    }
    EXPECT_STREQ(launcher_profile_for(nullptr)->id, "snes");
}

// Stored settings may hold values the rows do not offer. launcher_model_init copies them into cur
// and repairs them there; s keeps its raw values and serves again for the second model below.
TEST_F(LauncherModelTest, InitialisationNormalisesStoredValues) {
    RecompLauncherCConfig c = psx_config();
    c.frame_interp_offered = 1;
    RecompLauncherCSettings s = base_settings();
    s.rewind_interval = 30;  // not one settings.toml takes
    s.rewind_depth = 75;
    s.window_width = 1000;
    s.interp_fps = 100;
    s.sources[1] = 1;
    s.pad_modes[1] = 1;  // a keyboard player is digital
    // A negative value must come out as off. Tested merely for being non-zero, -1 would count as
    // on.
    s.memcard_enabled[0] = -1;
    s.deadzones[0] = 17;
    s.netplay_session.settled = 1;
    Model m;
    launcher_model_init(m.get(), &s, &c, "");
    EXPECT_EQ(m->cur.rewind_interval, 15);
    EXPECT_EQ(m->cur.rewind_depth, 50);
    EXPECT_EQ(m->cur.window_width, 1000);  // a hand-edited width is kept
    EXPECT_EQ(m->cur.interp_fps, 0);
    EXPECT_EQ(m->cur.pad_modes[1], 2);
    EXPECT_EQ(m->cur.memcard_enabled[0], 0);
    EXPECT_EQ(m->cur.memcard_enabled[1], 1);
    EXPECT_EQ(m->cur.deadzones[0], 17);  // each player's own, unrounded
    EXPECT_EQ(m->cur.deadzones[1], s.deadzones[1]);
    // The settled mark belongs to one netplay session, so a stored one is dropped at start-up.
    EXPECT_EQ(m->cur.netplay_session.settled, 0);
    EXPECT_STREQ(m->title, "Test Game");
    EXPECT_STREQ(m->profile->id, "psx");

    // Restoring defaults brings an interval the settings refuse back to 15 as well.
    RecompLauncherCSettings d = base_settings();
    d.rewind_interval = 30;
    // Too small this time, where 75 above was too large: both end at 50.
    d.rewind_depth = 3;
    // The configuration holds only a pointer, so d has to live until
    // launcher_model_restore_defaults has read it.
    c.default_settings = &d;
    Model r;
    launcher_model_init(r.get(), &s, &c, "");
    launcher_model_restore_defaults(r.get());
    EXPECT_EQ(r->cur.rewind_interval, 15);
    EXPECT_EQ(r->cur.rewind_depth, 50);
}

// Values are written straight into cur, past the repairs made by launcher_model_init, so each
// row's own handling of a value outside its table is what gets tested.
TEST_F(LauncherModelTest, SettingsRowsCycleThroughTheirTables) {
    RecompLauncherCConfig c = psx_config();
    c.aspect_choices = 4;  // 21:9 only
    Model m;
    RecompLauncherCSettings s = base_settings();
    launcher_model_init(m.get(), &s, &c, "");
    m->cur.audio_rate = 22050;
    launcher_model_cycle_freq(m.get());
    EXPECT_EQ(m->cur.audio_rate, 32000);
    // From here the row goes to 32000, not on to a higher rate.
    m->cur.audio_rate = 32040;
    launcher_model_cycle_freq(m.get());
    EXPECT_EQ(m->cur.audio_rate, 32000);
    // Antialiasing is one switch, as settings.toml and the renderers have it.
    m->cur.antialiasing = 0;
    launcher_model_cycle_aa(m.get());
    EXPECT_EQ(m->cur.antialiasing, 1);
    EXPECT_STREQ(launcher_model_aa_label(m.get()), "On");
    launcher_model_cycle_aa(m.get());
    EXPECT_EQ(m->cur.antialiasing, 0);
    EXPECT_STREQ(launcher_model_aa_label(m.get()), "Off");
    // A width outside the table restarts the row at 640, and the next step is 960.
    m->cur.window_width = 1000;
    launcher_model_cycle_window_size(m.get());
    EXPECT_EQ(m->cur.window_width, 640);
    launcher_model_cycle_window_size(m.get());
    m->cur.aspect = 2;
    // The height follows from width and aspect: 960 * 9 / 21 = 411.4, cut to 411. The two escaped
    // bytes are the multiplication sign in UTF-8, and the space after them ends the hex escape,
    // which would otherwise take in the digits.
    EXPECT_STREQ(launcher_model_window_size_label(m.get()), "960 \xC3\x97 411");
    // The value 4 is bit 2, so index 1 is skipped. Index 0 stays in the cycle although its bit is
    // not set: 0, 2, 0.
    m->cur.aspect = 0;
    launcher_model_cycle_aspect(m.get());
    EXPECT_EQ(m->cur.aspect, 2);
    launcher_model_cycle_aspect(m.get());
    EXPECT_EQ(m->cur.aspect, 0);
    m->cur.interp_fps = 100;
    launcher_model_cycle_interp_fps(m.get());
    EXPECT_EQ(m->cur.interp_fps, 90);
    // 0 stands for following the display, which is also what launcher_model_init puts in place of
    // a rate it does not accept.
    m->cur.interp_fps = 0;
    EXPECT_STREQ(launcher_model_interp_fps_label(m.get()), "Display refresh");
    // The label shows 15 for an interval outside the table while cur still holds 2. The first step
    // stores the 15 that was shown, and the next one wraps to 1.
    m->cur.rewind_interval = 2;
    EXPECT_STREQ(launcher_model_rewind_interval_label(m.get()), "15");
    launcher_model_cycle_rewind_interval(m.get());
    EXPECT_EQ(m->cur.rewind_interval, 15);
    launcher_model_cycle_rewind_interval(m.get());
    EXPECT_EQ(m->cur.rewind_interval, 1);
    // Rounded down to a step of 5, then one step up; past 50 it wraps to 0.
    m->cur.deadzones[0] = 47;
    // 47 goes down to 45 and then up to 50; the second call would reach 55 and wraps to 0. The row
    // writes one value for both players, unlike start-up, which leaves each player's own in place.
    launcher_model_cycle_deadzone_pct(m.get());
    EXPECT_EQ(m->cur.deadzones[0], 50);
    EXPECT_EQ(m->cur.deadzones[1], 50);
    launcher_model_cycle_deadzone_pct(m.get());
    EXPECT_EQ(m->cur.deadzones[0], 0);
}

TEST_F(LauncherModelTest, ViewModeWithoutChoices) {
    RecompLauncherCConfig c = psx_config();
    c.widescreen_offered = 1;
    c.adaptive_view_offered = 1;
    Model m;
    RecompLauncherCSettings s = base_settings();
    launcher_model_init(m.get(), &s, &c, "");
    const char* expect[] = {"16:9 fixed", "Adaptive", "Native"};
    EXPECT_STREQ(launcher_model_view_mode_label(m.get()), "Native");
    // Each round steps first and compares afterwards, so expect[] holds the label after each step.
    // The third step is back at the starting label.
    for (const char* e : expect) {
        launcher_model_cycle_view_mode(m.get());
        EXPECT_STREQ(launcher_model_view_mode_label(m.get()), e);
    }
}

// Choosing a shader sets output_method to 2 and renderer_index to 1, and the renderer's id has to
// go with them.
TEST_F(LauncherModelTest, ShaderPathSelectsOpenGl) {
    static const char* ids1[] = {"gl"};
    static const char* ids2[] = {"sw", "gl"};
    RecompLauncherCConfig c = psx_config();
    c.shader_offered = 1;
    c.renderer_ids = ids1;
    c.renderer_count = 1;
    Model m;
    RecompLauncherCSettings s = base_settings();
    launcher_model_init(m.get(), &s, &c, "");
    launcher_model_set_shader_path(m.get(), "/x/crt.glsl");
    EXPECT_EQ(m->cur.output_method, 2);
    EXPECT_EQ(m->cur.renderer_index, 1);
    // Index 1 is past the end of a list with one name, so the id stays empty. In ids2 "gl" sits at
    // index 1 and is taken over.
    EXPECT_STREQ(m->cur.renderer, "");
    c.renderer_ids = ids2;
    c.renderer_count = 2;
    Model m2;
    launcher_model_init(m2.get(), &s, &c, "");
    launcher_model_set_shader_path(m2.get(), "/x/crt.glsl");
    EXPECT_STREQ(m2->cur.renderer, "gl");
}

// A disc no host check has looked at is unknown: never accepted, never playable.
TEST_F(LauncherModelTest, UncheckedDiscIsUnknown) {
    RecompLauncherCConfig c = psx_config();
    c.disc_verify = nullptr;
    c.bios_used = 0;
    Model m;
    RecompLauncherCSettings s = base_settings();
    launcher_model_init(m.get(), &s, &c, disc("game.cue").c_str());
    // Selecting and accepting are separate: the file counts as the chosen medium even though no
    // check has looked at it, and only the gates below hold it back.
    EXPECT_TRUE(m->media_selected);
    EXPECT_EQ(m->disc_check.verdict, 0);
    EXPECT_EQ(m->disc_check.identified, 0);
    EXPECT_STREQ(m->disc_check.serial, "");
    EXPECT_EQ(launcher_model_disc_accepted(m.get()), 0);
    EXPECT_EQ(launcher_model_can_launch(m.get()), 0);
    EXPECT_EQ(launcher_model_can_finish_setup(m.get()), 0);
}

TEST_F(LauncherModelTest, DiscVerdictGatesPlayAndSetup) {
    struct Case {
        int verdict;
        int answer;
        int launch;
    };
    // Verdicts 1 and 2 open both gates, 3 and 0 keep them shut. In the last row the check itself
    // answers 0, so its verdict of 1 does not count.
    const Case cases[] = {{1, 1, 1}, {2, 1, 1}, {3, 1, 0}, {0, 1, 0}, {1, 0, 0}};
    for (const Case& k : cases) {
        RecompLauncherCConfig c = psx_config();
        // g_fake is shared by all the fake host checks, so both values are set anew in each round,
        // before launcher_model_init has the disc checked.
        g_fake.disc_verdict = k.verdict;
        g_fake.disc_answer = k.answer;
        Model m;
        RecompLauncherCSettings s = base_settings();
        launcher_model_init(m.get(), &s, &c, disc("game.cue").c_str());
        EXPECT_EQ(launcher_model_can_launch(m.get()), k.launch) << k.verdict << "/" << k.answer;
        EXPECT_EQ(launcher_model_can_finish_setup(m.get()), k.launch)
            << k.verdict << "/" << k.answer;
        // The serial is only looked at when the check gave an answer.
        if (k.answer) {
            EXPECT_STREQ(m->disc_check.serial, "SLUS-00001");
        }
    }
}

TEST_F(LauncherModelTest, EmptyPathClearsTheSelection) {
    RecompLauncherCConfig c = psx_config();
    Model m;
    RecompLauncherCSettings s = base_settings();
    launcher_model_init(m.get(), &s, &c, disc("game.cue").c_str());
    // Clearing has to take the old verdict along with the labels. If it stayed, the gates could go
    // on accepting a disc that is no longer chosen.
    launcher_model_set_rom(m.get(), "");
    EXPECT_FALSE(m->media_selected);
    EXPECT_STREQ(m->media_label, "(none)");
    EXPECT_STREQ(m->media_size_label, "--");
    EXPECT_EQ(m->disc_check.verdict, 0);
}

TEST_F(LauncherModelTest, DiscSetMatchesByStemAndFillsSiblings) {
    const std::string d1 = disc("Title (Disc 1).cue");
    const std::string d2 = disc("Title (Disc 2).cue");
    RecompLauncherCDisc rows[2] = {{0, "Disc 1", "game (Disc 1).cue"},
                                   {0, nullptr, "game (Disc 2).cue"}};
    RecompLauncherCConfig c = psx_config();
    c.discs = rows;
    c.disc_count = 2;
    Model m;
    RecompLauncherCSettings s = base_settings();
    // Slots count from 1 and disc_set_selected from 0. Slot 5 is beyond a set of two and ends at
    // the last disc, index 1.
    s.disc_slot = 5;
    launcher_model_init(m.get(), &s, &c, "");
    EXPECT_EQ(m->disc_set_selected, 1);
    // The folder is left out and case is ignored, so this matches the second row's "game (Disc
    // 2).cue". Index 1 is then stored as slot 2.
    launcher_model_set_rom(m.get(), "/x/Game (DISC 2).CUE");
    EXPECT_EQ(m->disc_set_selected, 1);
    EXPECT_EQ(m->cur.disc_slot, 2);
    // The second row has no label of its own, so one is made from its position.
    EXPECT_STREQ(launcher_model_disc_label(m.get(), 1), "Disc 2");
    // A path of the first disc the user located; the second is found beside it.
    launcher_model_set_disc_path(m.get(), 0, d1.c_str());
    // The number in the located name is replaced: "Title (Disc 1).cue" leads to "Title (Disc
    // 2).cue", which exists in the same folder. The result is the number of paths filled in, here
    // one.
    EXPECT_EQ(launcher_model_autofill_sibling_discs(m.get()), 1);
    EXPECT_EQ(std::string(launcher_model_disc_path(m.get(), 1)), d2);
    EXPECT_EQ(launcher_model_discs_ready_count(m.get()), 2);
}

TEST_F(LauncherModelTest, SiblingRenumberingKeepsCapitalsAndSkipsLongerNumbers) {
    const std::string cd2 = disc("Title CD2.bin");
    disc("Title Disc 10.cue");
    RecompLauncherCDisc rows[2] = {{1, nullptr, "a.bin"}, {2, nullptr, "b.bin"}};
    RecompLauncherCConfig c = psx_config();
    c.discs = rows;
    c.disc_count = 2;
    Model m;
    RecompLauncherCSettings s = base_settings();
    launcher_model_init(m.get(), &s, &c, "");
    launcher_model_set_disc_path(m.get(), 0, (dir / "Title Disc 10.cue").c_str());
    // The 10 is one number. Its first digit must not pass for disc 1 and turn the name into "Title
    // Disc 20.cue", so nothing is filled in.
    EXPECT_EQ(launcher_model_autofill_sibling_discs(m.get()), 0);
    launcher_model_set_disc_path(m.get(), 0, (dir / "Title CD1.bin").c_str());
    // The file may appear after its path was set, because siblings are looked for when
    // launcher_model_autofill_sibling_discs is called.
    disc("Title CD1.bin");
    EXPECT_EQ(launcher_model_autofill_sibling_discs(m.get()), 1);
    // Comparing the text pins the spelling "CD2". Where the file system ignores case, a lower-case
    // path would open the same file and go unnoticed.
    EXPECT_EQ(std::string(launcher_model_disc_path(m.get(), 1)), cd2);
}

TEST_F(LauncherModelTest, CartridgeIdentitySkipsHeaders) {
    // NES header (16 bytes) wins over the 512-byte rule; a 512-byte copier header is skipped.
    std::string nes = std::string("NES\x1A", 4) + std::string(262656 - 4, '\x11');
    std::string body_nes = nes.substr(16);
    // 1049088 is 1 MiB plus 512, the mark of a copier header. The last case, 4096 bytes, has no
    // such remainder and is hashed whole.
    std::string smc = std::string(1049088, '\x22');
    std::string body_smc = smc.substr(512);
    struct Case {
        std::string file, body;
    };
    const Case cases[] = {
        {nes, body_nes}, {smc, body_smc}, {std::string(4096, 'z'), std::string(4096, 'z')}};
    for (const Case& k : cases) {
        const auto path = dir.write("rom.bin", k.file);
        RecompLauncherCConfig c;
        std::memset(&c, 0, sizeof c);
        // The same console name for all three files: which header is skipped depends on the file's
        // content and size.
        c.system_name = "SUPER NINTENDO";
        c.has_expected_crc32 = 1;
        // Taken over the body alone, so the check passes only if exactly the header was left out.
        c.expected_crc32 = crc32_compute(k.body.data(), k.body.size());
        Model m;
        // Null settings are accepted, and a medium can still be identified.
        launcher_model_init(m.get(), nullptr, &c, path.c_str());
        EXPECT_TRUE(m->media_crc_ok) << k.file.size();
        EXPECT_EQ(launcher_model_rom_verified(m.get()), 1);
    }
    // SHA-1 entries: upper case matches, 41 characters never does; no identity means unverified.
    const auto path = dir.write("rom.bin", "abc");
    const char* upper[] = {"A9993E364706816ABA3E25717850C26C9CD0D89D"};
    // The first 40 characters are the right digest, so a comparison that stopped there would
    // accept the entry.
    const char* longer[] = {"a9993e364706816aba3e25717850c26c9cd0d89d0"};
    for (const char** list : {upper, longer}) {
        RecompLauncherCConfig c;
        std::memset(&c, 0, sizeof c);
        c.system_name = "NES";
        c.system_name = "NINTENDO";
        c.expected_sha1 = list;
        c.expected_sha1_count = 1;
        Model m;
        launcher_model_init(m.get(), nullptr, &c, path.c_str());
        // Compares addresses, not text: true only in the round that uses the upper-case list.
        EXPECT_EQ(m->media_sha1_ok, list == upper);
    }
    RecompLauncherCConfig none;
    std::memset(&none, 0, sizeof none);
    Model m;
    launcher_model_init(m.get(), nullptr, &none, path.c_str());
    EXPECT_EQ(launcher_model_rom_verified(m.get()), 0);
}

TEST_F(LauncherModelTest, BiosStatusWithoutChecker) {
    RecompLauncherCConfig c = psx_config();
    c.bios_verify = nullptr;
    Model m;
    RecompLauncherCSettings s = base_settings();
    // Without a checker the model can still tell that the file is missing. An empty path, set
    // further down, is no error but selects OpenBIOS.
    std::snprintf(s.bios_path, sizeof s.bios_path, "%s", (dir / "missing.bin").c_str());
    launcher_model_init(m.get(), &s, &c, "");
    EXPECT_FALSE(m->bios_ok);
    EXPECT_STREQ(m->bios_status, "BIOS file not found.");
    launcher_model_set_bios_path(m.get(), "");
    EXPECT_TRUE(m->bios_ok);
    EXPECT_STREQ(m->bios_status, "Using OpenBIOS.");
}

TEST_F(LauncherModelTest, BiosRequestsOverTheHostCheck) {
    const std::string retail = dir.write("retail.bin", std::string(16, 'b')).string();
    RecompLauncherCConfig c = psx_config();
    Model m;
    RecompLauncherCSettings s = base_settings();
    launcher_model_init(m.get(), &s, &c, "");
    // Refused: neither usable nor needing a backend; the current BIOS stays.
    g_fake.bios_usable = 0;
    launcher_model_request_bios_path(m.get(), retail.c_str());
    EXPECT_TRUE(m->bios_refused);
    EXPECT_STREQ(m->bios_status, "That file is not a usable BIOS.");
    EXPECT_STREQ(m->cur.bios_path, "");
    // Needs a backend outside the wizard: "Switch BIOS?".
    g_fake.bios_needs_backend = 1;
    launcher_model_request_bios_path(m.get(), retail.c_str());
    EXPECT_TRUE(m->bios_confirm_open);
    EXPECT_STREQ(m->cur.bios_path, "");
    // Closes the question, so the check that the wizard opens none starts from a closed one.
    launcher_model_bios_confirm_cancel(m.get());
    // Inside the open wizard the switch is provisional and asks nothing.
    m->wizard_open = true;
    g_fake.bios_usable = 1;
    launcher_model_request_bios_path(m.get(), retail.c_str());
    EXPECT_FALSE(m->bios_confirm_open);
    // The former BIOS is kept aside, which is what allows the provisional choice to be taken back.
    EXPECT_TRUE(m->previous_bios_saved);
    EXPECT_EQ(std::string(m->cur.bios_path), retail);
    // A checker that answers 0 asks to switch with its status.
    m->wizard_open = false;
    m->previous_bios_saved = false;
    m->cur.bios_path[0] = '\0';
    g_fake.bios_answer = 0;
    launcher_model_request_bios_path(m.get(), retail.c_str());
    EXPECT_TRUE(m->bios_confirm_open);
    EXPECT_STREQ(m->bios_status, "BIOS verification failed.");
}

TEST_F(LauncherModelTest, BiosConfirmWithoutSetupHostPutsTheOldBiosBack) {
    const std::string retail = dir.write("retail.bin", "x").string();
    RecompLauncherCConfig c = psx_config();
    Model m;
    RecompLauncherCSettings s = base_settings();
    launcher_model_init(m.get(), &s, &c, "");
    g_fake.bios_needs_backend = 1;
    launcher_model_request_bios_path(m.get(), retail.c_str());
    // The switch needs a setup host and there is none, so accepting cannot finish it. The path
    // goes back to the empty one from before, and the saved copy is given up with it.
    launcher_model_bios_confirm_accept(m.get());
    EXPECT_STREQ(m->cur.bios_path, "");
    EXPECT_FALSE(m->previous_bios_saved);
}

TEST_F(LauncherModelTest, MemoryCardsUnknownUntilInspected) {
    RecompLauncherCConfig c = psx_config();
    c.memcard_inspect = nullptr;
    Model m;
    RecompLauncherCSettings s = base_settings();
    std::snprintf(s.memcard_paths[0], 512, "%s", (dir / "a.mcd").c_str());
    launcher_model_init(m.get(), &s, &c, "");
    // -1 means unknown and must stay distinct from 0, which says the card was looked at or made
    // and is empty.
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 0), -1);
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 1), -1);
    launcher_model_new_memcard(m.get(), 1, (dir / "new.mcd").c_str());
    // A card the launcher has just formatted is known to be empty, so no inspection is needed for
    // this answer.
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 1), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "new.mcd"));

    RecompLauncherCConfig c2 = psx_config();
    g_fake.card_used[0] = 1;
    g_fake.card_used[2] = 1;
    Model m2;
    launcher_model_init(m2.get(), &s, &c2, "");
    // One bit for each block, not a count: flags 0 and 2 give 1 + 4 = 5.
    EXPECT_EQ(launcher_model_memcard_blocks_used(m2.get(), 0), 5);
    g_fake.card_answer = 0;
    launcher_model_set_memcard_path(m2.get(), 0, (dir / "b.mcd").c_str());
    // The inspection of the new path fails, and the 5 of the previous card must not remain.
    EXPECT_EQ(launcher_model_memcard_blocks_used(m2.get(), 0), -1);
    launcher_model_set_memcard_path(m2.get(), 0, "");
    EXPECT_FALSE(m2->memcard_inspected[0]);
}

// New card refuses a path another setting names, or one that is no card name, with the reason
// in the slot's status line; the file is left as it was.
TEST_F(LauncherModelTest, NewCardNeverReplacesAnotherSettingsFile) {
    // This local hides the fixture's disc() helper, so the files are written through dir.
    const std::string disc = dir.write("game/demo.cue", "FILE \"demo.bin\" BINARY\n").string();
    const std::string track = dir.write("game/demo.bin", "track").string();
    // Named like a card on purpose: it passes the name check and reaches the comparison with the
    // BIOS setting.
    const std::string bios = dir.write("bios/scph.mcd", "bios").string();
    const std::string other = dir.write("cards/card2.mcd", "other").string();
    RecompLauncherCConfig c = psx_config();
    c.memcard_inspect = nullptr;
    Model m;
    RecompLauncherCSettings s = base_settings();
    std::snprintf(s.bios_path, sizeof s.bios_path, "%s", bios.c_str());
    std::snprintf(s.memcard_paths[1], 512, "%s", other.c_str());
    launcher_model_init(m.get(), &s, &c, disc.c_str());
    ASSERT_TRUE(m->media_selected);
    const struct {
        std::string path, why;
    } refused[] = {
        {disc, "is not a .mcd, .mcr or .mc name"},
        {track, "is not a .mcd, .mcr or .mc name"},
        {bios, "is the BIOS"},
        {other, "is memory card 2"},
        {(dir / "cards" / "." / "card2.mcd").string(), "is memory card 2"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.path);
        const std::string before = slurp(r.path);
        launcher_model_new_memcard(m.get(), 0, r.path.c_str());
        EXPECT_EQ(slurp(r.path), before);
        // The slot must keep its former path too, or it would point at the refused file.
        EXPECT_EQ(m->cur.memcard_paths[0], std::string(s.memcard_paths[0]));
        EXPECT_EQ(std::string(m->memcard_status[0]),
                  "No new card made: " + r.path + " " + r.why + ".");
    }
    launcher_model_new_memcard(m.get(), 0, (dir / "cards" / "card1.mcd").c_str());
    // A success clears the reason left by the last refusal.
    EXPECT_STREQ(m->memcard_status[0], "");
    EXPECT_EQ(std::filesystem::file_size(dir / "cards" / "card1.mcd"), 131072u);
}

// New starts at the first free card name in the cards' folder, the slot's own, else the other's.
TEST_F(LauncherModelTest, FreshCardNameInTheCardsFolder) {
    RecompLauncherCConfig c = psx_config();
    c.memcard_inspect = nullptr;
    Model m;
    RecompLauncherCSettings s = base_settings();
    // With neither slot naming a card there is no folder to start from: the call returns false and
    // leaves an empty string.
    s.memcard_paths[0][0] = s.memcard_paths[1][0] = '\0';
    launcher_model_init(m.get(), &s, &c, "");
    char out[512];
    EXPECT_FALSE(launcher_model_fresh_memcard_path(m.get(), 0, out, sizeof out));
    EXPECT_STREQ(out, "");
    dir.write("cards/card2.mcd", "x");
    // Slot 0 has no card, so the folder comes from slot 1, while the name still carries the number
    // of the slot that asked: "card1.mcd".
    std::snprintf(m->cur.memcard_paths[1], 512, "%s", (dir / "cards" / "card2.mcd").c_str());
    ASSERT_TRUE(launcher_model_fresh_memcard_path(m.get(), 0, out, sizeof out));
    EXPECT_EQ(std::filesystem::path(out), dir / "cards" / "card1.mcd");
    dir.write("cards/card1.mcd", "x");
    // With "card1" and "card1-2" both taken, the search goes on to "card1-3". Suffixes start at 2,
    // as the second slot's "card2-2" shows.
    dir.write("cards/card1-2.mcd", "x");
    ASSERT_TRUE(launcher_model_fresh_memcard_path(m.get(), 0, out, sizeof out));
    EXPECT_EQ(std::filesystem::path(out), dir / "cards" / "card1-3.mcd");
    ASSERT_TRUE(launcher_model_fresh_memcard_path(m.get(), 1, out, sizeof out));
    EXPECT_EQ(std::filesystem::path(out), dir / "cards" / "card2-2.mcd");
}

TEST_F(LauncherModelTest, PadModeActsOnThePlayerAsked) {
    RecompLauncherCConfig c = psx_config();
    c.player_count = 8;
    Model m;
    RecompLauncherCSettings s = base_settings();
    // Every player starts in mode 1, so a call that changed the wrong player would show up.
    for (int p = 0; p < 8; ++p) s.sources[p] = 2, s.pad_modes[p] = 1;
    launcher_model_init(m.get(), &s, &c, "");
    launcher_model_set_pad_mode(m.get(), 5, 2);
    EXPECT_EQ(m->cur.pad_modes[5], 2);
    EXPECT_EQ(m->cur.pad_modes[1], 1);
    // Source 1 is the keyboard, so the change of source alone has to move the pad mode from 1 to
    // 2.
    launcher_model_set_source(m.get(), 6, 1, 0, nullptr, nullptr);
    EXPECT_EQ(m->cur.pad_modes[6], 2);
    launcher_model_set_pad_mode(m.get(), 6, 1);  // a keyboard player stays digital
    EXPECT_EQ(m->cur.pad_modes[6], 2);
}

TEST_F(LauncherModelTest, MapAllWalksTheBindOrder) {
    RecompLauncherCConfig c = psx_config();
    Model m;
    RecompLauncherCSettings s = base_settings();
    launcher_model_init(m.get(), &s, &c, "");
    launcher_model_begin_map_all(m.get());
    // Starting the run already selects the first row, so 23 further steps give all 24 rows. The
    // comparison below covers both their order and their number.
    std::vector<int> rows{m->capture_row};
    for (int i = 0; i < 23; ++i) {
        launcher_model_map_all_advance(m.get());
        rows.push_back(m->capture_row);
        EXPECT_FALSE(m->capture_pad);
    }
    EXPECT_EQ(rows,
              std::vector<int>(std::begin(kPsxGamepadBindOrder), std::end(kPsxGamepadBindOrder)));
    // The step after the last row ends both the run and the capture, so no row is left waiting for
    // a key.
    launcher_model_map_all_advance(m.get());
    EXPECT_FALSE(m->map_all_active);
    EXPECT_FALSE(m->capture_active);
    // Row numbers the hotkey and camera lists do not accept: no capture may start for them.
    launcher_model_begin_hk_capture(m.get(), 18);
    EXPECT_FALSE(m->hotkey_capture_active);
    launcher_model_begin_camera_capture(m.get(), 12);
    EXPECT_FALSE(m->camera_capture_active);
}

TEST_F(LauncherModelTest, MultitapDecidesVisiblePlayers) {
    RecompLauncherCConfig c = psx_config();
    c.player_count = 9;
    Model m;
    RecompLauncherCSettings s = base_settings();
    s.multitap = 1;
    launcher_model_init(m.get(), &s, &c, "");
    EXPECT_EQ(launcher_model_visible_player_count(m.get()), 8);
    // Players are counted from 0. Without the multitap only 0 and 1 are visible, so the edited
    // player moves from 3 to the last visible one.
    m->edited_player = 3;
    launcher_model_toggle_multitap(m.get());
    EXPECT_EQ(m->edited_player, 1);
    EXPECT_EQ(launcher_model_visible_player_count(m.get()), 2);
}

}  // namespace

// ---- Configuration texts and the netplay start over a fake table ----
namespace {

// What the fake netplay table answers and what it was asked. A limit_answer of -1 means that
// set_player_limit gave no rollback setting.
struct FakeJoin {
    int in_room = 0;
    int limit_answer = -1;  // set_player_limit's answer
    int limit_seats = 0;    // what it was asked for
    int rollback = 0;
    int delay = 0;
    int notified = 0;
};
// Global because the callbacks are lambdas without captures, the only kind that converts to plain
// function pointers. They ignore the void* they are given.
FakeJoin g_join;

RecompLauncherCNetplayCallbacks join_table() {
    RecompLauncherCNetplayCallbacks t;
    // Callbacks not filled in below stay null, so the model must manage with a partial table.
    std::memset(&t, 0, sizeof t);
    t.in_room = [](void*) { return g_join.in_room; };
    t.set_player_limit = [](void*, int seats) {
        g_join.limit_seats = seats;
        return g_join.limit_answer;
    };
    t.rollback_enabled = [](void*) { return g_join.rollback; };
    t.input_delay = [](void*) { return g_join.delay; };
    t.saved_player_name = [](void*) -> const char* { return "Rin"; };
    return t;
}

}  // namespace

TEST_F(LauncherModelTest, ConfigurationTextsReachTheModel) {
    static const char* const kRom[] = {"*.cue", "*.chd"};
    static const char* const kBios[] = {"*.bin"};
    static const char kCredits[] = "Made by the project.";
    RecompLauncherCConfig c = psx_config();
    c.rom_patterns = kRom;
    c.rom_pattern_count = 2;
    c.rom_filter_label = "Discs";
    c.bios_patterns = kBios;
    // The list pointer is set all the same, so the model has to drop it because of the count and
    // report null.
    c.bios_pattern_count = 0;  // no count: no list
    c.bios_filter_label = "BIOS images";
    // The field takes a non-const char*, so the cast is needed for this constant text.
    c.assist_tools_extra = const_cast<char*>(kCredits);
    c.password_row_default_label = "Password file";
    c.password_row_label = "Password record";
    c.rom_patch_note = "Patches apply to a copy.";
    const std::string pw = dir.write("password.txt", "1234-5678\n").string();
    c.password_text_path = pw.c_str();
    RecompLauncherCSettings s = base_settings();
    Model m;
    launcher_model_init(m.get(), &s, &c, "");
    // Compares the address: the model keeps the host's pointer and makes no copy, so the list has
    // to outlive the model. Here it is static.
    EXPECT_EQ(m->rom_patterns, kRom);
    EXPECT_EQ(m->rom_pattern_count, 2);
    EXPECT_STREQ(m->rom_filter_label, "Discs");
    EXPECT_EQ(m->bios_patterns, nullptr);
    EXPECT_EQ(m->bios_pattern_count, 0);
    EXPECT_STREQ(m->bios_filter_label, "BIOS images");
    EXPECT_STREQ(m->credits_text, kCredits);
    EXPECT_STREQ(m->password_row_default_label, "Password file");
    EXPECT_STREQ(m->password_row_label, "Password record");
    EXPECT_STREQ(m->rom_patch_note, "Patches apply to a copy.");
    // The password is read back at start-up, with the initial medium.
    EXPECT_STREQ(m->password_text, "1234-5678");
    // The netplay screens' defaults, also without a netplay table.
    EXPECT_STREQ(m->np_port, "7777");
    EXPECT_STREQ(m->np_host_address, "Detecting...");
    EXPECT_STREQ(m->np_direct_address, "127.0.0.1");
    EXPECT_STREQ(m->np_direct_port, "7777");
    EXPECT_EQ(m->np_selected_lobby, -1);
    EXPECT_EQ(m->np_input_delay, 6);
    EXPECT_EQ(m->np_input_prediction, 10);
    EXPECT_TRUE(m->np_rollback);
}

TEST_F(LauncherModelTest, AutomaticJoinOpensTheNetplayPage) {
    struct Case {
        int in_room, limit_answer, rollback, delay;
        const char* status;
        bool want_rollback;
        int want_delay;
    };
    // Joined: the join text, the room's rollback and delay (1 or less: 6). Not joined: the
    // screens keep their own (rollback from set_player_limit's answer when it gave one).
    const Case cases[] = {{1, -1, 0, 1, "Joining Rin's room", false, 6},
                          {1, 1, 1, 9, "Joining Rin's room", true, 9},
                          {0, 0, 1, 9, "", false, 6},
                          {0, -1, 0, 9, "", true, 6}};
    for (const Case& k : cases) {
        // Clears the counters of the round before. Otherwise notified would add up from case to
        // case.
        g_join = FakeJoin{};
        g_join.in_room = k.in_room;
        g_join.limit_answer = k.limit_answer;
        g_join.rollback = k.rollback;
        g_join.delay = k.delay;
        // The configuration points at this table, so it is declared before the model and outlives
        // it.
        RecompLauncherCNetplayCallbacks table = join_table();
        RecompLauncherCConfig c = psx_config();
        c.netplay_offered = 1;
        c.netplay = &table;
        c.netplay_autojoin = 1;
        c.netplay_autojoin_text = "Joining Rin's room";
        // On adds 1 and off adds 100, so a total of exactly 1 proves a single "on" and no "off".
        c.netplay_view_notify = [](int on) { g_join.notified += on ? 1 : 100; };
        RecompLauncherCSettings s = base_settings();
        // An empty name is filled from saved_player_name, and the lobby title is then built from
        // it: "Rin" gives "Rin's Lobby".
        s.player_name[0] = '\0';
        Model m;
        launcher_model_init(m.get(), &s, &c, "");
        // Gives 9, 11, 0 and -1 for the four rows, so a failure names its case.
        SCOPED_TRACE(k.in_room * 10 + k.limit_answer);
        EXPECT_EQ(m->view, 3);
        EXPECT_TRUE(m->np_list_requested);
        EXPECT_EQ(g_join.notified, 1);
        EXPECT_STREQ(m->np_status, k.status);
        EXPECT_EQ(m->np_rollback, k.want_rollback);
        EXPECT_EQ(m->np_input_delay, k.want_delay);
        EXPECT_STREQ(m->cur.player_name, "Rin");
        EXPECT_STREQ(m->np_lobby_title, "Rin's Lobby");
        EXPECT_EQ(g_join.limit_seats, 2);
        // Leaving the netplay page forgets that its list was asked for.
        launcher_model_set_view(m.get(), 8);
        EXPECT_FALSE(m->np_list_requested);
    }
}
