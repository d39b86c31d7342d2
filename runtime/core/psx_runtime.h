/* The runtime header of generated game code: the CPU record and core interface of cpu_state.h,
 * the segment-miss ledger, and the hooks of other subsystems that the emitted game text calls.
 * Plain C for gcc, clang and tcc, and usable from C++. */
#ifndef PSX_RUNTIME_H
#define PSX_RUNTIME_H

#include "cpu_state.h"
#include "psx_segment_miss.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Defined by the generated game dispatch file. */
int psx_game_text_native_ok(uint32_t address);
int psx_game_address_in_text(uint32_t address);

/* Mod function-entry hooks and persisted game options. */
int psx_mod_function_entry(CPUState* cpu, uint32_t address);
int psx_game_option_store(uint32_t address, int value);

#ifdef __cplusplus
}
#endif

#endif
