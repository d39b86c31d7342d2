// Emitted C run against the machine core: a ROM of small guest functions is discovered and
// emitted, compiled with every C compiler on PATH, linked with the core and run through the
// image's own dispatcher. The results must be the R3000A's: unaligned loads and stores, division
// edge cases (which must not trap on the host), RFE, delay slots, load-delay pairs, JALR through
// its own link register, calls that resume through continuation labels (or nest, under
// PSX_CPS=0), jump tables, SYSCALL, and the reserved-instruction exception. A ROM whose functions
// hold jumps in jumps' delay slots goes through zandrel-bios itself (--discover and --emit-full)
// before its C is run the same way.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "emit_test_support.h"

namespace {

namespace fs = std::filesystem;

const char* const k_rom_source = R"(
.org 0x180
f_exception:
    mfc0  $t0, $14
    mfc0  $t1, $13
    mfc0  $t2, $12
    jr    $ra
    nop
.org 0x1C0
f_unaligned:
    addu  $v0, $a1, $zero
    lwl   $v0, 0($a0)
    nop
    addu  $v1, $a1, $zero
    lwr   $v1, 0($a0)
    nop
    swl   $a1, 0($a2)
    swr   $a1, 0($a3)
    lwl   $t1, 3($a0)
    lwr   $t1, 0($a0)
    nop
    addu  $t2, $t1, $zero
    jr    $ra
    nop
.org 0x200
f_div:
    div   $zero, $a0, $a1
    mflo  $v0
    mfhi  $v1
    divu  $zero, $a2, $a3
    mflo  $t0
    mfhi  $t1
    jr    $ra
    nop
.org 0x300
f_rfe:
    mtc0  $a0, $12
    rfe
.org 0x340
f_rfe_return:
    mtc0  $a0, $12
    jr    $k0
    rfe
.org 0x400
f_delay:
    beq   $a0, $a1, 1f
    addiu $v0, $zero, 1
    addiu $v0, $v0, 10
1:  bne   $a2, $zero, 2f
    addu  $a2, $zero, $zero
    addiu $v0, $v0, 100
2:  lui   $t3, %hi(f_delay_tail)
    addiu $t3, $t3, %lo(f_delay_tail)
    jr    $t3
    addiu $t3, $zero, 0
.org 0x480
f_delay_tail:
    jr    $ra
    addiu $v1, $v0, 5
.org 0x500
f_call:
    addiu $sp, $sp, -8
    sw    $ra, 0($sp)
    jal   f_leaf
    addiu $a0, $zero, 7
    addiu $v1, $v0, 1
    lw    $ra, 0($sp)
    addiu $sp, $sp, 8
    jr    $ra
    nop
.org 0x580
f_leaf:
    jr    $ra
    addu  $v0, $a0, $a0
.org 0x600
f_load_delay:
    addiu $t0, $zero, 5
    lw    $t0, 0($a0)
    addu  $v0, $t0, $zero
    addu  $v1, $t0, $zero
    lw    $t1, 0($a0)
    lwl   $t1, 5($a0)
    nop
    addu  $t2, $t1, $zero
    addiu $t3, $zero, 40
    lw    $t3, 4($a0)
    addiu $t3, $t3, 1
    jr    $ra
    nop
.org 0x700
f_switch:
    sltiu $at, $a0, 3
    beq   $at, $zero, 9f
    nop
    lui   $t0, %hi(table)
    addiu $t0, $t0, %lo(table)
    sll   $t1, $a0, 2
    addu  $t0, $t0, $t1
    lw    $t2, 0($t0)
    nop
    jr    $t2
    nop
case0:
    jr    $ra
    addiu $v0, $zero, 10
case1:
    jr    $ra
    addiu $v0, $zero, 11
case2:
    jr    $ra
    addiu $v0, $zero, 12
9:  jr    $ra
    addiu $v0, $zero, 99
table:
    .word case0, case1, case2
.org 0x800
f_double_load:
    lw    $a1, 0($a0)
    lw    $a1, 4($a1)
    addu  $v0, $a1, $zero
    addu  $v1, $a1, $zero
    jr    $ra
    nop
.org 0x900
f_reserved:
    addiu $v0, $zero, 1
    .word 0x44000000
    addiu $v0, $zero, 2
    jr    $ra
    nop
.org 0x940
f_reserved_delay:
    beq   $zero, $zero, 1f
    .word 0x44000000
    nop
1:  jr    $ra
    nop
.org 0x980
f_critical:
    addiu $a0, $zero, 1
    syscall
    jr    $ra
    nop
.org 0x9C0
f_call_critical:
    addiu $sp, $sp, -8
    sw    $ra, 0($sp)
    jal   f_critical
    nop
    addiu $v1, $v0, 100
    lw    $ra, 0($sp)
    addiu $sp, $sp, 8
    jr    $ra
    nop
.org 0xA00
f_jalr_own_link:
    addiu $sp, $sp, -8
    sw    $ra, 0($sp)
    lui   $ra, %hi(f_leaf)
    addiu $ra, $ra, %lo(f_leaf)
    .word 0x03E0F809
    addiu $a0, $zero, 9
    addiu $v1, $v0, 1
    lw    $ra, 0($sp)
    addiu $sp, $sp, 8
    jr    $ra
    nop
.org 0xA80
)";

