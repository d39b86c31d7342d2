/* Stand-in for mods (subsystem 14) until it is built: no mod is active, so the per-dispatch hooks
 * do nothing and no function-entry hook is registered. */
#include <stdint.h>

struct CPUState;

void mod_runtime_on_dispatch(uint32_t pc) { (void)pc; }
void text_xlate_on_dispatch(struct CPUState* cpu, uint32_t pc) { (void)cpu; (void)pc; }
int psx_mod_function_entry(struct CPUState* cpu, uint32_t address) {
    (void)cpu; (void)address;
    return 0;
}
int psx_mod_function_entry_active(void) { return 0; }
