// The host's answers to the launcher: BIOS, disc and memory-card checks and the disc conversion
// child, on hand-made images.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "codegen_setup.h"
#include "host_launcher_callbacks.h"
#include "host_settings.h"
#include "host_startup.h"
#include "host_test_images.h"
#include "temp_dir.h"

extern "C" {
#include "bios_registry.h"
#include "psx_crc32.h"
}

namespace {

using host_test::Bytes;
namespace fs = std::filesystem;

// The start-up record the callbacks read, handed to them for one test's length.
struct HandedStartup {
    HostStartup st;
    HandedStartup() { host_launcher_set_startup(&st); }
    ~HandedStartup() { host_launcher_set_startup(nullptr); }
};

std::string read_text(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(HostLauncherCallbacks, BiosOfTheWrongSizeIsNamedWithItsSize) {
    zandrel_test::TempDir dir("host-lcb");
    const auto big = dir / "big.bin";
    host_test::write_bytes(big, host_test::pattern(1, 1048576));
    host_settings().lnch_can_regen = 1;
    RecompLauncherCBiosVerify v;
    ASSERT_EQ(ae_bios_verify(big.c_str(), &v), 1);
    EXPECT_EQ(v.usable, 0);
    EXPECT_STREQ(v.message, "BIOS must be exactly 524288 bytes (got 1048576). Use SCPH1001.BIN.");
    ASSERT_EQ(ae_bios_verify((dir / "none.bin").c_str(), &v), 1);
    EXPECT_STREQ(v.message, "BIOS file not found.");
    EXPECT_EQ(ae_bios_verify("", nullptr), 0);
}

TEST(HostLauncherCallbacks, MemoryCardSummary) {
    zandrel_test::TempDir dir("host-lcb");
    RecompLauncherCMemcard r;
    EXPECT_EQ(ae_memcard_inspect("", &r), 0);
    const auto junk = dir / "junk.mcd";
    host_test::write_bytes(junk, Bytes(131072, 0x55));
    ASSERT_EQ(ae_memcard_inspect(junk.c_str(), &r), 1);
    EXPECT_EQ(r.readable, 0);
    EXPECT_EQ(r.used_blocks, 0);
    ASSERT_EQ(ae_memcard_inspect((dir / "missing.mcd").c_str(), &r), 1);
    EXPECT_EQ(r.readable, 0);
    EXPECT_FALSE(fs::exists(dir / "missing.mcd")) << "inspecting never writes the card";
}

TEST(HostLauncherCallbacks, DiscOfAnotherGameIsBad) {
    zandrel_test::TempDir dir("host-lcb");
    const Bytes iso = host_test::make_iso(
        {{"SYSTEM.CNF", host_test::bytes_of("BOOT = cdrom:\\SLUS_999.99;1\r\n")},
         {"SLUS_999.99", host_test::make_exe(0x80010000u, host_test::pattern(5, 4096))}});
    const auto cue = host_test::write_bin_cue(dir / "other.bin", iso);
    RecompLauncherCDiscVerify d;
    // Before a start-up record is handed over no game is expected, so any readable disc passes.
    ASSERT_EQ(ae_disc_verify(cue.c_str(), &d), 1);
    EXPECT_EQ(d.verdict, 1) << d.message;
    HandedStartup handed;
    handed.st.game_id = "SLUS-12345";
    ASSERT_EQ(ae_disc_verify(cue.c_str(), &d), 1);
    EXPECT_EQ(d.verdict, 3);
    EXPECT_STREQ(d.serial, "SLUS-99999");
    EXPECT_EQ(d.netplay_ready, 1);
    handed.st.game_id = "SLUS-99999";
    ASSERT_EQ(ae_disc_verify(cue.c_str(), &d), 1);
    EXPECT_EQ(d.verdict, 1);
    ASSERT_EQ(ae_disc_verify((dir / "none.cue").c_str(), &d), 1);
    EXPECT_EQ(d.verdict, 3);
    EXPECT_EQ(ae_disc_verify("", &d), 0);

    // The game's id in a file of the disc does not make it the game's disc: the serial its
    // SYSTEM.CNF boots decides, and the reason is given.
    const Bytes mention = host_test::make_iso(
        {{"SYSTEM.CNF", host_test::bytes_of("BOOT = cdrom:\\SLUS_999.99;1\r\n")},
         {"README.TXT", host_test::bytes_of("a save of SLUS-12345 goes here")},
         {"SLUS_999.99", host_test::make_exe(0x80010000u, host_test::pattern(5, 4096))}});
    const auto other = host_test::write_bin_cue(dir / "mention.bin", mention);
    handed.st.game_id = "SLUS-12345";
    ASSERT_EQ(ae_disc_verify(other.c_str(), &d), 1);
    EXPECT_EQ(d.verdict, 3);
    EXPECT_STREQ(d.message, "The disc boots SLUS-99999, not the expected game ID SLUS-12345.");
    // An id of letters alone is the boot serial's prefix; one with digits is the whole serial.
    handed.st.game_id = "SLUS";
    ASSERT_EQ(ae_disc_verify(other.c_str(), &d), 1);
    EXPECT_EQ(d.verdict, 1) << d.message;
    handed.st.game_id = "SLUS-9999";
    ASSERT_EQ(ae_disc_verify(other.c_str(), &d), 1);
    EXPECT_EQ(d.verdict, 3);
    ASSERT_EQ(ae_disc_verify((dir / "none.cue").c_str(), &d), 1);
    EXPECT_STREQ(d.message, "It does not exist.");
}

// The dump path travels as one argument, blanks and quotes included; no shell sees it. The script
// is the one of the project root the setup host resolves (here named by its variable).
TEST(HostLauncherCallbacks, PrepareDiscPassesThePathAsOneArgument) {
    zandrel_test::TempDir dir("host-lcb");
    const auto game = dir / "game";
    fs::create_directories(game);
    const std::string argv0 = (game / "Ferrowrath_Recompiled").string();
    host_test::write_text(game / "Ferrowrath_Recompiled", "");
    host_test::write_text(dir / "game.toml", "[game]\n");
    host_test::write_text(dir / "zandrel/zandrel_cli.py", "# the project tool\n");
    ::setenv("FERROWRATHRECOMP_PROJECT_ROOT", dir.path().c_str(), 1);
    RecompLauncherCConfig record{};
    psx_game_codegen_setup_apply(&record);
    const auto log = dir / "args.txt";
    host_test::write_text(
        dir / "tools/prepare_disc.py",
        "import sys, pathlib\n"
        "pathlib.Path(r'" +
            log.string() +
            "').write_text('|'.join(sys.argv[1:]))\n"
            "out = pathlib.Path(sys.argv[3]); out.mkdir(parents=True, exist_ok=True)\n"
            "(out / 'Ostravane (USA).bin').write_bytes(b'x' * 2352)\n");
    const auto dump = dir / "my \"odd\" dump.bin";
    host_test::write_text(dump, "raw");
    HandedStartup handed;
    handed.st.argv0 = argv0;
    char out[512], err[256];
    ASSERT_EQ(ae_prepare_disc(dump.c_str(), out, sizeof out, err, sizeof err), 1) << err;
    EXPECT_EQ(read_text(log), dump.string() + "|--out-dir|" + (dir / "ubro").string());
    EXPECT_NE(std::string(out).find("Ostravane (USA)"), std::string::npos);
    EXPECT_EQ(ae_prepare_disc((dir / "none.bin").c_str(), out, sizeof out, err, sizeof err), 0);
    EXPECT_STREQ(err, "Source dump not found.");
    ::unsetenv("FERROWRATHRECOMP_PROJECT_ROOT");
}

// The BIOS preparation reports the module build's progress to the launcher's function (text and
// fraction as the build prints them) and ends with the build's failure text when it fails.
TEST(HostLauncherCallbacks, BiosPreparationForwardsBuildProgress) {
    zandrel_test::TempDir dir("host-lcb");
    static const PsxBiosImageInfo image = {0,           0, 0,  0,          0, 524288u,
                                           0x22222222u, 0, "", "OPENBIOS", 1};
    static const PsxBiosBackend bundled = {&image, nullptr, nullptr, nullptr, 0, nullptr, 0};
    if (!psx_bios_bundled()) {
        ASSERT_EQ(psx_bios_register(&bundled), 1);
    }
    const auto game = dir / "game";
    const fs::path t = game / "overlay_toolchain";
    fs::create_directories(t / "python" / "bin");
    host_test::write_text(t / "python" / "bin" / "python3",
                          "#!/bin/sh\necho '  compile: gcc over 2 files'\necho 'dump: SCPH5501 "
                          "image recognised'\nexit 4\n");
    fs::permissions(t / "python" / "bin" / "python3", fs::perms::owner_all);
    host_test::write_text(t / "bios_module_build.py", "");
    host_test::write_text(t / "zandrel-bios", "");
    host_test::write_text(t / "compiler.txt", "/bin/true\n");
    const std::string argv0 = (game / "Ferrowrath_Recompiled").string();
    // A 512 KiB image whose CRC-32 is SCPH-5501's: its last four bytes forged for that CRC.
    Bytes rom(524288, 0);
    {
        uint32_t table[256];
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        uint32_t reg = crc32_update(0xFFFFFFFFu, rom.data(), rom.size() - 4), target = ~0x8D8CB7E4u;
        uint8_t idx[4];
        for (int k = 3; k >= 0; --k)
            for (uint32_t i = 0; i < 256; ++i)
                if ((table[i] >> 24) == (target >> 24)) {
                    idx[k] = static_cast<uint8_t>(i);
                    target = (target ^ table[i]) << 8;
                    break;
                }
        for (int k = 0; k < 4; ++k) {
            const uint8_t b = static_cast<uint8_t>((reg ^ idx[k]) & 0xFF);
            rom[rom.size() - 4 + static_cast<size_t>(k)] = b;
            reg = table[(reg ^ b) & 0xFF] ^ (reg >> 8);
        }
    }
    ASSERT_EQ(crc32_compute(rom.data(), rom.size()), 0x8D8CB7E4u);
    const auto dump = dir / "dump.bin";
    host_test::write_bytes(dump, rom);
    HandedStartup handed;
    handed.st.argv0 = argv0;
    struct Seen {
        std::vector<std::pair<std::string, float>> calls;
    } seen;
    char err[256] = "";
    EXPECT_EQ(ae_bios_prepare(
                  dump.c_str(), err, sizeof err,
                  [](void* user, float fraction, const char* text) {
                      static_cast<Seen*>(user)->calls.emplace_back(text, fraction);
                  },
                  &seen),
              0);
    EXPECT_STREQ(err, "bios_module_build.py exited 4 (see log above)");
    ASSERT_EQ(seen.calls.size(), 3u);
    EXPECT_EQ(seen.calls[0].first, "Starting the BIOS build…");
    EXPECT_EQ(seen.calls[1].first, "Compiling the BIOS backend (this is the long step)…");
    EXPECT_FLOAT_EQ(seen.calls[1].second, 0.30f);
    EXPECT_EQ(seen.calls[2].first, "dump: SCPH5501 image recognised");
    EXPECT_FLOAT_EQ(seen.calls[2].second, 0.05f);
    EXPECT_EQ(ae_bios_prepare("", err, sizeof err, nullptr, nullptr), 0);
    EXPECT_STREQ(err, "No BIOS selected.");
}

}  // namespace
