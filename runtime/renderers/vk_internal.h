/* Vulkan renderer internals shared by its vk_*.c files. The renderer keeps the PS1 VRAM in one
 * device-local storage buffer (one 32-bit word per 16-bit pixel) and draws with compute: the CPU
 * side turns each primitive into row spans exactly as the software rasteriser walks it, and the
 * raster program shades those spans per pixel with the software rasteriser's arithmetic. Spans are
 * binned by row stretch, so one dispatch draws a whole batch in order; a batch ends where a
 * texture read would see pixels the batch itself draws (or has read and would overwrite). At an
 * internal scale S above 1 every draw is walked a second time at S times the resolution into a
 * scaled colour target after the surfaces (vk_scale.c); the 1x VRAM stays the one the guest and
 * every read-back see, and textures are sampled from it as on the console. */
#ifndef VK_INTERNAL_H
#define VK_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "vk_api.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VKR_VRAM_W 1024
#define VKR_VRAM_H 512
/* Native-wide surfaces live in the same storage buffer below VRAM, one 2048 x 512 layer each, so
 * one raster dispatch draws a batch into VRAM and a surface. Span rows 512 (slot + 1) onwards are
 * a surface's rows; VRAM rows are 1024 words apart in the buffer and surface rows 2048. */
#define VKR_WIDE_SLOTS 4
#define VKR_MAX_SC_IMAGES 8 /* swapchain images the renderer keeps */
#define VKR_WIDE_MAX_W 2048
#define VKR_ROWS (VKR_VRAM_H * (1 + VKR_WIDE_SLOTS))
#define VKR_WIDE_BASE_WORD (VKR_VRAM_W * VKR_VRAM_H) /* buffer word of surface row 0, column 0 */
#define VKR_BUFFER_WORDS (VKR_WIDE_BASE_WORD + VKR_WIDE_MAX_W * VKR_VRAM_H * VKR_WIDE_SLOTS)
/* The scaled colour target (1024 S x 512 S words, only at S above 1) follows the surfaces; its
 * span rows come after theirs. */
#define VKR_SCALE_MAX 4
#define VKR_SCALED_BASE_WORD VKR_BUFFER_WORDS
#define VKR_SCALED_ROW0 VKR_ROWS
#define VKR_BIN_SHIFT 6 /* 64-pixel stretches of each row */
#define VKR_BINS_PER_ROW (VKR_VRAM_W >> VKR_BIN_SHIFT)
#define VKR_WIDE_BINS_PER_ROW (VKR_WIDE_MAX_W >> VKR_BIN_SHIFT)
#define VKR_VRAM_BINS (VKR_VRAM_H * VKR_BINS_PER_ROW)
#define VKR_BINS (VKR_VRAM_BINS + VKR_VRAM_H * VKR_WIDE_SLOTS * VKR_WIDE_BINS_PER_ROW)
/* Bins of the scaled target at the largest scale: 512 S rows of 16 S stretches. */
#define VKR_ALL_BINS (VKR_BINS + VKR_VRAM_BINS * VKR_SCALE_MAX * VKR_SCALE_MAX)
/* One dispatch row holds at most this many bins (the least work-group count a device offers);
 * the bin buffer has room for whole rows. */
#define VKR_GROUPS_PER_ROW 65535u
#define VKR_BIN_SLOTS \
    (((VKR_ALL_BINS + VKR_GROUPS_PER_ROW - 1) / VKR_GROUPS_PER_ROW) * VKR_GROUPS_PER_ROW)
#define VKR_MAX_SPANS 65536
#define VKR_MAX_PRIMS 16384
#define VKR_MAX_INDEX (VKR_MAX_SPANS * VKR_WIDE_BINS_PER_ROW)
#define VKR_MAX_DATA (VKR_VRAM_W * VKR_VRAM_H * 2)
#define VKR_OUT_WORDS (VKR_WIDE_MAX_W * VKR_VRAM_H) /* the widest picture: a whole surface */

enum { VKR_FLAT, VKR_GOURAUD, VKR_TEX, VKR_SPRITE, VKR_SCALED, VKR_FILL, VKR_UPLOAD };

/* Prim flags (the raster program's reading of them). */
#define VKR_F_SEMI 1u
#define VKR_F_MASK_SET 8u
#define VKR_F_MASK_CHECK 16u
#define VKR_F_PLAIN 128u
#define VKR_F_SHADED 256u
#define VKR_F_PERSPECTIVE 512u
#define VKR_F_TEXTURED 1024u
#define VKR_F_FILTER 2048u
/* The bilinear filter's sample offset at 1x (0.5 - 1/64), as the software rasteriser's. */
#define VKR_FILTER_OFFSET 0.484375f

