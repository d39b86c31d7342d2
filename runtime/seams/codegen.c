/* Stand-in for the two functions of the generated game dispatch file (subsystem 4) until game
 * code is generated and linked: no game text is compiled. */
#include <stdint.h>

int psx_game_address_in_text(uint32_t address) { (void)address; return 0; }
int psx_game_text_native_ok(uint32_t address) { (void)address; return 0; }
int psx_game_text_native_ok_full(uint32_t address) { (void)address; return 0; }
int psx_game_is_function_entry(uint32_t address) { (void)address; return 0; }
struct CPUState;
int psx_dispatch_game_compiled(struct CPUState* cpu, uint32_t address) {
    (void)cpu; (void)address;
    return 0;
}
