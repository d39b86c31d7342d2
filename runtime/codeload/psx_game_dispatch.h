/* What the generated game dispatch file defines (the game recompiler writes it beside the game
 * set; runtime/seams/codegen.c stands in where no game code is linked): the code-range and
 * entry tests, the compiled dispatch, and the record of the executable the set was made from.
 * Plain C; the run-time code loading and the host's start-up checks call it directly. */
#ifndef PSX_GAME_DISPATCH_H
#define PSX_GAME_DISPATCH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

int psx_game_address_in_text(uint32_t address);
int psx_game_text_native_ok(uint32_t address);
int psx_game_text_native_ok_full(uint32_t address);
int psx_game_is_function_entry(uint32_t address);
int psx_dispatch_game_compiled(struct CPUState* cpu, uint32_t address);
/* The same for a target whose code the caller proved valid on this transfer. */
int psx_dispatch_game_compiled_validated(struct CPUState* cpu, uint32_t address);
/* The entry of a compiled address whose code is valid now (0 when none), and its run. */
const void* psx_game_valid_entry(uint32_t address);
int psx_game_run_valid_entry(struct CPUState* cpu, const void* entry, uint32_t address);

/* The executable's file name, size, whole-file CRC-32 and entry PC; an empty name: no record. */
extern const char psx_game_exe_name[];
extern const uint32_t psx_game_exe_size;
extern const uint32_t psx_game_exe_crc32;
extern const uint32_t psx_game_exe_entry_pc;

#ifdef __cplusplus
}
#endif

#endif
