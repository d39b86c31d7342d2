// The profile-driven run of zandrel-bios: digest check (any letter case), vector-table and alias
// seeds, the positional full emission without profile checks, and a second run that changes no
// file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include "bios_test_support.h"
#include "rom_input.h"

using namespace ZandrelV4;
using bios_test::read_text;
using bios_test::RunResult;
using bios_test::TempDir;
namespace fs = std::filesystem;

namespace {

// reset calls nothing; the B0 table at 0x400 holds a ROM handler, a RAM pointer and the reset
// address again; an alias names a routine at 0x300.
const char* kProfileRom = R"(
        addiu $v0, $zero, 1
        jr    $ra
        nop
        .org 0x200
    b0_handler:
        jr    $ra
        addiu $v0, $zero, 2
        .org 0x300
    aliased:
        jr    $ra
        addiu $v0, $zero, 3
        .org 0x400
        .word b0_handler, 0x80001000, 0xBFC00000
)";

std::string profile_text(const std::string& sha, const std::string& extra = "") {
    return R"(
[program]
name = "Test BIOS"
id = "TESTBIOS"
rom = "roms/test.bin"
load_address = "0xBFC00000"
text_size = "0x80000"

[program.image]
sha256 = ")" +
           sha + R"("

[recompiler]
seeds = "seeds.json"
out_dir = "gen"
out_stem = "TestBios"

[[recompiler.bios_vectors]]
ram_addr = "0xB0"
index_reg = 9
table_rom_addr = "0xBFC00400"
table_count = 3

[[recompiler.bios_vectors]]
ram_addr = "0xC0"
index_reg = 9
table_rom_addr = "0xBFC00400"
table_count = -1

[[recompiler.bios_aliases]]
ram_addr = "0x00000600"
target_key = "0x1FC00300"

[[recompiler.bios_aliases]]
ram_addr = "0x00000700"
target_key = "0x9FC00000"

[[recompiler.bios_aliases]]
ram_addr = "0x00000800"
target_key = "0x1FC00302"
)" + extra;
}

struct Project {
    TempDir dir;
    std::vector<uint8_t> rom;

    Project() {
        dir.write(".gitignore", "");
        rom = bios_test::assemble_rom(kProfileRom);
        bios_test::write_rom(dir / "roms/test.bin", rom);
        dir.write("seeds.json", R"({"seeds": [{"address": "0xBFC00000", "label": "reset"}]})");
    }
    RunResult run(const std::vector<std::string>& args, const fs::path& cwd = {}) {
        std::vector<std::string> argv = {ZANDREL_BIOS_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        return bios_test::run_program(argv, cwd.empty() ? dir.path() : cwd, dir.path());
    }
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(BiosProfileRun, DigestInAnyCaseSeedsFromTheProfileAndAStableSecondRun) {
    Project p;
    ASSERT_FALSE(p.rom.empty());
    std::string upper = sha256_hex(p.rom);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    p.dir.write("bios/test.toml", profile_text(upper));

    const RunResult r = p.run({"--config", "bios/test.toml"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string expected_head =
        "zandrel-bios: --config bios/test.toml\n"
        "  rom        = " +
        (p.dir / "roms/test.bin").string() +
        "\n"
        "  seeds      = " +
        (p.dir / "seeds.json").string() +
        "\n"
        "  out_dir    = " +
        (p.dir / "gen").string() +
        "\n"
        "  out_stem   = TestBios\n"
        "zandrel-bios: loaded 2 seeds from " +
        (p.dir / "seeds.json").string() +
        "\n"
        "zandrel-bios: added 1 ROM-resident BIOS vector target seeds\n"
        "zandrel-bios: added 1 BIOS alias target seeds\n";
    EXPECT_EQ(r.out.substr(0, expected_head.size()), expected_head);
    // The count of -1 must not wrap back into the image.
    EXPECT_EQ(r.err.rfind("zandrel-bios: WARNING: vector table 0xBFC00400 out of ROM range; not "
                          "augmenting seeds from it\n",
                          0),
              0u)
        << r.err;
    EXPECT_TRUE(contains(r.out, "zandrel-bios: EMIT OK  emitted=")) << r.out;
    EXPECT_TRUE(fs::exists(p.dir / "gen/TestBios_full.c"));
    EXPECT_TRUE(fs::exists(p.dir / "gen/TestBios_dispatch.c"));
    // The three functions (reset, the vector handler, the alias target) are all compiled.
    const std::string full = read_text(p.dir / "gen/TestBios_full.c");
    for (const char* fn :
         {"TestBios_func_1FC00000", "TestBios_func_1FC00200", "TestBios_func_1FC00300"})
        EXPECT_TRUE(contains(full, fn)) << fn;

    std::map<fs::path, fs::file_time_type> before;
    for (const auto& e : fs::directory_iterator(p.dir / "gen"))
        before[e.path()] = e.last_write_time();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(p.run({"--config", "bios/test.toml"}).code, 0);
    for (const auto& [path, time] : before) EXPECT_EQ(fs::last_write_time(path), time) << path;
}

TEST(BiosProfileRun, DigestMismatchWritesNothing) {
    Project p;
    ASSERT_FALSE(p.rom.empty());
    const std::string wrong(64, '0');
    p.dir.write("bios/test.toml", profile_text(wrong));
    fs::remove(p.dir / "seeds.json");  // never read after a mismatch
    const RunResult r = p.run({"--config", "bios/test.toml", "--out-dir", "elsewhere"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "zandrel-bios: FATAL: profile declares [program.image] sha256\n  " + wrong +
                         "\nbut " + (p.dir / "roms/test.bin").string() + " hashes to\n  " +
                         sha256_hex(p.rom) + "\n");
    // The relative override was made absolute against the current folder.
    EXPECT_TRUE(contains(r.out, "  out_dir    = " + (p.dir / "elsewhere").string() + "\n"));
    ASSERT_TRUE(fs::is_directory(p.dir / "elsewhere"));
    EXPECT_TRUE(fs::is_empty(p.dir / "elsewhere"));
}

TEST(BiosProfileRun, PositionalEmissionSkipsProfileChecks) {
    Project p;
    ASSERT_FALSE(p.rom.empty());
    // The fallback profile's digest and tables are not used by the positional form.
    p.dir.write("bios/SCPH1001.toml", profile_text(std::string(64, 'f')));
    const RunResult r =
        p.run({"roms/test.bin", "out", "--discover", "ignored.json", "--emit-full", "seeds.json"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "zandrel-bios: loaded 1 seeds from seeds.json\n")) << r.out;
    EXPECT_FALSE(contains(r.out, "added"));
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::exists(p.dir / "out/TestBios_full.c"));
    EXPECT_TRUE(fs::exists(p.dir / "out/TestBios_dispatch.c"));
}

}  // namespace
