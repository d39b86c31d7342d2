/* Save-state slots, save and load requests and the slot-menu overlay, as the host and the
 * interrupt check call them. Twelve slots (0..11) per BIOS; requests run at a safe point.
 * Plain C, usable from C and C++. */
#ifndef PSX_SAVESTATE_H
#define PSX_SAVESTATE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

#define PSX_SAVESTATE_SLOTS 12

/* Root folder, BIOS id (checksum), game entry PC, BIOS token ("openbios" or "scph1001") and the
 * shipped BIOS image's word sum. */
void savestate_configure(const char* root, uint32_t bios_id, uint32_t entry_pc,
                         const char* bios_token, uint32_t openbios_word_sum);
/* 1-based disc number of a multi-disc set, 0 for a single disc. */
void savestate_set_disc_scope(int disc_number);
int savestate_slot_exists(int slot);
/* 1 when queued; carried out at the next safe point. */
int savestate_request_save(int slot);
int savestate_request_load(int slot);
void savestate_poll(struct CPUState* cpu, uint32_t pc);

/* The slot menu: returns the normalised open flag; the slot is clamped to 0..11. */
int psx_savestate_menu_set_state(int open, int slot);
void psx_savestate_menu_note_slots_changed(void);
/* 1 with the 640x480 0xAARRGGBB panel while open; else 0 and null/0/0 (outputs may be null). */
int psx_savestate_menu_overlay_image(const uint32_t** pixels, int* width, int* height);
int psx_savestate_menu_needs_present(void);

#ifdef __cplusplus
}
#endif

#endif
