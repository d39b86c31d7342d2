// The launcher's ini files (keybinds.ini of each console's store, config.ini's sections): every
// store reads the same input, and the in-place writer then changes a binding in it, which the
// reader must give back (writer and readers follow one rule, launcher_ini.h).
#include "fuzz_support.h"

#include <string>

#include "binds/console_binds.h"
#include "binds/generic_keybinds.h"
#include "binds/launcher_ini.h"
#include "binds/pad_binds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = fuzz::write_input("keybinds.ini", data, size);
    const std::string file = path.string();
    recompui_keybinds_init((fuzz::scratch_dir() / "program").c_str());
    rui_gb_binds_init(file.c_str());
    fuzz::write_input("keybinds.ini", data, size);
    rui_genesis_binds_init(file.c_str());
    fuzz::write_input("keybinds.ini", data, size);
    rui_psx_binds_init(file.c_str());
    fuzz::write_input("keybinds.ini", data, size);
    rui_nes_binds_init(file.c_str());

    // Z for player 1's a, over whatever the hand-edited file holds: read back after a new start.
    constexpr int32_t kZ = 29;
    if (rui_nes_binds_set(file.c_str(), 0, 4, kZ)) {
        rui_nes_binds_init(file.c_str());
        if (rui_nes_binds_get(file.c_str(), 0, 4) != kZ) std::abort();
    }
    launcher_ini_kv_write(file.c_str(), "KeyMap", "Reset", "F1");
    return 0;
}
