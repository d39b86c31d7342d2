// Guest exceptions and traps: SYSCALL functions, stub evaluation for targets without compiled
// code, the fatal traps with their crash texts, and the bail ledger.
#include <cstdlib>

#include "guest_kernel_fixture.h"
#include "temp_dir_fixture.h"

namespace {

// These tests call the trap entry points directly, with registers and guest words set by hand, and
// do not run the scheduler loop. A trap that can go on reports through cpu.pc, the COP0 registers
// and g_pc0_reason, and handlers that are run show up in dispatch_log(). A trap that cannot go on
// ends the process, so it is run in a child and checked by its exit status, its messages or the
// psx_crash.txt it writes. The bail ledger and the return-address tripwire only record events, and
// are read back through their own query call or globals.
class Traps : public GuestKernelFixture {
  protected:
    TempDirScope tmp;
};

// Function 1 turns interrupts off by clearing bit 0 of SR and returns 1 in $v0 because they were
// on. Both functions are finished inside the call, which returns 0 and leaves pc at 0 with reason
// 3.
TEST_F(Traps, CriticalSectionSyscalls) {
    cpu.gpr[4] = 1;
    cpu.cop0[12] = 0x401;
    cpu.pc = 0x80010000;
    EXPECT_EQ(psx_syscall(&cpu, 0), 0);
    EXPECT_EQ(cpu.gpr[2], 1u);
    EXPECT_EQ(cpu.cop0[12], 0x400u);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_pc0_reason, 3u);
    // Function 2 starts here from an SR of 0 and has to set both the interrupt enable and mask bit
    // 10, giving 0x401.
    cpu.gpr[4] = 2;
    cpu.cop0[12] = 0;
    EXPECT_EQ(psx_syscall(&cpu, 0), 0);
    EXPECT_EQ(cpu.cop0[12], 0x401u);
}

TEST_F(Traps, OtherSyscallsRunTheGuestVector) {
    // An instruction at the general vector makes a handler count as installed; the fatal "syscall
    // without handler" case leaves it out.
    word(0x80000080, 0x3C1A8000u);
    cpu.gpr[4] = 7;
    cpu.cop0[12] = 0x00400401u;  // BEV set
    // All five exception-code bits start set, so reading 0x20 (8 << 2) in the handler shows that
    // the old code was replaced and not merged.
    cpu.cop0[13] = 0x7Cu;
    cpu.pc = 0x80010040;
    uint32_t seen_cause = 0;
    guest_functions()[0xBFC00180u] = [&](CPUState* c) { seen_cause = c->cop0[13]; };
    EXPECT_EQ(psx_syscall(&cpu, 0), 1);
    EXPECT_EQ(dispatch_log().at(0), 0xBFC00180u);
    EXPECT_EQ(seen_cause & 0x7Cu, 0x20u);  // exception code 8
    EXPECT_EQ(cpu.cop0[14], 0x80010040u);
    EXPECT_EQ(cpu.cop0[12], 0x00400404u);
    // With BEV clear the vector moves from the ROM address to 0x80000080. The log is emptied first
    // so that entry 0 belongs to this call.
    cpu.cop0[12] = 0x1;
    dispatch_log().clear();
    psx_syscall(&cpu, 0);
    EXPECT_EQ(dispatch_log().at(0), 0x80000080u);
}

// The words are laid out from the stub's address upwards, and want_pc is where cpu.pc must point
// after they have been evaluated.
struct StubCase {
    const char* name;
    std::vector<uint32_t> words;
    uint32_t want_pc;
};

// With a handler at the vector BREAK is the breakpoint exception: EPC = the BREAK, CAUSE code 9
// (BD cleared), the SR pair pushed, BadVaddr untouched, pc at the vector for the caller to take;
// the handler is not run inside the call. Without one it stops (FatalTrapsWriteTheCrashFile...).
TEST_F(Traps, BreakWithAHandlerRaisesTheBreakpointException) {
    word(0x80000080, 0x3C1A8000u);
    cpu.cop0[8] = 0x1234u;
    cpu.cop0[12] = 0x40000401u;
    // BD and the whole code field start set, so the exact result 0x24 (9 << 2) proves that both
    // were rewritten.
    cpu.cop0[13] = 0x8000007Cu;
    psx_break(&cpu, 7, 0x80010010u);
    EXPECT_EQ(cpu.cop0[14], 0x80010010u);
    EXPECT_EQ(cpu.cop0[13], 9u << 2);
    EXPECT_EQ(cpu.cop0[12], 0x40000404u);
    EXPECT_EQ(cpu.cop0[8], 0x1234u);
    EXPECT_EQ(cpu.pc, 0x80000080u);
    EXPECT_TRUE(dispatch_log().empty());
}

