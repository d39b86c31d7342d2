// The recompiled open BIOS on the machine core: from the reset vector through the kernel copy,
// the kernel tables, the VBlank interrupts of the shell's wait, to the CD boot (no disc here)
// and the return of the top-level dispatch. The machine runs in a child process, because the
// core's fatal stops end the process.
#include <gtest/gtest.h>

#ifdef OPENBIOS_BACKEND_LINKED

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bios_boot_child.h"

extern "C" {
#include "bios_registry.h"
#include "cdrom.h"
#include "dma_controller.h"
#include "exception_state.h"
#include "gpu_state.h"
#include "interrupts.h"
#include "psx_device_service.h"
#include "psx_guest_tty.h"
#include "psx_memory.h"
#include "root_counters.h"
#include "scheduler.h"
#include "sio_port.h"
#include "memcard_files.h"
#include "traps.h"

void OpenBIOS_psx_dispatch(CPUState* cpu, uint32_t addr);
void OpenBIOS_psx_dispatch_call(CPUState* cpu, uint32_t addr, uint32_t return_addr);
void OpenBIOSSelfTest_psx_dispatch(CPUState* cpu, uint32_t addr);
void OpenBIOSSelfTest_psx_dispatch_call(CPUState* cpu, uint32_t addr, uint32_t return_addr);
}

namespace {

struct Image {
    const char* rom;  // below the build tree
    PsxSeamDispatchFn dispatch;
    PsxSeamDispatchCallFn dispatch_call;
    const char* disc = nullptr;  // CUE sheet below the build tree, or none
    const char* exe = nullptr;   // the disc's boot EXE, compared with RAM after the run
};

std::string read_file(const std::string& path) {
    std::string data;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
        std::fclose(f);
    }
    return data;
}

uint32_t le32(const std::string& d, size_t off) {
    return uint32_t(uint8_t(d[off])) | uint32_t(uint8_t(d[off + 1])) << 8 |
           uint32_t(uint8_t(d[off + 2])) << 16 | uint32_t(uint8_t(d[off + 3])) << 24;
}

// The registers the boot EXE's entry is first reached with: the kernel hands it over through the
// backend's dispatch entries, which the test wraps.
uint32_t g_entry_pc;
bool g_entry_seen;
uint32_t g_entry_sp, g_entry_gp, g_entry_a0;
PsxSeamDispatchFn g_inner_dispatch;
PsxSeamDispatchCallFn g_inner_dispatch_call;

void note_entry(CPUState* cpu, uint32_t address) {
    if (g_entry_seen || g_entry_pc == 0 || ((address ^ g_entry_pc) & 0x1FFFFFFFu) != 0) return;
    g_entry_seen = true;
    g_entry_sp = cpu->gpr[29];
    g_entry_gp = cpu->gpr[28];
    g_entry_a0 = cpu->gpr[4];
}
void recording_dispatch(CPUState* cpu, uint32_t address) {
    note_entry(cpu, address);
    g_inner_dispatch(cpu, address);
}
void recording_dispatch_call(CPUState* cpu, uint32_t address, uint32_t ret) {
    note_entry(cpu, address);
    g_inner_dispatch_call(cpu, address, ret);
}

// Boots the ROM with no disc; writes the guest console and the VBlank delivery count to fd.
[[noreturn]] void boot_child(int fd, const Image& image) {
    const std::string disc =
        image.disc ? std::string(ZANDREL_BINARY_DIR) + image.disc : std::string();
    const std::string cards = bios_boot_machine_up(std::string(ZANDREL_BINARY_DIR) + image.rom,
                                                   image.disc ? disc.c_str() : nullptr, "openbios");
    CPUState& cpu = *psx_machine_cpu();
    // The boot EXE has no compiled code in this test: its first dispatch ends the run instead
    // of stopping the machine.
    if (image.exe) {
        setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
        traps_reset_switches();
    }
    g_inner_dispatch = image.dispatch;
    g_inner_dispatch_call = image.dispatch_call;
    if (image.exe) {
        const std::string boot_exe = read_file(std::string(ZANDREL_BINARY_DIR) + image.exe);
        g_entry_pc = boot_exe.size() >= 0x14 ? le32(boot_exe, 0x10) : 0;
    }
    psx_seam_set_dispatch(recording_dispatch);
    psx_seam_set_dispatch_call(recording_dispatch_call);
    int rc = psx_scheduler_run(&cpu);
    static uint8_t tty[65536];
    uint64_t total = 0;
    size_t n = psx_guest_tty_snapshot(tty, sizeof tty, &total);
    std::string out(reinterpret_cast<char*>(tty), n);
    out += "\nvblank_deliveries=" + std::to_string(g_vblank_deliver_count) +
           "\nrc=" + std::to_string(rc) + "\n";
    if (image.exe) {
        // The loaded text, and the registers the program was entered with.
        const std::string exe = read_file(std::string(ZANDREL_BINARY_DIR) + image.exe);
        const uint32_t t_addr = le32(exe, 0x18) & 0x1FFFFFFFu, t_size = le32(exe, 0x1C);
        const bool loaded =
            exe.size() >= 2048u + t_size &&
            std::memcmp(memory_get_ram_ptr() + t_addr, exe.data() + 2048, t_size) == 0;
        char regs[160];
        std::snprintf(regs, sizeof regs,
                      "text_loaded=%d\nentry_sp=%08X\nentry_gp=%08X\nentry_a0=%08X\n",
                      loaded ? 1 : 0, g_entry_sp, g_entry_gp, g_entry_a0);
        out += regs;
    }
    bios_boot_child_finish(fd, std::move(out), cards);
}

