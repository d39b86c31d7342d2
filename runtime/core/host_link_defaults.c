/* Defaults of the host's functions and counters for links of the machine core without the host
 * (its test suites, guest harnesses and benchmarks). Each is weak: the host modules define them
 * for the program. */
#include <stddef.h>
#include <stdint.h>
#include <time.h>

/* Generated code declares it extern: one non-static global. */
__attribute__((weak)) uint64_t s_frame_count;

__attribute__((weak)) uint32_t g_present_slow_count;
__attribute__((weak)) int g_present_vsync_disabled;

__attribute__((weak)) int psx_game_option_store(uint32_t address, int value) {
    (void)address;
    return value;
}

__attribute__((weak)) int stack_profile_json(char* buf, size_t size) {
    if (buf && size) buf[0] = '\0';
    return 0;
}

__attribute__((weak)) uint64_t psx_host_mono_ms(void) {
    struct timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) == 0) {
        return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
    }
    return (uint64_t)time(NULL) * 1000u;
}

/* No on-screen display: toasts go nowhere. No key map: every action label is empty. */
__attribute__((weak)) void host_osd_push(const char* text, int ms) {
    (void)text; (void)ms;
}
__attribute__((weak)) const char* host_keymap_label(int action, char* buf, size_t size) {
    (void)action;
    if (!buf || size == 0) return "";
    buf[0] = '\0';
    return buf;
}

/* Save-state notifications without the host frame: a saved slot still makes the menu redraw; the
 * host resets have nothing to reset. */
void psx_savestate_menu_note_slots_changed(void);
void psx_netplay_on_rb_snap_loaded(void);
__attribute__((weak)) void psx_frontend_on_savestate_notify(int is_load, int slot, int ok) {
    (void)slot;
    if (!is_load && ok) psx_savestate_menu_note_slots_changed();
}
__attribute__((weak)) void psx_frontend_on_savestate_loaded(void) {}
__attribute__((weak)) void psx_frontend_on_rb_snap_loaded(void) { psx_netplay_on_rb_snap_loaded(); }

/* The setters the built-in mod plug-ins call: without the host a plug-in's request changes no
 * loading or disc speed and shows no bezel. */
__attribute__((weak)) void psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release_frames) {
    (void)multiplier;
    (void)release_frames;
}
__attribute__((weak)) void psx_mod_set_disc_speed(uint32_t divisor, uint32_t instant_budget) {
    (void)divisor;
    (void)instant_budget;
}
__attribute__((weak)) void psx_mod_set_bezel_artwork(const char* path) { (void)path; }
