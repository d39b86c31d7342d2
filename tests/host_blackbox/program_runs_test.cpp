// The game program run from outside: start-up lines and their order, the demo's console and end,
// exit codes, the run report and exit trace files, and the start-up problems a user meets
// (missing bundled BIOS, a missing or mismatching --bios file, a broken settings.toml).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "program_run.h"

namespace fs = std::filesystem;
using blackbox::describe;
using blackbox::first_missing_in_order;
using blackbox::k_demo_end;
using blackbox::k_program;
using blackbox::ProgramCopy;
using blackbox::read_file;
using blackbox::RunResult;
using blackbox::write_file;

namespace {

// Standard CRC-32 (reflected 0xEDB88320, initial and final inversion).
uint32_t crc32_of(const std::string& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ ((crc & 1u) ? 0xEDB88320u : 0u);
    }
    return ~crc;
}

// Rewrites the last four bytes of `data` so that its CRC-32 becomes `target`: the register after
// the prefix is known, so the register the suffix must reach is found by running the
// polynomial backwards from the target over the four suffix bytes.
void force_crc32(std::string& data, uint32_t target) {
    const size_t n = data.size() - 4;
    uint32_t reg = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        reg ^= static_cast<unsigned char>(data[i]);
        for (int k = 0; k < 8; ++k) reg = (reg >> 1) ^ ((reg & 1u) ? 0xEDB88320u : 0u);
    }
    uint32_t want = ~target;
    for (int k = 0; k < 32; ++k)
        want = (want & 0x80000000u) ? ((want ^ 0xEDB88320u) << 1) | 1u : want << 1;
    const uint32_t suffix = want ^ reg;
    for (int i = 0; i < 4; ++i) data[n + i] = static_cast<char>((suffix >> (8 * i)) & 0xFFu);
}

}  // namespace

// A bare run (no arguments, no environment, so no display) finds game.toml and bios/openbios.bin
// beside the program, says that it runs headless for want of a display, boots the open BIOS, runs
// the demo to its end and leaves the run report and the exit trace.
TEST(HostBlackbox, BareRunPlaysTheDemoHeadlessToItsEnd) {
    REQUIRE_PROGRAM();
    ProgramCopy copy(k_program, true, true);
    const RunResult r = copy.run({});
    ASSERT_EQ(r.exit_code, 0) << describe(r);

    const std::string dir = copy.dir().string();
    const std::vector<std::string> out_lines = {
        "zandrel: loaded game config " + dir + "/",
        "zandrel runtime: loading BIOS from " + dir + "/bios/openbios.bin\n",
        "zandrel: headless frontend enabled\n",
        "zandrel: bios_backend=",
        "image=OpenBIOS\n",
        "zandrel runtime: executing from PC=0xBFC00000\n",
        "zandrel: thread scheduler = HLE (deterministic TCB) (PSX_HLE_SCHEDULER)\n",
        "zandrel runtime: execution completed, PC=0x",
        "zandrel runtime: [slice diag] slice_fired=",
    };
    EXPECT_EQ(first_missing_in_order(r.out, out_lines), out_lines.size()) << describe(r);
    const std::vector<std::string> err_lines = {
        "zandrel: no display for the game window (",
        "); running headless\n",
        "OpenBIOS",
        "demo: start",
    };
    EXPECT_EQ(first_missing_in_order(r.err, err_lines), err_lines.size()) << describe(r);
    EXPECT_TRUE(std::regex_search(r.err, k_demo_end)) << describe(r);
    EXPECT_EQ(r.err.find("FAIL "), std::string::npos) << describe(r);
    // The run has no window: it says nothing about renderers, and no start-up chatter.
    EXPECT_EQ((r.out + r.err).find("renderer"), std::string::npos) << describe(r);
    EXPECT_EQ(r.err.find("main() entered"), std::string::npos) << describe(r);

    const std::string report = read_file(copy.dir() / "psx_last_run_report.json");
    EXPECT_NE(report.find("\"reason\": \"atexit\""), std::string::npos) << report.substr(0, 400);
    const std::string trace = read_file(copy.dir() / "psx_cps_exit_trace.json");
    const std::vector<std::string> trace_keys = {
        "{\n  \"final_pc\": \"0x", "\"final_ra\"", "\"final_sp\"",
        "\"fntrace_seq\": ",       "\"tail\": [",  "\"stack\": [",
        "{\"addr\":\"0x",          "  ]\n}\n"};
    EXPECT_EQ(first_missing_in_order(trace, trace_keys), trace_keys.size()) << trace.substr(0, 400);
}

