// A polling loop in emitted BIOS C, run against the machine core with every C compiler: it waits
// for root counter 2's interrupt flag in I_STAT with a time-out count, and returns at the same
// cycle with the same count whether the runtime skips its quiet iterations or runs them all.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "emit_test_support.h"

namespace {

namespace fs = std::filesystem;

const char* const k_poll_rom = R"(
.org 0x200
f_poll:
    lui   $a1, 0x1F80
    addu  $v1, $a0, $zero
1:  lw    $v0, 0x1070($a1)
    nop
    andi  $v0, $v0, 0x40
    bnez  $v0, 2f
    addiu $v1, $v1, -1
    bnez  $v1, 1b
    nop
2:  jr    $ra
    nop
)";

constexpr uint32_t F_POLL = 0xBFC00200u;

// Counter 2 on the system clock raises its interrupt argv[2] cycles after it starts; the loop
// gives up after argv[3] polls.
std::string harness_source() {
    return fmt::format(R"(#include <stdio.h>
#include <stdlib.h>
#include "cpu_state.h"
#include "bios_registry.h"
#include "interrupts.h"
#include "psx_device_service.h"
#include "psx_memory.h"
#include "psx_poll_skip.h"
#include "root_counters.h"

extern void T_psx_dispatch_call(CPUState* cpu, uint32_t addr, uint32_t return_addr);
extern const PsxBiosBackend T_psx_bios_backend;

static CPUState cpu;

int main(int argc, char** argv) {{
    if (argc < 4) return 2;
    memory_init(argv[1]);
    psx_bios_activate(&T_psx_bios_backend);
    interrupts_init();
    timers_init();
    psx_cycles_reset_for_boot();
    psx_cpu_state_reset_for_boot(&cpu);
    cpu.gpr[29] = 0x80001800u;
    cpu.gpr[31] = 0x80007F00u;
    cpu.cop0[12] = 0;
    cpu.gpr[4] = (uint32_t)strtoul(argv[3], NULL, 0);
    psx_write_word(0x1F801128u, (uint32_t)strtoul(argv[2], NULL, 0));
    psx_write_word(0x1F801124u, 0x58u);
    (void)psx_read_word(0x1F801074u);
    T_psx_dispatch_call(&cpu, 0x{:08X}u, 0x80007F00u);
    psx_cyc_batch_flush();
    printf("poll v0=%08X v1=%08X cycles=%llu\n", (unsigned)cpu.gpr[2], (unsigned)cpu.gpr[3],
           (unsigned long long)psx_cycle_count);
    printf("skipped=%d\n", g_poll_skip_count > 0);
    return 0;
}}
)",
                       F_POLL);
}

TEST(PollLoopEmission, EmittedLoopEndsAtTheSameCycleWithAndWithoutTheSkip) {
    ASSERT_TRUE(emit_test::core_library_built()) << "build the psx_core and psx_gpu targets first";
    bios_test::TempDir dir;
    const std::vector<uint8_t> rom = bios_test::assemble_rom(k_poll_rom);
    ASSERT_FALSE(rom.empty());
    bios_test::write_rom(dir / "rom.bin", rom);
    emit_test::EmitSetup setup;
    emit_test::emit_rom(rom, {F_POLL}, dir.path(), "T");
    const std::string full = bios_test::read_text(dir / "T_full.c");
    ASSERT_NE(full.find("psx_poll_loop_visit(cpu, 0xBFC00208u, 0xBFC00220u, 0x8u);"),
              std::string::npos)
        << "the loop is marked with v1 as its counter";
    ASSERT_NE(full.find("psx_poll_loop_leave();"), std::string::npos);

    const char* previous = std::getenv("PSX_POLL_SKIP");
    const std::string saved = previous ? previous : "";
    dir.write("harness.c", harness_source());
    struct Run {
        uint32_t target, count;
    };
    // Targets over one whole iteration, so that the flag is set on the cycle of a poll for one of
    // them; and a time-out before the flag, where the count, not the event, ends the loop.
    std::vector<Run> runs;
    for (uint32_t t = 20000; t < 20060; ++t) runs.push_back({t, 0x800000u});
    runs.push_back({60000, 300});
    for (const std::string& cc : emit_test::c_compilers()) {
        SCOPED_TRACE(cc);
        std::vector<fs::path> objects;
        for (const char* name : {"T_full.c", "T_dispatch.c", "harness.c"}) {
            const fs::path obj = dir / (cc + "_" + name + ".o");
            const bios_test::RunResult c = emit_test::compile_c(cc, dir / name, obj);
            ASSERT_EQ(c.code, 0) << name << "\n" << c.out << c.err;
            objects.push_back(obj);
        }
        const fs::path exe = dir / ("run_" + cc);
        const bios_test::RunResult l = emit_test::link_with_core(objects, exe);
        ASSERT_EQ(l.code, 0) << l.out << l.err;
        for (const Run& run : runs) {
            SCOPED_TRACE(testing::Message() << "target " << run.target << ", count " << run.count);
            std::string lines[2];
            for (int skip = 0; skip < 2; ++skip) {
                ::setenv("PSX_POLL_SKIP", skip ? "1" : "0", 1);
                const bios_test::RunResult r =
                    bios_test::run_program({exe.string(), (dir / "rom.bin").string(),
                                            std::to_string(run.target), std::to_string(run.count)},
                                           dir.path(), dir.path());
                ASSERT_EQ(r.code, 0) << r.err;
                const size_t cut = r.out.find("skipped=");
                ASSERT_NE(cut, std::string::npos) << r.out;
                lines[skip] = r.out.substr(0, cut);
                EXPECT_EQ(r.out.substr(cut), skip ? "skipped=1\n" : "skipped=0\n");
            }
            EXPECT_EQ(lines[1], lines[0]);
            const bool timed_out = run.count < 1000u;
            EXPECT_NE(lines[0].find(timed_out ? "v0=00000000 v1=00000000" : "v0=00000040"),
                      std::string::npos)
                << lines[0];
        }
    }
    if (previous)
        ::setenv("PSX_POLL_SKIP", saved.c_str(), 1);
    else
        ::unsetenv("PSX_POLL_SKIP");
}

}  // namespace