constexpr uint32_t F_JALR_OWN_LINK = 0xBFC00A00u;  // jalr $ra, $ra (the .word)
constexpr uint32_t F_EXCEPTION = 0xBFC00180u, F_RESERVED = 0xBFC00900u,
                   F_RESERVED_DELAY = 0xBFC00940u, F_CRITICAL = 0xBFC00980u,
                   F_CALL_CRITICAL = 0xBFC009C0u;
constexpr uint32_t F_UNALIGNED = 0xBFC001C0u, F_DIV = 0xBFC00200u, F_RFE = 0xBFC00300u,
                   F_RFE_RETURN = 0xBFC00340u, F_DELAY = 0xBFC00400u, F_DELAY_TAIL = 0xBFC00480u,
                   F_CALL = 0xBFC00500u, F_LEAF = 0xBFC00580u, F_LOAD_DELAY = 0xBFC00600u,
                   F_SWITCH = 0xBFC00700u, F_DOUBLE_LOAD = 0xBFC00800u;
constexpr uint32_t RET = 0x80007F00u;  // return address of every call: never dispatched

enum Reg {
    V0 = 2,
    V1 = 3,
    A0 = 4,
    A1 = 5,
    A2 = 6,
    A3 = 7,
    T0 = 8,
    T1 = 9,
    T2 = 10,
    T3 = 11,
    K0 = 26
};

struct Case {
    Case(std::string n, uint32_t e) : name(std::move(n)), entry(e) {}
    std::string name;
    uint32_t entry;
    std::vector<std::pair<int, uint32_t>> regs;
    std::vector<std::pair<uint32_t, uint32_t>> mem;  // RAM words set before the call
    std::vector<int> print_regs;
    std::vector<uint32_t> print_mem;
    bool print_sr = false;
    uint32_t sr = 0;  // status register before the call
    std::string expected;
};

// Little-endian byte views for the reference model of the unaligned accesses.
uint8_t byte_of(uint32_t w, int i) { return static_cast<uint8_t>(w >> (8 * i)); }
uint32_t with_byte(uint32_t w, int i, uint8_t b) {
    return (w & ~(0xFFu << (8 * i))) | (uint32_t(b) << (8 * i));
}

