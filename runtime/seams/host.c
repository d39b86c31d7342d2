/* Stand-in for the parts of the host frame loop (subsystem 11) that are not built: the render-pass
 * store target (no render pass runs), the presenter's counters, the stack profile, the OSD volume
 * and the netplay barrier (no session: admitted at once), the load-transition
 * log, the post-load probe and the widescreen projection refresh. The frame counter and the game
 * option store are weak: the host frame and game-options modules define them for the program, and
 * these keep core tests without the host linking. */
#include <stddef.h>
#include <stdint.h>
#include <time.h>

/* Generated code declares it extern: one non-static global. */
__attribute__((weak)) uint64_t s_frame_count;

uint32_t g_present_slow_count;
int g_present_vsync_disabled;

__attribute__((weak)) int psx_game_option_store(uint32_t address, int value) {
    (void)address;
    return value;
}

struct RenderPassStoreTarget;
int render_pass_store_to(struct RenderPassStoreTarget* target, uint32_t address, uint32_t value,
                         int size) {
    (void)target; (void)address; (void)value; (void)size;
    return -1;
}

int stack_profile_json(char* buf, size_t size) {
    if (buf && size) buf[0] = '\0';
    return 0;
}

/* The host volume without the OSD: stored and clamped, full by default. */
static int s_seam_volume = 100;
__attribute__((weak)) int host_volume_get(void) { return s_seam_volume; }
__attribute__((weak)) void host_volume_set(int volume) {
    s_seam_volume = volume < 0 ? 0 : (volume > 100 ? 100 : volume);
}

/* Without a netplay session the barrier admits at once. */
__attribute__((weak)) int netplay_barrier_admit(int tick) {
    (void)tick;
    return 0;
}

__attribute__((weak)) void load_transition_note(int read, int loading, int accelerated, int run) {
    (void)read; (void)loading; (void)accelerated; (void)run;
}
__attribute__((weak)) void post_load_probe_on_vblank(int accelerated, int presented) {
    (void)accelerated; (void)presented;
}
__attribute__((weak)) void refresh_widescreen_projection(void) {}

/* The monotonic millisecond clock, for libraries linked without the host (the host's own copy
 * replaces this one in the program). */
__attribute__((weak)) uint64_t psx_host_mono_ms(void) {
    struct timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) == 0) {
        return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
    }
    return (uint64_t)time(NULL) * 1000u;
}
