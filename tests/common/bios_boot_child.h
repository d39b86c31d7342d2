// Machine bring-up for BIOS boot tests that run the machine in a forked child (the core's fatal
// stops end the process): the machine's boot from the ROM with NTSC timing, pad 1 and memory
// cards in a private folder; and the child's ending, which hands its report to the parent
// through a pipe.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

extern "C" {
#include "memcard_files.h"
#include "psx_machine.h"
#include "sio_port.h"
}

// Boots the machine for a run from the ROM at its reset vector (its CPU record is
// psx_machine_cpu()); disc may be null (empty drive). Pad 1 is plugged in and the memory cards sit
// in a private folder, which bios_boot_child_finish removes; returns that folder.
inline std::string bios_boot_machine_up(const std::string& rom, const char* disc,
                                        const std::string& card_tag) {
    PsxMachineConfig machine{};
    machine.bios_path = rom.c_str();
    machine.disc_path = disc;
    if (!psx_machine_boot(&machine)) _exit(5);
    sio_set_pad_connected(0, 1);
    const std::string cards = "/tmp/" + card_tag + "_cards_" + std::to_string(getpid());
    mkdir(cards.c_str(), 0700);
    memcard_init(cards.c_str());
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