// Runs the image in a child; returns its console and counters, or fails the test.
std::string boot(const Image& image) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        boot_child(fds[1], image);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (std::getenv("OPENBIOS_BOOT_VERBOSE")) std::fputs(out.c_str(), stdout);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the machine stopped (see psx_crash.txt)\n"
        << out;
    return out;
}

TEST(OpenBiosBoot, ResetRunsTheKernelShellAndBootThenReturns) {
    std::string out =
        boot({"/bios/openbios.bin", OpenBIOS_psx_dispatch, OpenBIOS_psx_dispatch_call});
    EXPECT_NE(out.find("OpenBIOS kernel\n"), std::string::npos) << out;
    EXPECT_NE(out.find("OpenBIOS shell\n"), std::string::npos) << out;
    // With no disc the boot reports and the reset routine returns: the scheduler ends normally.
    EXPECT_TRUE(out.find("OpenBIOS: no disc") != std::string::npos ||
                out.find("OpenBIOS: cannot load") != std::string::npos)
        << out;
    EXPECT_NE(out.find("\nrc=0\n"), std::string::npos) << out;
    // The shell waits for 30 VSync events counted by the kernel's interrupt handler.
    size_t at = out.find("vblank_deliveries=");
    ASSERT_NE(at, std::string::npos);
    EXPECT_GE(std::stoull(out.substr(at + 18)), 30u) << out;
}

// The CD boot through the controller: SYSTEM.CNF, the BOOT line, the EXE from ISO9660 into RAM,
// then the jump to its entry with gp, sp and the Exec arguments set. The program itself has no
// compiled code here; running it is the game program's end-to-end test.
TEST(OpenBiosBoot, CdBootLoadsTheBootExeAndEntersIt) {
    if (read_file(std::string(ZANDREL_BINARY_DIR) + "/guest/hello_disc.cue").empty())
        GTEST_SKIP() << "the guest disc is not built (genisoimage missing)";
    std::string out = boot({"/bios/openbios.bin", OpenBIOS_psx_dispatch, OpenBIOS_psx_dispatch_call,
                            "/guest/hello_disc.cue", "/guest/hello.exe"});
    const std::string exe = read_file(std::string(ZANDREL_BINARY_DIR) + "/guest/hello.exe");
    ASSERT_GE(exe.size(), 2048u);
    EXPECT_NE(out.find("OpenBIOS: boot \\HELLO.EXE;1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("text_loaded=1\n"), std::string::npos) << out;
    const uint32_t s_addr = le32(exe, 0x30), s_size = le32(exe, 0x34);
    char expect[96];
    std::snprintf(expect, sizeof expect, "entry_sp=%08X\nentry_gp=%08X\nentry_a0=00000001\n",
                  s_addr ? s_addr + s_size : 0x801FFFF0u, le32(exe, 0x14));
    EXPECT_NE(out.find(expect), std::string::npos) << expect << out;
}

// The self-test kernel calls its own services through the call vectors as a program would:
// events on VBlank and a root counter, a callback event run by DeliverEvent, a thread switch
// through SYSCALL that the core's scheduler carries out, and back.
TEST(OpenBiosBoot, SelfTestPassesOnTheMachineCore) {
    std::string out = boot({"/bios/selftest/openbios.bin", OpenBIOSSelfTest_psx_dispatch,
                            OpenBIOSSelfTest_psx_dispatch_call});
    for (const char* name : {"a0_strings",
                             "a0_heap",
                             "open_event",
                             "wait_event_disabled",
                             "vsync_wait_event",
                             "test_event_consumed",
                             "vsync_test_event",
                             "vsync_callback_event",
                             "closed_event_quiet",
                             "pad_digital",
                             "card_write",
                             "card_read_back",
                             "deliver_event_spec_mismatch",
                             "deliver_event",
                             "root_counter_event",
                             "events_all_closed",
                             "open_thread",
                             "change_thread",
                             "change_thread_again",
                             "close_thread",
                             "change_to_closed_thread_refused",
                             "reset_entry_int_default",
                             "hook_entry_int_vblank_callbacks",
                             "reset_entry_int_unhooks",
                             "a0_table_at_200",
                             "a0_40_hook_through_vector",
                             "unresolved_exception_reaches_a0_40"})
        EXPECT_NE(out.find(std::string("PASS ") + name + "\n"), std::string::npos) << name << "\n"
                                                                                   << out;
    EXPECT_EQ(out.find("FAIL "), std::string::npos) << out;
    EXPECT_NE(out.find("thread: running on its own stack\n"), std::string::npos) << out;
    EXPECT_NE(out.find("selftest done\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nrc=0\n"), std::string::npos) << out;
}

// printf through A(3Fh) with the console's options: '#', '+', space, '*' and '.*', '-' after the
// width, '0' with a prefix, 'h', '%n'.
TEST(OpenBiosBoot, SelfTestPrintfFormats) {
    std::string out = boot({"/bios/selftest/openbios.bin", OpenBIOSSelfTest_psx_dispatch,
                            OpenBIOSSelfTest_psx_dispatch_call});
    for (const char* line :
         {"PF1[    0x1234]\n", "PF2[0XBEEF]\n", "PF3[010]\n", "PF4[+5|-5]\n", "PF5[ 7|-7]\n",
          "PF6[    42]\n", "PF7[42    ]\n", "PF8[42    ]\n", "PF9[abc]\n", "PF10[0xab    ]\n",
          "PF11[0x0000001f]\n", "PF12[-0012]\n", "PF13[   ab|cd   ]\n", "PF14[-1|9029]\n",
          "PF15[Q%c0de]\n", "PF16[abc][8]\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
}

}  // namespace

#endif
