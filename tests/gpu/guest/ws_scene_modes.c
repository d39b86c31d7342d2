/* Host side of the widescreen scene: set-up per mode, the presented picture, CRC-32, PNG. */
#include "ws_scene_modes.h"

#include <stdio.h>
#include <string.h>

#include "gpu_backend.h"
#include "gpu_state.h"
#include "gpu_widescreen.h"

/* Entry order matters: the runner uses entry 0 for its first pass, which learns the HUD addresses
   with an empty range, and puts the index into the PNG name. The fields are name, mode, aspect
   numerator and denominator, and the CRC-32 that ws_scene_crc must give for the whole presented
   picture. */
const WsSceneMode ws_scene_modes[WS_SCENE_MODE_COUNT] = {
    /* 320 x 240: backdrop, ground, three trees, the HUD at its 4:3 places. */
    {"4:3", 0, 4, 3, 0x7247300Au},
    /* 320 x 240 to be stretched to 16:9: the HUD boxes three quarters wide at their edges. */
    {"16:9 squeeze", 1, 16, 9, 0x31D770B2u},
    /* 426 x 240: the trees past the 4:3 edges show, the HUD sits at the wide edges. */
    {"16:9 native-wide", 2, 16, 9, 0x75CFDF85u},
    {"21:9 native-wide", 2, 21, 9, 0x287DC2E9u},
};

void ws_scene_configure(const WsSceneMode* m, uint32_t hud_lo, uint32_t hud_hi) {
    gpu_ws_configure(m->num, m->den, 0, 0, m->mode);
    /* A 2D scene: every frame is gameplay and widened. */
    gpu_ws_set_full_2d(m->mode != 0);
    /* Projection mode finds the HUD in the ordering table and squeezes it about its edge. */
    gpu_ws_set_auto_ui_squash(m->mode == 1);
    /* Native-wide: the backdrop stretches across the wide picture, the HUD moves to its edges. */
    gpu_ws_set_nw_backdrop(m->mode == 2);
    /* The range is half open: the guest reports the address of its first HUD word and the one just
       past its last. Outside native-wide both ends are 0. */
    gpu_ws_set_nw_left_hud_packet_range(m->mode == 2 ? hud_lo : 0, m->mode == 2 ? hud_hi : 0);
}

/* The pitch is the picture width times 4 bytes, so rows lie packed in out and the returned width
   is also the row stride. The caller's buffer needs room for WS_SCENE_MAX_WIDTH x WS_SCENE_HEIGHT
   pixels. */
int ws_scene_picture(uint32_t* out) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    if (ws_native_wide_active()) {
        const int w = ws_nw_present_width();
        if (w <= 0 || w > WS_SCENE_MAX_WIDTH) return 0;
        return gr_render_wide_display(out, w * 4, info.display_x, info.display_y, WS_SCENE_HEIGHT) >
                       0
                   ? w
                   : 0;
    }
    if (info.width <= 0 || info.width > WS_SCENE_MAX_WIDTH) return 0;
    return gr_render_display(out, info.width * 4, info.display_x, info.display_y, info.width,
                             WS_SCENE_HEIGHT) > 0
               ? info.width
               : 0;
}

/* Works on the raw register: callers start with 0xFFFFFFFF and invert at the end, so one CRC can
   run over several buffers. */
static uint32_t crc_update(uint32_t crc, const uint8_t* p, size_t n) {
    static uint32_t table[256];
    /* Entry 0 is 0 even in a finished table, so entry 1 tells whether it has been built. */
    if (!table[1])
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
    for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFFu] ^ (crc >> 8);
    return crc;
}

/* Hashes red, green, blue per pixel and drops the top byte: 0xFFFF0000 feeds FF 00 00. */
uint32_t ws_scene_crc(const uint32_t* pixels, int count) {
    uint32_t crc = 0xFFFFFFFFu;
    for (int i = 0; i < count; ++i) {
        const uint8_t rgb[3] = {(uint8_t)(pixels[i] >> 16), (uint8_t)(pixels[i] >> 8),
                                (uint8_t)pixels[i]};
        crc = crc_update(crc, rgb, 3);
    }
    return crc ^ 0xFFFFFFFFu;
}