typedef struct VkrSpan {
    int32_t y, x0, x1, prim;
    int32_t left, right, kind, scale; /* scale: S for a span of the scaled target, else 0 */
    float a[16];
} VkrSpan;

typedef struct VkrPrim {
    uint32_t flags, clut, page, window, modc, color, p0, p1;
} VkrPrim;

typedef struct VkrBin {
    uint32_t bin, start, count, pad;
} VkrBin;

typedef struct VkrBuffer {
    VkBuffer buf;
    VkDeviceMemory mem;
    void* map; /* host-visible buffers only */
    VkDeviceSize size;
} VkrBuffer;

/* Draw state latched by the table's setters, as the software rasteriser keeps it. */
typedef struct VkrDrawState {
    int32_t clip_x1, clip_y1, clip_x2, clip_y2;
    int32_t semi_on, semi_mode, mask_set, mask_check;
    uint8_t tw_mask_x, tw_mask_y, tw_off_x, tw_off_y;
    uint8_t mod_r, mod_g, mod_b;
    int32_t raw_texture, texture_filter;
    int32_t uv_lim[4]; /* the filter's clamp rectangle: u lo, v lo, u hi, v hi */
    int32_t perspective_valid;
    float perspective_q[3];
    int32_t precise_valid;
    int32_t precise_x16[3]; /* 16.16 columns of the last precise triangle */
} VkrDrawState;

/* The native-wide configuration and its surfaces, as the software rasteriser keeps them. */
typedef struct VkrWide {
    int32_t w, off; /* surface width (0: none) and side margin */
    int32_t view_enabled, view_shift, pad_left, pad_right;
    int32_t base[VKR_WIDE_SLOTS]; /* framebuffer base of each slot, -1 when free */
    int32_t cur;                  /* slot drawn into besides VRAM, -1 for none */
    int32_t cur_base;
    int32_t bd_prims, bd_applied; /* gated primitives and stretched draws since the last present */
} VkrWide;

/* One present's statistics for the debug server (vk_perf_json), fields in the record's order.
 * Work recordings, submissions and GPU syncs are one each per work submission (vkr_submit_wait);
 * wait_us adds its waits and the present's own wait for its submission; alloc counts the
 * host-visible buffers made. This renderer has no pack pass and no blit draws: pack and blit
 * stay 0. */
typedef struct VkrPerf {
    uint32_t f;
    uint64_t qpc;
    uint32_t wait_us, acquire_us, present_us, alloc, alloc_kb, oneshot, submit, sync, pack, blit,
        upload, copy, geo, tex, wide, wclr;
} VkrPerf;
#define VKR_PERF_RING 256

typedef struct VkRenderer {
    void* window;
    VkInstance instance;
    VkSurfaceKHR surface;
    VkPhysicalDevice phys;
    VkDevice dev;
    uint32_t qfam;
    VkQueue queue;
    VkPhysicalDeviceMemoryProperties memprops;
    VkCommandPool pool;
    VkCommandBuffer cmd;
    VkFence fence;
    VkDescriptorSetLayout dsl;
    VkPipelineLayout layout;
    VkDescriptorPool dpool;
    VkDescriptorSet set;
    VkPipeline pipe_raster, pipe_copy, pipe_display;
    VkrBuffer vram, spans, prims, bins, index, data, out;
    /* Presentation. */
    VkSwapchainKHR swapchain;
    VkFormat sc_format;
    int sc_readable;          /* the images can be copied out (screenshots) */
    int sc_attachable;        /* the images can be drawn into (the present pass) */
    VkPresentModeKHR sc_mode; /* the swapchain's present mode */
    VkExtent2D sc_extent;
    int sc_window_w, sc_window_h; /* the window's size the swapchain was made for */
    uint32_t sc_count;
    VkImage sc_images[VKR_MAX_SC_IMAGES];
    VkSemaphore sem_acquire, sem_render[VKR_MAX_SC_IMAGES];
    /* The picture of a present (the display program's output or a CPU picture), sampled by the
     * present pass or blitted by its fallback; its layout is tracked (vkr_img_to). */
    VkImage pic_img;
    VkDeviceMemory pic_mem;
    VkImageView pic_view;
    VkImageLayout pic_layout;
    uint32_t pic_w, pic_h;
    int present_mode_req;
    int ctx_ok;
    /* Batch being built. */
    uint32_t nspans, nprims, ndata, cur_prim;
    uint8_t written[VKR_VRAM_H / 16][VKR_VRAM_W / 16];
    uint8_t read[VKR_VRAM_H / 16][VKR_VRAM_W / 16];
    int batch_reads;  /* any tile marked read */
    int batch_wide;   /* any span below VRAM (a wide surface) */
    int batch_scaled; /* any span of the scaled target */
    uint32_t nindex;  /* bin index entries the batch's spans take */
    /* The internal scale (1..4), fixed when the context is made; scale_said: a later change was
     * reported as not applied. */
    int scale, scale_said;
    /* Where the span walkers draw: row 0 of the target (0 VRAM, else a wide surface's layer) and,
     * for a surface, its columns (its rows are the drawing area's). */
    int32_t tgt_row0, tgt_x1, tgt_x2;
    int32_t tgt_scale; /* S while the walkers draw into the scaled target, else 0 */
    VkrWide wide;
    int gpu_ahead; /* the GPU VRAM holds pixels the CPU copy lacks */
    uint16_t* cpu_vram;
    VkrDrawState st;
    /* Counters for the benchmark and diagnostics. */
    uint64_t batches, copies, readbacks, presents;
    VkrPerf perf_cur; /* counters since the last closed record */
    VkrPerf perf_ring[VKR_PERF_RING];
    uint32_t perf_head; /* records closed so far */
} VkRenderer;

