/* Host side of the widescreen scene: the modes it is shown in, the widescreen set-up of each
 * (as start-up gives it from game.toml), the picture the software back end presents, its CRC-32
 * and a PNG writer for looking at it. Shared by the recompiled runner and the interpreter test. */
#ifndef WS_SCENE_MODES_H
#define WS_SCENE_MODES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct WsSceneMode {
    const char* name;
    int mode, num, den;
    uint32_t expected_crc; /* of the presented picture */
} WsSceneMode;

#define WS_SCENE_MODE_COUNT 4
extern const WsSceneMode ws_scene_modes[WS_SCENE_MODE_COUNT];

#define WS_SCENE_MAX_WIDTH 640
#define WS_SCENE_HEIGHT 240

/* Widescreen set-up of a mode; hud_lo, hud_hi: the guest's HUD packets (native-wide shift). */
void ws_scene_configure(const WsSceneMode* m, uint32_t hud_lo, uint32_t hud_hi);
/* The picture the host would present after the guest's frame; returns its width (0: none). */
int ws_scene_picture(uint32_t* out);
uint32_t ws_scene_crc(const uint32_t* pixels, int count);
/* Writes the picture as an 8-bit RGB PNG (stored deflate); 1 on success. */
int ws_scene_write_png(const char* path, const uint32_t* pixels, int w, int h);

#ifdef __cplusplus
}
#endif

#endif
