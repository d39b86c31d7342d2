// Freeze dumps: the fatal dump file written by a child process that stops through the fatal
// halt, read back with a strict JSON reader; the once-per-process rule, the label and file
// name rules, and the dump policy over freeze episodes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "mini_json.h"
#include "temp_dir_fixture.h"

extern "C" {
#include "cpu_state.h"
#include "debug_server.h"
#include "psx_fatal.h"
#include "psx_freeze_dump.h"
#include "psx_memory.h"
}

namespace {

// Checks the freeze dump by letting a forked child stop fatally and reading the JSON file it
// leaves in the temporary directory. The CPU record, RAM and label that a body sets up stay in the
// child, so the parent sees only the exit status and the files. The label, path and policy tests
// need no child and call the functions directly. The label is global to the process and children
// inherit it, so a test that changes it in the parent has to put it back.
std::vector<std::string> dump_files(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        if (n.rfind("psx_freeze_dump_", 0) == 0) names.push_back(n);
    }
    return names;
}

// Runs body in a child that ends through psx_fatal_halt; returns its exit status.
template <class Body>
int run_child(Body body) {
    // Output still buffered at the fork would be copied into the child and could be printed twice.
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        // The halt does not return, which keeps the child from running on into the remaining
        // tests. It also writes a dump itself unless the body already caused one.
        psx_fatal_halt("first fatal stop");
    }
    int status = 0;
    // This is the raw wait status, so callers check WIFEXITED before they take the exit code from
    // it.
    waitpid(pid, &status, 0);
    return status;
}

