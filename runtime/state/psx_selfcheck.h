/* Determinism self-check, as the host start-up, the host frame and the interrupt check call it:
 * phase queries, the input masher, pad recording and the per-frame step.
 * Plain C, usable from C and C++. */
#ifndef PSX_SELFCHECK_H
#define PSX_SELFCHECK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

void psx_selfcheck_init(struct CPUState* cpu, uint32_t bios_id, uint32_t entry_pc);
int psx_selfcheck_enabled(void);
int psx_selfcheck_resim_active(void);
int psx_selfcheck_input_locked(void);
int psx_selfcheck_replay_input(void);
/* 1 and an active-low pad word while the masher drives the pads. */
int psx_selfcheck_mash_override(uint16_t* out_buttons);
void psx_selfcheck_note_pad(int slot, uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx,
                            uint8_t ry, int analog);
/* hold = 1 keeps a new check window from opening. */
void psx_selfcheck_finish_frame(int hold);
void psx_selfcheck_flush_load(void);
void psx_selfcheck_poll(struct CPUState* cpu, uint32_t pc);
int psx_selfcheck_defer_present(void);
/* The effective window length and warm-up passes. */
uint32_t psx_selfcheck_span(void);
uint32_t psx_selfcheck_prime(void);

#ifdef __cplusplus
}
#endif

#endif
