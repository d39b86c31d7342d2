/* Guest program: draws the shared GPU scene by writing every word of the list to the GP0/GP1
   ports itself, polling GPUSTAT before each GP0 word (bit 26 before a command, bit 28 before its
   further words) as a program without DMA does, reads a rectangle back through GPUREAD and
   returns the address of the words read (0 when the GPU never got ready) to the runner. */
#include "guest.h"

#include "gpu_scene.h"

#define GP0 (*(volatile uint32_t*)0x1F801810u)
#define GP1 (*(volatile uint32_t*)0x1F801814u)
#define GPUSTAT_READY_CMD (1u << 26)
#define GPUSTAT_READY_READ (1u << 27)
#define GPUSTAT_READY_BLOCK (1u << 28)
#define WAIT_LIMIT 100000

/* 1 once GPUSTAT shows the ready bit, 0 when it never does. */
/* Magic word, then the pixels read back, two to a word. */
static uint32_t s_readback[1 + GPU_SCENE_READ_WORDS];

static int wait_ready(uint32_t bit) {
    int i;
    for (i = 0; i < WAIT_LIMIT; ++i)
        if (GP1 & bit) return 1;
    return 0;
}

int main(void) {
    unsigned i;
    for (i = 0; i < GPU_SCENE_WRITE_COUNT; ++i) {
        const GpuSceneWrite* w = &gpu_scene_writes[i];
        if (w->port == GPU_SCENE_GP1) {
            GP1 = w->word;
            continue;
        }
        if (!wait_ready(w->port == GPU_SCENE_CMD ? GPUSTAT_READY_CMD : GPUSTAT_READY_BLOCK)) {
            guest_printf("GPUSTAT 0x%08x never ready for word %u (0x%08x)\n", (unsigned)GP1, i,
                         (unsigned)w->word);
            guest_fail("gpu_scene_guest", "GPU not ready");
            return 0;
        }
        GP0 = w->word;
    }
    guest_printf("gpu scene guest: %u port writes sent\n", i);

    if (!wait_ready(GPUSTAT_READY_CMD)) return 0;
    GP0 = 0xC0000000u;
    GP0 = GPU_SCENE_YX(GPU_SCENE_READ_X, GPU_SCENE_READ_Y);
    GP0 = GPU_SCENE_YX(GPU_SCENE_READ_W, GPU_SCENE_READ_H);
    if (!wait_ready(GPUSTAT_READY_READ)) {
        guest_fail("gpu_scene_guest", "GPUREAD never ready");
        return 0;
    }
    for (i = 0; i < GPU_SCENE_READ_WORDS; ++i) s_readback[1 + i] = GP0;
    s_readback[0] = GPU_SCENE_READ_MAGIC;
    return (int)(uintptr_t)s_readback;
}
