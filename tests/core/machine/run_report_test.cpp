// Crash trace, fatal halt and the run report: every way a run ends (fatal stop, normal exit,
// soft-exit and crash signals) checked in a child process for its exit status and for the
// psx_last_run_report.json it leaves; the report's texts, peeks and members in-process.
extern "C" {
#include "debug_server.h"
#include "psx_autocompile.h"
#include "psx_report_sources.h"
}
#include <signal.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "guest_kernel_fixture.h"
#include "mini_json.h"
#include "temp_dir_fixture.h"

// The crash handler must own SIGSEGV in the child processes, also under AddressSanitizer.
extern "C" const char* __asan_default_options() { return "allow_user_segv_handler=1"; }

namespace {

// The debug server's call-stack profile, as the game program registers it for its reports.
const PsxReportSources kReportSources = {nullptr, nullptr, nullptr, nullptr,
                                         {},      nullptr, nullptr, ce_profile_json};

class RunReport : public GuestKernelFixture {
  protected:
    TempDirScope tmp;

    void SetUp() override {
        GuestKernelFixture::SetUp();
        psx_core_register_report_sources(&kReportSources);
    }
    void TearDown() override {
        psx_core_register_report_sources(nullptr);
        GuestKernelFixture::TearDown();
    }

    mini_json::Value report() {
        mini_json::Value doc;
        std::string text = TempDirScope::read("psx_last_run_report.json");
        EXPECT_TRUE(mini_json::parse(text, doc)) << text.substr(0, 2000);
        return doc;
    }
};

TEST_F(RunReport, FatalHaltWithoutReasonExitsOneAndReportsFatal) {
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            psx_fatal_halt(nullptr);
        },
        testing::ExitedWithCode(1),
        "zandrel runtime: fatal: \\(fatal\\) \\(details in psx_last_run_report.json\\)\n");
    mini_json::Value doc = report();
    EXPECT_EQ(doc["reason"].str, "(fatal)");  // the exit-time handler did not write it again
    EXPECT_EQ(doc["exit_origin"].str, "fatal_halt");
    EXPECT_EQ(doc["phase"].str, "start-up");
    EXPECT_EQ(doc["cpu"].kind, mini_json::Value::Null);
    const char* members[] = {"reason",
                             "exit_origin",
                             "phase",
                             "autocompile_degraded",
                             "autocompile_degraded_reason",
                             "build",
                             "timestamp",
                             "frame",
                             "dispatch_depth",
                             "last_func_addr",
                             "last_store_pc",
                             "interp_unsupported",
                             "cpu",
                             "ram_peeks",
                             "overlay_loader",
                             "recursion_func",
                             "recent_fn",
                             "ce_profile",
                             "dispatch_tail",
                             "unknown_dispatch_tail",
                             "segment_misses",
                             "dirty_block_tail"};
    size_t at = 0;
    for (const char* m : members) {
        while (at < doc.members.size() && doc.members[at].first != m) ++at;
        EXPECT_LT(at, doc.members.size()) << "missing or out of order: " << m;
    }
    EXPECT_EQ(doc["interp_unsupported"]["reason"].str, "(none)");
    EXPECT_EQ(doc["overlay_loader"]["loads_allowed"].num, 1);
    struct tm tm {};
    ASSERT_NE(strptime(doc["timestamp"].str.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm), nullptr);
    EXPECT_LE(std::llabs((long long)timegm(&tm) - (long long)time(nullptr)), 60);
    EXPECT_EQ(doc["recent_fn"]["addrs"].items.size(), 0u);
}

struct EndCase {
    const char* name;
    int sig;  // 0: normal exit
    bool killed;
    int status;
    const char* reason;
    const char* origin;
};

