// Disc resolution and validation: the image that is mounted for each kind of choice (ISO, BIN
// with its CUE, CUE, CHD), the order of sources (command line, configuration, disc.cfg), the
// expected-serial checks with their messages, and the per-disc lookups of a disc set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host_disc.h"
#include "host_settings.h"
#include "host_test_images.h"
#include "temp_dir.h"

namespace {

using host_test::Bytes;
namespace fs = std::filesystem;

const char* const kSerial = "SLUS-12345";

Bytes game_disc() {
    return host_test::make_iso(
        {{"SYSTEM.CNF", host_test::bytes_of("BOOT = cdrom:\\SLUS_123.45;1\r\n")},
         {"SLUS_123.45", host_test::make_exe(0x80010000u, host_test::pattern(5, 4096))}});
}

class DiscTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_headless_ = host_settings().headless;
        host_settings().headless = 1;
        host_settings().picker_game_name = "Ferro";
        host_settings().disc_serials.clear();
        host_settings().disc_netplay_fps.clear();
    }
    void TearDown() override {
        host_settings().headless = saved_headless_;
        host_settings().disc_serials.clear();
        host_settings().disc_netplay_fps.clear();
    }

    fs::path exe_dir() const { return dir_.path() / "game"; }
    std::string argv0() const { return (exe_dir() / "Ferrowrath_Recompiled").string(); }

    struct Resolved {
        std::string disc, printed, error;
    };
    // Resolves with only a command-line disc: the result, what was printed, the refusal line.
    Resolved resolve_cli(const std::string& disc, const std::string& serial) {
        testing::internal::CaptureStderr();
        std::string error;
        std::string r = resolve_disc_for_runtime("", disc.c_str(), serial, argv0().c_str(), error);
        return {r, testing::internal::GetCapturedStderr(), error};
    }
    std::string resolve_configured(const std::string& configured, std::string& error) {
        return resolve_disc_for_runtime(configured, nullptr, kSerial, argv0().c_str(), error);
    }

    zandrel_test::TempDir dir_{"host-disc"};

  private:
    int saved_headless_ = 0;
};

TEST_F(DiscTest, EveryImageKindResolvesToTheFileTheReaderMounts) {
    const Bytes iso = game_disc();
    const fs::path iso_path = dir_.path() / "iso" / "Game.iso";
    host_test::write_bytes(iso_path, iso);
    const fs::path cue = host_test::write_bin_cue(dir_.path() / "bin" / "Game.bin", iso);
    struct Case {
        fs::path chosen, mounted;
    };
    std::vector<Case> cases = {
        {iso_path, iso_path},
        {cue, cue},
        {dir_.path() / "bin" / "Game.bin", cue},  // a raw image is replaced by its sheet
    };
    const fs::path chd = dir_.path() / "chd" / "Game.chd";
    fs::create_directories(chd.parent_path());
    // Uncompressed: chdman cannot read back its own compressed CHD of so small a disc.
    const std::string make_chd = "chdman createcd -c none -i '" + cue.string() + "' -o '" +
                                 chd.string() + "' >/dev/null 2>&1";
    if (std::system(make_chd.c_str()) == 0)
        cases.push_back({chd, chd});
    else
        ADD_FAILURE() << "chdman could not make a CHD";

    for (const Case& c : cases) {
        const Resolved r = resolve_cli(c.chosen.string(), kSerial);
        EXPECT_EQ(r.disc, c.mounted.string()) << c.chosen;
        EXPECT_EQ(r.printed, "") << c.chosen;
        EXPECT_EQ(r.error, "") << c.chosen;
    }
}

TEST_F(DiscTest, CommandLineDiscThatDoesNotOpenIsFinal) {
    // disc.cfg names a good image, but a wrong command-line disc must not turn into it.
    const fs::path good = exe_dir() / "Game.iso";
    host_test::write_bytes(good, game_disc());
    host_test::write_text(exe_dir() / "disc.cfg", "Game.iso\n");
    const std::string missing = (dir_.path() / "nope.iso").string();
    const Resolved r = resolve_cli(missing, kSerial);
    EXPECT_EQ(r.disc, "");
    EXPECT_EQ(r.printed, "");
    EXPECT_EQ(r.error,
              "zandrel: cannot use the disc image " + missing + " (--disc): it does not exist");
}

