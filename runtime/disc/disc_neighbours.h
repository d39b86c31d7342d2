/* What the disc functions call outside their own subsystem: the mods' sector patch, applied to
 * every sector the guest reads through the plain iso_ functions. Declarations only. */
#ifndef PSX_DISC_NEIGHBOURS_H
#define PSX_DISC_NEIGHBOURS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Patches a sector just read, in place: raw 0 with 2048 user-data bytes, raw 1 with a 2352-byte
 * frame. Never makes the read fail. */
void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t* buffer, int length);

#ifdef __cplusplus
}
#endif

#endif /* PSX_DISC_NEIGHBOURS_H */