// The kernel's own BREAK (SystemError giving up) ends the run even with a handler installed.
TEST_F(Traps, BreakInTheKernelsOwnCodeEndsTheRun) {
    word(0x80000080, 0x3C1A8000u);
    // Both low RAM in KSEG0 and the BIOS ROM count as the kernel's own code, unlike 0x80010010 in
    // the test above.
    EXPECT_EXIT(psx_break(&cpu, 0x3FF, 0x80001230u), testing::ExitedWithCode(1), "BREAK");
    EXPECT_EXIT(psx_break(&cpu, 0x3FF, 0xBFC01230u), testing::ExitedWithCode(1), "BREAK");
}

TEST_F(Traps, StubsWithoutCompiledCodeContinueAtTheirTarget) {
    const uint32_t at = 0x80050000u;
    // ADDIU sign-extends its immediate and ORI does not: from 0x80010000, 0xFFF0 gives 0x8000FFF0
    // with the first and 0x8001FFF0 with the second. J keeps the top four address bits, so its
    // field for 0x12340 leads to 0x80012340.
    const StubCase cases[] = {
        {"j", {0x08004000u | (0x12340u >> 2)}, 0x80012340u},
        {"jr ra", {0x03E00008u}, 0x80077770u},
        {"li + jr", {0x24080123u, 0x01000008u, 0x24090007u}, 0x00000123u},
        {"lui + addiu + jr (signed)", {0x3C088001u, 0x2508FFF0u, 0x01000008u}, 0x8000FFF0u},
        {"lui + addiu + jr", {0x3C088001u, 0x25082340u, 0x01000008u}, 0x80012340u},
        {"lui + ori + jr", {0x3C088001u, 0x3508FFF0u, 0x01000008u}, 0x8001FFF0u},
        // lui t0,0x8006; addiu t0,t0,0x100; sll t1,a0,2; addu t0,t0,t1; lw t0,8(t0); jr t0
        {"jump table",
         {0x3C088006u, 0x25080100u, 0x00044880u, 0x01094021u, 0x8D080008u, 0x01000008u},
         0x80099990u},
    };
    for (const auto& c : cases) {
        SetUp();
        for (size_t i = 0; i < c.words.size(); ++i) word(at + 4 * (uint32_t)i, c.words[i]);
        cpu.gpr[31] = 0x80077770u;
        // This is the index for the jump table case: 3 << 2 = 12, added to the table at 0x80060100
        // and the load offset 8, reads the word at 0x80060114, which is filled in below.
        cpu.gpr[4] = 3;
        word(0x80060100u + 8 + 4 * 3, 0x80099990u);
        psx_unknown_dispatch(&cpu, at, at & 0x1FFFFFFF);
        EXPECT_EQ(cpu.pc, c.want_pc) << c.name;
    }
    // The pc check in the loop cannot show whether the instruction after JR was run, so the li +
    // jr stub is repeated to look at the register its delay slot writes.
    SetUp();
    word(at, 0x24080123u);
    word(at + 4, 0x01000008u);
    word(at + 8, 0x24090007u);
    psx_unknown_dispatch(&cpu, at, at & 0x1FFFFFFF);
    EXPECT_EQ(cpu.gpr[9], 7u);  // the delay-slot load immediate
}

TEST_F(Traps, TargetsThatEndQuietly) {
    cpu.pc = 0x1234;
    psx_unknown_dispatch(&cpu, 0, 0);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_pc0_reason, 4u);
    cpu.pc = 0x1234;
    psx_unknown_dispatch(&cpu, 0x80000E10u, 0xE10u);
    EXPECT_EQ(cpu.pc, 0u);
    // With fail-fast off, the same address that is fatal in the "unknown target" case ends
    // quietly. The switch is cached, so it is reset after setting the variable and again after
    // removing it.
    setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
    traps_reset_switches();
    // The first call already left 4 here, so it is cleared to make the last check speak for this
    // call alone.
    g_pc0_reason = 0;
    cpu.pc = 0x1234;
    psx_unknown_dispatch(&cpu, 0x80050000u, 0x00050000u);
    unsetenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
    traps_reset_switches();
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_pc0_reason, 4u);
}

// Only the start of the crash text is compared, since a report may go on with further details.
struct FatalCase {
    const char* name;
    std::function<void(CPUState*)> run;
    const char* crash_text_prefix;
};

