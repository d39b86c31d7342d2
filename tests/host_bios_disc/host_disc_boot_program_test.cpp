// The disc's boot program as start-up reads it for the identity check: the BOOT line of
// SYSTEM.CNF read as the BIOS reads it, PSX.EXE without SYSTEM.CNF, lookups in a root directory
// that continues into a second sector after padding, and the refusal that names the disc and
// both executables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_disc_boot_program.h"
#include "host_game_identity.h"
#include "host_test_images.h"
#include "psx_crc32.h"
#include "temp_dir.h"

namespace {

using host_test::Bytes;
namespace fs = std::filesystem;

TEST(DiscBootProgram, BootLineOfSystemCnf) {
    const std::pair<const char*, const char*> cases[] = {
        {"BOOT = cdrom:\\SLUS_123.45;1\r\nTCB = 4\r\n", "SLUS_123.45"},
        {"boot=CDROM0:/MAIN.EXE\n", "MAIN.EXE"},
        {"  Boot\t=  cdrom:\\DIR\\MAIN.EXE;1 arg\r\n", "DIR\\MAIN.EXE"},
        {"TCB = 4\nBOOT = cdrom:\\FIRST.EXE;1\nBOOT = cdrom:\\SECOND.EXE;1\n", "FIRST.EXE"},
        {"BOOT = \\NODEV.EXE\n", "NODEV.EXE"},
        {"BOOT = host:\\MAIN.EXE;1\n", ""},
        {"BOOT = cdrom:\n", ""},
        {"BOOTX = cdrom:\\MAIN.EXE\n", ""},
        {"XXXXXXXXXXXXX\\DEMO.EXE;1\r\n", ""},
        {"", ""},
    };
    for (const auto& [cnf, path] : cases) EXPECT_EQ(host_system_cnf_boot_path(cnf), path) << cnf;
}

class DiscBootProgramFiles : public ::testing::Test {
  protected:
    std::string disc(const std::vector<std::pair<std::string, Bytes>>& files) {
        const fs::path p = dir_.path() / ("disc" + std::to_string(++count_) + ".bin");
        return host_test::write_bin_cue(p, host_test::make_iso(files)).string();
    }
    zandrel_test::TempDir dir_{"host-boot-program"};
    int count_ = 0;
};

// Fillers named to sort before the boot files: with this many the root directory's first sector
// is full, its end is padding, and SYSTEM.CNF and the program sit in the second sector.
std::vector<std::pair<std::string, Bytes>> fillers(int n) {
    std::vector<std::pair<std::string, Bytes>> files;
    for (int i = 0; i < n; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "A%02d.DAT", i);
        files.push_back({name, Bytes(10, uint8_t(i))});
    }
    return files;
}

TEST_F(DiscBootProgramFiles, FoundAsTheBiosFindsIt) {
    const Bytes exe = host_test::make_exe(0x80010000u, host_test::pattern(31, 3000));
    const Bytes other = host_test::make_exe(0x80010000u, host_test::pattern(32, 3000));
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, Bytes>> files;
        bool found;
        const char* boot;
    };
    auto with = [](std::vector<std::pair<std::string, Bytes>> a,
                   std::vector<std::pair<std::string, Bytes>> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Case cases[] = {
        {"SYSTEM.CNF names the file",
         {{"SYSTEM.CNF", host_test::bytes_of("BOOT = cdrom:\\MAIN.EXE;1\r\n")},
          {"PSX.EXE", other},
          {"MAIN.EXE", exe}},
         true,
         "MAIN.EXE"},
        {"no SYSTEM.CNF: PSX.EXE", {{"PSX.EXE", exe}, {"MAIN.EXE", other}}, true, "PSX.EXE"},
        {"boot file missing",
         {{"SYSTEM.CNF", host_test::bytes_of("BOOT = cdrom:\\GONE.EXE;1\r\n")}, {"MAIN.EXE", exe}},
         false,
         ""},
        {"no boot line",
         {{"SYSTEM.CNF", host_test::bytes_of("TCB = 4\r\n")}, {"PSX.EXE", exe}},
         false,
         ""},
        {"root continues into a second sector",
         with(fillers(60), {{"SYSTEM.CNF", host_test::bytes_of("BOOT = cdrom:\\MAIN.EXE;1\r\n")},
                            {"MAIN.EXE", exe}}),
         true, "MAIN.EXE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file;
        std::string name;
        EXPECT_EQ(host_read_disc_boot_program(disc(c.files), file, name), c.found);
        if (!c.found) continue;
        EXPECT_EQ(name, c.boot);
        EXPECT_EQ(file, exe);
    }
    // The filler disc really has its boot files past the padding of the first sector.
    const Bytes iso = host_test::make_iso(with(
        fillers(60),
        {{"SYSTEM.CNF", host_test::bytes_of("BOOT = cdrom:\\MAIN.EXE;1\r\n")}, {"MAIN.EXE", exe}}));
    const std::string first(iso.begin() + 18 * 2048, iso.begin() + 19 * 2048);
    const std::string second(iso.begin() + 19 * 2048, iso.begin() + 20 * 2048);
    EXPECT_EQ(first.find("SYSTEM.CNF"), std::string::npos);
    EXPECT_NE(second.find("SYSTEM.CNF"), std::string::npos);
    EXPECT_EQ(first.back(), '\0');

    std::vector<uint8_t> file;
    std::string name;
    EXPECT_FALSE(host_read_disc_boot_program("", file, name));
    EXPECT_FALSE(host_read_disc_boot_program((dir_.path() / "none.cue").string(), file, name));
}

// A disc that boots another program, one byte apart, is refused with the disc and both
// executables named; the compiled program passes, and so does a disc with nothing to boot (the
// BIOS says so when it tries).
TEST_F(DiscBootProgramFiles, CheckAgainstTheCompiledExecutable) {
    Bytes exe = host_test::make_exe(0x80010000u, host_test::pattern(33, 5000));
    const HostGameIdentity compiled{"GAME.EXE", uint32_t(exe.size()),
                                    crc32_compute(exe.data(), exe.size()), 0x80010000u};
    const std::string good =
        disc({{"SYSTEM.CNF", host_test::bytes_of("BOOT = cdrom:\\SLUS_123.45;1\r\n")},
              {"SLUS_123.45", exe}});
    std::string error;
    EXPECT_TRUE(host_check_boot_program(compiled, good, error)) << error;
    EXPECT_TRUE(host_check_boot_program(compiled, disc({{"OTHER.DAT", exe}}), error)) << error;
    EXPECT_TRUE(host_check_boot_program(compiled, "", error)) << error;

    exe.back() ^= 1;
    const std::string bad =
        disc({{"SYSTEM.CNF", host_test::bytes_of("BOOT = cdrom:\\SLUS_123.45;1\r\n")},
              {"SLUS_123.45", exe}});
    EXPECT_FALSE(host_check_boot_program(compiled, bad, error));
    char expected[512];
    std::snprintf(expected, sizeof expected,
                  "zandrel: the disc %s boots SLUS_123.45 (%zu bytes, CRC32 %08X), which is not "
                  "the executable this "
                  "program was compiled from, GAME.EXE (%u bytes, CRC32 %08X); ",
                  bad.c_str(), exe.size(), crc32_compute(exe.data(), exe.size()), compiled.size,
                  compiled.crc32);
    EXPECT_EQ(error.rfind(expected, 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
}

}  // namespace
