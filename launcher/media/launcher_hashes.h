/* One-shot SHA-1 over a buffer held whole in memory (the published algorithm), and SHA-1 as
 * lower-case hex text. Used by the ROM selection, beside the disc library's CRC-32 and SHA-256. */
#ifndef LAUNCHER_HASHES_H
#define LAUNCHER_HASHES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void recompui_sha1_compute(const void* bytes, size_t size, uint8_t out[20]);
void recompui_sha1_hex(const uint8_t digest[20], char out[41]);

/* Writes a blank formatted memory-card image (131,072 bytes) to path, atomically: 0 when the
 * whole image replaced the file; -1 for a null or empty path or any failure (the old file stays). */
int recompui_memcard_format_file(const char* path);

#ifdef __cplusplus
}
#endif

#endif