uint32_t ref_lwl(uint32_t reg, uint32_t mem, int k) {
    for (int i = 0; i <= k; ++i) reg = with_byte(reg, 3 - i, byte_of(mem, k - i));
    return reg;
}
uint32_t ref_lwr(uint32_t reg, uint32_t mem, int k) {
    for (int i = k; i <= 3; ++i) reg = with_byte(reg, i - k, byte_of(mem, i));
    return reg;
}
uint32_t ref_swl(uint32_t mem, uint32_t reg, int k) {
    for (int i = 0; i <= k; ++i) mem = with_byte(mem, k - i, byte_of(reg, 3 - i));
    return mem;
}
uint32_t ref_swr(uint32_t mem, uint32_t reg, int k) {
    for (int i = k; i <= 3; ++i) mem = with_byte(mem, i, byte_of(reg, i - k));
    return mem;
}

std::string line_for(const Case& c, const std::map<int, uint32_t>& regs,
                     const std::map<uint32_t, uint32_t>& mem, uint32_t sr) {
    std::string s = c.name;
    for (int r : c.print_regs) s += fmt::format(" r{}={:08X}", r, regs.at(r));
    for (uint32_t a : c.print_mem) s += fmt::format(" m{:08X}={:08X}", a, mem.at(a));
    if (c.print_sr) s += fmt::format(" sr={:08X}", sr);
    return s + "\n";
}

