/* Placeholders of the pres group until its files are written; delete each as it is built. */
#include <stddef.h>

#include "gpu_backend.h"
#include "vk_internal.h"
#include "vk_renderer.h"

/* Holds the current performance record and inert versions of the presentation, timing and hook
   functions. Presents return 0 without touching a swapchain, and settings are discarded. */
VkPerfRecord s_perf_cur;
void vk_perf_close(void) {}
/* The two times are not subtracted: from 1000 to 5000 also gives 0. */
uint32_t vk_elapsed_us(uint64_t from, uint64_t to) { return 0; }
void vk_present_free(void) {}
void vk_renderer_sync_cpu(void) {}
void vk_renderer_restage_vram_after_savestate(void) {}
void vk_renderer_set_present_mode(int mode) {}
void vk_renderer_set_display_aspect(int num, int den) {}
int vk_renderer_present_vram(int x, int y, int w, int h, int smooth, int dx, int dy, int dw, int dh) { return 0; }
int vk_renderer_present_wide(int base_x, int y, int h, int smooth, int dx, int dy, int dw, int dh) { return 0; }
int vk_renderer_present_cpu(const uint32_t* px, int w, int h, int smooth, int dx, int dy, int dw, int dh) { return 0; }
int vk_renderer_present_blank(void) { return 0; }
void vk_renderer_extent(int* w, int* h) {}
/* buf receives not even a terminator, so it must not be read as a string after the 0 return. */
int vk_perf_json(char* buf, int size, int count) { return 0; }
void vk_renderer_counters(uint64_t* batches, uint64_t* copies, uint64_t* readbacks, uint64_t* presents) {}
/* Both callbacks are dropped without being stored, so registering them here leads to no call. */
void vk_renderer_set_overlay_hooks(int (*place)(int sw, int sh, VkOverlayImage* out, int max),
                                   void (*done)(void)) {}
void vk_renderer_set_shot_hooks(int (*want)(void), void (*got)(const uint32_t* px, int w, int h)) {}
