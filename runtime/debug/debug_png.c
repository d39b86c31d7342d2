/* PNG writer of the debug server (see debug_png.h). */
#include "debug_png.h"

#include <stdlib.h>
#include <string.h>

#include <zlib.h>

#include "psx_crc32.h"

static uint8_t* put32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
    return p + 4;
}

/* One chunk at p: length, type, data, CRC over type and data. */
static uint8_t* chunk(uint8_t* p, const char type[4], const uint8_t* data, uint32_t len) {
    p = put32(p, len);
    uint8_t* crc_from = p;
    memcpy(p, type, 4);
    p += 4;
    if (len) memcpy(p, data, len);
    p += len;
    return put32(p, crc32_compute(crc_from, (uint64_t)len + 4u));
}

size_t png_encode_rgb(const uint8_t* rgb, uint32_t width, uint32_t height, uint8_t** out) {
    *out = NULL;
    /* Bounded so every size below fits its type: at most 1 GiB of image data. */
    if (!rgb || width == 0 || height == 0 || (1u + 3ull * width) * height > 0x40000000ull) return 0;
    const size_t row = 1u + 3u * (size_t)width;
    const size_t image = row * height;
    uLongf zlen = compressBound((uLong)image);
    uint8_t* filtered = malloc(image);
    uint8_t* z = malloc(zlen);
    const size_t total = 8u + (12u + 13u) + (12u + zlen) + 12u;
    uint8_t* png = malloc(total);
    if (!filtered || !z || !png) {
        free(filtered);
        free(z);
        free(png);
        return 0;
    }
    for (uint32_t y = 0; y < height; ++y) {
        filtered[y * row] = 0;
        memcpy(filtered + y * row + 1, rgb + (size_t)y * width * 3u, (size_t)width * 3u);
    }
    /* A zlib stream (header, deflate data, Adler-32) is exactly what IDAT carries. */
    if (compress2(z, &zlen, filtered, (uLong)image, Z_DEFAULT_COMPRESSION) != Z_OK) {
        free(filtered);
        free(z);
        free(png);
        return 0;
    }

    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    uint8_t ihdr[13];
    put32(ihdr, width);
    put32(ihdr + 4, height);
    ihdr[8] = 8; /* bit depth */
    ihdr[9] = 2; /* RGB */
    ihdr[10] = 0;
    ihdr[11] = 0;
    ihdr[12] = 0;
    uint8_t* p = png;
    memcpy(p, sig, 8);
    p += 8;
    p = chunk(p, "IHDR", ihdr, 13);
    p = chunk(p, "IDAT", z, (uint32_t)zlen);
    p = chunk(p, "IEND", NULL, 0);
    free(filtered);
    free(z);
    *out = png;
    return (size_t)(p - png);
}