std::vector<Case> build_cases() {
    std::vector<Case> cases;
    const uint32_t w0 = 0x11223344u, w1 = 0xAABBCCDDu, init = 0x55667788u, fill = 0x99AABBCCu;
    for (int k = 0; k < 4; ++k) {
        Case c{fmt::format("unaligned{}", k), F_UNALIGNED};
        c.regs = {{A0, 0x80000100u + k}, {A1, init}, {A2, 0x80000200u + k}, {A3, 0x80000300u + k}};
        c.mem = {{0x80000100u, w0}, {0x80000104u, w1}, {0x80000200u, fill}, {0x80000300u, fill}};
        c.print_regs = {V0, V1, T2};
        c.print_mem = {0x80000200u, 0x80000300u};
        // lwl 3(a0) then lwr 0(a0): the unaligned word at a0.
        uint32_t unaligned = 0;
        for (int i = 0; i < 4; ++i) {
            const int at = k + i;
            unaligned = with_byte(unaligned, i, byte_of(at < 4 ? w0 : w1, at % 4));
        }
        c.expected = line_for(
            c, {{V0, ref_lwl(init, w0, k)}, {V1, ref_lwr(init, w0, k)}, {T2, unaligned}},
            {{0x80000200u, ref_swl(fill, init, k)}, {0x80000300u, ref_swr(fill, init, k)}}, 0);
        cases.push_back(c);
    }
    struct DivCase {
        int32_t n, d;
        uint32_t un, ud, lo, hi, ulo, uhi;
    };
    const DivCase divs[] = {
        {7, 0, 5, 0, 0xFFFFFFFFu, 7u, 0xFFFFFFFFu, 5u},
        {-7, 0, 0xFFFFFFFFu, 2, 1u, uint32_t(-7), 0x7FFFFFFFu, 1u},
        {INT32_MIN, -1, 7, 3, 0x80000000u, 0u, 2u, 1u},
        {-7, 2, 0, 1, uint32_t(-3), uint32_t(-1), 0u, 0u},
        {7, -2, 0x80000000u, 0xFFFFFFFFu, uint32_t(-3), 1u, 0u, 0x80000000u},
    };
    int i = 0;
    for (const DivCase& d : divs) {
        Case c{fmt::format("div{}", i++), F_DIV};
        c.regs = {{A0, uint32_t(d.n)}, {A1, uint32_t(d.d)}, {A2, d.un}, {A3, d.ud}};
        c.print_regs = {V0, V1, T0, T1};
        c.expected = line_for(c, {{V0, d.lo}, {V1, d.hi}, {T0, d.ulo}, {T1, d.uhi}}, {}, 0);
        cases.push_back(c);
    }
    for (uint32_t sr : {0x0000003Cu, 0x40400024u, 0x00000003u}) {
        const uint32_t popped = (sr & 0xFFFFFFF0u) | ((sr >> 2) & 0x0Fu);
        Case c{fmt::format("rfe{:X}", sr), F_RFE};
        c.regs = {{A0, sr}};
        c.print_sr = true;
        c.expected = line_for(c, {}, {}, popped);
        cases.push_back(c);
        Case r{fmt::format("rfe_return{:X}", sr), F_RFE_RETURN};
        r.regs = {{A0, sr}, {K0, RET}};
        r.print_sr = true;
        r.expected = line_for(r, {}, {}, popped);
        cases.push_back(r);
    }
    // beq taken/not taken, bne on an operand its delay slot clears, jr through a register its
    // delay slot overwrites, and the delay slot of the return.
    const struct {
        uint32_t a0, a1, a2, v0;
    } delays[] = {{1, 1, 0, 1}, {1, 2, 0, 11}, {1, 1, 5, 1}, {3, 4, 9, 11}, {0, 0, 0, 1}};
    i = 0;
    for (const auto& d : delays) {
        Case c{fmt::format("delay{}", i++), F_DELAY};
        c.regs = {{A0, d.a0}, {A1, d.a1}, {A2, d.a2}};
        c.print_regs = {V0, V1, A2};
        const uint32_t v0 = d.v0 + (d.a2 != 0 ? 0u : 100u);
        c.expected = line_for(c, {{V0, v0}, {V1, v0 + 5u}, {A2, 0u}}, {}, 0);
        cases.push_back(c);
    }
    {
        Case c{"call", F_CALL};
        c.regs = {{29, 0x80001000u}};
        c.print_regs = {V0, V1, 29, 31};
        c.expected = line_for(c, {{V0, 14u}, {V1, 15u}, {29, 0x80001000u}, {31, RET}}, {}, 0);
        cases.push_back(c);
    }
    {
        Case c{"load_delay", F_LOAD_DELAY};
        c.regs = {{A0, 0x80000400u}};
        c.mem = {{0x80000400u, w0}, {0x80000404u, w1}};
        c.print_regs = {V0, V1, T0, T2, T3};
        c.expected =
            line_for(c, {{V0, 5u}, {V1, w0}, {T0, w0}, {T2, ref_lwl(w0, w1, 1)}, {T3, 41u}}, {}, 0);
        cases.push_back(c);
    }
    {
        // The second load takes the old register as its base; each value lands one
        // instruction late.
        Case c{"double_load", F_DOUBLE_LOAD};
        c.regs = {{A0, 0x80000400u}, {A1, 0x80000500u}};
        c.mem = {{0x80000400u, w0}, {0x80000504u, 0x77u}};
        c.print_regs = {V0, V1, A1};
        c.expected = line_for(c, {{V0, w0}, {V1, 0x77u}, {A1, 0x77u}}, {}, 0);
        cases.push_back(c);
    }
    // A word the translator refuses raises the reserved-instruction exception: the boot vector
    // (BEV set) runs a handler that reads EPC, Cause and the pushed status.
    for (const auto& [entry, epc, cause] :
         {std::tuple{F_RESERVED, F_RESERVED + 4u, 0x28u},
          std::tuple{F_RESERVED_DELAY, F_RESERVED_DELAY, 0x80000028u}}) {
        Case c{fmt::format("reserved{:X}", entry), entry};
        c.regs = {{V0, 0u}};
        c.sr = 0x00400001u;
        c.print_regs = {V0, T0, T1, T2};
        c.expected = line_for(
            c, {{V0, entry == F_RESERVED ? 1u : 0u}, {T0, epc}, {T1, cause}, {T2, 0x00400004u}}, {},
            0);
        cases.push_back(c);
    }
    // SYSCALL 1 (enter a critical section) reports and clears the interrupt enable, alone and
    // inside a caller that goes on after it.
    for (const auto& [entry, name] :
         {std::pair{F_CRITICAL, "critical"}, std::pair{F_CALL_CRITICAL, "call_critical"}}) {
        Case c{name, entry};
        c.regs = {{V1, 0u}};
        c.sr = 0x00000401u;
        c.print_regs = {V0, V1, 29, 31};
        c.print_sr = true;
        c.expected = line_for(
            c, {{V0, 1u}, {V1, entry == F_CRITICAL ? 0u : 101u}, {29, 0x80001800u}, {31, RET}}, {},
            0x00000400u);
        cases.push_back(c);
    }
    {
        // JALR through its own link register: the R3000A jumps to the register's old value (the
        // callee, which doubles the a0 its delay slot set) and comes back after the slot; a jump
        // to the freshly written link would leave v0 untouched.
        Case c{"jalr_own_link", F_JALR_OWN_LINK};
        c.print_regs = {V0, V1, 29, 31};
        c.expected = line_for(c, {{V0, 18u}, {V1, 19u}, {29, 0x80001800u}, {31, RET}}, {}, 0);
        cases.push_back(c);
    }
    for (uint32_t sel : {0u, 1u, 2u, 3u, 200u}) {
        Case c{fmt::format("switch{}", sel), F_SWITCH};
        c.regs = {{A0, sel}};
        c.print_regs = {V0};
        c.expected = line_for(c, {{V0, sel < 3 ? 10u + sel : 99u}}, {}, 0);
        cases.push_back(c);
    }
    return cases;
}

