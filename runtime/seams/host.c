/* Stand-in for the parts of the host frame loop (subsystem 11) that are not built: the render-pass
 * store target (no render pass runs), the presenter's counters, the stack profile, the device stream
 * wrapper (no audio device), the OSD volume, pad override and netplay barrier, the load-transition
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

/* No audio device stream exists: nothing is queued, locking has nothing to exclude. */
__attribute__((weak)) int psx_sdl_audio_queued_size(void) { return 0; }
__attribute__((weak)) int psx_sdl_audio_queue(uint32_t device, const void* data, uint32_t bytes) {
    (void)device; (void)data; (void)bytes;
    return -1;
}
__attribute__((weak)) void psx_sdl_audio_clear(void) {}
__attribute__((weak)) void psx_sdl_audio_lock(uint32_t device) { (void)device; }
__attribute__((weak)) void psx_sdl_audio_unlock(uint32_t device) { (void)device; }

/* The host volume without the OSD: stored and clamped, full by default. */
static int s_seam_volume = 100;
__attribute__((weak)) int host_volume_get(void) { return s_seam_volume; }
__attribute__((weak)) void host_volume_set(int volume) {
    s_seam_volume = volume < 0 ? 0 : (volume > 100 ? 100 : volume);
}

/* The self-check's synthetic buttons go to pad slot 0. */
void sio_set_pad_state_slot(int slot, uint16_t buttons);
__attribute__((weak)) void apply_input_override_to_sio(uint16_t word) {
    sio_set_pad_state_slot(0, word);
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

/* The host setters that the built-in mod plug-ins call: until the frame loop's mod settings are
 * built, a plug-in's request leaves the host's own loading and disc speed and shows no bezel. */
__attribute__((weak)) void psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release_frames) {
    (void)multiplier;
    (void)release_frames;
}
__attribute__((weak)) void psx_mod_set_disc_speed(uint32_t divisor, uint32_t instant_budget) {
    (void)divisor;
    (void)instant_budget;
}
__attribute__((weak)) void psx_mod_set_bezel_artwork(const char* path) { (void)path; }
