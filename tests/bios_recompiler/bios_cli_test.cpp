// The zandrel-bios program run as a child: command-line forms, usage texts and exit codes, the
// boot-slice mode with its compile check, the discovery mode with its six reports, and the
// profile-driven run with its digest check and the seeds it adds from the profile.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "bios_cli.h"
#include "bios_reports.h"
#include "bios_test_support.h"
#include "rom_input.h"

using namespace ZandrelV4;
using bios_test::read_text;
using bios_test::RunResult;
using bios_test::TempDir;
namespace fs = std::filesystem;

namespace {

RunResult run_bios(const std::vector<std::string>& args, const TempDir& dir,
                   const fs::path& cwd = {}) {
    std::vector<std::string> argv = {ZANDREL_BIOS_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return bios_test::run_program(argv, cwd.empty() ? dir.path() : cwd, dir.path());
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::map<fs::path, fs::file_time_type> mtimes(const fs::path& folder) {
    std::map<fs::path, fs::file_time_type> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.is_regular_file()) out[e.path()] = e.last_write_time();
    return out;
}

TEST(BiosCli, UsageTextsAndRefusedCommandLines) {
    EXPECT_EQ(bios_long_usage(),
              "usage: zandrel-bios --config <path.toml>\n"
              "                    [--rom <bios.bin>] [--out-dir <dir>]\n"
              "       zandrel-bios <bios.bin> <out_dir> [--cc <c-compiler>]\n"
              "       zandrel-bios <bios.bin> <out_dir> --discover <seeds.json>\n"
              "       zandrel-bios <bios.bin> <out_dir> --emit-full <seeds.json>\n");
    EXPECT_EQ(bios_short_usage().substr(0, 68),
              "usage: zandrel-bios --config <path.toml>            # going-forward\n");

    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out;  // exact
        std::string err;  // exact, or a prefix when ending in "..."
    };
    const std::string missing_profile = (dir / "missing.toml").string();
    const std::vector<Case> cases = {
        {{}, 2, "", bios_short_usage()},
        {{"bios.bin"}, 2, "", bios_short_usage()},
        {{"--rom"}, 2, "", bios_short_usage()},  // an option without its value is skipped
        {{"a.bin", "out", "--bogus", "--help"}, 0, bios_long_usage(), ""},
        {{"-h"}, 0, bios_long_usage(), ""},
        {{"a.bin", "out", "--cc"}, 2, "", "zandrel-bios: unknown argument: --cc\n"},
        {{"a.bin", "out", "--bogus", "x"}, 2, "", "zandrel-bios: unknown argument: --bogus\n"},
        {{"a.bin", "out", "--discover", "s.json"},
         2,
         "",
         "zandrel-bios: positional form needs bios/SCPH1001.toml in the CWD for the address model "
         "(or use --config <profile.toml>)\n"},
        {{"a.bin", "out", "--emit-full", "s.json"},
         2,
         "",
         "zandrel-bios: positional form needs bios/SCPH1001.toml in the CWD for the address model "
         "(or use --config <profile.toml>)\n"},
        {{"--config", missing_profile},
         1,
         "",
         "zandrel-bios: FATAL: config file not found: " + missing_profile + "\n"},
        {{"--config", "first.toml", "--config", missing_profile},
         1,
         "",  // the later one wins
         "zandrel-bios: FATAL: config file not found: " + missing_profile + "\n"},
        {{"--config=" + missing_profile, "--rom"},
         1,
         "",
         "zandrel-bios: FATAL: config file not found: " + missing_profile + "\n"},
        {{"missing.bin", "out"},
         1,
         "",
         "zandrel-bios: FATAL: cannot open BIOS file: missing.bin\n"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        const RunResult r = run_bios(c.args, dir);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

// ---- Boot slice ---------------------------------------------------------------------------

std::string cc_with_runtime() { return std::string("gcc -I") + ZANDREL_RUNTIME_CORE_DIR; }

TEST(BiosCli, BootSliceEndingInJCompilesAndIsStable) {
    TempDir dir;
    const auto rom = bios_test::assemble_rom(R"(
        lui   $t0, 0x1F80
        xori  $t0, $t0, 0x1010
        j     0xBFC00180
        andi  $t1, $t0, 5
    )");
    ASSERT_FALSE(rom.empty());
    bios_test::write_rom(dir / "roms/reset.bin", rom);
    const RunResult r =
        run_bios({(dir / "roms/reset.bin").string(), "slice", "--cc", cc_with_runtime()}, dir);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "zandrel-bios: OK  slice=0xBFC00000..0xBFC0000C  instructions=4  termination=j\n");
    const std::string sha = sha256_hex(rom);
    const std::string c = read_text(dir / "slice/boot_slice.c");
    EXPECT_TRUE(contains(c, " * Source: reset.bin sha256=" + sha + "\n")) << c;
    EXPECT_TRUE(contains(c, " * Slice:  0xBFC00000 .. 0xBFC0000C  (4 instructions)\n"));
    EXPECT_TRUE(contains(c, " * Termination: j  -> 0xBFC00180\n"));
    EXPECT_FALSE(contains(c, " * Note: "));
    EXPECT_TRUE(contains(c, "#include \"cpu_state.h\"\n\nvoid boot_slice(CPUState* cpu) {\n"));
    // The delay slot is printed before the jump whose text runs after it.
    const auto slot = c.find("/* 0xBFC0000C: 31090005  [delay slot of 0xBFC00008] ");
    const auto jump = c.find("/* 0xBFC00008: 0BF00060  ");
    ASSERT_NE(slot, std::string::npos) << c;
    ASSERT_NE(jump, std::string::npos) << c;
    EXPECT_LT(slot, jump);
    EXPECT_TRUE(fs::exists(dir / "slice/boot_slice.o"));
    EXPECT_EQ(read_text(dir / "slice/unsupported_ops.json"), "[]\n");
    EXPECT_EQ(read_text(dir / "slice/boot_slice_manifest.json"),
              "{\n"
              "  \"schema_version\": 1,\n"
              "  \"bios_image\": {\n"
              "    \"path\": \"" +
                  (dir / "roms/reset.bin").generic_string() +
                  "\",\n"
                  "    \"size\": 524288,\n"
                  "    \"sha256\": \"" +
                  sha +
                  "\"\n"
                  "  },\n"
                  "  \"slices\": [\n"
                  "    {\n"
                  "      \"address\": \"0xBFC00000\",\n"
                  "      \"type\": \"function_entry\",\n"
                  "      \"discovered_by\": \"reset_vector\",\n"
                  "      \"instructions\": 4,\n"
                  "      \"ends_at\": \"0xBFC0000C\",\n"
                  "      \"termination_reason\": \"j\",\n"
                  "      \"terminator_target\": \"0xBFC00180\"\n"
                  "    }\n"
                  "  ]\n"
                  "}\n");

    fs::remove(dir / "slice/boot_slice.o");
    const auto before = mtimes(dir / "slice");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(
        run_bios({(dir / "roms/reset.bin").string(), "slice", "--cc", cc_with_runtime()}, dir).code,
        0);
    for (const auto& [path, time] : before) EXPECT_EQ(fs::last_write_time(path), time) << path;
}

TEST(BiosCli, BootSliceEndingsAndRefusals) {
    struct Case {
        const char* name;
        const char* source;
        int code;
        const char* err_part;
        const char* c_part;         // in boot_slice.c when written
        const char* manifest_part;  // in the manifest when written
    };
    const Case cases[] = {
        // A compare-and-branch carries a pre-delay snapshot: one entry more than covered words.
        {"beq", "beq $a0, $a1, far\n andi $a0, $a1, 1\n .org 0x100\n far: nop\n", 0, "",
         " * Termination: branch_beq\n", "\"instructions\": 3,"},
        {"jr", "xori $t0, $zero, 4\n jr $t0\n nop\n", 0, "", " * Termination: jr\n",
         "\"termination_reason\": \"jr\"\n"},
        {"rfe", "rfe\n nop\n", 0, "", " * Note: the slice ends at RFE",
         "\"termination_note\": \"the slice ends at RFE"},
        {"unsupported", ".word 0x44000000\n jr $ra\n nop\n", 1,
         "zandrel-bios: 1 unsupported instructions in boot slice; see ", nullptr, nullptr},
        {"jump in delay slot", "jr $ra\n j 0xBFC00000\n jr $ra\n nop\n", 1,
         "zandrel-bios: 1 unsupported instructions in boot slice; see ", nullptr, nullptr},
        {"cap", "nop\n", 1, "zandrel-bios: walk hit 4 KB cap with no JR/JALR/J/JAL/RFE terminator.",
         nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto rom = bios_test::assemble_rom(c.source);
        ASSERT_FALSE(rom.empty());
        bios_test::write_rom(dir / "rom.bin", rom);
        // Leftovers of an earlier good run must not survive a refused one.
        dir.write("out/boot_slice.c", "stale");
        dir.write("out/boot_slice_manifest.json", "stale");
        const RunResult r = run_bios({"rom.bin", "out", "--cc", cc_with_runtime()}, dir);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_TRUE(contains(r.err, c.err_part)) << r.err;
        if (c.c_part) {
            EXPECT_TRUE(contains(read_text(dir / "out/boot_slice.c"), c.c_part));
            EXPECT_TRUE(contains(read_text(dir / "out/boot_slice_manifest.json"), c.manifest_part))
                << read_text(dir / "out/boot_slice_manifest.json");
        } else {
            EXPECT_FALSE(fs::exists(dir / "out/boot_slice.c"));
            EXPECT_FALSE(fs::exists(dir / "out/boot_slice_manifest.json"));
        }
    }
}

// The translator wraps ALU words in PGXP capture blocks; the runtime header's PGXP macros must
// consume their operands, or the slice fails -Wall -Werror on the unused captures.
TEST(BiosCli, BootSliceWithPgxpCapturesCompiles) {
    TempDir dir;
    const auto rom = bios_test::assemble_rom(
        "ori $t0, $zero, 0x1010\n addiu $t1, $t0, 5\n jr $t1\n addu $t2, $t0, $t1\n");
    ASSERT_FALSE(rom.empty());
    bios_test::write_rom(dir / "rom.bin", rom);
    const RunResult r = run_bios({"rom.bin", "out", "--cc", cc_with_runtime()}, dir);
    EXPECT_EQ(r.code, 0) << r.err;
}

TEST(BiosCli, BootSliceUnsupportedReport) {
    TempDir dir;
    const auto rom = bios_test::assemble_rom(".word 0x44000000\n jr $ra\n .word 0x4C000000\n");
    ASSERT_FALSE(rom.empty());
    bios_test::write_rom(dir / "rom.bin", rom);
    ASSERT_EQ(run_bios({"rom.bin", "out"}, dir).code, 1);
    const std::string report = read_text(dir / "out/unsupported_ops.json");
    EXPECT_EQ(report.rfind("[\n"
                           "  {\n"
                           "    \"address\": \"0xBFC00000\",\n"
                           "    \"raw_word\": \"0x44000000\",\n"
                           "    \"opcode_top6\": \"0x11\",\n"
                           "    \"decoded_format\": \"UNKNOWN\",\n"
                           "    \"reason\": \"addr=0xBFC00000",
                           0),
              0u)
        << report;
    EXPECT_TRUE(
        contains(report, "\"reason\": \"delay slot of terminator at 0xBFC00004: addr=0xBFC00008"));
    EXPECT_TRUE(contains(report, "  },\n  {\n"));
}

TEST(BiosCli, BootSliceCompilerIsRunWithoutAShell) {
    TempDir dir;
    const auto rom = bios_test::assemble_rom("jr $ra\n nop\n");
    ASSERT_FALSE(rom.empty());
    bios_test::write_rom(dir / "rom.bin", rom);
    // A stand-in compiler whose name ends in "cl" records the arguments it was given.
    const fs::path fake =
        dir.write("tools/fakecl",
                  "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$ARGS_OUT\"\n");
    fs::permissions(fake, fs::perms::owner_all);
    const std::string out_dir = "out dir $(touch pwned) 'q'";
    ::setenv("ARGS_OUT", (dir / "args.txt").c_str(), 1);
    const RunResult r = run_bios({"rom.bin", out_dir, "--cc", fake.string()}, dir);
    ::unsetenv("ARGS_OUT");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_text(dir / "args.txt"), "/nologo\n/c\n/TC\n/W3\n/WX\n/I" + out_dir + "\n" +
                                               out_dir + "/boot_slice.c\n/Fo" + out_dir +
                                               "/boot_slice.obj\n");
    EXPECT_FALSE(fs::exists(dir / "pwned"));

    const RunResult failed = run_bios({"rom.bin", "out2", "--cc", "false"}, dir);
    EXPECT_EQ(failed.code, 1);
    EXPECT_EQ(
        failed.err,
        "zandrel-bios: FATAL: self-validation FAILED: `false -std=c99 -Wall -Werror -c -Iout2 "
        "out2/boot_slice.c -o out2/boot_slice.o` returned exit code 1. boot_slice.c does not "
        "compile cleanly.\n");
}

// ---- Discovery mode ----------------------------------------------------------------------

const char* kFallbackProfile = R"(
[program]
name = "Fallback"
rom = "SCPH1001.BIN"
load_address = "0xBFC00000"
text_size = "0x80000"

[recompiler]
seeds = "seeds.json"

[[recompiler.address_model.copy]]
name = "kernel"
rom_lo = "0x1FC10000"
rom_hi = "0x1FC10400"
ram_lo = "0x500"
runtime_base = "0xA0000500"
dispatch_key = "ram"
)";

const char* kDiscoveryRom = R"(
        jal   helper
        nop
        addiu $t2, $zero, 0xA0
        jr    $t2
        nop
    helper:
        jr    $ra
        nop
        .org 0x100
        .word 0x44000000
)";

TEST(BiosCli, DiscoveryModeWritesSixReports) {
    TempDir dir;
    dir.write(".gitignore", "");
    dir.write("bios/SCPH1001.toml", kFallbackProfile);
    const auto rom = bios_test::assemble_rom(kDiscoveryRom);
    ASSERT_FALSE(rom.empty());
    bios_test::write_rom(dir / "rom.bin", rom);
    dir.write("seeds.json", R"({"seeds": [{"address": "0xBFC00000", "label": "reset"}]})");

    const RunResult r = run_bios({"rom.bin", "reports", "--discover", "seeds.json"}, dir);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "zandrel-bios: loaded 1 seeds from seeds.json\n"));
    EXPECT_TRUE(contains(r.out,
                         "zandrel-bios: DISCOVERY OK  functions=2  instructions=7  edges=1  "
                         "indirect_jumps=1\n"))
        << r.out;
    for (const char* name : kDiscoveryReportFiles)
        EXPECT_TRUE(fs::exists(dir / "reports" / name)) << name;
    EXPECT_EQ(read_text(dir / "reports/unsupported_ops.json"), "[]\n");
    EXPECT_TRUE(contains(read_text(dir / "reports/function_manifest.json"),
                         "  \"bios_sha256\": \"" + sha256_hex(rom) + "\",\n"));
    EXPECT_TRUE(contains(read_text(dir / "reports/function_manifest.json"),
                         "      \"discovered_by\": \"reset -> jal at 0xBFC00000\",\n"));
    EXPECT_TRUE(contains(
        read_text(dir / "reports/indirect_jump_classes.json"),
        "    \"a0_b0_c0_dispatch\": {\n      \"count\": 1,\n      \"sites\": [\"0xBFC0000C\"]\n"));
    EXPECT_TRUE(contains(read_text(dir / "reports/discovery_run.log.json"),
                         "  \"unsupported\": [\n  ]\n}\n"));

    // Same input: every report keeps its bytes and its modification time.
    const auto before = mtimes(dir / "reports");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(run_bios({"rom.bin", "reports", "--discover", "seeds.json"}, dir).code, 0);
    for (const auto& [path, time] : before) EXPECT_EQ(fs::last_write_time(path), time) << path;

    // A refused word fails the mode after all six reports are written.
    dir.write("bad.json", R"({"seeds": [{"address": "0xBFC00100", "label": "cop1"}]})");
    const RunResult bad = run_bios({"rom.bin", "reports", "--discover", "bad.json"}, dir);
    EXPECT_EQ(bad.code, 1);
    EXPECT_EQ(bad.err,
              "zandrel-bios: DISCOVERY FAILED: 1 unsupported instructions; see "
              "reports/unsupported_ops.json\n");
    EXPECT_TRUE(
        contains(read_text(dir / "reports/unsupported_ops.json"), "\"raw_word\": \"0x44000000\""));

    // A run that fails before writing leaves no reports of the earlier run behind.
    const RunResult gone = run_bios({"rom.bin", "reports", "--discover", "nothing.json"}, dir);
    EXPECT_EQ(gone.code, 1);
    EXPECT_EQ(gone.err, "zandrel-bios: FATAL: cannot open seed file: nothing.json\n");
    for (const char* name : kDiscoveryReportFiles)
        EXPECT_FALSE(fs::exists(dir / "reports" / name)) << name;
}

TEST(BiosCli, DiscoveryModeDropsSegmentVariants) {
    TempDir dir;
    dir.write(".gitignore", "");
    dir.write("bios/SCPH1001.toml", kFallbackProfile);
    const auto rom = bios_test::assemble_rom(kDiscoveryRom);
    ASSERT_FALSE(rom.empty());
    bios_test::write_rom(dir / "rom.bin", rom);
    // The kernel window runs in KSEG1; its KSEG0 view is a segment variant, counted and dropped.
    dir.write("seeds.json", R"({"seeds": [{"address": "0x80000500", "label": "k0 view"}]})");
    const RunResult r = run_bios({"rom.bin", "reports", "--discover", "seeds.json"}, dir);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "zandrel-bios: loaded 1 seeds from seeds.json\n"));
    const std::string log = read_text(dir / "reports/discovery_run.log.json");
    EXPECT_TRUE(contains(log, "  \"seeds\": [\n  ],\n")) << log;
    EXPECT_TRUE(contains(log, "    \"functions_discovered\": 0,\n"));
}

}  // namespace
