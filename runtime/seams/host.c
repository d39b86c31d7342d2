/* Stand-in for host start-up and the host frame loop (subsystems 10 and 11) until they are
 * built: the frame counter, persisted game options (none loaded), the render-pass store target
 * (no render pass runs) and the presenter's counters. */
#include <stddef.h>
#include <stdint.h>

/* Generated code declares it extern: one non-static global. */
uint64_t s_frame_count;

uint32_t g_present_slow_count;
int g_present_vsync_disabled;

int psx_game_option_store(uint32_t address, int value) {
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
