// Segment variants: kernel code copied to RAM and entered through KSEG1 is compiled a second
// time for that segment (the seeded function and what it calls), listed by exact PC, resumed
// through its own continuation wrappers, and run through the dispatcher; seeds that name no
// emitted function or would reuse a home symbol are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emit_test_support.h"
#include "translator.h"

namespace {

namespace fs = std::filesystem;
using namespace ZandrelV4;

// Kernel code (ROM 0x1FC10000 runs at 0x80000500): k_main calls k_helper through a JAL whose
// target takes its top bits from the segment the code runs in.
const char* const k_rom_source = R"(
.org 0x10000
k_main:
    addiu $sp, $sp, -8
    sw    $ra, 0($sp)
    .word 0x0C000148
    nop
    lw    $ra, 0($sp)
    addiu $sp, $sp, 8
    jr    $ra
    nop
k_helper:
    jr    $ra
    addiu $v0, $zero, 3
.org 0x10400
)";

const char* const k_harness = R"(#include <stdio.h>
#include "cpu_state.h"
#include "bios_registry.h"
#include "interrupts.h"
#include "psx_device_service.h"
#include "psx_memory.h"
#include "psx_segment_miss.h"
#include "root_counters.h"

extern void T_psx_dispatch_call(CPUState* cpu, uint32_t addr, uint32_t return_addr);
extern const PsxBiosBackend T_psx_bios_backend;
static CPUState cpu;

static void run(uint32_t pc) {
    cpu.gpr[2] = 0;
    cpu.gpr[29] = 0x80001800u;
    cpu.gpr[31] = 0x80007F00u;
    T_psx_dispatch_call(&cpu, pc, 0x80007F00u);
    printf("%08X v0=%u ra=%08X misses=%llu\n", pc, cpu.gpr[2], cpu.gpr[31], (unsigned long long)psx_segment_miss_total());
}

int main(int argc, char** argv) {
    uint32_t i;
    if (argc < 2) return 2;
    memory_init(argv[1]);
    /* As start-up does: the image's kernel tables become the active ones. */
    psx_bios_activate(&T_psx_bios_backend);
    interrupts_init();
    timers_init();
    psx_cycles_reset_for_boot();
    psx_cpu_state_reset_for_boot(&cpu);
    psx_segment_miss_reset();
    for (i = 0; i < 0x400u; i += 4u) psx_host_write_word(0x80000500u + i, psx_read_word(0xBFC10000u + i));
    run(0xA0000500u);
    run(0x80000500u);
    run(0x00000500u);
    return 0;
}
)";

}  // namespace

TEST(SegmentVariants, KernelCodeEnteredThroughKseg1RunsItsOwnVariant) {
    ASSERT_TRUE(emit_test::core_library_built()) << "build the psx_core and psx_gpu targets first";
    bios_test::TempDir dir;
    const std::vector<uint8_t> rom = bios_test::assemble_rom(k_rom_source);
    ASSERT_FALSE(rom.empty());
    bios_test::write_rom(dir / "rom.bin", rom);
    emit_test::EmitSetup setup(bios_test::make_model({bios_test::kernel_window()}));
    const EmissionSummary sum =
        emit_test::emit_rom(rom, {0xBFC10000u}, dir.path(), "T", {}, {},
                            {{0xA0000500u, 0xBFC10000u, "k_main via KSEG1"}});
    EXPECT_EQ(sum.emitted, 2u);
    EXPECT_EQ(sum.variant_functions, 2u);
    EXPECT_EQ(sum.variant_rows, 3u);
    const std::string full = bios_test::read_text(dir / "T_full.c");
    EXPECT_NE(full.find("void T_func_A0000500(CPUState* cpu) {"), std::string::npos);
    EXPECT_NE(full.find("void T_func_A0000520(CPUState* cpu) {"), std::string::npos);
    // The call inside the variant targets the variant segment.
    EXPECT_NE(full.find(strict_translator_cps() ? "    cpu->pc = 0xA0000520u; return;\n"
                                                : "    psx_dispatch(cpu, 0xA0000520u);\n"),
              std::string::npos);
    EXPECT_NE(full.find("void T_func_A0000500_cont_BFC10010(CPUState* cpu) {\n    cpu->pc = "
                        "0xBFC10010u;\n    T_func_A0000500(cpu);\n}"),
              std::string::npos);
    const std::string d = bios_test::read_text(dir / "T_dispatch.c");
    EXPECT_NE(d.find("static const DispatchEntry segment_variant_table[3] = {\n"
                     "    { 0xA0000500u, T_func_A0000500 },\n"
                     "    { 0xA0000510u, T_func_A0000500_cont_BFC10010 },\n"
                     "    { 0xA0000520u, T_func_A0000520 },\n};\n"),
              std::string::npos);
    EXPECT_NE(d.find("    for (int lo_ = 0, hi_ = 3 - 1; lo_ <= hi_;) {"), std::string::npos);

    dir.write("harness.c", k_harness);
    const std::string expected =
        "A0000500 v0=3 ra=80007F00 misses=0\n80000500 v0=3 ra=80007F00 misses=0\n00000500 v0=3 "
        "ra=80007F00 misses=1\n";
    emit_test::expect_harness_prints(dir.path(), expected);
}

TEST(SegmentVariants, SeedsThatCannotBeHonouredAreRefused) {
    bios_test::TempDir dir;
    const std::vector<uint8_t> rom = bios_test::assemble_rom(k_rom_source);
    ASSERT_FALSE(rom.empty());
    emit_test::EmitSetup setup(bios_test::make_model({bios_test::kernel_window()}));
    try {
        emit_test::emit_rom(rom, {0xBFC10000u}, dir.path(), "T", {}, {},
                            {{0xA0000504u, 0xBFC10004u, "mid"}});
        ADD_FAILURE() << "seed inside a function accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "segment-variant seed 0xA0000504 (mid) names ROM 0xBFC10004, which is no "
                     "emitted function entry "
                     "(docs/SEGMENT_AWARE_CODE.md \xC2\xA7"
                     "5.4)");
    }
    // A KUSEG variant of RAM-keyed code would be named like its home body.
    try {
        emit_test::emit_rom(rom, {0xBFC10000u}, dir.path(), "T", {}, {},
                            {{0x00000500u, 0xBFC10000u, "kuseg"}});
        ADD_FAILURE() << "variant sharing the home symbol accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "segment variant 0x00000500 of ROM 0xBFC10000 would share its symbol with the "
                     "home body of key 0x00000500");
    }
    EXPECT_FALSE(fs::exists(dir / "T_full.c"));
}
