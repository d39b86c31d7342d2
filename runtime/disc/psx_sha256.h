/* SHA-256 (FIPS 180-4) for the disc TOC fingerprint and the mods' file and disc-range digests.
 * Plain C; a context belongs to its caller, so independent contexts may run on any thread. */
#ifndef PSX_SHA256_H
#define PSX_SHA256_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxSha256Ctx {
    uint32_t state[8];
    uint64_t total_len; /* message bytes so far */
    uint8_t block[64];
    uint64_t block_len; /* bytes held in block, 0 to 63 between calls */
} PsxSha256Ctx;

void psx_sha256_init(PsxSha256Ctx* ctx);
void psx_sha256_update(PsxSha256Ctx* ctx, const void* data, uint64_t length);
/* Pads and writes the 32-byte digest; the context is left finished, not reset. */
void psx_sha256_final(PsxSha256Ctx* ctx, uint8_t out[32]);
void psx_sha256_compute(const void* data, uint64_t length, uint8_t out[32]);

#ifdef __cplusplus
}
#endif

#endif /* PSX_SHA256_H */
