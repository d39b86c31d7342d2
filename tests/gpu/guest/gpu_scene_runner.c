/* Host runner of the GPU scene guest program: runs the recompiled program on the machine core,
 * hashes the VRAM it leaves, then resets the GPU, feeds the same write list straight to the GPU
 * model's port entry points and hashes again. The two images, the display state, the pixels the
 * guest read back through GPUREAD and a few known pixels must agree, and the reference rectangle
 * must have the CRC-32 computed apart from the GPU model; prints "PASS gpu scene" or FAIL lines
 * with the cause. */
#include <stdio.h>
#include <string.h>

#include "gpu_scene.h"
#include "gpu_state.h"
#include "harness_runtime.h"
#include "psx_guest_tty.h"
#include "psx_memory.h"

/* The field bit (13) and the odd/even line bit (31) follow video timing and the status-poll aid,
 * which only the polling guest drives; every other GPUSTAT bit is drawing or display state. */
#define GPUSTAT_STATE_MASK (~((1u << 31) | (1u << 13)))

typedef struct SceneResult {
    uint32_t crc;
    uint32_t ref_crc; /* of the reference rectangle */
    uint32_t gpustat;
    GpuDisplayInfo display;
} SceneResult;

/* CRC-32 of the pixels of a VRAM rectangle, row by row, each as its two little-endian bytes (as
 * VRAM sits in the console). */
