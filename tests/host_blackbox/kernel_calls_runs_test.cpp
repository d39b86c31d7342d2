// The open BIOS as homebrew programs use it, through the game program: the kernel-call fixture
// installs its interrupt dispatcher with HookEntryInt, hooks A(40h) in the A0 table at 0x200 and
// prints formats through printf, recompiled and with PSX_FORCE_INTERP.
#include <gtest/gtest.h>

#include <string>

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
                                 "kernel_reset_entry_int_unhooks", "kernel_a0_40_hook"})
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

}  // namespace