TEST_F(RunReport, EveryWayOfEnding) {
    const EndCase cases[] = {
        {"exit", 0, false, 0, "atexit", "unknown"},
        {"sigterm", SIGTERM, false, 0, "atexit", "signal_sigterm"},
        {"sigint", SIGINT, false, 0, "atexit", "signal_sigint"},
        {"sigusr1", SIGUSR1, false, 0, "atexit", "signal_soft"},
        {"sigsegv", SIGSEGV, true, SIGSEGV, "signal_11", "unknown"},
        {"sigabrt", SIGABRT, true, SIGABRT, "signal_6", "unknown"},
    };
    for (const auto& c : cases) {
        unlink("psx_last_run_report.json");
        auto body = [&] {
            psx_crash_trace_install_handlers();
            if (c.sig) raise(c.sig);
            // A stop request only sets a flag; the main thread notes it and ends in order.
            if (c.sig && !c.killed) {
                if (psx_soft_exit_requested() != c.sig) std::exit(3);
                psx_soft_exit_note_origin();
            }
            std::exit(0);
        };
        if (c.killed)
            EXPECT_EXIT(body(), testing::KilledBySignal(c.status), "") << c.name;
        else
            EXPECT_EXIT(body(), testing::ExitedWithCode(c.status), "") << c.name;
        mini_json::Value doc = report();
        EXPECT_EQ(doc["reason"].str, c.reason) << c.name;
        EXPECT_EQ(doc["exit_origin"].str, c.origin) << c.name;
    }
}

// A second stop request while the first is pending ends the process at once, by that signal.
TEST_F(RunReport, SecondStopRequestEndsAtOnce) {
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            raise(SIGINT);
            raise(SIGINT);
            std::exit(0);
        },
        testing::KilledBySignal(SIGINT), "");
}

// A failure recorded without a fatal halt (a start-up failure main returns from) is the report's
// reason with its phase, and the exit-time handler keeps it.
TEST_F(RunReport, RecordedFailureKeepsItsReasonAndPhase) {
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            psx_crash_trace_set_phase("bios");
            psx_crash_trace_record_failure("zandrel: no BIOS selected; exiting.");
            std::exit(1);
        },
        testing::ExitedWithCode(1), "");
    mini_json::Value doc = report();
    EXPECT_EQ(doc["reason"].str, "zandrel: no BIOS selected; exiting.");
    EXPECT_EQ(doc["exit_origin"].str, "failure");
    EXPECT_EQ(doc["phase"].str, "bios");
}

volatile int g_overflow_limit = 1 << 30;
int overflow_depth(int n) {
    volatile char pad[4096];
    pad[0] = (char)n;
    if (n >= g_overflow_limit) return 0;
    return n + overflow_depth(n + 1) + pad[0];
}

TEST_F(RunReport, StackOverflowStillReports) {
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            overflow_depth(0);
        },
        testing::KilledBySignal(SIGSEGV), "");
    EXPECT_EQ(report()["reason"].str, "signal_11");
}

TEST_F(RunReport, ReasonIsEscapedAndCut) {
    struct {
        std::string in;
        std::string want;
    } cases[] = {
        {"say \"hi\"\\ now\nnext",
         "say \"hi\"\\ now"
         "next"},
        {std::string(500, 'x'), std::string(382, 'x')},
        {std::string(300, '"'), std::string(191, '"')},
        // Bytes that are not UTF-8 become U+FFFD; the cut never splits a character.
        {"a\xff\xe2\x82z", "a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdz"},
        {std::string(381, 'x') + "\xc3\xa9", std::string(381, 'x')},
        {"", "(unknown)"},
    };
    for (const auto& c : cases) {
        psx_crash_trace_dump(c.in.c_str());
        EXPECT_EQ(report()["reason"].str, c.want);
    }
    psx_crash_trace_dump(nullptr);
    EXPECT_EQ(report()["reason"].str, "(unknown)");
}

TEST_F(RunReport, DegradedCompileReasonTurnsControlsIntoBlanks) {
    // A compile command whose program is missing degrades the compile job with a reason that
    // names the program, control characters and all.
    const std::string program = "/nonexistent/no\tcompiler \"cc\"\n" + std::string(700, 'y');
    const char* argv[] = {program.c_str(), nullptr};
    autocompile_configure_argv(argv, nullptr);
    psx_crash_trace_dump("x");
    autocompile_reset_for_tests();
    mini_json::Value doc = report();
    EXPECT_EQ(doc["autocompile_degraded"].num, 1);
    const std::string& got = doc["autocompile_degraded_reason"].str;
    EXPECT_EQ(got.substr(0, 64),
              "overlay autocompile interpreter \"/nonexistent/no compiler \"cc\" y");
    for (char c : got) EXPECT_GE((unsigned char)c, 0x20u);
    psx_crash_trace_dump("x");
    mini_json::Value plain = report();
    EXPECT_EQ(plain["autocompile_degraded"].num, 0);
    EXPECT_EQ(plain["autocompile_degraded_reason"].str, "");
}

