// Machine bring-up for BIOS boot tests that run the machine in a forked child (the core's fatal
// stops end the process): ROM, CPU record, interrupts, timers, NTSC timing, pad 1, memory cards
// in a private folder, DMA, GPU, the CD-ROM drive and the cycle clock; and the child's ending,
// which hands its report to the parent through a pipe.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

extern "C" {
#include "cdrom.h"
#include "devices_core_link.h"
#include "dma_controller.h"
#include "gpu_state.h"
#include "interrupts.h"
#include "memcard_files.h"
#include "psx_device_service.h"
#include "psx_memory.h"
#include "root_counters.h"
#include "sio_port.h"
}

// Brings the machine up for a boot from the ROM at its reset vector; disc may be null (empty
// drive). Returns the memory-card folder, which bios_boot_child_finish removes.
inline std::string bios_boot_machine_up(CPUState& cpu, const std::string& rom, const char* disc,
                                        const std::string& card_tag) {
    devices_register_with_core();
    gpu_register_with_core();
    memory_init(rom.c_str());
    psx_cpu_state_reset_for_boot(&cpu);
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    interrupts_init();
    psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
    timers_init();
    psx_video_timing_set_pal(0);
    sio_init();
    sio_set_pad_connected(0, 1);
    const std::string cards = "/tmp/" + card_tag + "_cards_" + std::to_string(getpid());
    mkdir(cards.c_str(), 0700);
    memcard_init(cards.c_str());
    dma_init();
    gpu_init();
    cdrom_init(disc);
    psx_cycles_reset_for_boot();
    return cards;
}

// Removes the card folder, writes the report to fd and ends the child.
[[noreturn]] inline void bios_boot_child_finish(int fd, std::string out, const std::string& cards) {
    std::error_code ec;
    std::filesystem::remove_all(cards, ec);
    if (ec) out += "cards folder left behind\n";
    if (write(fd, out.data(), out.size()) < 0) _exit(3);
    _exit(0);
}