// The same demo with the guest thread scheduler on host fibers and with the BIOS run without
// high-level emulation: both reach the demo's end.
TEST(HostBlackbox, DemoEndsUnderSchedulerAndBiosVariants) {
    REQUIRE_PROGRAM();
    struct Case {
        const char* env;
        const char* line;
    };
    const Case cases[] = {
        {"PSX_HLE_SCHEDULER=0",
         "zandrel: thread scheduler = LLE (host fibers) (PSX_HLE_SCHEDULER)\n"},
        {"PSX_BIOS_HLE=0",
         "zandrel: bios_backend=LLE (recompiled BIOS)  bios_boot=LLE (real intro)  "
         "image=OpenBIOS\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env);
        ProgramCopy copy(k_program, true, true);
        const RunResult r = copy.run({"--headless"}, {c.env});
        ASSERT_EQ(r.exit_code, 0) << describe(r);
        EXPECT_NE(r.out.find(c.line), std::string::npos) << describe(r);
        EXPECT_EQ(r.err.find("running headless"), std::string::npos) << "--headless given";
        EXPECT_TRUE(std::regex_search(r.err, k_demo_end)) << describe(r);
    }
}

// A guest BREAK is a fatal stop: it reaches the kernel's vector, whose A(40h) reports the
// unresolved breakpoint exception (code 9) and gives up; exit code 1 and the run report names the
// BREAK; the guest's line after the BREAK never runs.
TEST(HostBlackbox, GuestBreakEndsTheRunWithExitOneAndTheReason) {
#ifndef ZANDREL_BREAKTEST_PROGRAM
    GTEST_SKIP() << "the break fixture program is not part of this build";
#else
    ProgramCopy copy(ZANDREL_BREAKTEST_PROGRAM, true, true);
    const RunResult r = copy.run({"--headless"});
    EXPECT_EQ(r.exit_code, 1) << describe(r);
    EXPECT_NE(r.err.find("break guest: before"), std::string::npos) << describe(r);
    EXPECT_NE(r.err.find("OpenBIOS: unresolved exception 9 at 0x8001"), std::string::npos)
        << describe(r);
    EXPECT_EQ(r.err.find("break guest: after"), std::string::npos) << describe(r);
    EXPECT_EQ(r.out.find("execution completed"), std::string::npos) << describe(r);
    const std::string report = read_file(copy.dir() / "psx_last_run_report.json");
    EXPECT_NE(report.find("BREAK @ PC=0x"), std::string::npos) << report.substr(0, 600);
#endif
}

// Guest time runs with every instruction of recompiled code, as it does in the interpreter: the
// cycle fixture reads the horizontal-blank counter around a long loop of arithmetic (no loads,
// no stores) with interrupts masked, recompiled and with PSX_FORCE_INTERP, and both runs count
// the same blanks and see the VBlank request raised meanwhile.
TEST(HostBlackbox, RecompiledLoopAdvancesGuestTimeAsTheInterpreterDoes) {
#ifndef ZANDREL_CYCLETEST_PROGRAM
    GTEST_SKIP() << "the cycle fixture program is not part of this build";
#else
    const std::regex line(R"(cycle guest: hblank delta ([0-9]+) vblank ([01]) result [0-9A-F]{8})");
    std::string figures[2];
    const char* modes[2] = {"PSX_FORCE_INTERP=0", "PSX_FORCE_INTERP=1"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(modes[i]);
        ProgramCopy copy(ZANDREL_CYCLETEST_PROGRAM, true, true);
        const RunResult r = copy.run({"--headless"}, {modes[i]});
        ASSERT_EQ(r.exit_code, 0) << describe(r);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.err, m, line)) << describe(r);
        figures[i] = m[0];
        // About 15 million instructions are some 7,000 blanks of 2,146 cycles; the frame ended too.
        EXPECT_GT(std::stoul(m[1]), 5000u) << m[0];
        EXPECT_EQ(m[2], "1") << m[0];
    }
    EXPECT_EQ(figures[0], figures[1]);
#endif
}

// Without bios/ beside the program the bundled BIOS is missing: the warning names the file it
// expected and start-up stops before the machine is booted.
TEST(HostBlackbox, MissingBundledBiosStopsStartUp) {
    REQUIRE_PROGRAM();
    ProgramCopy copy(k_program, false, true);
    const RunResult r = copy.run({"--headless"});
    EXPECT_EQ(r.exit_code, 1) << describe(r);
    const std::vector<std::string> err_lines = {"Bundled BIOS Missing: ", "bios/openbios.bin",
                                                "zandrel: no BIOS selected; exiting.\n"};
    EXPECT_EQ(first_missing_in_order(r.err, err_lines), err_lines.size()) << describe(r);
    EXPECT_EQ(r.out.find("loading BIOS"), std::string::npos) << describe(r);
    EXPECT_FALSE(fs::exists(copy.dir() / "psx_cps_exit_trace.json"));
}

