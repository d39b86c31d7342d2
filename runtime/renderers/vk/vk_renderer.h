/* The Vulkan renderer: the back-end table VK_BACKEND and what the host drives it with. It draws
 * on the GPU, which holds the authoritative VRAM once the renderer is up; the CPU copy is made
 * current by vk_renderer_sync_cpu (and by the table's sync slot before every CPU-side read).
 * Everything runs on the emulation thread. */
#ifndef VK_RENDERER_H
#define VK_RENDERER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct SDL_Window;
struct GpuBackend;

const struct GpuBackend* vk_backend_get(void);

/* Brings the renderer up on a window made with the Vulkan flag: 1 when ready, 0 after one
 * "zandrel: vulkan: ..." line naming the failing step (the host then draws with software). */
int vk_renderer_init_context(struct SDL_Window* window);
int vk_renderer_ready(void);
/* Makes the CPU VRAM current, then destroys everything; nothing happens when it never started. */
void vk_renderer_shutdown(void);

/* Copies the GPU VRAM into the CPU VRAM when the GPU holds newer pixels. */
void vk_renderer_sync_cpu(void);
/* The CPU VRAM was replaced (a state load): the GPU copy takes it whole. */
void vk_renderer_restage_vram_after_savestate(void);

/* Nonzero presents in step with the display without blocking (MAILBOX), 0 at once (IMMEDIATE);
 * FIFO where the surface lacks the mode asked. Set before initialisation, or later: a running
 * renderer rebuilds its swapchain with the new mode at its next present. */
void vk_renderer_set_present_mode(int mode);
/* The display aspect (4:3 when either term is <= 0): a present whose rectangle has no size is
 * letterboxed by it inside the window. The host letterboxes itself and passes its rectangle. */
void vk_renderer_set_display_aspect(int num, int den);

/* Presents VRAM area (x, y, w, h) scaled into window rectangle (dx, dy, dw, dh) on black, linear
 * scaling with smooth on (dw or dh <= 0: the renderer's own letterbox). An area crossing a VRAM
 * edge wraps there. 0 when the renderer is not running; 1 otherwise, also when the frame was
 * skipped (a window of no size or minimised, no image acquired). */
int vk_renderer_present_vram(int x, int y, int w, int h, int smooth, int dx, int dy, int dw,
                             int dh);
/* The same for rows y .. y + h - 1 of the native-wide surface of framebuffer base_x, its whole
 * width: 0 when there is no such surface (the host then presents the VRAM area), else 1. */
int vk_renderer_present_wide(int base_x, int y, int h, int smooth, int dx, int dy, int dw, int dh);
/* The same for a CPU picture of 0xFFRRGGBB pixels, w x h, rows of w (a frame of 1 to 239 rows
 * in the renderer's own letterbox takes its share of 240 rows); a null or empty picture, or one
 * the renderer cannot stage, presents black instead. */
int vk_renderer_present_cpu(const uint32_t* px, int w, int h, int smooth, int dx, int dy, int dw,
                            int dh);
/* Presents black. */
int vk_renderer_present_blank(void);
/* The window's size in pixels as the swapchain last saw it. */
void vk_renderer_extent(int* w, int* h);

/* What the host draws over every presented picture (its on-screen display and overlays): at
 * each present `place` fills at most `max` images for a swapchain of sw x sh pixels, each of
 * 0xAARRGGBB pixels (w x h, rows of w) scaled by whole nearest pixels into (x, y, dw, dh), in
 * drawing order, and returns how many; `done` runs after every present. Either may be null. */
typedef struct VkOverlayImage {
    const uint32_t* pixels;
    int w, h;
    int x, y, dw, dh;
} VkOverlayImage;
#define VK_OVERLAY_MAX 4
void vk_renderer_set_overlay_hooks(int (*place)(int sw, int sh, VkOverlayImage* out, int max),
                                   void (*done)(void));

/* Window screenshots: at each present `want` says whether the host waits for one; then the image
 * as it goes to the window (overlays included) is read back and, after the present, handed to
 * `got` as 0xFFRRGGBB pixels (w x h, rows of w), or NULL when it could not be read. A present
 * that does not happen (a window of no size, a failed present) hands nothing. */
void vk_renderer_set_shot_hooks(int (*want)(void), void (*got)(const uint32_t* px, int w, int h));

/* The newest `count` present records (at most 256), oldest first, as a JSON array: frame, time,
 * waits, and the work each present followed (the debug server's statistics). Returns the length;
 * the text never passes `size`. */
int vk_perf_json(char* buf, int size, int count);

/* Counters for the benchmark: batches drawn, copies, read-backs and presents since start-up. */
void vk_renderer_counters(uint64_t* batches, uint64_t* copies, uint64_t* readbacks,
                          uint64_t* presents);

#ifdef __cplusplus
}
#endif

#endif /* VK_RENDERER_H */