static uint32_t crc32_vram_rect(int x0, int y0, int w, int h) {
    static uint32_t table[256];
    const uint16_t* vram = gpu_get_vram();
    uint32_t crc = 0xFFFFFFFFu;
    uint32_t i;
    int x, y;
    for (i = 0; i < 256; ++i) {
        uint32_t c = i;
        int k;
        for (k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    for (y = y0; y < y0 + h; ++y)
        for (x = x0; x < x0 + w; ++x) {
            const uint16_t p = vram[y * GPU_VRAM_WIDTH + x];
            crc = table[(crc ^ (p & 0xFFu)) & 0xFFu] ^ (crc >> 8);
            crc = table[(crc ^ (p >> 8)) & 0xFFu] ^ (crc >> 8);
        }
    return crc ^ 0xFFFFFFFFu;
}

static uint32_t crc32_vram(void) { return crc32_vram_rect(0, 0, GPU_VRAM_WIDTH, GPU_VRAM_HEIGHT); }

static void capture(SceneResult* r) {
    r->crc = crc32_vram();
    r->ref_crc =
        crc32_vram_rect(GPU_SCENE_REF_X, GPU_SCENE_REF_Y, GPU_SCENE_REF_W, GPU_SCENE_REF_H);
    r->gpustat = gpu_read_gpustat() & GPUSTAT_STATE_MASK;
    memset(&r->display, 0, sizeof r->display);
    gpu_get_display_info(&r->display);
}

static uint16_t pixel(int x, int y) { return gpu_get_vram()[y * GPU_VRAM_WIDTH + x]; }

static uint32_t le32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* The guest's GPUREAD words against the reference picture, row by row, two pixels a word. */
static int check_readback(const uint8_t* words) {
    int i;
    for (i = 0; i < GPU_SCENE_READ_WORDS; ++i) {
        const int p = 2 * i, x = GPU_SCENE_READ_X + p % GPU_SCENE_READ_W,
                  y = GPU_SCENE_READ_Y + p / GPU_SCENE_READ_W;
        const uint32_t want = (uint32_t)pixel(x, y) | (uint32_t)pixel(x + 1, y) << 16;
        const uint32_t got = le32(words + 4 * i);
        if (got != want) {
            printf("FAIL gpu scene: GPUREAD word %d (pixels (%d, %d)) 0x%08X, reference 0x%08X\n",
                   i, x, y, (unsigned)got, (unsigned)want);
            return 0;
        }
    }
    return 1;
}

/* Known pixels of the reference picture: proof that the scene drew at all. */
static int check_reference_pixels(void) {
    int x, y, ok = 1;
    if (pixel(GPU_SCENE_BG_X, GPU_SCENE_BG_Y) != GPU_SCENE_BG_COLOR) {
        printf("FAIL gpu scene: background pixel 0x%04X, expected 0x%04X\n",
               pixel(GPU_SCENE_BG_X, GPU_SCENE_BG_Y), GPU_SCENE_BG_COLOR);
        ok = 0;
    }
    if (pixel(GPU_SCENE_FILL_X, GPU_SCENE_FILL_Y) != GPU_SCENE_FILL_COLOR) {
        printf("FAIL gpu scene: fill pixel 0x%04X, expected 0x%04X\n",
               pixel(GPU_SCENE_FILL_X, GPU_SCENE_FILL_Y), GPU_SCENE_FILL_COLOR);
        ok = 0;
    }
    /* First texture halfword: texels 0, 1, 2, 3 of row 0. */
    if (pixel(GPU_SCENE_TEX_X, 0) != 0x3210u) {
        printf("FAIL gpu scene: texture halfword 0x%04X, expected 0x3210\n",
               pixel(GPU_SCENE_TEX_X, 0));
        ok = 0;
    }
    for (y = 0; y < GPU_SCENE_COPY_H && ok; ++y)
        for (x = 0; x < GPU_SCENE_COPY_W; ++x)
            if (pixel(GPU_SCENE_COPY_DST_X + x, GPU_SCENE_COPY_DST_Y + y) != pixel(x, y)) {
                printf("FAIL gpu scene: copied pixel (%d, %d) differs from its source\n", x, y);
                ok = 0;
                break;
            }
    /* The flat red triangle (vertex (10, 10) moved by the offset (8, 4)) covers (30, 30). */
    if (pixel(30, 30) != 0x001Fu) {
        printf("FAIL gpu scene: triangle pixel 0x%04X, expected 0x001F\n", pixel(30, 30));
        ok = 0;
    }
    return ok;
}

int main(int argc, char** argv) {
    static CPUState cpu;
    SceneResult guest, host;
    uint8_t readback[4 * GPU_SCENE_READ_WORDS];
    uint32_t entry = 0, address;
    uint8_t tty[PSX_GUEST_TTY_RING_BYTES];
    size_t i, n;
    int ok = 1;
    if (argc != 2) {
        fprintf(stderr, "usage: %s <program.exe>\n", argv[0]);
        return 2;
    }
    if (!harness_boot(&cpu, argv[1], &entry)) return 2;
    gpu_init();
    harness_run_from(&cpu, entry);
    n = psx_guest_tty_snapshot(tty, sizeof tty, NULL);
    fwrite(tty, 1, n, stdout);
    /* The guest returns the address of its read-back words, after a magic word. */
    address = cpu.gpr[2] & 0x1FFFFFFFu;
    if (address == 0 || (address & 3u) != 0 ||
        address + 4u * (1u + GPU_SCENE_READ_WORDS) > PSX_RAM_2MB ||
        le32(memory_get_ram_ptr() + address) != GPU_SCENE_READ_MAGIC) {
        printf("FAIL gpu scene: the guest program returned 0x%08X, no read-back buffer\n",
               (unsigned)cpu.gpr[2]);
        return 1;
    }
    memcpy(readback, memory_get_ram_ptr() + address + 4u, sizeof readback);
    capture(&guest);

    /* Reference: the same words from the host, on a freshly reset GPU. */
    gpu_init();
    for (i = 0; i < GPU_SCENE_WRITE_COUNT; ++i) {
        if (gpu_scene_writes[i].port == GPU_SCENE_GP1) {
            gpu_write_gp1(gpu_scene_writes[i].word);
        } else {
            gpu_set_gp0_source(0x1F801810u);
            gpu_write_gp0(gpu_scene_writes[i].word);
        }
    }
    capture(&host);
    ok = check_reference_pixels();
    {
        const SceneResult* runs[2] = {&guest, &host};
        const char* names[2] = {"the guest", "the host"};
        for (i = 0; i < 2; ++i)
            if (runs[i]->ref_crc != GPU_SCENE_REF_CRC) {
                printf(
                    "FAIL gpu scene: reference rectangle (%d, %d) %dx%d after %s has CRC-32 "
                    "0x%08X, the "
                    "independent model 0x%08X\n",
                    GPU_SCENE_REF_X, GPU_SCENE_REF_Y, GPU_SCENE_REF_W, GPU_SCENE_REF_H, names[i],
                    (unsigned)runs[i]->ref_crc, (unsigned)GPU_SCENE_REF_CRC);
                ok = 0;
            }
    }
    if (!check_readback(readback)) ok = 0;

    if (guest.crc != host.crc) {
        printf("FAIL gpu scene: VRAM CRC-32 0x%08X after the guest, 0x%08X from the host\n",
               (unsigned)guest.crc, (unsigned)host.crc);
        ok = 0;
    }
    if (guest.gpustat != host.gpustat) {
        printf("FAIL gpu scene: GPUSTAT 0x%08X after the guest, 0x%08X from the host\n",
               (unsigned)guest.gpustat, (unsigned)host.gpustat);
        ok = 0;
    }
    if (memcmp(&guest.display, &host.display, sizeof guest.display) != 0) {
        printf(
            "FAIL gpu scene: display state differs (guest %dx%d at (%d, %d), host %dx%d at (%d, "
            "%d))\n",
            (int)guest.display.width, (int)guest.display.height, (int)guest.display.display_x,
            (int)guest.display.display_y, (int)host.display.width, (int)host.display.height,
            (int)host.display.display_x, (int)host.display.display_y);
        ok = 0;
    }
    if (!ok) return 1;
    printf("VRAM CRC-32 0x%08X, GPUSTAT 0x%08X, %zu port writes\n", (unsigned)host.crc,
           (unsigned)host.gpustat, (size_t)GPU_SCENE_WRITE_COUNT);
    printf("PASS gpu scene\n");
    return 0;
}
