/* The PNG writer of the debug server and the window's screenshots: 8-bit RGB, filter 0 on every
 * row, image data compressed by zlib at its default level. The picture is built whole in memory so
 * that it reaches its file in one atomic write. */
#ifndef PSX_DEBUG_PNG_H
#define PSX_DEBUG_PNG_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Encodes width x height RGB bytes (rows top to bottom). Returns the PNG's length with *out a
 * malloc'd buffer the caller frees, or 0 (nothing allocated) when memory runs out or the size
 * is zero or too large. */
size_t png_encode_rgb(const uint8_t* rgb, uint32_t width, uint32_t height, uint8_t** out);

#ifdef __cplusplus
}
#endif

#endif
