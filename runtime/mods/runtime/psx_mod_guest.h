/* The plain functions through which plug-ins, generated game code and overlays reach guest memory,
 * the committed plan's options and resources, the widescreen tags and the function-entry hook
 * point (mod_guest_interface.cpp). Plain C: plug-ins call them by these names. */
#ifndef PSX_MOD_GUEST_H
#define PSX_MOD_GUEST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* Non-zero once the game's own program has been reached. */
int psx_mod_game_started(void);

/* Guest memory, by guest address; writes go through the host path (no guest timing). */
uint32_t psx_mod_read_byte(uint32_t address);
uint32_t psx_mod_read_half(uint32_t address);
uint32_t psx_mod_read_word(uint32_t address);
void psx_mod_write_byte(uint32_t address, uint32_t value);
void psx_mod_write_half(uint32_t address, uint32_t value);
void psx_mod_write_word(uint32_t address, uint32_t value);
/* A word of guest code: written, and its range marked executable for the dirty-RAM tracker. */
void psx_mod_write_code_word(uint32_t address, uint32_t value);
/* Guest memory handed to a mod: plain RAM, or memory the GPU's DMA may read. */
uint32_t psx_mod_alloc_guest_memory(uint32_t length, uint32_t alignment);
uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t length, uint32_t alignment);

/* Widescreen: the margin in guest pixels, HUD and world tags for primitives, backdrop preload. */
int psx_mod_widescreen_x_margin(void);
void psx_mod_tag_hud_primitive(uint32_t address, int side);
void psx_mod_tag_world_primitive(uint32_t address, int world);
void psx_mod_set_adaptive_backdrop_preload(int on);

/* The displayed picture's size in guest pixels. */
int psx_mod_display_width(void);
int psx_mod_display_height(void);

/* The committed plan's value of a feature option, and the calling plug-in's resource path: 1 with
 * the text in out, 0 when there is none or it does not fit. */
int psx_mod_option_value(const char* package, const char* feature, const char* option, char* out,
                         uint32_t capacity);
int psx_mod_current_resource_path(const char* resource, char* out, uint32_t capacity);

/* Function-entry plug-ins: an entry hook, or a filter that returns non-zero to return at once. */
int psx_mod_register_function_entry_plugin(const char* id, uint32_t address,
                                           void (*entry)(struct CPUState*, uint32_t));
int psx_mod_register_function_filter_plugin(const char* id, uint32_t address,
                                            int (*filter)(struct CPUState*, uint32_t));

#ifdef __cplusplus
}
#endif

#endif