std::string harness_source(const std::vector<Case>& cases) {
    std::string s = R"(#include <stdio.h>
#include "cpu_state.h"
#include "bios_registry.h"
#include "interrupts.h"
#include "psx_device_service.h"
#include "psx_memory.h"
#include "root_counters.h"

extern void T_psx_dispatch_call(CPUState* cpu, uint32_t addr, uint32_t return_addr);
extern const PsxBiosBackend T_psx_bios_backend;

static CPUState cpu;

static void prepare(void) {
    int r;
    psx_cpu_state_reset_for_boot(&cpu);
    for (r = 1; r < 32; ++r) cpu.gpr[r] = 0xA5000000u + (uint32_t)r;
    cpu.gpr[29] = 0x80001800u;
    cpu.gpr[31] = 0x80007F00u;
    cpu.cop0[12] = 0;
}

static void call(uint32_t entry) {
    T_psx_dispatch_call(&cpu, entry, 0x80007F00u);
}

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    memory_init(argv[1]);
    /* As start-up does: the image's kernel tables become the active ones. */
    psx_bios_activate(&T_psx_bios_backend);
    interrupts_init();
    timers_init();
    psx_cycles_reset_for_boot();
)";
    for (const Case& c : cases) {
        s += "    prepare();\n";
        for (const auto& [a, v] : c.mem)
            s += fmt::format("    psx_host_write_word(0x{:08X}u, 0x{:08X}u);\n", a, v);
        for (const auto& [r, v] : c.regs) s += fmt::format("    cpu.gpr[{}] = 0x{:08X}u;\n", r, v);
        s += fmt::format("    cpu.cop0[12] = 0x{:08X}u;\n", c.sr);
        s += fmt::format("    call(0x{:08X}u);\n", c.entry);
        std::string fmt_text = c.name, args;
        for (int r : c.print_regs) {
            fmt_text += fmt::format(" r{}=%08X", r);
            args += fmt::format(", (unsigned)cpu.gpr[{}]", r);
        }
        for (uint32_t a : c.print_mem) {
            fmt_text += fmt::format(" m{:08X}=%08X", a);
            args += fmt::format(", (unsigned)psx_read_word(0x{:08X}u)", a);
        }
        if (c.print_sr) {
            fmt_text += " sr=%08X";
            args += ", (unsigned)cpu.cop0[12]";
        }
        s += fmt::format("    printf(\"{}\\n\"{});\n", fmt_text, args);
    }
    s += "    return 0;\n}\n";
    return s;
}

}  // namespace