static int put_be32(FILE* f, uint32_t v) {
    const uint8_t b[4] = {(uint8_t)(v >> 24), (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v};
    return fwrite(b, 1, 4, f) == 4;
}

/* The CRC covers type and data but not the length. With n 0 data is never read, so IEND may pass
   NULL. */
static int put_chunk(FILE* f, const char* type, const uint8_t* data, uint32_t n) {
    uint32_t crc = crc_update(0xFFFFFFFFu, (const uint8_t*)type, 4);
    crc = crc_update(crc, data, n) ^ 0xFFFFFFFFu;
    return put_be32(f, n) && fwrite(type, 1, 4, f) == 4 && (n == 0 || fwrite(data, 1, n, f) == n) &&
           put_be32(f, crc);
}

int ws_scene_write_png(const char* path, const uint32_t* pixels, int w, int h) {
    static uint8_t raw[WS_SCENE_HEIGHT * (1 + 3 * WS_SCENE_MAX_WIDTH)];
    /* Worst case: 461040 raw bytes need 8 stored blocks, so 2 header bytes, 8 x 5 block header
       bytes and 4 checksum bytes are added. */
    static uint8_t z[sizeof raw + 2 + 5 * (sizeof raw / 65535 + 1) + 4];
    if (w <= 0 || w > WS_SCENE_MAX_WIDTH || h <= 0 || h > WS_SCENE_HEIGHT) return 0;
    size_t n = 0;
    for (int y = 0; y < h; ++y) {
        /* Each PNG row starts with its filter type; 0 leaves the bytes as they are. */
        raw[n++] = 0;
        for (int x = 0; x < w; ++x) {
            const uint32_t p = pixels[y * w + x];
            raw[n++] = (uint8_t)(p >> 16);
            raw[n++] = (uint8_t)(p >> 8);
            raw[n++] = (uint8_t)p;
        }
    }
    size_t zn = 0;
    z[zn++] = 0x78;
    z[zn++] = 0x01;
    /* Adler-32 runs over the uncompressed bytes, filter bytes included. */
    uint32_t a = 1, b = 0;
    for (size_t i = 0; i < n; ++i) {
        a = (a + raw[i]) % 65521u;
        b = (b + a) % 65521u;
    }
    for (size_t off = 0; off < n;) {
        /* A stored block holds its length in 16 bits, hence the split at 65535. */
        const size_t len = n - off > 65535 ? 65535 : n - off;
        /* Bit 0 marks the last block and type bits 00 mean stored; the length and its complement
           follow, low byte first. */
        z[zn++] = off + len == n;
        z[zn++] = (uint8_t)len;
        z[zn++] = (uint8_t)(len >> 8);
        z[zn++] = (uint8_t)~len;
        z[zn++] = (uint8_t)(~len >> 8);
        memcpy(z + zn, raw + off, len);
        zn += len;
        off += len;
    }
    /* The zlib checksum goes out high byte first, unlike the block lengths. */
    const uint32_t adler = b << 16 | a;
    z[zn++] = (uint8_t)(adler >> 24);
    z[zn++] = (uint8_t)(adler >> 16);
    z[zn++] = (uint8_t)(adler >> 8);
    z[zn++] = (uint8_t)adler;
    const uint8_t ihdr[13] = {(uint8_t)(w >> 24),
                              (uint8_t)(w >> 16),
                              (uint8_t)(w >> 8),
                              (uint8_t)w,
                              (uint8_t)(h >> 24),
                              (uint8_t)(h >> 16),
                              (uint8_t)(h >> 8),
                              (uint8_t)h,
                              8,
                              2,
                              0,
                              0,
                              0};
    FILE* f = fopen(path, "wb");
    if (!f) return 0;
    int ok = fwrite("\x89PNG\r\n\x1a\n", 1, 8, f) == 8 && put_chunk(f, "IHDR", ihdr, 13) &&
             put_chunk(f, "IDAT", z, (uint32_t)zn) && put_chunk(f, "IEND", NULL, 0);
    /* fclose comes first so that the file is closed even after a failed write, and its result
       catches errors in flushing buffered data. */
    ok = fclose(f) == 0 && ok;
    return ok;
}
