/* Host runner of the SPU guest program: boots the recompiled EXE on the machine core with the SPU
 * initialised and an audio pump that renders the frames elapsed in guest time (768 cycles each),
 * as the host audio pump does, then prints the guest's console output. */
#include <stdio.h>

#include "harness_runtime.h"
#include "interrupts.h"
#include "psx_guest_tty.h"
#include "spu_state.h"

#define CYCLES_PER_FRAME 768u

static uint64_t s_rendered_cycles;
static uint64_t s_frames;

static void render_elapsed(void) {
    static int16_t buf[SPU_RENDER_CHUNK_FRAMES * 2];
    uint64_t now = psx_get_cycle_count();
    while (now - s_rendered_cycles >= CYCLES_PER_FRAME) {
        uint64_t frames = (now - s_rendered_cycles) / CYCLES_PER_FRAME;
        int n = frames > SPU_RENDER_CHUNK_FRAMES ? SPU_RENDER_CHUNK_FRAMES : (int)frames;
        spu_render(buf, n);
        s_rendered_cycles += (uint64_t)n * CYCLES_PER_FRAME;
        s_frames += (uint64_t)n;
    }
}

int main(int argc, char** argv) {
    static CPUState cpu;
    uint32_t entry = 0;
    uint8_t tty[PSX_GUEST_TTY_RING_BYTES];
    size_t n;
    if (argc != 2) {
        fprintf(stderr, "usage: %s <program.exe>\n", argv[0]);
        return 2;
    }
    if (!harness_boot(&cpu, argv[1], &entry)) return 2;
    spu_init();
    s_rendered_cycles = psx_get_cycle_count();
    psx_set_midframe_audio_pump(render_elapsed);
    harness_run_from(&cpu, entry);

    n = psx_guest_tty_snapshot(tty, sizeof tty, NULL);
    fwrite(tty, 1, n, stdout);
    fprintf(stderr, "spu runner: %llu frames rendered in %llu guest cycles\n",
            (unsigned long long)s_frames, (unsigned long long)psx_get_cycle_count());
    return 0;
}
