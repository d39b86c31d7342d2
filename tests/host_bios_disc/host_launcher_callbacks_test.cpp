// The host's answers to the launcher: BIOS, disc and memory-card checks and the disc conversion
// child, on hand-made images.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "codegen_setup.h"
#include "host_globals.h"
#include "host_launcher_callbacks.h"
#include "host_test_images.h"
#include "temp_dir.h"

namespace {

using host_test::Bytes;
namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(HostLauncherCallbacks, BiosOfTheWrongSizeIsNamedWithItsSize) {
  zandrel_test::TempDir dir("host-lcb");
  const auto big = dir / "big.bin";
  host_test::write_bytes(big, host_test::pattern(1, 1048576));
  g_lnch_can_regen = 1;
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
  g_lnch_expected_serial = "SLUS-12345";
  g_lnch_has_crc = 0;
  RecompLauncherCDiscVerify d;
  ASSERT_EQ(ae_disc_verify(cue.c_str(), &d), 1);
  EXPECT_EQ(d.verdict, 3);
  EXPECT_STREQ(d.serial, "SLUS-99999");
  EXPECT_EQ(d.netplay_ready, 1);
  g_lnch_expected_serial = "SLUS-99999";
  ASSERT_EQ(ae_disc_verify(cue.c_str(), &d), 1);
  EXPECT_EQ(d.verdict, 1);
  ASSERT_EQ(ae_disc_verify((dir / "none.cue").c_str(), &d), 1);
  EXPECT_EQ(d.verdict, 3);
  EXPECT_EQ(ae_disc_verify("", &d), 0);
}

// The dump path travels as one argument, blanks and quotes included; no shell sees it. The script
// is the one of the project root the setup host resolves (here named by its variable).
TEST(HostLauncherCallbacks, PrepareDiscPassesThePathAsOneArgument) {
  zandrel_test::TempDir dir("host-lcb");
  const auto game = dir / "game";
  fs::create_directories(game);
  g_lnch_argv0 = nullptr;
  const std::string argv0 = (game / "Ferrowrath_Recompiled").string();
  host_test::write_text(game / "Ferrowrath_Recompiled", "");
  host_test::write_text(dir / "game.toml", "[game]\n");
  host_test::write_text(dir / "zandrel/zandrel_cli.py", "# the project tool\n");
  ::setenv("FERROWRATHRECOMP_PROJECT_ROOT", dir.path().c_str(), 1);
  RecompLauncherCConfig record{};
  psx_game_codegen_setup_apply(&record);
  const auto log = dir / "args.txt";
  host_test::write_text(dir / "tools/prepare_disc.py",
                        "import sys, pathlib\n"
                        "pathlib.Path(r'" + log.string() + "').write_text('|'.join(sys.argv[1:]))\n"
                        "out = pathlib.Path(sys.argv[3]); out.mkdir(parents=True, exist_ok=True)\n"
                        "(out / 'Ostravane (USA).bin').write_bytes(b'x' * 2352)\n");
  const auto dump = dir / "my \"odd\" dump.bin";
  host_test::write_text(dump, "raw");
  g_lnch_argv0 = argv0.c_str();
  char out[512], err[256];
  ASSERT_EQ(ae_prepare_disc(dump.c_str(), out, sizeof out, err, sizeof err), 1) << err;
  EXPECT_EQ(read_text(log), dump.string() + "|--out-dir|" + (dir / "ubro").string());
  EXPECT_NE(std::string(out).find("Ostravane (USA)"), std::string::npos);
  EXPECT_EQ(ae_prepare_disc((dir / "none.bin").c_str(), out, sizeof out, err, sizeof err), 0);
  EXPECT_STREQ(err, "Source dump not found.");
  g_lnch_argv0 = nullptr;
  ::unsetenv("FERROWRATHRECOMP_PROJECT_ROOT");
}

}  // namespace
