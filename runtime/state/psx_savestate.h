/* Save-state slots, save and load requests and the slot-menu overlay, as the host and the
 * interrupt check call them. Twelve slots per BIOS, numbered 0 to 11 everywhere: in the program,
 * in the file names (_slot00 to _slot11), in PSX_LOAD_SLOT, in the menu and in every message.
 * Requests run at a safe point. Plain C, usable from C and C++. */
#ifndef PSX_SAVESTATE_H
#define PSX_SAVESTATE_H

#include <stddef.h>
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
int savestate_slot_path(int slot, char* buf, size_t size);
/* 1 and the state file's modification time (seconds since the epoch) when it exists. */
int savestate_slot_mtime(int slot, int64_t* out_time);
/* The shown picture into the slot's 128x96 thumbnail file (atomically); 1 on success. */
int savestate_capture_thumb(int slot);
int savestate_read_thumb(int slot, uint32_t* out, int width, int height);
/* A whole slot file of 1 byte to BOOT_STATE_MAX_BYTES (64 MiB, what a machine state can be) into
 * a malloc'd buffer the caller frees. */
int savestate_read_slot(int slot, uint8_t** out, size_t* out_length);
/* 1 when a load of the slot would go ahead (every check of the load, nothing applied); else 0
 * with the reason ("missing" only when there is no slot file; a file too large says its size). */
int savestate_slot_compatible(int slot, char* reason, size_t reason_size);
int savestate_write_slot(int slot, const uint8_t* data, size_t length);
const char* savestate_dir(void);
const char* savestate_root_dir(void);
const char* savestate_bios_token(void);
uint32_t savestate_openbios_wordsum(void);
void savestate_get_integrity(uint32_t* bios_id, uint32_t* entry_pc);

/* Requests: 1 when queued; carried out by savestate_poll at the next safe point. The host's
 * save hotkeys and menu call these. */
int savestate_request_save(int slot);
int savestate_request_load(int slot);
int savestate_request_save_protocol(int slot);
int savestate_request_load_protocol(int slot);
int savestate_request_load_blob_protocol(const uint8_t* data, size_t length);
int savestate_pending(void);
/* The slot of the save waiting for its safe point, or -1 when none waits. */
int savestate_pending_save(void);
/* A run that ends with a save still waiting says so: "SAVE FAILED" with `why` on standard error
 * and the failed-save notification; 1 when a save was waiting. */
int savestate_abandon_pending_save(const char* why);
/* The status members as JSON; returns their full length as snprintf does (buf may be null). */
int savestate_status_json(char* buf, size_t size);
int savestate_take_load_completed(void);
int savestate_take_load_failed(void);
int savestate_take_save_failed(void);
uint32_t savestate_last_save_pc(void);
void savestate_poll(struct CPUState* cpu, uint32_t pc);

/* The slot menu: returns the normalised open flag; the slot is clamped to 0..11. */
int psx_savestate_menu_set_state(int open, int slot);
void psx_savestate_menu_note_slots_changed(void);
/* 1 with the 640x480 0xAARRGGBB panel while open; else 0 and null/0/0 (outputs may be null). */
int psx_savestate_menu_overlay_image(const uint32_t** pixels, int* width, int* height);
int psx_savestate_menu_needs_present(void);
/* 1 while the image must be rebuilt before it is next returned. */
int psx_savestate_menu_dirty(void);

#ifdef __cplusplus
}
#endif

#endif
