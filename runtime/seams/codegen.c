/* Stand-in for the generated game dispatch file in programs and tests that link no generated
 * game code (library psx_seam_codegen): no game text is compiled, no entry is valid, and there
 * is no record of the executable. Linked beside a generated game set, its definitions collide:
 * such a program fails to link. */
#include <stdint.h>

#include "cpu_state.h"
#include "psx_game_dispatch.h"

int psx_game_address_in_text(uint32_t address) {
    (void)address;
    return 0;
}
int psx_game_text_native_ok(uint32_t address) {
    (void)address;
    return 0;
}
int psx_game_text_native_ok_full(uint32_t address) {
    (void)address;
    return 0;
}
int psx_game_is_function_entry(uint32_t address) {
    (void)address;
    return 0;
}
int psx_dispatch_game_compiled(CPUState* cpu, uint32_t address) {
    (void)cpu;
    (void)address;
    return 0;
}
int psx_dispatch_game_compiled_validated(CPUState* cpu, uint32_t address) {
    (void)cpu;
    (void)address;
    return 0;
}
const void* psx_game_valid_entry(uint32_t address) {
    (void)address;
    return 0;
}
int psx_game_run_valid_entry(CPUState* cpu, const void* entry, uint32_t address) {
    (void)cpu;
    (void)entry;
    (void)address;
    return 0;
}

/* No record of an executable: an empty name. */
const char psx_game_exe_name[] = "";
const uint32_t psx_game_exe_size = 0;
const uint32_t psx_game_exe_crc32 = 0;
const uint32_t psx_game_exe_entry_pc = 0;
