/* CRC-32 of the whole program (reflected polynomial 0xEDB88320): BIOS identification, overlay
 * range checks, state digests and the whole-image disc checksum. Plain C, safe from any thread.
 * Pieced sums chain crc32_update from 0xFFFFFFFF and invert the final register themselves. */
#ifndef PSX_CRC32_H
#define PSX_CRC32_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Advances the CRC register over the bytes, without any inversion. */
uint32_t crc32_update(uint32_t crc, const void* data, uint64_t length);

/* The standard CRC-32 of one buffer: crc32_update from 0xFFFFFFFF, result inverted. */
uint32_t crc32_compute(const void* data, uint64_t length);

#ifdef __cplusplus
}
#endif

#endif /* PSX_CRC32_H */