TEST_F(Traps, FatalTrapsWriteTheCrashFileAndExitOne) {
    const FatalCase cases[] = {
        {"break", [](CPUState* c) { psx_break(c, 7, 0x80010010u); },
         "BREAK @ PC=0x80010010, code=0x00007"},
        {"overflow",
         [](CPUState* c) {
             // This trap takes no address argument and reports cpu.pc, whereas the break and
             // unaligned cases pass theirs in.
             c->pc = 0x80010020u;
             psx_arith_overflow(c);
         },
         "OVERFLOW @ PC=0x80010020"},
        {"unaligned",
         [](CPUState* c) {
             c->gpr[31] = 0x80011111u;
             psx_unaligned_access(c, 0x80020001u, 0x80010030u);
         },
         "ADEL: addr=0x80020001 PC=0x80010030 ra=0x80011111"},
        {"syscall without handler",
         [](CPUState* c) {
             c->gpr[4] = 9;
             c->pc = 0x80010050u;
             psx_syscall(c, 0);
         },
         "SYSCALL 9 with no handler @ PC=0x80010050"},
        {"unknown target", [](CPUState* c) { psx_unknown_dispatch(c, 0x80050000u, 0x50000u); },
         "FAIL-FAST unknown dispatch: addr=0x80050000 phys=0x00050000"},
        {"misaligned target", [](CPUState* c) { psx_unknown_dispatch(c, 0x80010002u, 0x10002u); },
         "DISPATCH FATAL: misaligned target 0x80010002\n  aligned form: 0x80010000"},
    };
    for (const auto& c : cases) {
        unlink("psx_crash.txt");
        EXPECT_EXIT(c.run(&cpu), testing::ExitedWithCode(1), "") << c.name;
        std::string text = TempDirScope::read("psx_crash.txt");
        // Searching backwards from position 0 can match only at the very start of the text.
        EXPECT_EQ(text.rfind(c.crash_text_prefix, 0), 0u) << c.name << ": " << text;
        EXPECT_EQ(text.back(), '\n') << c.name;
    }
}

TEST_F(Traps, MisalignedTargetReportScansRam) {
    // The report searches RAM for the bad target and for its aligned form. Only the misaligned
    // value is planted, so the first scan has a hit and the second must say it found nothing.
    word(0x80000400, 0x80010002u);
    unlink("psx_crash.txt");
    EXPECT_EXIT(psx_unknown_dispatch(&cpu, 0x80010002u, 0x10002u), testing::ExitedWithCode(1),
                "DISPATCH FATAL: misaligned target 0x80010002");
    std::string text = TempDirScope::read("psx_crash.txt");
    EXPECT_NE(text.find("RAM scan for 0x80010002:\n    RAM[0x80000400] = 0x80010002"),
              std::string::npos);
    EXPECT_NE(text.find("RAM scan for 0x80010000:\n    (not found in live PSX RAM)"),
              std::string::npos);
}

TEST_F(Traps, SeventeenBailsOnOneHomeSlot) {
    // Site addresses 1024 apart hash to the same slot when the wild PC is 0.
    for (uint32_t k = 0; k < 17; ++k)
        psx_bail_record(0x1000u + 1024u * k, 0x801FFF00u, 0, 0x801FFE00u);
    uint32_t ra = 0, unique = 0;
    uint64_t count = 0;
    psx_bail_ledger_top(&ra, nullptr, nullptr, nullptr, &count, &unique);
    // Sixteen sites get entries of their own. The seventeenth, 0x5000, finds no room and is
    // counted on the entry of 0x1000, which therefore leads with 2.
    EXPECT_EQ(unique, 16u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(ra, 0x1000u);
    EXPECT_EQ(g_bail_first_site_ra, 0x1000u);
    // Site 0x1C00 already has an entry with count 1; two more bails make it 3 and put it ahead of
    // 0x1000.
    psx_bail_record(0x1000u + 1024u * 3, 0x801FFF00u, 0, 0);
    psx_bail_record(0x1000u + 1024u * 3, 0x801FFF00u, 0, 0);
    psx_bail_ledger_top(&ra, nullptr, nullptr, nullptr, &count, nullptr);
    EXPECT_EQ(ra, 0x1000u + 1024u * 3);
    EXPECT_EQ(count, 3u);
}

// The tripwire fires when $ra is 1 now but was something else before, the previous value being the
// second argument.
TEST_F(Traps, ReturnAddressTripwireLatchesOnce) {
    cpu.gpr[31] = 1;
    psx_ra_tripwire(&cpu, 1, 0x80010000, 5);  // already 1 before: no latch
    EXPECT_EQ(g_ra_tw_latched, 0);
    cpu.gpr[29] = 0x801FFF00u;
    psx_ra_tripwire(&cpu, 0x80012345u, 0x80010004u, 6);
    EXPECT_EQ(g_ra_tw_latched, 1);
    EXPECT_EQ(g_ra_tw_site, 6u);
    EXPECT_EQ(g_ra_tw_prev_ra, 0x80012345u);
    // This call would also qualify, but the first catch is kept so that the record still names
    // where $ra first went bad.
    psx_ra_tripwire(&cpu, 0x80099999u, 0x80010008u, 7);
    EXPECT_EQ(g_ra_tw_site, 6u);
}

}  // namespace