TEST(EmittedCSemantics, GuestFunctionsComputeTheR3000AResultsWithEveryCompiler) {
    ASSERT_TRUE(emit_test::core_library_built()) << "build the psx_core and psx_gpu targets first";
    bios_test::TempDir dir;
    const std::vector<uint8_t> rom = bios_test::assemble_rom(k_rom_source);
    ASSERT_FALSE(rom.empty());
    bios_test::write_rom(dir / "rom.bin", rom);
    emit_test::EmitSetup setup;
    const ZandrelV4::EmissionSummary sum =
        emit_test::emit_rom(rom,
                            {F_UNALIGNED, F_DIV, F_RFE, F_RFE_RETURN, F_DELAY, F_DELAY_TAIL, F_CALL,
                             F_LEAF, F_LOAD_DELAY, F_SWITCH, F_DOUBLE_LOAD, F_EXCEPTION, F_RESERVED,
                             F_RESERVED_DELAY, F_CRITICAL, F_CALL_CRITICAL, F_JALR_OWN_LINK},
                            dir.path(), "T");
    // The two functions with a refused word are listed as skipped but compiled.
    ASSERT_EQ(sum.skipped, 2u);
    ASSERT_EQ(sum.interpreted, 0u);
    const std::string full = bios_test::read_text(dir / "T_full.c");
    // The pieces under test are really in the text.
    EXPECT_NE(full.find("/* load-delay pair: gpr[8] writeback deferred past"), std::string::npos);
    EXPECT_NE(full.find("/* LWL/LWR merge takes the forwarded psx_ldd_BFC00610 */"),
              std::string::npos);
    EXPECT_NE(full.find("(void)psx_ldd_BFC00624;  /* load-delay: successor overwrites rt */"),
              std::string::npos);
    EXPECT_NE(full.find("/* jump table at 0xBFC0074C, 3 entries */"), std::string::npos);
    EXPECT_NE(full.find("psx_rfe_mark_escape();"), std::string::npos);

    const std::vector<Case> cases = build_cases();
    std::string expected;
    for (const Case& c : cases) expected += c.expected;
    const fs::path harness = dir.write("harness.c", harness_source(cases));

    const std::vector<std::string> compilers = emit_test::c_compilers();
    ASSERT_FALSE(compilers.empty()) << "no C compiler on PATH";
    emit_test::expect_harness_prints(dir.path(), expected);
}

namespace {

// A jump in a jump's delay slot takes over: the outer jump is dropped and the inner one runs with
// the next word as its own delay slot. f_jj_branch's branch targets that very word, so the R3000A
// ends the same way whether the branch is taken or not. f_jj_orphan's inner jr has its slot in
// the next function, a jump the emitter cannot copy (reported as lost); on the R3000A the slot
// would be f_jj_x's nop, so no register differs.
const char* const k_jump_in_slot_rom = R"(
.org 0x980
f_jj_branch:
    addiu $v0, $zero, 1
    beq   $a0, $a1, 1f
    j     f_jj_tail
1:  addiu $v0, $v0, 10
    addiu $v0, $v0, 100
    jr    $ra
    nop
.org 0x9C0
f_jj_tail:
    jr    $ra
    addiu $v1, $v0, 5
.org 0xA00
f_jj_orphan:
    addiu $v0, $zero, 1
    j     f_jj_x
    jr    $ra
f_jj_next:
    jr    $ra
    addiu $v0, $zero, 2
f_jj_x:
    nop
    jr    $ra
    addiu $v0, $zero, 3
)";

constexpr uint32_t F_JJ_BRANCH = 0xBFC00980u, F_JJ_TAIL = 0xBFC009C0u, F_JJ_ORPHAN = 0xBFC00A00u,
                   F_JJ_NEXT = 0xBFC00A0Cu;