extern VkRenderer vkr;

/* vk_device.c */
int vkr_find_memory(uint32_t type_bits, VkMemoryPropertyFlags props, uint32_t* out);
int vkr_buffer_create(VkrBuffer* b, VkDeviceSize size, VkBufferUsageFlags usage, int host);
/* A device-local BGRA image of w x h that transfers copy into and out of, with its memory bound;
 * 0 on failure, leaving what was made in *img and *mem for the caller to destroy. */
int vkr_transfer_image_create(uint32_t w, uint32_t h, VkImage* img, VkDeviceMemory* mem);
/* The same with the given usage, and a colour view in *view when view is not NULL. */
int vkr_image_create(uint32_t w, uint32_t h, VkImageUsageFlags usage, VkImage* img,
                     VkDeviceMemory* mem, VkImageView* view);
void vkr_buffer_destroy(VkrBuffer* b);
/* Begins recording the one command buffer; vkr_submit_wait ends, submits and waits for it. */
int vkr_begin(void);
int vkr_submit_wait(void);
/* Microseconds between two SDL performance counter readings (0 without a counter). */
uint32_t vkr_elapsed_us(uint64_t from, uint64_t to);
/* Barrier between compute/transfer steps touching the storage buffers. */
void vkr_barrier(VkCommandBuffer cb);

/* vk_batch.c */
void vkr_batch_reset(void);
/* Sends the batch to the GPU and waits for it. */
void vkr_flush(void);
/* Records the batch's drawing into the open command buffer (1 when there was any); the caller
 * submits, waits and then resets the batch. */
int vkr_record_batch(void);
/* A new primitive record with the current draw state, made the current one; NULL only when the
 * renderer is not ready. The calls below may end the batch and move the current record to the
 * front of the next: re-fetch it with vkr_cur_prim after them. */
VkrPrim* vkr_prim_new(uint32_t extra_flags);
VkrPrim* vkr_cur_prim(void);
/* Adds one span [x0, x1) of span row y (VRAM, or a surface's below it) of the current primitive. */
VkrSpan* vkr_span_add(int32_t y, int32_t x0, int32_t x1, int kind);
/* Marks the texels the current (textured) primitive may read, its page and CLUT set. */
void vkr_mark_texture_reads(void);
/* Space for n upload words in the data buffer; returns their offset. */
uint32_t vkr_data_reserve(uint32_t n);

/* vk_spans.c: primitives to spans. */
/* Each draws the current primitive inside the drawing area. */
typedef struct VkrVertex {
    int64_t x, y;
    int r, g, b; /* 5-bit channels */
    float u, v, q;
} VkrVertex;
void vkr_triangle(int kind, const VkrVertex* v, int perspective);
void vkr_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h);
void vkr_sprite(int32_t x, int32_t y, int32_t w, int32_t h, int u, int v);
void vkr_sprite_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int u0, int v0, int u1, int v1);
void vkr_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t c0, uint16_t c1, int shaded);