TEST(FreezeDump, FatalStopWritesOneParsableDump) {
    TempDirScope dir;
    ASSERT_FALSE(dir.dir().empty());
    const int status = run_child([] {
        // Static, because the halt still uses the registered record after this lambda has
        // returned.
        static CPUState cpu{};
        cpu.pc = 0x80012340u;
        // The call that set ra lies 8 bytes before it, past the delay slot: 0x80001008 - 8 =
        // 0x80001000, which is RAM offset 0x1000, where the JAL is stored below.
        cpu.gpr[31] = 0x80001008u;
        cpu.gpr[16] = 0x80002000u;
        // Bit 0 is the current interrupt enable and bit 10 the hardware interrupt mask bit, which
        // the dump reports as iec and im2.
        cpu.cop0[12] = 0x00000401u;
        // The JAL before ra: jal 0x80003000.
        const uint32_t jal = (3u << 26) | (0x80003000u >> 2 & 0x03FFFFFFu);
        // The word is 0x0C000C00: opcode 3 in the top six bits and 0x3000 / 4 = 0xC00 as the
        // target field.
        std::memcpy(memory_get_ram_ptr() + 0x1000, &jal, 4);
        memory_get_scratchpad_ptr()[0] = 0xAB;
        debug_server_set_cpu(&cpu);
        // Cut to 31 bytes inside the last character: the dump still holds UTF-8.
        freeze_heartbeat_start("unit \"label\" 01234567890123456\xc3\xa9");
        // A second writer in the same process (the fatal halt's own call) writes nothing more.
        freeze_heartbeat_fatal_dump("explicit");
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);

    const auto names = dump_files(dir.dir());
    // The body asked for a dump and the halt followed, yet there is one file, which proves the
    // once-per-process rule.
    ASSERT_EQ(names.size(), 1u);
    const std::string& name = names[0];
    // In the file name each space and quote becomes an underscore, so the space and quote on
    // either side of the word give two underscores each.
    EXPECT_EQ(name.rfind("psx_freeze_dump_unit__label__", 0), 0u) << name;
    EXPECT_NE(name.find("_0.json"), std::string::npos) << "sequence number 0: " << name;

    mini_json::Value v;
    const std::string text = TempDirScope::read(name);
    ASSERT_TRUE(mini_json::parse(text, v)) << text.substr(0, 2000);
    // The text before the accented letter is 30 bytes long, so the cut keeps only the first of its
    // two bytes. That stray byte is written as the replacement character U+FFFD, while the quotes
    // survive through JSON escaping.
    EXPECT_EQ(v["backend"].str, "unit \"label\" 01234567890123456\xef\xbf\xbd");
    EXPECT_EQ(v["wedge_kind"].str, "4");
    EXPECT_EQ(v["wedge_kind_name"].str, "fatal");
    EXPECT_EQ(v["caps"]["dirty_block"].str, "262144");
    EXPECT_EQ(v["heartbeat_ring"].kind, mini_json::Value::Array);
    EXPECT_TRUE(v["heartbeat_ring"].items.empty());
    for (const char* ring :
         {"wtrace_all", "wtrace", "frame_history", "sio_pc_trace", "thread_trace", "restore_trace",
          "fn_entry", "dirty_block", "main_stack"})
        EXPECT_EQ(v[ring].kind, mini_json::Value::Array) << ring;
    for (const char* key : {"wall_clock_epoch",
                            "frame_count",
                            "psx_cycle_count",
                            "total_checks",
                            "dispatch_count",
                            "in_exception",
                            "exception_entries",
                            "exception_reentry_blocks",
                            "sio_card_active",
                            "mc_max_state",
                            "tx_writes",
                            "dirty_ram_blocks",
                            "dirty_ram_insns",
                            "dirty_pump_max_gap_insns",
                            "dirty_pump_count",
                            "tcp_send_stall_ms",
                            "tcp_clients_dropped",
                            "bail_first",
                            "bail_resolved",
                            "bail_flattened",
                            "bail_anomaly",
                            "present_slow_count",
                            "present_vsync_disabled"})
        EXPECT_EQ(v[key].kind, mini_json::Value::Number) << key;
    // These are hex strings: "0x" and eight digits make 10 characters, and the 16-bit sio_stat
    // below has 6.
    for (const char* key : {"current_func", "last_store_pc", "i_stat", "i_mask"})
        EXPECT_EQ(v[key].str.size(), 10u) << key;
    EXPECT_EQ(v["sio_stat"].str.size(), 6u);
    const mini_json::Value& cpu = v["cpu"];
    EXPECT_EQ(cpu["pc"].str, "0x80012340");
    EXPECT_EQ(cpu["iec"].str, "1");
    EXPECT_EQ(cpu["im2"].str, "1");
    ASSERT_EQ(cpu["gpr"].items.size(), 32u);
    EXPECT_EQ(cpu["gpr"].items[31].str, "0x80001008");
    // The scratchpad is 1024 bytes at two hex digits each.
    EXPECT_EQ(v["scratchpad"].str.size(), 2048u);
    EXPECT_EQ(v["scratchpad"].str.substr(0, 4), "ab00");
    const mini_json::Value& peeks = v["ram_peeks"];
    // The window starts 0x20 bytes before ra, so it covers the call itself: 0x80001008 - 0x20 =
    // 0x80000FE8. The one for s0 starts 0x10 before the register.
    EXPECT_EQ(peeks["ra"]["addr"].str, "0x80000FE8");
    EXPECT_EQ(peeks["ra"]["len"].str, "64");
    EXPECT_EQ(peeks["s0"]["addr"].str, "0x80001FF0");
    EXPECT_EQ(peeks["s0"]["len"].str, "48");
    // This address is not in any register. It is decoded from the JAL stored before ra.
    EXPECT_EQ(peeks["jal_target"]["addr"].str, "0x80003000");
    EXPECT_EQ(peeks["overlay_80165000"]["addr"].str, "0x80165000");
}

TEST(FreezeDump, WithoutACpuRecordTheCpuIsZeroAndPeeksStartAtZero) {
    TempDirScope dir;
    // The body only removes the CPU record, so here the dump comes from the halt itself.
    const int status = run_child([] { debug_server_set_cpu(nullptr); });
    ASSERT_TRUE(WIFEXITED(status));
    const auto names = dump_files(dir.dir());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind("psx_freeze_dump_psx-runtime_", 0), 0u);
    mini_json::Value v;
    ASSERT_TRUE(mini_json::parse(TempDirScope::read(names[0]), v));
    EXPECT_EQ(v["cpu"]["pc"].str, "0x00000000");
    EXPECT_EQ(v["cpu"]["gpr"].items.size(), 32u);
    // With ra at zero the window start is held at 0 instead of wrapping below it.
    EXPECT_EQ(v["ram_peeks"]["ra"]["addr"].str, "0x00000000");
    EXPECT_EQ(v["ram_peeks"]["jal_target"]["addr"].str, "0x00000000");
    // No JAL could be decoded, so the target peek has no bytes.
    EXPECT_EQ(v["ram_peeks"]["jal_target"]["len"].str, "0");
    EXPECT_EQ(v["ram_peeks"]["jal_target"]["hex"].str, "");
}

