// The open BIOS as homebrew programs use it, through the game program: the kernel-call fixture
// installs its interrupt dispatcher with HookEntryInt, hooks A(40h) in the A0 table at 0x200 and
// prints formats through printf, and the exception fixture catches the exceptions of single
// instructions through A(40h); each recompiled and with PSX_FORCE_INTERP.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"

using blackbox::describe;
using blackbox::ProgramCopy;
using blackbox::RunResult;

namespace {

TEST(HostBlackboxKernel, HookEntryIntA0TableAndPrintfAsHomebrewUsesThem) {
#ifndef ZANDREL_KERNELTEST_PROGRAM
    GTEST_SKIP() << "the kernel-call fixture program is not part of this build";
#else
    for (const char* mode : {"PSX_FORCE_INTERP=0", "PSX_FORCE_INTERP=1"}) {
        SCOPED_TRACE(mode);
        ProgramCopy copy(ZANDREL_KERNELTEST_PROGRAM, true, true);
        const RunResult r = copy.run({"--headless"}, {mode});
        ASSERT_EQ(r.exit_code, 0) << describe(r);
        for (const char* name : {"kernel_reset_entry_int", "kernel_hook_entry_int_vblanks",
                                 "kernel_reset_entry_int_unhooks", "kernel_a0_40_hook",
                                 "kernel_card_status", "kernel_thread_takes_cu2"})
            EXPECT_NE(r.err.find(std::string("PASS ") + name), std::string::npos) << name << "\n"
                                                                                  << describe(r);
        EXPECT_EQ(r.err.find("FAIL "), std::string::npos) << describe(r);
        for (const char* text : {"KG1[    0x1234] KG2[0XBEEF] KG3[010]\n",
                                 "KG4[+5| 7] KG5[    42|42    ] KG6[42    ]\n",
                                 "KG7[abc] KG8[0x0000001f] KG9[-0012]\n", "KG10[35]\n"})
            EXPECT_NE(r.err.find(text), std::string::npos) << text << describe(r);
        EXPECT_NE(r.err.find("kernel guest: "), std::string::npos) << describe(r);
    }
#endif
}

// The card events of _card_read (low level) and _card_info (higher level), _card_status and
// _card_chan for each slot, with both cards in and with the second left out (no answer: 100h,
// status 11h). Both modes print the same lines.
TEST(HostBlackboxKernel, CardCallsDeliverTheEventsCardLibrariesWaitFor) {
#ifndef ZANDREL_KERNELTEST_PROGRAM
    GTEST_SKIP() << "the kernel-call fixture program is not part of this build";
#else
    struct Case {
        const char* settings;
        const char* line;
    };
    const Case cases[] = {
        {"", "KE1[01 01 10 00] KE2[01 01 10 10]\n"},
        {"[memcard]\nenable2 = false\n", "KE1[01 01 10 00] KE2[02 11 20 10]\n"},
    };
    for (const Case& c : cases)
        for (const char* mode : {"PSX_FORCE_INTERP=0", "PSX_FORCE_INTERP=1"}) {
            SCOPED_TRACE(std::string(c.settings) + mode);
            ProgramCopy copy(ZANDREL_KERNELTEST_PROGRAM, true, true);
            blackbox::write_file(copy.dir() / "settings.toml", c.settings);
            const RunResult r = copy.run({"--headless"}, {mode});
            ASSERT_EQ(r.exit_code, 0) << describe(r);
            EXPECT_NE(r.err.find(c.line), std::string::npos) << c.line << describe(r);
        }
#endif
}

// What the handler saw for each case of cg_exceptions_main.c, as the console has it: misaligned
// loads and stores (AdEL 4, AdES 5; in a delay slot with BD), BREAK (9) reaching A(40h) through
// the kernel's vector, SYSCALL (8) of a function the kernel has not reaching the program's
// callback of the unknown-syscall event with the SYSCALL in EPC (the kernel steps past it, so
// the case in a delay slot runs without the kernel only), CpU (11)
// for a COP2 word with SR.CU2 clear and for COP1, RI (10) for MFC0 of cop0r10 and a reserved word in a delay slot, GTE function 0 and an MTC0 of CAUSE without one.
// Both modes print the same lines.
TEST(HostBlackboxKernel, ExceptionsOfSingleInstructionsReachTheProgramsA40HookInBothModes) {
#ifndef ZANDREL_EXCEPTIONTEST_PROGRAM
    GTEST_SKIP() << "the exception fixture program is not part of this build";
#else
    const std::vector<std::string> expected = {
        "lw: exceptions 1 code 4 ce 0 bd 0 epc ok badvaddr ok",
        "lh: exceptions 1 code 4 ce 0 bd 0 epc ok badvaddr ok",
        "lhu: exceptions 1 code 4 ce 0 bd 0 epc ok badvaddr ok",
        "sw: exceptions 1 code 5 ce 0 bd 0 epc ok badvaddr ok",
        "sh: exceptions 1 code 5 ce 0 bd 0 epc ok badvaddr ok",
        "pair: exceptions 1 code 4 ce 0 bd 0 epc ok badvaddr ok",
        "sw_slot: exceptions 1 code 5 ce 0 bd 1 epc ok badvaddr ok",
        "lwc2: exceptions 1 code 4 ce 0 bd 0 epc ok badvaddr ok",
        "swc2: exceptions 1 code 5 ce 0 bd 0 epc ok badvaddr ok",
        "break: exceptions 1 code 9 ce 0 bd 0 epc ok badvaddr ok",
        "break_slot: exceptions 1 code 9 ce 0 bd 1 epc ok badvaddr ok",
        "syscall: exceptions 1 code 8 ce 0 bd 0 epc ok badvaddr ok",
        "cu2: exceptions 1 code 11 ce 2 bd 0 epc ok badvaddr ok",
        "cop1: exceptions 1 code 11 ce 1 bd 0 epc ok badvaddr ok",
        "mfc0: exceptions 1 code 10 ce 0 bd 0 epc ok badvaddr ok",
        "ri_slot: exceptions 1 code 10 ce 0 bd 1 epc ok badvaddr ok",
        "gte0: exceptions 0 code 0 ce 0 bd 0 epc ok badvaddr ok",
        "cause: exceptions 0 code 0 ce 0 bd 0 epc ok badvaddr ok",
        "exceptions: 19 cases",
    };
    std::vector<std::string> seen[2];
    int i = 0;
    for (const char* mode : {"PSX_FORCE_INTERP=0", "PSX_FORCE_INTERP=1"}) {
        SCOPED_TRACE(mode);
        ProgramCopy copy(ZANDREL_EXCEPTIONTEST_PROGRAM, true, true);
        const RunResult r = copy.run({"--headless"}, {mode});
        ASSERT_EQ(r.exit_code, 0) << describe(r);
        EXPECT_EQ(r.err.find("FAIL "), std::string::npos) << describe(r);
        std::istringstream lines(r.err);
        for (std::string line; std::getline(lines, line);)
            for (const std::string& e : expected)
                if (line.size() >= e.size() &&
                    line.compare(line.size() - e.size(), e.size(), e) == 0 &&
                    (line.size() == e.size() || line[line.size() - e.size() - 1] == ' '))
                    seen[i].push_back(e);
        EXPECT_EQ(seen[i], expected) << describe(r);
        ++i;
    }
#endif
}

}  // namespace