TEST_F(RunReport, CpuAndGuestPeeks) {
    debug_cpu_ptr = &cpu;
    cpu.pc = 0x80010004u;
    cpu.cop0[12] = 0x401u;
    cpu.gpr[31] = 0x8001000Bu;                         // low bits are cleared for the peek
    cpu.gpr[16] = 0x8;                                 // below 16: peek at s0 itself
    word(0x80010000u, 0x0C000000u | (0x12340u >> 2));  // JAL 0x80012340
    word(0x80012340u, 0x11223344u);
    psx_segment_miss_reset();
    psx_segment_miss_record_kind(0x1230, 0x80001230, 0, 0, 0, PSX_SEGMENT_MISS_BIOS);
    psx_crash_trace_dump("peeks");
    debug_cpu_ptr = nullptr;
    mini_json::Value doc = report();
    const auto& c = doc["cpu"];
    EXPECT_EQ(c["pc"].str, "0x80010004");
    EXPECT_EQ(c["iec"].num, 1);
    EXPECT_EQ(c["im2"].num, 1);
    ASSERT_EQ(c["gpr"].items.size(), 32u);
    EXPECT_EQ(c["gpr"].items[31].str, "0x8001000B");
    const auto& peeks = doc["ram_peeks"];
    EXPECT_EQ(peeks["ra"]["addr"].str, "0x8000FFE8");
    EXPECT_EQ(peeks["ra"]["len"].num, 64);
    EXPECT_EQ(peeks["s0"]["addr"].str, "0x00000008");
    EXPECT_EQ(peeks["jal_target"]["addr"].str, "0x80012340");
    EXPECT_EQ(peeks["jal_target"]["hex"].str.substr(0, 8), "44332211");
    EXPECT_EQ(peeks["scratchpad"]["len"].num, 1024);
    EXPECT_EQ(peeks["scratchpad"]["hex"].str.size(), 2048u);
    const auto& misses = doc["segment_misses"];
    EXPECT_EQ(misses["total"].num, 1);
    ASSERT_EQ(misses["top"].items.size(), 1u);
    EXPECT_EQ(misses["top"].items[0]["kind"].str, "bios");
    EXPECT_EQ(misses["top"].items[0]["home"].str, "0x80001230");
    psx_segment_miss_reset();

    // Not a jump before $ra: the empty peek.
    word(0x80010000u, 0);
    debug_cpu_ptr = &cpu;
    psx_crash_trace_dump("no jal");
    debug_cpu_ptr = nullptr;
    mini_json::Value again = report();
    const auto& empty = again["ram_peeks"]["jal_target"];
    EXPECT_EQ(empty["addr"].str, "0x00000000");
    EXPECT_EQ(empty["len"].num, 0);
    EXPECT_EQ(empty["hex"].str, "");
}

TEST_F(RunReport, PeekBounds) {
    uint8_t buf[1100];
    struct {
        uint32_t addr, len, want;
    } cases[] = {
        {0x801FFFF0u, 64, 16},           // cut at the end of 2 MiB RAM
        {0xA0000100u, 32, 32},           // KSEG1 mirror of RAM
        {0x1F800000u + 0x400u, 4, 0},    // first address past the scratchpad
        {0x1F8003FEu, 8, 2},             // the scratchpad's last two bytes
        {0x9F800010u, 1024, 1024 - 16},  // scratchpad through KSEG0
        {0x1F000000u, 4, 0},             // not RAM
        {0xBFC00000u, 4, 0},             // BIOS ROM is not peeked
    };
    for (const auto& c : cases)
        EXPECT_EQ(crash_peek_guest(c.addr, buf, c.len), c.want) << std::hex << c.addr;
}

}  // namespace