// Problems that do not stop start-up: a settings.toml with a syntax error is kept as ".bad"
// with a warning, and a --bios path that does not exist is named in a warning before the bundled
// BIOS the game allows boots; the demo still runs to its end.
TEST(HostBlackbox, BrokenSettingsAndMissingBiosPathStillPlay) {
    REQUIRE_PROGRAM();
    ProgramCopy copy(k_program, true, true);
    write_file(copy.dir() / "settings.toml", "[video\nrenderer = ");
    const std::string missing = (copy.dir() / "no such" / "bios.bin").string();
    const RunResult r = copy.run({"--headless", "--bios", missing});
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_NE(r.err.find("zandrel: requested BIOS not found: " + missing + "\n"), std::string::npos)
        << describe(r);
    EXPECT_FALSE(fs::exists(copy.dir() / "settings.toml"));
    EXPECT_EQ(read_file(copy.dir() / "settings.toml.bad"), "[video\nrenderer = ");
    EXPECT_NE(r.err.find("Settings file ignored: settings.toml has a TOML syntax error"),
              std::string::npos)
        << describe(r);
    EXPECT_NE(r.out.find("zandrel runtime: loading BIOS from " + copy.dir().string() +
                         "/bios/openbios.bin\n"),
              std::string::npos)
        << describe(r);
    EXPECT_TRUE(std::regex_search(r.err, k_demo_end)) << describe(r);
}

// When the game does not allow the bundled BIOS, a 512 KiB file carrying the CRC-32 of a known
// retail dump is examined (size and CRC reported), refused because this build holds no backend
// for it, and start-up stops.
TEST(HostBlackbox, RetailCrcDumpWithoutItsBackendIsRefused) {
    REQUIRE_PROGRAM();
    ProgramCopy copy(k_program, true, true);
    write_file(copy.dir() / "game.toml",
               read_file(copy.dir() / "game.toml") + "\n[runtime]\nopenbios = false\n");
    std::string image(524288, '\0');
    force_crc32(image, 0x37157331u);
    ASSERT_EQ(crc32_of(image), 0x37157331u);
    write_file(copy.dir() / "SCPH1001.BIN", image);
    const RunResult r = copy.run({"--headless", "--bios", "SCPH1001.BIN"});
    EXPECT_EQ(r.exit_code, 1) << describe(r);
    const std::vector<std::string> err_lines = {
        "BIOS Mismatch: That BIOS (524288 bytes, CRC32 37157331)",
        "zandrel: no BIOS selected; exiting.\n"};
    EXPECT_EQ(first_missing_in_order(r.err, err_lines), err_lines.size()) << describe(r);
    EXPECT_EQ(r.out.find("loading BIOS"), std::string::npos) << describe(r);
}

// "--setup-selfcheck" anywhere in the arguments is answered before anything is read or written;
// a copy of the program outside any project says so, with exit code 1.
TEST(HostBlackbox, SetupSelfcheckAnswersBeforeStartUp) {
    REQUIRE_PROGRAM();
    ProgramCopy copy(k_program, true, true);
    write_file(copy.dir() / "settings.toml", "[video\n");
    const RunResult r = copy.run({"--headless", "--bios", "x.bin", "--setup-selfcheck"});
    EXPECT_EQ(r.exit_code, 1) << describe(r);
    EXPECT_EQ(r.out, "{\"error\": \"project root not found\"}\n")
        << "the copy lies outside any project";
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::exists(copy.dir() / "settings.toml"));
    EXPECT_FALSE(fs::exists(copy.dir() / "settings.toml.bad"));
    EXPECT_FALSE(fs::exists(copy.dir() / "psx_last_run_report.json"));
}

// PSX_RUNTIME_PERF_DIAG switches the runtime performance report on: the set-up line names the
// interval and the benchmark window, which reports once with its frame count; a bad interval is
// said and the default kept. Without the switch nothing is printed.
TEST(HostBlackbox, RuntimePerfDiagnosticsReportTheBenchmarkWindow) {
    REQUIRE_PROGRAM();
    ProgramCopy copy(k_program, true, true);
    const RunResult on = copy.run(
        {"--headless"},
        {"PSX_RUNTIME_PERF_DIAG=1", "PSX_RUNTIME_PERF_DIAG_MS=100x", "PSX_BENCH_WINDOW=2:40"});
    ASSERT_EQ(on.exit_code, 0) << describe(on);
    EXPECT_NE(on.err.find("zandrel: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='100x'\n"),
              std::string::npos)
        << describe(on);
    const std::vector<std::string> lines = {
        "zandrel: runtime perf diagnostics enabled: interval=5000 ms, bench=2:40\n",
        "[BENCH] window=2:40 frames=38 wall_ms=", " dirty_insns=+0 "};
    EXPECT_EQ(first_missing_in_order(on.out, lines), lines.size()) << describe(on);
    EXPECT_EQ(on.out.find("[BENCH]"), on.out.rfind("[BENCH]")) << "the window reports once";

    const RunResult off = copy.run({"--headless"}, {"PSX_BENCH_WINDOW=2:40"});
    ASSERT_EQ(off.exit_code, 0) << describe(off);
    EXPECT_EQ(off.out.find("perf diagnostics"), std::string::npos) << describe(off);
    EXPECT_EQ(off.out.find("[BENCH]"), std::string::npos) << describe(off);
}
