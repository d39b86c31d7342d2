/* Shared between the slot store, the request path, the menu and rewind. */
#ifndef PSX_SAVESTATE_INTERNAL_H
#define PSX_SAVESTATE_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "psx_core_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SAVESTATE_THUMB_W 128
#define SAVESTATE_THUMB_H 96
#define SAVESTATE_THUMB_MAGIC 0x48545350u
#define SAVESTATE_THUMB_FILE_BYTES (12 + SAVESTATE_THUMB_W * SAVESTATE_THUMB_H * 4)

int savestate_is_configured(void);
/* 128x96 nearest samples of the shown picture, alpha forced on; blank_value while blanked. */
void savestate_sample_display(uint32_t* out, uint32_t blank_value);
/* 128 x 96 pixels into the slot's thumbnail file (atomically); 1 on success. */
int savestate_write_thumb(int slot, const uint32_t* pixels);
/* A resume PC the dispatcher may enter: not 0, aligned, dispatchable, not an exception vector. */
int savestate_usable_resume_pc(uint32_t pc);

/* The host's services reach the state code through the core's registered table. */

#ifdef __cplusplus
}
#endif

#endif
