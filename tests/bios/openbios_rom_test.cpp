// The built open BIOS: the ROM's exact size, the profile's hash of it, discovery by
// zandrel-bios with no refused instruction, and the generated backend compiling against the
// runtime headers with the C compilers that generated code must accept.
#include <gtest/gtest.h>

#include "temp_dir.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Root of the build's output. The ROM, its profile and seeds are under bios, the recompiled C
// under generated, and the toolchain marker under guest; the tests read these and put their own
// output in temporary folders.
const fs::path k_build = ZANDREL_BINARY_DIR;

// Gives an empty string when the file cannot be opened, so a missing file shows up as a failed
// comparison in the caller. Binary mode keeps the ROM's bytes unchanged.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The match includes the newline, and a missing marker file counts as no compiler.
bool cross_compiler_available() {
    return slurp(k_build / "guest" / "toolchain.txt") == "available\n";
}

// status is the shell's exit code, or -1 if the command could not be started or did not exit
// normally.
struct CmdResult {
    int status;
    std::string out;
};

// The redirection is added at the end of the text, so in a chain such as "a && b" it covers only
// b.
CmdResult run(const std::string& cmd) {
    CmdResult r{-1, {}};
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    // The output is read to its end first, so the command cannot block on a full pipe while pclose
    // waits for it.
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::string quote(const fs::path& p) { return "'" + p.string() + "'"; }

// Finds a quoted value by its key at the start of a line. For rom = "/a/b", 12 characters, the
// value starts at 3 + 4 = 7 and has 12 - 3 - 5 = 4 characters. The closing quote must end the
// line; an absent or unquoted key gives an empty string.
std::string profile_value(const std::string& profile, const std::string& key) {
    std::istringstream in(profile);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + " = \"", 0) == 0)
            return line.substr(key.size() + 4, line.size() - key.size() - 5);
    }
    return {};
}

// Without the cross compiler the tests are skipped, but once it is available a missing output is a
// failure. Either outcome in SetUp keeps the test body from running.
class OpenBiosRom : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!cross_compiler_available())
            GTEST_SKIP() << "no MIPS cross compiler: the ROM is not built";
        rom_ = k_build / "bios" / "openbios.bin";
        profile_ = k_build / "bios" / "OpenBIOS.toml";
        seeds_ = k_build / "bios" / "seeds.json";
        ASSERT_TRUE(fs::exists(rom_)) << "the build lost the ROM: " << rom_;
        ASSERT_TRUE(fs::exists(profile_));
        ASSERT_TRUE(fs::exists(seeds_));
    }
    fs::path rom_, profile_, seeds_;
};

TEST_F(OpenBiosRom, IsExactlyHalfAMebibyteWithTheResetCodeAndHeader) {
    EXPECT_EQ(fs::file_size(rom_), 524288u);
    // Words are little-endian, so byte 3 holds the top bits of the first word, and shifting it
    // right by 2 leaves the six-bit opcode.
    std::string rom = slurp(rom_);
    // The first word is the jump over the ROM header (opcode J), the header names the kernel.
    EXPECT_EQ((uint8_t(rom[3]) >> 2), 0x02u);
    EXPECT_EQ(rom.substr(0x108, 8), "OpenBIOS");
}

TEST_F(OpenBiosRom, ProfileCarriesTheRomHashAndAnchors) {
    CmdResult sum = run("sha256sum " + quote(rom_));
    ASSERT_EQ(sum.status, 0) << sum.out;
    std::string profile = slurp(profile_);
    // sha256sum prints the 64 hex digits first and the file name after them.
    EXPECT_EQ(profile_value(profile, "sha256"), sum.out.substr(0, 64));
    EXPECT_EQ(profile_value(profile, "rom"), rom_.string());
    EXPECT_NE(profile_value(profile, "shell_entry_phys"), "");
    EXPECT_EQ(profile_value(profile, "deliver_event_ret").rfind("0x8000", 0), 0u)
        << "the DeliverEvent return point lies in the kernel's RAM copy";
    EXPECT_EQ(profile.find('@'), std::string::npos) << "unfilled template field";
}

// The positional discovery form reads its address model from bios/SCPH1001.toml in the
// working folder, so it runs where that name holds the open BIOS profile.
TEST_F(OpenBiosRom, DiscoveryReportsNoUnsupportedInstruction) {
    zandrel_test::TempDir tmp("openbios_discover");
    const fs::path& work = tmp.path();
    fs::create_directories(work / "bios");
    fs::copy_file(profile_, work / "bios" / "SCPH1001.toml");
    // The cd happens in the command's own shell, so the test process keeps its working folder.
    CmdResult r = run("cd " + quote(work) + " && " + quote(ZANDREL_BIOS_BIN) + " " + quote(rom_) +
                      " " + quote(work / "reports") + " --discover " + quote(seeds_));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("zandrel-bios: DISCOVERY OK"), std::string::npos) << r.out;
    EXPECT_EQ(slurp(work / "reports" / "unsupported_ops.json"), "[]\n");
}

TEST_F(OpenBiosRom, GeneratedBackendCompilesWithGccAndTcc) {
    fs::path gen = k_build / "generated";
    ASSERT_TRUE(fs::exists(gen / "OpenBIOS_full.c")) << "the build did not recompile the ROM";
    ASSERT_TRUE(fs::exists(gen / "OpenBIOS_dispatch.c"));
    std::string dispatch = slurp(gen / "OpenBIOS_dispatch.c");
    EXPECT_NE(dispatch.find("const PsxBiosBackend OpenBIOS_psx_bios_backend = {"),
              std::string::npos);
    EXPECT_NE(dispatch.find(profile_value(slurp(profile_), "sha256")), std::string::npos);
    zandrel_test::TempDir tmp("openbios_cc");
    const fs::path& out = tmp.path();
    std::string inc =
        " -I" + quote(ZANDREL_RUNTIME_CORE_DIR) + " -I" + quote(ZANDREL_RUNTIME_CODELOAD_DIR);
    for (const char* cc : {"gcc", "tcc"}) {
        // A compiler that is not installed is passed over without a failure.
        if (run(std::string("command -v ") + cc).status != 0) continue;
        for (const char* f : {"OpenBIOS_full.c", "OpenBIOS_dispatch.c"}) {
            // Only compiles, with no link step, so symbols defined by the runtime may stay
            // unresolved. Warnings are silenced because only errors decide the result, and the
            // compiler's name in the object file keeps the two sets of output apart.
            CmdResult r = run(std::string(cc) + " -c -w" + inc + " " + quote(gen / f) + " -o " +
                              quote(out / (std::string(cc) + f + ".o")));
            EXPECT_EQ(r.status, 0) << cc << " " << f << "\n" << r.out.substr(0, 4000);
        }
    }
}

}  // namespace
