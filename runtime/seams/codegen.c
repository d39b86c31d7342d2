/* Stand-in for the functions of the generated game dispatch file (subsystem 4) where no game
 * code is generated and linked: no game text is compiled. Weak, so that a program linking a
 * generated game set gets its definitions. */
#include <stdint.h>

__attribute__((weak)) int psx_game_address_in_text(uint32_t address) { (void)address; return 0; }
__attribute__((weak)) int psx_game_text_native_ok(uint32_t address) { (void)address; return 0; }
__attribute__((weak)) int psx_game_text_native_ok_full(uint32_t address) { (void)address; return 0; }
__attribute__((weak)) int psx_game_is_function_entry(uint32_t address) { (void)address; return 0; }
struct CPUState;
__attribute__((weak)) int psx_dispatch_game_compiled(struct CPUState* cpu, uint32_t address) {
    (void)cpu; (void)address;
    return 0;
}
/* A dispatch file written before it had the validated entry: the entry that proves again. */
__attribute__((weak)) int psx_dispatch_game_compiled_validated(struct CPUState* cpu, uint32_t address) {
    return psx_dispatch_game_compiled(cpu, address);
}
/* No game code: no entry is valid, and none is run. */
__attribute__((weak)) const void* psx_game_valid_entry(uint32_t address) { (void)address; return 0; }
__attribute__((weak)) int psx_game_run_valid_entry(struct CPUState* cpu, const void* entry, uint32_t address) {
    (void)cpu; (void)entry; (void)address;
    return 0;
}
