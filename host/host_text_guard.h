// The text image guard (the reference copy of the game's executable text for the run-time code
// layer, from a local PS-X EXE or from the disc) and the launcher's input source code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Registers the executable text after its 2048-byte header with the dirty-RAM layer, from the
// local file when it reads, else from the disc's boot file; prints which one, or a warning.
void arm_text_image_guard(const std::string& exe_path, uint32_t load_address,
                          const std::string& disc_path);

// The whole executable file (header and text) the guard takes its reference from: the local
// file when it reads, else the disc's boot file. source names it ("<path>" or "the disc's boot
// program <name>"). False when neither can be read.
bool host_read_reference_exe(const std::string& exe_path, const std::string& disc_path,
                             std::vector<uint8_t>& file, std::string& source);

namespace ZandrelV4 {
// 0 none, 1 keyboard, 2 gamepad (any other device text).
int launcher_source_from_device(const std::string& device);
}  // namespace ZandrelV4
