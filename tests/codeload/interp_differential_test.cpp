// Differential run: each guest program of the code-generation harness (built by the guest kit) is
// loaded into RAM and interpreted from its entry through the fallback dispatcher, with calls handed
// out through the BIOS call entry and exception vectors stepped; its console output must equal
// the lines its host build prints (the lines the recompiled run is held to) and, whenever the
// recompiled run completes, that run's output too.
#include "interp_fixture.h"
#include "interp_guest_stepper.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include "bios_registry.h"
#include "psx_guest_tty.h"
}

namespace {

constexpr uint32_t kSentinel = 0x80000F00u;

struct Program {
    std::string name, exe, runner, host;
};

std::vector<Program> programs() {
    std::vector<Program> out;
#ifdef ZANDREL_INTERP_DIFF_LIST
    std::ifstream in(ZANDREL_INTERP_DIFF_LIST);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Program p;
        if (std::getline(fields, p.name, '\t') && std::getline(fields, p.exe, '\t') &&
            std::getline(fields, p.runner, '\t') && std::getline(fields, p.host, '\t'))
            out.push_back(p);
    }
#endif
    return out;
}

using interp_guest::dispatch_call;
using interp_guest::g_steps;
using interp_guest::g_stuck;
using interp_guest::le32;
using interp_guest::run_until;

// Standard output of a command and whether it exited 0.
std::string capture(const std::string& cmd, bool* ok) {
    std::string out;
    *ok = false;
    FILE* f = popen((cmd + " 2>/dev/null").c_str(), "r");
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    *ok = pclose(f) == 0;
    return out;
}

class InterpDifferential : public InterpFixture {};

TEST_F(InterpDifferential, GuestProgramsPrintTheSameLinesInterpretedAsRecompiled) {
    const std::vector<Program> list = programs();
    if (list.empty()) GTEST_SKIP() << "the guest toolchain built no harness programs";
    for (const Program& p : list) {
        SCOPED_TRACE(p.name);
        SetUp();
        std::ifstream exe(p.exe, std::ios::binary);
        ASSERT_TRUE(exe) << p.exe;
        std::vector<unsigned char> image((std::istreambuf_iterator<char>(exe)), {});
        ASSERT_GE(image.size(), 2048u);
        const uint32_t entry = le32(&image[0x10]), load = le32(&image[0x18]),
                       size = le32(&image[0x1C]);
        ASSERT_LE((load & 0x1FFFFFu) + (uint64_t)size, PSX_RAM_2MB);
        ASSERT_LE(2048u + (uint64_t)size, image.size());
        std::memcpy(memory_get_ram_ptr() + (load & 0x1FFFFFu), &image[2048], size);
        const uint32_t stack =
            le32(&image[0x30]) ? le32(&image[0x30]) + le32(&image[0x34]) : 0x801FFFF0u;

        // The program's text counts as code loaded at run time: nothing of it is compiled.
        const uint32_t saved_text_lo = g_text_image_lo;
        g_text_image_lo = PSX_RAM_2MB;
        psx_guest_tty_reset();
        psx_seam_set_dispatch_call(dispatch_call);
        cpu.gpr[29] = stack;
        cpu.gpr[31] = kSentinel;
        g_steps = 0;
        g_stuck = false;
        const uint64_t insns_before = g_dirty_ram_insns_run;
        run_until(&cpu, entry, kSentinel);
        psx_seam_set_dispatch_call(nullptr);
        g_text_image_lo = saved_text_lo;
        EXPECT_FALSE(g_stuck) << "stopped after " << g_steps << " dispatches";

        std::vector<uint8_t> tty(PSX_GUEST_TTY_RING_BYTES);
        const size_t n = psx_guest_tty_snapshot(tty.data(), tty.size(), nullptr);
        const std::string interpreted(reinterpret_cast<const char*>(tty.data()), n);
        bool host_ok = false, recompiled_ok = false;
        const std::string host = capture("'" + p.host + "'", &host_ok);
        ASSERT_TRUE(host_ok && !host.empty()) << p.host;
        EXPECT_EQ(interpreted, host);
        const std::string recompiled =
            capture("'" + p.runner + "' '" + p.exe + "'", &recompiled_ok);
        if (recompiled_ok) {
            EXPECT_EQ(interpreted, recompiled);
        }
        EXPECT_EQ(interpreted.find("FAIL"), std::string::npos);
        EXPECT_GT(g_dirty_ram_insns_run - insns_before, 1000u);
    }
}

}  // namespace
