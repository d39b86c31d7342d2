/* Host runner of the widescreen scene guest program: runs the recompiled program once per mode
 * (4:3, projection with HUD squeeze, native-wide at 16:9 and 21:9) on the machine core with the
 * software back end, takes the picture the host would present and checks its CRC-32 against the
 * expected one. With WS_SCENE_PNG_DIR set, each picture is also written there as a PNG. Prints
 * "PASS ws scene" or FAIL lines with the cause. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "gpu_state.h"
#include "harness_runtime.h"
#include "psx_memory.h"
#include "ws_scene.h"
#include "ws_scene_modes.h"

static uint32_t le32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* Boots and runs the program; the HUD packet range it reports, or 0 when it reports none. */
static int run(const char* exe, const WsSceneMode* m, uint32_t hud[2]) {
    static CPUState cpu;
    uint32_t entry = 0;
    if (!harness_boot(&cpu, exe, &entry)) return 0;
    gpu_init();
    ws_scene_configure(m, hud[0], hud[1]);
    harness_run_from(&cpu, entry);
    const uint32_t a = cpu.gpr[2] & 0x1FFFFFFFu;
    if (a == 0 || (a & 3u) || a + 12u > PSX_RAM_2MB ||
        le32(memory_get_ram_ptr() + a) != WS_SCENE_INFO_MAGIC) {
        printf("FAIL ws scene: the guest program returned 0x%08X, no scene information\n",
               (unsigned)cpu.gpr[2]);
        return 0;
    }
    hud[0] = le32(memory_get_ram_ptr() + a + 4u);
    hud[1] = le32(memory_get_ram_ptr() + a + 8u);
    return 1;
}

int main(int argc, char** argv) {
    static uint32_t pixels[WS_SCENE_MAX_WIDTH * WS_SCENE_HEIGHT];
    uint32_t hud[2] = {0, 0};
    const char* png_dir = getenv("WS_SCENE_PNG_DIR");
    int ok = 1;
    if (argc != 2) {
        fprintf(stderr, "usage: %s <program.exe>\n", argv[0]);
        return 2;
    }
    /* The first run (4:3) learns where the HUD packets sit; the layout never changes. */
    if (!run(argv[1], &ws_scene_modes[0], hud)) return 1;
    for (int i = 0; i < WS_SCENE_MODE_COUNT; ++i) {
        const WsSceneMode* m = &ws_scene_modes[i];
        if (!run(argv[1], m, hud)) return 1;
        const int w = ws_scene_picture(pixels);
        if (w <= 0) {
            printf("FAIL ws scene: %s: no picture\n", m->name);
            ok = 0;
            continue;
        }
        const uint32_t crc = ws_scene_crc(pixels, w * WS_SCENE_HEIGHT);
        printf("%s: %dx%d picture, CRC-32 0x%08X\n", m->name, w, WS_SCENE_HEIGHT, (unsigned)crc);
        if (crc != m->expected_crc) {
            printf("FAIL ws scene: %s: picture CRC-32 0x%08X, expected 0x%08X\n", m->name,
                   (unsigned)crc, (unsigned)m->expected_crc);
            ok = 0;
        }
        if (png_dir) {
            char path[512];
            if (snprintf(path, sizeof path, "%s/ws_scene_%d.png", png_dir, i) >= (int)sizeof path ||
                !ws_scene_write_png(path, pixels, w, WS_SCENE_HEIGHT)) {
                fprintf(stderr, "ws scene: could not write %s\n", path);
                ok = 0;
            }
        }
    }
    if (!ok) return 1;
    printf("PASS ws scene\n");
    return 0;
}