TEST(FreezeDump, LabelAndPathRules) {
    // Forty characters go in and 31 are kept.
    freeze_heartbeat_start("0123456789012345678901234567890123456789");
    EXPECT_EQ(std::string(freeze_heartbeat_backend()), "0123456789012345678901234567890");
    freeze_heartbeat_start("");
    // A null label leaves the current one in place, as the next check shows.
    freeze_heartbeat_start(nullptr);
    EXPECT_EQ(std::string(freeze_heartbeat_backend()), "0123456789012345678901234567890");
    // Puts back the name that the test without a CPU record expects in its file name.
    freeze_heartbeat_start("psx-runtime");

    char buf[128];
    ASSERT_EQ(freeze_dump_format_path(buf, sizeof buf, "psx-runtime", 1700000000LL, 3), 1);
    EXPECT_STREQ(buf, "psx_freeze_dump_psx-runtime_1700000000_3.json");
    // Dots and slashes become underscores, so a label cannot lead the file out of its directory:
    // "../x/y" turns into "___x_y".
    ASSERT_EQ(freeze_dump_format_path(buf, sizeof buf, "../x/y", 1, 0), 1);
    EXPECT_STREQ(buf, "psx_freeze_dump____x_y_1_0.json");
    char small[10];
    // A name that does not fit is reported as a failure and not as a shortened path.
    EXPECT_EQ(freeze_dump_format_path(small, sizeof small, "a", 1, 0), 0);
    EXPECT_EQ(freeze_dump_format_path(nullptr, 10, "a", 1, 0), 0);
    EXPECT_EQ(freeze_dump_format_path(buf, 0, "a", 1, 0), 0);
    EXPECT_EQ(freeze_dump_format_path(buf, sizeof buf, nullptr, 1, 0), 0);

    // The return value is the new state reduced to 0 or 1, so 7 comes back as 1. The second call
    // leaves the heartbeat running.
    EXPECT_EQ(freeze_heartbeat_set_paused(7), 1);
    EXPECT_EQ(freeze_heartbeat_set_paused(0), 0);
    EXPECT_STREQ(freeze_dump_wedge_kind_name(5), "spin_freeze");
    EXPECT_STREQ(freeze_dump_wedge_kind_name(9), "unknown");
    EXPECT_STREQ(freeze_dump_wedge_kind_name(0), "unknown");
}

TEST(FreezeDumpPolicy, EpisodesEscalateEndAndSuppress) {
    FreezeDumpPolicy p{};
    // A suppressed observation must leave no trace, since the same kind is still granted two lines
    // below.
    EXPECT_EQ(freeze_dump_policy_observe(&p, 2, 1), 0);  // suppressed by the caller
    EXPECT_EQ(freeze_dump_policy_observe(nullptr, 2, 0), 0);
    EXPECT_EQ(freeze_dump_policy_observe(&p, 2, 0), 1);
    EXPECT_EQ(p.pending_kind, 2u);
    // Observing only grants a dump, and the result is reported separately. Success marks the whole
    // class as done: kind 1 is the hard class, kinds 2, 3 and 5 share the other.
    freeze_dump_policy_record_result(&p, 1);
    EXPECT_EQ(p.dumps_written, 1u);
    EXPECT_EQ(p.other_done, 1u);
    EXPECT_EQ(p.episode_active, 1u);
    EXPECT_EQ(freeze_dump_policy_observe(&p, 3, 0), 0);  // same episode
    EXPECT_EQ(freeze_dump_policy_observe(&p, 1, 0), 1);  // escalation to a hard freeze
    EXPECT_EQ(p.episode_kind, 1u);
    freeze_dump_policy_record_result(&p, 1);
    EXPECT_EQ(p.hard_done, 1u);
    EXPECT_EQ(freeze_dump_policy_observe(&p, 4, 0), 0);  // fatal: not the policy's
    // An episode ends after 20 quiet observations in a row, so after 19 it must still be open.
    for (int i = 0; i < 19; ++i) freeze_dump_policy_observe(&p, 0, 0);
    EXPECT_EQ(p.episode_active, 1u);
    freeze_dump_policy_observe(&p, 0, 0);
    EXPECT_EQ(p.episode_active, 0u);
    // A new episode does not reopen a finished class. The request is refused and counted as
    // suppressed.
    EXPECT_EQ(freeze_dump_policy_observe(&p, 2, 0), 0);  // other kinds done
    EXPECT_EQ(p.dumps_suppressed, 1u);
    freeze_dump_policy_record_result(&p, 1);  // nothing pending: no change
    EXPECT_EQ(p.dumps_written, 2u);
}

TEST(FreezeDumpPolicy, ThreeFailuresGiveUpOnAClass) {
    FreezeDumpPolicy p{};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(freeze_dump_policy_observe(&p, 1, 0), 1) << i;
        // A failed write closes the episode, which is why the next observation in the loop is
        // granted again. The third failure marks the class done although nothing was written.
        freeze_dump_policy_record_result(&p, 0);
        EXPECT_EQ(p.episode_active, 0u);  // a failure ends the episode
    }
    EXPECT_EQ(p.dumps_failed, 3u);
    EXPECT_EQ(p.hard_done, 1u);
    EXPECT_EQ(freeze_dump_policy_observe(&p, 1, 0), 0);
    EXPECT_EQ(p.dumps_suppressed, 1u);
    // The refused kind 1 above opened an episode, and kind 5 inside it is no escalation, so it is
    // refused although its class is not done.
    EXPECT_EQ(freeze_dump_policy_observe(&p, 5, 0), 0);  // an episode is open again
    FreezeDumpPolicy q{};
    EXPECT_EQ(freeze_dump_policy_observe(&q, 5, 0), 1);  // other kinds still allowed
}

}  // namespace
