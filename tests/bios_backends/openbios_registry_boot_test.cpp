// The backends the game program links: the build's built-in table (the open BIOS first, the
// SCPH-1001 backend second or null when no dump was recompiled), seeded into the registry before
// main, and the open BIOS booted from its reset vector through the registry on the machine core.
// The machine runs in a child process, because the core's fatal stops end the process.
#include <gtest/gtest.h>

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
#include "gpu_state.h"
#include "interrupts.h"
#include "memcard_files.h"
#include "psx_device_service.h"
#include "psx_guest_tty.h"
#include "psx_memory.h"
#include "root_counters.h"
#include "scheduler.h"
#include "sio_port.h"
}

namespace {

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

uint32_t crc32_of(const std::string& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

const std::string kRom = std::string(ZANDREL_BINARY_DIR) + "/bios/openbios.bin";

TEST(BiosBackends, BuiltInTableSeedsOpenBiosFirstAndScph1001SecondOrNull) {
    ASSERT_EQ(psx_bios_builtin_registry_count, 2u);
    const PsxBiosBackend* open = psx_bios_builtin_registry[0];
    const PsxBiosBackend* scph = psx_bios_builtin_registry[1];
    if (!open) GTEST_SKIP() << "the open BIOS backend is not built (no cross compiler)";

    // Seeded before main in table order; a null second entry takes no slot.
    ASSERT_GE(psx_bios_registry_seeded_count(), scph ? 2u : 1u);
    EXPECT_EQ(psx_bios_registry[0], open);
    if (scph) {
        EXPECT_EQ(psx_bios_registry[1], scph);
        EXPECT_STREQ(scph->image->image_id, "SCPH-1001");
        EXPECT_EQ(scph->image->image_bundled, 0);
    }
    EXPECT_EQ(psx_bios_find("SCPH-1001"), scph);
    EXPECT_EQ(psx_bios_has_selectable(), scph ? 1 : 0);

    // Slot 0 is the backend recompiled from the ROM this build made, and it ships.
    ASSERT_NE(open->image, nullptr);
    EXPECT_EQ(psx_bios_bundled(), open);
    EXPECT_EQ(psx_bios_find(open->image->image_id), open);
    EXPECT_EQ(open->image->image_bundled, 1);
    const std::string rom = read_file(kRom);
    ASSERT_EQ(rom.size(), 524288u) << kRom;
    EXPECT_EQ(open->image->size, rom.size());
    EXPECT_EQ(open->image->crc32, crc32_of(rom));
    EXPECT_NE(open->dispatch, nullptr);
    EXPECT_NE(open->dispatch_call, nullptr);
    EXPECT_GT(open->kernel_body_count, 0u);
}

// Boots the bundled backend with no disc; writes the guest console and the run's facts to fd.
[[noreturn]] void boot_child(int fd) {
    const PsxBiosBackend* backend = psx_bios_bundled();
    if (!backend || !psx_bios_activate(backend)) _exit(4);
    const std::string cards = bios_boot_machine_up(kRom, nullptr, "bios_backends");
    CPUState& cpu = *psx_machine_cpu();
    const uint32_t reset_pc = cpu.pc;
    // The scheduler enters the guest only through psx_dispatch, here the active backend's.
    const int rc = psx_scheduler_run(&cpu);
    static uint8_t tty[65536];
    uint64_t total = 0;
    std::string out(reinterpret_cast<char*>(tty), psx_guest_tty_snapshot(tty, sizeof tty, &total));
    char facts[200];
    std::snprintf(facts, sizeof facts,
                  "\nreset_pc=%08X\nrc=%d\nactive_is_bundled=%d\nkernel_tables_match=%d\nimage_"
                  "copy_match=%d\n",
                  reset_pc, rc, psx_bios_active == backend ? 1 : 0,
                  psx_bios_kernel_bodies == backend->kernel_bodies &&
                          psx_bios_kernel_body_count == backend->kernel_body_count &&
                          psx_bios_kernel_patch_ranges == backend->kernel_patch_ranges &&
                          psx_bios_kernel_patch_range_count == backend->kernel_patch_range_count
                      ? 1
                      : 0,
                  psx_bios_image.crc32 == backend->image->crc32 &&
                          psx_bios_image.shell_entry_phys == backend->image->shell_entry_phys &&
                          psx_bios_image.sha256 == backend->image->sha256
                      ? 1
                      : 0);
    out += facts;
    bios_boot_child_finish(fd, std::move(out), cards);
}

TEST(BiosBackends, OpenBiosResetThroughTheRegistryReachesTheShell) {
    if (!psx_bios_builtin_registry[0])
        GTEST_SKIP() << "the open BIOS backend is not built (no cross compiler)";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        boot_child(fds[1]);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the machine stopped (exit " << WEXITSTATUS(status) << ", see psx_crash.txt)\n"
        << out;
    EXPECT_NE(out.find("\nreset_pc=BFC00000\n"), std::string::npos) << out;
    EXPECT_NE(out.find("OpenBIOS kernel\n"), std::string::npos) << out;
    EXPECT_NE(out.find("OpenBIOS shell\n"), std::string::npos) << out;
    // No disc: the boot reports it and the reset routine returns, so the top-level dispatch does.
    EXPECT_TRUE(out.find("OpenBIOS: no disc") != std::string::npos ||
                out.find("OpenBIOS: cannot load") != std::string::npos)
        << out;
    EXPECT_NE(out.find("\nrc=0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nactive_is_bundled=1\nkernel_tables_match=1\nimage_copy_match=1\n"),
              std::string::npos)
        << out;
}

}  // namespace
