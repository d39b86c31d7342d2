/* Defaults of the host's functions and counters for links of the machine core without the host
 * (its test suites, guest harnesses and benchmarks). Each is weak: the host modules define them
 * for the program. */
#include <stddef.h>
#include <stdint.h>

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