const char* const k_fallback_profile = R"(
[program]
name = "Test BIOS"
rom = "rom.bin"
load_address = "0xBFC00000"
text_size = "0x80000"

[recompiler]
seeds = "seeds.json"
out_stem = "T"
)";

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST(EmittedCSemantics, JumpInADelaySlotIsDiscoveredEmittedAndRun) {
    ASSERT_TRUE(emit_test::core_library_built()) << "build the psx_core and psx_gpu targets first";
    bios_test::TempDir dir;
    const std::vector<uint8_t> rom = bios_test::assemble_rom(k_jump_in_slot_rom);
    ASSERT_FALSE(rom.empty());
    bios_test::write_rom(dir / "rom.bin", rom);
    dir.write("bios/SCPH1001.toml", k_fallback_profile);
    std::string seeds = R"({"seeds": [)";
    for (uint32_t a : {F_JJ_BRANCH, F_JJ_TAIL, F_JJ_ORPHAN, F_JJ_NEXT})
        seeds += fmt::format(R"({{"address": "0x{:08X}", "label": "f{:X}"}},)", a, a);
    seeds.back() = ']';
    dir.write("seeds.json", seeds + "}");
    auto run_bios = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv = {ZANDREL_BIOS_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        return bios_test::run_program(argv, dir.path(), dir.path());
    };

    const bios_test::RunResult discover =
        run_bios({"rom.bin", "reports", "--discover", "seeds.json"});
    ASSERT_EQ(discover.code, 0) << discover.out << discover.err;
    EXPECT_TRUE(has(discover.out, "zandrel-bios: DISCOVERY OK")) << discover.out;
    EXPECT_EQ(bios_test::read_text(dir / "reports/unsupported_ops.json"), "[]\n");

    const bios_test::RunResult emit =
        run_bios({"rom.bin", dir.path().string(), "--emit-full", "seeds.json"});
    ASSERT_EQ(emit.code, 0) << emit.out << emit.err;
    EXPECT_TRUE(has(emit.out, "interpreted=0  skipped=0")) << emit.out;
    // The lost slot is reported (by each pass that emits the function), and nothing else is.
    const std::string lost =
        "[delay-slot] LOST: orphaned jr slot 0xBFC00A0C (03E00008) not inlinable "
        "(unsupported/terminator)\n";
    EXPECT_TRUE(has(emit.err, lost)) << emit.err;
    std::string rest = emit.err;
    for (size_t at; (at = rest.find(lost)) != std::string::npos;) rest.erase(at, lost.size());
    EXPECT_EQ(rest, "");
    const std::string full = bios_test::read_text(dir / "T_full.c");
    EXPECT_FALSE(has(full, "psx_unknown_dispatch(cpu, 0x"))
        << "a function was replaced by its stub";
    EXPECT_TRUE(has(full, "    /* 0xBFC00988: 0BF00270  j 0xBFC009C0 */\n")) << full;

    std::vector<Case> cases;
    for (const auto& [a0, a1] : {std::pair{1u, 1u}, std::pair{1u, 2u}}) {
        Case c{fmt::format("branch_jump{}", a1), F_JJ_BRANCH};
        c.regs = {{A0, a0}, {A1, a1}};
        c.print_regs = {V0, V1};
        c.expected = line_for(c, {{V0, 11u}, {V1, 16u}}, {}, 0);
        cases.push_back(c);
    }
    Case orphan{"orphan", F_JJ_ORPHAN};
    orphan.print_regs = {V0, 31};
    orphan.expected = line_for(orphan, {{V0, 1u}, {31, RET}}, {}, 0);
    cases.push_back(orphan);
    std::string expected;
    for (const Case& c : cases) expected += c.expected;
    dir.write("harness.c", harness_source(cases));
    ASSERT_FALSE(emit_test::c_compilers().empty()) << "no C compiler on PATH";
    emit_test::expect_harness_prints(dir.path(), expected);
}
