// The program a disc boots, read from its ISO9660 file system the way the BIOS finds it: the
// file that SYSTEM.CNF's BOOT line names, or PSX.EXE on a disc without SYSTEM.CNF. Start-up
// compares it with the executable the game code was compiled from before the machine boots.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The path of the BOOT line of a SYSTEM.CNF text ("cdrom:" or "cdrom0:" and the ";1" version
// dropped, directories kept, e.g. "DIR\\MAIN.EXE"); empty when there is no usable BOOT line.
std::string host_system_cnf_boot_path(const std::string& cnf);

// Reads the boot program of the disc image at disc_path whole into file; name is its path on
// the disc. False when the image has no ISO9660 volume, no usable BOOT line, or the file is
// missing, empty or larger than any executable (the BIOS then reports the boot itself).
bool host_read_disc_boot_program(const std::string& disc_path, std::vector<uint8_t>& file,
                                 std::string& name);