// What is plainly no disc image is refused as what it is, in one line: nothing calls an empty
// file "found and verified" or promises to run it anyway.
TEST_F(DiscTest, FilesThatAreNoDiscImageAreRefusedAsWhatTheyAre) {
    host_test::write_bytes(dir_.path() / "empty.bin", {});
    fs::create_directories(dir_.path() / "folder.iso");
    host_test::write_bytes(dir_.path() / "Hollow.bin", {});
    host_test::write_text(
        dir_.path() / "Hollow.cue",
        "FILE \"Hollow.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    host_test::write_bytes(dir_.path() / "empty.chd", {});
    const std::pair<const char*, std::string> cases[] = {
        {"empty.bin", "it is empty (0 bytes)"},
        {"empty.chd", "it is empty (0 bytes)"},
        {"folder.iso", "it is a folder, not a disc image"},
        {"Hollow.cue", "its data file \"Hollow.bin\" is empty (0 bytes)"},
    };
    for (const auto& [name, why] : cases) {
        const std::string path = (dir_.path() / name).string();
        const DiscImageCheck check = validate_disc_image(path, kSerial);
        EXPECT_FALSE(check.opened) << name;
        EXPECT_EQ(check.message, why) << name;
        const Resolved r = resolve_cli(path, kSerial);
        EXPECT_EQ(r.disc, "") << name;
        EXPECT_EQ(r.printed, "") << name;
        EXPECT_EQ(r.error, "zandrel: cannot use the disc image " +
                               normalize_disc_path_for_launch(path) + " (--disc): " + why)
            << name;
    }
}

// A sheet whose data file is missing is one "not found" message that names the file, not a
// header warning that promises to run it anyway.
TEST_F(DiscTest, CueWhoseBinIsMissingNamesTheFile) {
    const fs::path cue = dir_.path() / "Game.cue";
    host_test::write_text(
        cue, "FILE \"Game Track 1.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    const DiscImageCheck check = validate_disc_image(cue.string(), kSerial);
    EXPECT_FALSE(check.opened);
    EXPECT_NE(check.message.find("\"Game Track 1.bin\""), std::string::npos) << check.message;
    const Resolved r = resolve_cli(cue.string(), kSerial);
    EXPECT_EQ(r.disc, "");
    EXPECT_EQ(r.printed, "");
    EXPECT_EQ(r.error,
              "zandrel: cannot use the disc image " + cue.string() + " (--disc): " + check.message);
    EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
}

TEST_F(DiscTest, ConfiguredDiscThenSidecarThenRefusal) {
    const Bytes iso = game_disc();
    host_test::write_bin_cue(exe_dir() / "discs" / "Game.bin", iso);
    std::string error;

    // A relative configured disc is found beside the executable, and normalised to its sheet.
    EXPECT_EQ(resolve_configured("discs/Game.bin", error),
              (exe_dir() / "discs" / "Game.cue").string());
    EXPECT_EQ(error, "");

    // A missing configured disc falls through to the remembered one.
    host_test::write_text(exe_dir() / "disc.cfg", "discs/Game.bin\n");
    EXPECT_EQ(resolve_configured("gone.cue", error), (exe_dir() / "discs" / "Game.cue").string());

    // Neither: the configured one is named with its reason, in one line.
    fs::remove(exe_dir() / "disc.cfg");
    testing::internal::CaptureStderr();
    EXPECT_EQ(resolve_configured((dir_.path() / "gone.cue").string(), error), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(error, "zandrel: cannot use the configured disc image " +
                         (dir_.path() / "gone.cue").string() +
                         ": it does not exist; name another with --disc <image>");
    EXPECT_EQ(resolve_configured("", error), "");
    EXPECT_EQ(error,
              "zandrel: no disc image for Ferro: none is configured; name one with --disc <image> "
              "(.cue, .bin, .img, .iso or .chd)");
}

TEST_F(DiscTest, WrongSerialWarnsButStillBoots) {
    const fs::path iso = dir_.path() / "Game.iso";
    host_test::write_bytes(iso, game_disc());
    const DiscImageCheck check = validate_disc_image(iso.string(), "slus-99999");
    EXPECT_TRUE(check.opened);
    EXPECT_TRUE(check.iso_found);
    EXPECT_FALSE(check.serial_ok);
    // The serial its SYSTEM.CNF boots is named.
    EXPECT_EQ(check.message, "The disc boots SLUS-12345, not the expected game ID SLUS-99999.");

    const Resolved r = resolve_cli(iso.string(), "slus-99999");
    EXPECT_EQ(r.disc, iso.string());
    EXPECT_EQ(r.printed,
              "Disc Image Warning: " + iso.string() + ": " + check.message +
                  " This may be the wrong game or a corrupt image; the runtime will try to "
                  "run it anyway.\n");
}

TEST_F(DiscTest, PerDiscSerialsAndFingerprints) {
    EXPECT_EQ(expected_serial_for_disc("/x/Disc2.cue", "SLUS-00001"), "SLUS-00001");
    host_settings().disc_serials = {{"DISC1", "SLUS-00001"}, {"DISC2", "SLUS-00002"}};
    EXPECT_EQ(expected_serial_for_disc("/x/disc2.bin", "SLUS-00001"), "SLUS-00002");
    EXPECT_EQ(expected_serial_for_disc("/x/Extra.cue", "SLUS-00001"), "");

    // A disc outside the set has no expected serial, so any readable image passes.
    const fs::path iso = dir_.path() / "Extra.iso";
    host_test::write_bytes(iso, game_disc());
    EXPECT_TRUE(validate_disc_image(iso.string(), "SLUS-00001").serial_ok);

    host_settings().netplay_disc_expect.required_disc_fp = "any";
    host_settings().disc_netplay_fps = {{"DISC2", "abc"}};
    EXPECT_EQ(netplay_expect_for_disc("/y/Disc2.chd").required_disc_fp, "abc");
    EXPECT_EQ(netplay_expect_for_disc("/y/Disc1.chd").required_disc_fp, "any");
    host_settings().netplay_disc_expect = ZandrelV4::NetplayDiscExpect{};
}

TEST_F(DiscTest, RosterIndexMatchesStemsIgnoringFolderExtensionAndCase) {
    const std::vector<std::string> roster = {"a/Disc 1.cue", "b/Disc 2.cue", "c/disc 2.chd"};
    const std::pair<const char*, int> cases[] = {
        {"other/DISC 2.bin", 1}, {"Disc 1.chd", 0}, {"Disc 3.cue", -1}, {"", -1}};
    for (const auto& [path, want] : cases)
        EXPECT_EQ(roster_index_for_disc(roster, path), want) << path;
}

TEST_F(DiscTest, PersistedDiscIsAnchoredOnTheExecutableFolder) {
    host_test::write_bin_cue(exe_dir() / "discs" / "Game.bin", game_disc());
    EXPECT_EQ(resolve_persisted_disc_path("", exe_dir().string()), "");
    EXPECT_EQ(resolve_persisted_disc_path("discs/Game.bin", exe_dir().string()),
              (exe_dir() / "discs" / "Game.cue").string());
}

}  // namespace
