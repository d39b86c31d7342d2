/* The registered table of gpu_upcalls.h and its forwarders; each forwarder carries the behaviour
 * the table documents for a program without that part. */
#include "gpu_upcalls.h"

static const GpuUpcalls* s_up;

void gpu_register_upcalls(const GpuUpcalls* upcalls) { s_up = upcalls; }

#define HAS(entry) (s_up && s_up->entry)

void gpu_upcall_vblank(void) {
    if (HAS(vblank)) s_up->vblank();
}
uint32_t gpu_upcall_texture_packet_bank(uint32_t source, const uint32_t* words, int count) {
    return HAS(texture_packet_bank) ? s_up->texture_packet_bank(source, words, count) : 0u;
}
int gpu_upcall_texture_packet_precision(uint32_t source, float scales[3], float coords[6]) {
    return HAS(texture_packet_precision) ? s_up->texture_packet_precision(source, scales, coords)
                                         : 0;
}
void gpu_upcall_vram_upload(int x, int y, int w, int h) {
    if (HAS(vram_upload)) s_up->vram_upload(x, y, w, h);
}
int gpu_upcall_hold_present_for_card(void) {
    return HAS(hold_present_for_card) ? s_up->hold_present_for_card() : 0;
}
int gpu_upcall_movie_recently_active(int frames) {
    return HAS(movie_recently_active) ? s_up->movie_recently_active(frames) : 0;
}
