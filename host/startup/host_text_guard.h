// The text image guard (the reference copy of the game's executable text for the run-time code
// layer, from a local PS-X EXE or from the disc) and the launcher's input source code.
#pragma once

#include <cstdint>
#include <string>

// Registers the executable text after its 2048-byte header with the dirty-RAM layer, from the
// local file when it reads, else from the disc's boot file; prints which one, or a warning.
void arm_text_image_guard(const std::string& exe_path, uint32_t load_address,
                          const std::string& disc_path);

namespace ZandrelV4 {
// 0 none, 1 keyboard, 2 gamepad (any other device text).
int launcher_source_from_device(const std::string& device);
}  // namespace ZandrelV4
