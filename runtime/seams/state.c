/* Stand-in for the parts of save states (subsystem 13) not built yet: slots, save and load
 * requests, the slot menu, rewind, the self-check and boot capture. No state work is ever pending,
 * the self-check is off, rewind is off and nothing is saved. The netplay session interface is
 * built (runtime/state); the weak copies at the end only serve links of the machine core that do
 * not include that library, and answer exactly as it does. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

struct CPUState;

/* ---- Slots and requests --------------------------------------------------------------------- */

/* Poll calls seen, so the interrupt check's maintenance cadence can be observed. */
uint64_t g_psx_seam_savestate_polls;
uint32_t g_psx_seam_savestate_poll_pc;

void savestate_poll(struct CPUState* cpu, uint32_t pc) {
    (void)cpu;
    ++g_psx_seam_savestate_polls;
    g_psx_seam_savestate_poll_pc = pc;
}
void savestate_configure(const char* root, uint32_t bios_id, uint32_t entry_pc,
                         const char* bios_token, uint32_t openbios_word_sum) {
    (void)root; (void)bios_id; (void)entry_pc; (void)bios_token; (void)openbios_word_sum;
}
void savestate_set_disc_scope(int n) { (void)n; }
int savestate_slot_exists(int slot) {
    (void)slot;
    return 0;
}
/* Slots are never configured in this build, so every request meets the unconfigured refusal. */
int savestate_request_save(int slot) {
    (void)slot;
    fputs("savestate: not configured\n", stderr);
    return 0;
}
int savestate_request_load(int slot) {
    (void)slot;
    fputs("savestate: not configured\n", stderr);
    return 0;
}
void boot_state_trigger_capture(struct CPUState* cpu) { (void)cpu; }

/* ---- Slot menu ------------------------------------------------------------------------------ */

/* No panel can be drawn yet, so the menu stays closed and the host never enters its modal loop. */
int psx_savestate_menu_set_state(int open, int slot) {
    (void)open; (void)slot;
    return 0;
}
void psx_savestate_menu_note_slots_changed(void) {}
int psx_savestate_menu_overlay_image(const uint32_t** pixels, int* width, int* height) {
    if (pixels) *pixels = NULL;
    if (width) *width = 0;
    if (height) *height = 0;
    return 0;
}
int psx_savestate_menu_needs_present(void) { return 0; }

/* ---- Rewind --------------------------------------------------------------------------------- */

void psx_rewind_set_enabled(int enabled) { (void)enabled; }
void psx_rewind_set_depth(uint32_t depth) { (void)depth; }
void psx_rewind_set_interval(uint32_t frames) { (void)frames; }
void psx_rewind_configure(uint32_t bios_id, uint32_t entry_pc) { (void)bios_id; (void)entry_pc; }
void psx_rewind_shutdown(void) {}
int psx_rewind_enabled(void) { return 0; }
void psx_rewind_note_frame(void) {}
void psx_rewind_poll(struct CPUState* cpu, uint32_t pc) { (void)cpu; (void)pc; }
int psx_rewind_toggle(void) { return 0; }
int psx_rewind_is_open(void) { return 0; }
void psx_rewind_nav_held(int left, int right, int accept, int cancel, uint32_t now_ms) {
    (void)left; (void)right; (void)accept; (void)cancel; (void)now_ms;
}
void psx_rewind_present_tick(uint32_t now_ms) { (void)now_ms; }
float psx_rewind_slide(void) { return 0.0f; }
int psx_rewind_needs_present(void) { return 0; }
int psx_rewind_overlay_image(const uint32_t** pixels, int* width, int* height) {
    if (pixels) *pixels = NULL;
    if (width) *width = 0;
    if (height) *height = 0;
    return 0;
}

/* ---- Self-check ----------------------------------------------------------------------------- */

void psx_selfcheck_init(struct CPUState* cpu, uint32_t bios_id, uint32_t entry_pc) {
    (void)cpu; (void)bios_id; (void)entry_pc;
}
int psx_selfcheck_enabled(void) { return 0; }
int psx_selfcheck_resim_active(void) { return 0; }
int psx_selfcheck_input_locked(void) { return 0; }
int psx_selfcheck_replay_input(void) { return 0; }
int psx_selfcheck_mash_override(uint16_t* out_buttons) {
    (void)out_buttons;
    return 0;
}
void psx_selfcheck_note_pad(int slot, uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx,
                            uint8_t ry, int analog) {
    (void)slot; (void)buttons; (void)lx; (void)ly; (void)rx; (void)ry; (void)analog;
}
void psx_selfcheck_finish_frame(int hold) { (void)hold; }
void psx_selfcheck_flush_load(void) {}
void psx_selfcheck_poll(struct CPUState* cpu, uint32_t pc) { (void)cpu; (void)pc; }

/* ---- Session queries of the core, GPU and CD-ROM model (weak: runtime/state defines them) ---- */

__attribute__((weak)) int psx_netplay_active(void) { return 0; }
__attribute__((weak)) int psx_netplay_is_resimulating(void) { return 0; }
__attribute__((weak)) void psx_netplay_poll_snap(struct CPUState* cpu, uint32_t pc) {
    (void)cpu; (void)pc;
}
__attribute__((weak)) int psx_netplay_rb_recover_null_pc(struct CPUState* cpu, uint32_t* pc) {
    (void)cpu; (void)pc;
    return 0;
}
__attribute__((weak)) uint32_t psx_netplay_rb_sticky_bb_pc(void) { return 0; }
__attribute__((weak)) int psx_netplay_cd_bisect_active(void) { return 0; }
__attribute__((weak)) uint32_t psx_netplay_sim_tick(void) { return 0; }