/* vk_vram.c: the memory slots of the table, the full upload and the read-back. */
void vkr_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t color);
void vkr_copy_rect(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h);
void vkr_vram_write(int32_t x, int32_t y, uint16_t value);
uint16_t vkr_vram_read(int32_t x, int32_t y);
void vkr_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* src);
void vkr_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* dst);
int vkr_render_display(uint32_t* out, int pitch, int x, int y, int w, int h);
void vkr_upload_all(void);
void vkr_sync_cpu(void);

/* vk_scale.c: the scaled colour target. */
/* The scale the renderer draws at (1 when none). */
int vkr_scale(void);
/* Words of the storage buffer and of the picture buffer for the scale. */
size_t vkr_buffer_words(int scale);
size_t vkr_out_words(int scale);
/* Makes the scaled target the walkers' target (1), or answers 0 at 1x; vkr_target_vram after. */
int vkr_target_scaled(void);
/* The current primitive again into the scaled target (nothing at 1x). */
void vkr_scaled_triangle(int kind, const VkrVertex* v, int perspective);
void vkr_scaled_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h);
void vkr_scaled_sprite(int32_t x, int32_t y, int32_t w, int32_t h, int u, int v);
void vkr_scaled_sprite_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int u0, int v0, int u1,
                              int v1);
void vkr_scaled_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t c0, uint16_t c1,
                     int shaded);
/* A fill or upload piece [x0, x1) of VRAM row y as S x S blocks (left: the upload data offset). */
void vkr_scaled_piece(int32_t y, int32_t x0, int32_t x1, int32_t left, int kind);
/* Records the copy program's pass over the scaled target for a VRAM copy (open command buffer). */
void vkr_scaled_copy(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h,
                     int overlaps);
/* Records the scaled target's rebuild from the 1x VRAM (each pixel an S x S block). */
void vkr_scaled_expand(void);
/* The displayed area at S times its size for CPU-side users, as vkr_render_display gives it. */
int vkr_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h);

/* vk_wide.c: the native-wide slots of the table; the mirror target of the draws. */
void vkr_wide_reset(void);
/* Makes the current wide surface the span target (1), or leaves VRAM the target (0). The
 * caller draws the primitive shifted by vkr_wide_shift() and then calls vkr_target_vram. */
int vkr_target_wide(void);
void vkr_target_vram(void);
int32_t vkr_wide_shift(void);
/* vk_backdrop.c: the backdrop stretch of mirrored draws, by the OpenGL renderer's gate. The
 * gate of a primitive (kind below, its guest columns): 0 none, 1 stretched about the 4:3
 * picture's centre, 2 only the margins stretched. */
enum { VKR_BD_UNTEXTURED, VKR_BD_TEXTURED, VKR_BD_LINE };
int vkr_bd_gate(int kind, const int32_t* xs, int n);
/* A gate's stretch: factor k (1 none, negative for the margins only) about centre; half is half
 * the surface width. */
typedef struct VkrStretch {
    float k, centre, half;
} VkrStretch;
VkrStretch vkr_bd_stretch(int gate);
float vkr_bd_place(float x, const VkrStretch* s);
int32_t vkr_bd_column(int32_t x, const VkrStretch* s);
/* Hands the backdrop gate's counters of the frame to the debug server (at every present). */
void vkr_wide_present_snapshot(void);
/* 1 when a flat rectangle (x, w) covers the whole 4:3 picture of the current surface. */
int vkr_wide_covers(int32_t x, int32_t w);
void vkr_wide_configure(int width, int offset);
void vkr_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
void vkr_wide_set_target(int base_x);
void vkr_wide_disable_target(void);
void vkr_wide_clear(int base_x, int y, int h, uint16_t color);
void vkr_wide_clear_margins(int base_x, int y, int h, uint16_t color, int sides);
int vkr_render_wide_display(uint32_t* out, int pitch, int base_x, int y, int h);
/* Slot of the surface of base_x, or -1 (never creates one). */
int vkr_wide_find(int base_x);

/* vk_present.c */
/* The swapchain's extent for a window of ww x wh pixels: the surface's current extent (the
 * window's size when the surface leaves it to the swapchain) clamped to its limits; 0 x 0 for a
 * window of no size. */
VkExtent2D vkr_swapchain_extent(const VkSurfaceCapabilitiesKHR* caps, int ww, int wh);

/* vk_choice.c: what the renderer picks from the driver's reports. A physical device as offered:
 * its type and, per queue family, the family's flags and whether it presents to the window. */
