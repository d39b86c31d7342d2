/* What the GPU model asks of the layers above it: the mods' VBlank hooks, replacement texture
 * banks and text translation, and two device facts (a memory-card transfer that holds the
 * present back, a recently active movie decoder). A const table start-up registers once; unset
 * tables and entries behave as written beside each entry (the program has no such part). */
#ifndef GPU_UPCALLS_H
#define GPU_UPCALLS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GpuUpcalls {
    /* Once per VBlank, before the VBlank interrupt is raised. Unset: nothing. */
    void (*vblank)(void);
    /* The replacement texture bank of the shaded textured triangle whose count packet words from
     * RAM address source are given (0: none); its precise coordinates and depth scales, non-zero
     * when known. Unset: 0 (the triangle draws from VRAM as sent), 0. */
    uint32_t (*texture_packet_bank)(uint32_t source, const uint32_t* words, int count);
    int (*texture_packet_precision)(uint32_t source, float scales[3], float coords[6]);
    /* A CPU-to-VRAM upload of the rectangle landed. Unset: nothing (no text is translated). */
    void (*vram_upload)(int x, int y, int w, int h);
    /* A memory-card transfer asks the netplay present to wait. Unset: 0. */
    int (*hold_present_for_card)(void);
    /* The movie decoder ran within the last frames frames. Unset: 0. */
    int (*movie_recently_active)(int frames);
} GpuUpcalls;

/* Registration: the table must outlive the run; NULL unregisters. */
void gpu_register_upcalls(const GpuUpcalls* upcalls);

/* Forwarders with the unset behaviour above. */
void gpu_upcall_vblank(void);
uint32_t gpu_upcall_texture_packet_bank(uint32_t source, const uint32_t* words, int count);
int gpu_upcall_texture_packet_precision(uint32_t source, float scales[3], float coords[6]);
void gpu_upcall_vram_upload(int x, int y, int w, int h);
int gpu_upcall_hold_present_for_card(void);
int gpu_upcall_movie_recently_active(int frames);

#ifdef __cplusplus
}
#endif

#endif
