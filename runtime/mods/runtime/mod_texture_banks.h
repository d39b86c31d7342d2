/* Replacement texture banks that plug-ins supply, and the texture-packet arenas whose shaded
 * textured triangles name a bank. Plain C; everything runs on the emulation thread. */
#ifndef MOD_TEXTURE_BANKS_H
#define MOD_TEXTURE_BANKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Plug-in side ---------------------------------------------------------------------------
 * Bank numbers are the low 16 bits of the argument; 0 means no bank. */

/* Lets the OpenGL renderer batch bank triangles (see mod_texture_bank_batchable). */
void psx_mod_set_texture_bank_batching(int enabled);
/* The loader asked to define a bank the first time it is looked up undefined; null removes it. */
void psx_mod_set_texture_bank_resolver(void (*resolver)(uint32_t bank));
/* width x height 16-bit texels, row by row, width 1..1024, height 1..512. 1 when the bank holds
 * exactly these texels afterwards: a defined bank is never replaced, so defining it again
 * succeeds only with the same size and texels. All banks together hold at most 256 MiB. */
int psx_mod_define_texture_bank(uint32_t bank, uint32_t width, uint32_t height,
                                const uint16_t* texels);
/* Zeroed mod GPU-DMA memory (at least 40 bytes) in which texture packets are recognised; at most
 * 16 such arenas. Alignment 0 or a power of two up to 4096. Guest address, 0 on failure. */
uint32_t psx_mod_alloc_texture_packet_memory(uint32_t length, uint32_t alignment);

/* ---- Renderer side ------------------------------------------------------------------------- */

/* The bank's texels (read-only, alive for the process) and size; calls the loader once for an
 * undefined bank. Null, with 0 x 0, when the bank stays undefined. */
const uint16_t* mod_texture_bank_pixels(uint32_t bank, int* width, int* height);
/* 1 when a triangle with a bank texture selected may join a batch: batching is on, mask checking
 * off and the semi-transparency mode is not 2 (subtractive). */
int mod_texture_bank_batchable(int bank_selected, int mask_check, int semi_mode);

/* ---- GPU side ------------------------------------------------------------------------------ */

/* The bank a 9-word shaded textured triangle (GP0 0x34..0x37) carries in bytes 15 (low) and 27
 * (high) when its 36 bytes lie in a texture-packet arena; 0 otherwise. */
uint32_t mod_texture_packet_bank(uint32_t source, const uint32_t* words, int count);
/* 1 when the packet at source is followed by a valid precision block: the three perspective
 * factors (each in (0, 1]) and the six vertex positions relative to the drawing offset (each in
 * [-2048, 2048]). The outputs are not to be used when the result is 0. */
int mod_texture_packet_precision(uint32_t source, float scales[3], float coords[6]);

/* Tests only (the game program keeps banks and arenas for the life of the process): the first
 * empties the banks, freeing their texels, and removes the loader and the batching switch; the
 * second forgets the arenas (their memory stays allocated). */
void mod_texture_banks_clear_for_tests(void);
void mod_texture_packets_clear_for_tests(void);

#ifdef __cplusplus
}
#endif

#endif /* MOD_TEXTURE_BANKS_H */