#define VKR_MAX_FAMILIES 16
typedef struct VkrDeviceOffer {
    int discrete;
    uint32_t families;
    VkQueueFlags flags[VKR_MAX_FAMILIES];
    int present[VKR_MAX_FAMILIES];
} VkrDeviceOffer;
/* The device to use (index, -1 for none) and its family: on each device the first family that
 * draws (graphics and compute) and presents; a discrete GPU over any other, else the first. */
int vkr_pick_device(const VkrDeviceOffer* devs, uint32_t n, uint32_t* family);
/* MAILBOX for a nonzero request, IMMEDIATE for 0, FIFO where the surface lacks the one asked. */
VkPresentModeKHR vkr_pick_present_mode(int request, const VkPresentModeKHR* modes, uint32_t n);
/* The surface's minimum plus one, within its maximum (0: none) and the renderer's image list. */
uint32_t vkr_image_count(const VkSurfaceCapabilitiesKHR* caps);
/* The swapchain's format: B8G8R8A8_UNORM with the sRGB non-linear colour space; else the first
 * B8G8R8A8_UNORM or R8G8B8A8_UNORM offered (the pictures are already display-encoded, so an sRGB
 * format would brighten them); else the first offered. n must be above 0. */
VkSurfaceFormatKHR vkr_pick_surface_format(const VkSurfaceFormatKHR* formats, uint32_t n);
int vkr_present_init(void);
void vkr_present_destroy(void);
/* A colour-image layout change recorded into the open command buffer, after transfers or compute. */
void vkr_image_barrier(VkImage img, VkImageLayout from, VkImageLayout to, VkAccessFlags src,
                       VkAccessFlags dst);
/* Earlier transfer writes into img (TRANSFER_DST) land before later ones. */
void vkr_transfer_order(VkImage img);
/* Scales src (w x h, TRANSFER_SRC) into rectangle (dx, dy, dw, dh) of swapchain image dst
 * (TRANSFER_DST), clipped to the swapchain. */
void vkr_blit_clipped(VkImage src, int w, int h, VkImage dst, int dx, int dy, int dw, int dh,
                      VkFilter filter);

/* vk_layout.c: moves one of the renderer's colour images from its tracked layout to `to` (nothing
 * when it is there already), recording the barrier into cb, and tracks the new layout. */
void vkr_img_to(VkCommandBuffer cb, VkImage img, VkImageLayout* tracked, VkImageLayout to);

/* vk_present_pass.c: the present pass. Records into cb (outside any render pass) a render pass on
 * swapchain image `index` that clears it to opaque black and draws source rectangle src_rect
 * (left, top, right, bottom, normalised) of `src` (SHADER_READ_ONLY) into destination rectangle
 * dst (x0, y0, x1, y1 in swapchain pixels, may reach past the image), nearest or linear; the
 * image is left in TRANSFER_DST_OPTIMAL. 0 when the pass is not available (the caller blits):
 * for good after its shared objects failed (said once), or for this present only (an index past
 * the image list, a rectangle past the viewport limits, no view or framebuffer). */
int vkr_pp_draw(VkCommandBuffer cb, uint32_t index, VkImageView src, int linear, const int32_t* dst,
                const float* src_rect);
/* Destroys what belongs to the swapchain (views, framebuffers, pipeline, render pass); the next
 * draw makes them for the new one. The device must be idle. */
void vkr_pp_release_swapchain(void);
void vkr_pp_destroy(void);
/* Marks the pass failed as a failed creation does (1), or available again (0). */
void vkr_pp_set_failed(int failed);
/* Presents the pass drew and the ones it declined for a present only, since start-up. */
void vkr_pp_counts(uint64_t* drawn, uint64_t* declined);

/* vk_overlay.c: the host's overlay images over a picture being recorded into swapchain image sc;
 * vkr_overlay_done after the present; vkr_overlay_destroy at shutdown. */
void vkr_overlay_record(VkImage sc);
void vkr_overlay_done(void);
void vkr_overlay_destroy(void);

/* vk_shot.c: the window screenshot of a present. vkr_shot_disarm starts every present;
 * vkr_shot_record runs where the finished image (TRANSFER_DST) is about to go to the window and
 * answers the layout it left it in; after the present's fence vkr_shot_deliver hands a recorded
 * copy to the host. */
void vkr_shot_disarm(void);
VkImageLayout vkr_shot_record(VkImage sc);
void vkr_shot_deliver(void);
void vkr_shot_destroy(void);

#ifdef __cplusplus
}
#endif

#endif /* VK_INTERNAL_H */
