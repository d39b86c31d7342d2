/* Vulkan renderer internals shared by its vk_*.c files. VRAM lives on the GPU as a colour image of
 * 1024 x 512 pixels times the internal scale, with a depth-stencil partner whose stencil bit holds
 * the mask bit, and a native-size 16-bit mirror that textured draws sample and read-backs copy
 * from. Draws are batched into persistently mapped vertex buffers and recorded, with uploads,
 * copies and the pack pass, into one work command buffer that a GPU sync submits; consecutive
 * batches share one render pass, which anything else recorded ends. Everything runs on the
 * emulation thread; there are no locks. Each group below names the file that owns it. */
#ifndef VK_INTERNAL_H
#define VK_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "vk_api.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma GCC visibility push(hidden)

#define VK_VRAM_W 1024
#define VK_VRAM_H 512
#define VK_SCALE_MAX 4
#define VK_FRAMES 2         /* frames in flight */
#define VK_MAX_SC_IMAGES 8  /* swapchain images kept */
#define VK_STAGING_POOL 16  /* reusable staging buffers */
#define VK_PENDING_MAX 1024 /* staging pairs recorded work still uses */
#define VK_BLIT_SETS 64     /* blit descriptor sets handed out between GPU syncs */
#define VK_GEO_VERTS 65536  /* flat and Gouraud vertex records */
#define VK_TEX_VERTS 24576  /* textured vertex records */
#define VK_PIPE_VARIANTS 16 /* program variants a kind may have (VK_TEX_VARIANT) */
/* graphics pipeline slots: 3 kinds x 16 variants x 5 blends x 4 masks x 2 */
#define VK_PIPE_CACHE (3 * VK_PIPE_VARIANTS * 5 * 4 * 2)
#define VK_WIDE_SLOTS 4
#define VK_UP_RECTS 64 /* upload queue entries */

/* ---- GPU-visible records (layouts fixed by the pipelines' vertex input and push ranges) ---- */

typedef struct VkGeoVertex { /* 44 bytes */
    float x, y;              /* VRAM pixels */
    float r, g, b;           /* 5-bit channel / 31 */
    float mask;              /* the batch's mask-set flag: becomes VRAM bit 15 */
    /* A Gouraud triangle carried whole at 1x (gouraud_carry.h; all 0 otherwise), for the
     * fragment stage to colour each pixel as the software walker. */
    int32_t tri[4];
    int32_t tri2;
} VkGeoVertex;

typedef struct VkTexVertex { /* 76 bytes */
    float x, y;
    float u, v;                   /* texel units, after the flip offsets */
    float r, g, b, one;           /* modulation, 8-bit component / 255; one = 1.0 */
    float page_x, page_y;         /* texture page base in VRAM pixels */
    float clut_x, clut_y;         /* CLUT base in VRAM pixels */
    float depth;                  /* 0 4-bit, 1 8-bit, 2 15-bit */
    float raw;                    /* 1.0: texels are not modulated */
    float umin, vmin, umax, vmax; /* sampling bounds */
    float q;                      /* perspective weight, 0.0 = affine */
} VkTexVertex;

typedef struct VkGeoPush { /* 12 bytes, vertex stage */
    float bias, xshift, xhalf;
} VkGeoPush;

typedef struct VkTexPush { /* 48 bytes, vertex and fragment stages */
    float bias, xshift, xhalf;
    int32_t pass;     /* 0 all texels, 1 bit 15 clear only, 2 bit 15 set only */
    int32_t mask_set; /* output alpha forced to 1 */
    int32_t zero[3];
    int32_t window[4]; /* mask x, mask y, offset x, offset y (8-pixel units) */
} VkTexPush;

typedef struct VkBlitPush { /* 48 bytes, vertex and fragment stages */
    float bias;
    int32_t pass; /* 1 source bit 15 clear only, 2 set only (0 all) */
    int32_t mask_set;
    int32_t divisor;   /* fragment coordinate / divisor + offset = source texel */
    int32_t offset[2]; /* source texels */
    int32_t zero[2];
    int32_t dst[4]; /* x0, y0, x1, y1 in VRAM pixels, x1 and y1 exclusive */
} VkBlitPush;

typedef struct VkPackPush { /* 12 bytes, compute stage */
    int32_t scale, x, y;
} VkPackPush;

/* ---- Statistics of one present (vk_stats.c owns the ring; everyone counts into s_perf_cur) ---- */

typedef struct VkPerfRecord {
    uint32_t f;
    uint64_t qpc;
    uint32_t wait_us, acquire_us, present_us, alloc, alloc_kb, oneshot, submit, sync, pack, blit,
        upload, copy, geo, tex, wide, wclr;
} VkPerfRecord;
#define VK_PERF_RING 256
extern VkPerfRecord s_perf_cur;
/* Closes the current record into the ring (after every submitted present). */
void vk_perf_close(void);
/* Microseconds between two SDL performance counter readings (0 without a counter). */
uint32_t vk_elapsed_us(uint64_t from, uint64_t to);

/* ---- Device, swapchain, render targets, memory, work command buffer (vk_device.c,
 * vk_swapchain.c, vk_targets.c, vk_memory.c, vk_work.c) ---- */

extern void* s_win; /* SDL_Window* */
extern VkInstance s_instance;
extern VkSurfaceKHR s_surface;
extern VkPhysicalDevice s_phys;
extern VkDevice s_dev;
extern VkQueue s_queue;
extern VkPhysicalDeviceMemoryProperties s_memprops;
extern VkCommandBuffer s_cmd[VK_FRAMES];
extern VkFence s_fence[VK_FRAMES];
extern VkSemaphore s_sem_acquire[VK_FRAMES], s_sem_render[VK_FRAMES];
extern uint32_t s_frame_idx; /* presents finished; the frame slot is s_frame_idx & 1 */
extern VkSwapchainKHR s_swapchain;
extern VkFormat s_sc_format;
extern VkExtent2D s_sc_extent;
extern uint32_t s_sc_count;
extern VkImage s_sc_images[VK_MAX_SC_IMAGES];
extern int s_present_mode_req; /* default 1 */
extern int s_scale;            /* internal scale 1..4, default 1; fixed once the targets exist */
/* 1 when the device writes stencil values from fragment programs (VK_EXT_shader_stencil_export)
 * and their use is on: an opaque textured batch then stamps each texel's mask bit in its one
 * colour draw. */
int vk_stencil_export(void);
/* Whether the device offers it, and turning its use off or on again (tests compare both ways). */
int vk_stencil_export_offered(void);
void vk_stencil_export_use(int on);

extern VkImage s_vram_img, s_ds_img, s_raw_img, s_up_img, s_scratch_img;
extern VkDeviceMemory s_vram_mem, s_ds_mem, s_raw_mem, s_up_mem, s_scratch_mem;
extern VkImageView s_vram_view, s_ds_view, s_raw_view, s_up_view, s_scratch_view;
extern VkImageLayout s_vram_layout, s_raw_layout, s_up_layout, s_scratch_layout;
extern VkFormat s_ds_format;
extern VkRenderPass s_rpass;
extern VkFramebuffer s_fbo;
extern VkSampler s_samp;

extern VkBuffer s_vbuf, s_tbuf;
extern VkDeviceMemory s_vbuf_mem, s_tbuf_mem;
extern VkGeoVertex* s_vmap;
extern VkTexVertex* s_tmap;
extern uint32_t s_vbase, s_vcount, s_tbase, s_tcount;

extern VkCommandPool s_work_pool;
extern VkCommandBuffer s_work_cb; /* the open one-shot work command buffer, or null */
extern int s_work_pending;        /* work recorded since the last GPU sync */

typedef struct VkStagingEntry {
    VkBuffer buf;
    VkDeviceMemory mem;
    VkDeviceSize size;
    void* map;
    int in_use;
} VkStagingEntry;
extern VkStagingEntry s_staging_cache[VK_STAGING_POOL];

extern int s_ctx_ok; /* a complete initialisation, 0 after shutdown */
extern int s_ready;  /* the render targets exist */

/* First memory type allowed by type_bits with all of props; 0 when there is none. */
int vk_find_memory(uint32_t type_bits, VkMemoryPropertyFlags props, uint32_t* out);
/* A 2D image of one level, layer and sample, optimal tiling, bound to device-local memory, with a
 * view of aspect when view is not null; 1, or 0 after printing the failing step. */
int make_image(VkFormat format, uint32_t w, uint32_t h, VkImageUsageFlags usage,
               VkImageAspectFlags aspect, VkImage* img, VkDeviceMemory* mem, VkImageView* view);
/* A host-visible, host-coherent vertex buffer mapped for its whole life. */
int create_buffer_mapped(VkDeviceSize size, VkBuffer* buf, VkDeviceMemory* mem, void** map);
/* A mapped host-visible staging buffer of at least size bytes, marked in use (pooled, best fit);
 * 0 on failure (nothing printed). */
int make_staging(VkDeviceSize size, VkBuffer* buf, VkDeviceMemory* mem, void** map);
/* Back to the pool; a buffer the pool does not hold is destroyed. */
void staging_release(VkBuffer buf, VkDeviceMemory mem);
void staging_destroy(VkBuffer buf, VkDeviceMemory mem);
/* The work command buffer protocol: counts one "oneshot", opens the buffer when none is open and
 * returns it (null only when it cannot be allocated or begun; nothing may then be recorded).
 * The VRAM pass that batches leave open (vk_vram_pass) is ended first: whatever is recorded
 * through the buffer returned is outside any render pass. */
VkCommandBuffer vk_work_cb(void);
/* The same for a further step of an operation that already took the buffer (not counted). */
VkCommandBuffer vk_work_cb_more(void);
/* The buffer for a step that takes it whether or not one is open: counted only when it opens it. */
VkCommandBuffer vk_work_cb_any(void);
/* Marks work recorded (s_work_pending = 1). */
void vk_work_mark_pending(void);
/* A staging pair recorded work still uses: released at the next GPU sync (syncs first when the
 * list is full). */
void vk_pending_add(VkBuffer buf, VkDeviceMemory mem);
/* Records that the transfer writes into buf land before the host reads it (after the wait of a
 * GPU sync or a fence). */
void vk_buffer_to_host(VkCommandBuffer cb, VkBuffer buf);
/* Submits the work command buffer, waits for the queue, releases pending staging, resets the blit
 * set ring and moves waiting vertex records to the front of both vertex buffers. Ends the VRAM
 * pass that batches left open; never called while any other render pass is open. */
void vk_gpu_sync_internal(void);
/* Builds s_swapchain and its image list; 1 or 0 (printed). */
int create_swapchain(void);
/* The swapchain extent for a window of ww x wh: the surface's current extent (the window size
 * when the surface leaves it open) clamped to its limits; 0 x 0 for a window of no size. */
VkExtent2D vk_swapchain_extent(const VkSurfaceCapabilitiesKHR* caps, int ww, int wh);

/* vk_choice.c: what the renderer picks from the driver's reports. */
#define VK_MAX_FAMILIES 16
typedef struct VkDeviceOffer {
    int discrete;
    uint32_t families;
    VkQueueFlags flags[VK_MAX_FAMILIES];
    int present[VK_MAX_FAMILIES];
} VkDeviceOffer;
/* Device index (-1 none) and its family: per device the first family that draws (graphics and
 * compute, for the pack pass) and presents; a discrete GPU over any other, else the first. */
int vk_pick_device(const VkDeviceOffer* devs, uint32_t n, uint32_t* family);
VkPresentModeKHR vk_pick_present_mode(int request, const VkPresentModeKHR* modes, uint32_t n);
uint32_t vk_image_count(const VkSurfaceCapabilitiesKHR* caps);
VkSurfaceFormatKHR vk_pick_surface_format(const VkSurfaceFormatKHR* formats, uint32_t n);
/* D24_UNORM_S8_UINT where it can be a depth-stencil attachment, else D32_SFLOAT_S8_UINT where
 * that can, else D24_UNORM_S8_UINT. */
VkFormat vk_pick_ds_format(VkFormatFeatureFlags d24_features, VkFormatFeatureFlags d32_features);
/* The instance's create record: application "zandrel", API 1.1, no layers, the first
 * VK_MAX_INSTANCE_EXTS of the window's extensions. */
#define VK_MAX_INSTANCE_EXTS 16
void vk_instance_info(const char* const* exts, uint32_t n, VkApplicationInfo* app,
                      VkInstanceCreateInfo* info);
/* Index of the smallest free pooled staging buffer of at least size bytes (the lowest among
 * equals), -1 when none fits. */
int vk_staging_pick(const VkStagingEntry* pool, VkDeviceSize size);
/* The render targets, descriptor sets, pipelines and vertex buffers after the VRAM image
 * (vk_targets.c); 1, or 0 after printing the failing step. */
int create_render_targets(void);

/* ---- Pipelines, shader modules, descriptor sets, layout transitions, present pass
 * (vk_pipelines.c, vk_layout.c, vk_present_pass.c, shaders/) ---- */

extern VkPipelineLayout s_pl_geo, s_pl_tex, s_pl_blit, s_pl_pack;
extern VkDescriptorSet s_ds_tex, s_ds_pack;
extern int s_ds_blit_idx; /* back to 0 at every GPU sync */
extern VkPipeline s_pipe_cache[VK_PIPE_CACHE];
extern VkPipeline s_pipe_pack;

enum { VK_KIND_GEO = 0, VK_KIND_TEX = 1, VK_KIND_BLIT = 2 };
/* Set layouts, pool, sets and their writes, pipeline layouts, the six draw modules and the pack
 * pipeline, in the start-up order; 1, or 0 after printing the failing step. Needs the images and
 * the sampler. */
int vk_pipelines_create(void);
/* Destroys what vk_pipelines_create and get_pipeline made (shutdown). */
void vk_pipelines_destroy(void);
/* Program variants, the paths a kind's fragment program keeps for what its batch holds (the
 * driver then compiles no other). Textured: texel depth 0..2, or VK_TEX_DEPTH_MIXED to read each
 * primitive's own, filter 0/1, texture window 0/1 (else the clamp rectangle). Geometry: the walks
 * of what the batch carries whole (1x), VK_GEO_WALK_TRI for Gouraud triangles and
 * VK_GEO_WALK_LINE for lines, either or both. Blits have one. */
#define VK_TEX_DEPTH_MIXED 3
#define VK_TEX_VARIANT(depth, filter, window) ((depth) | (filter) << 2 | (window) << 3)
#define VK_GEO_WALK_TRI 1
#define VK_GEO_WALK_LINE 2
/* Variants kind has (1 for a kind without any, 0 for no kind). */
int vk_pipeline_variants(int kind);
/* Mask mode VK_MASK_OWN: every fragment stamps the mask bit its program exports (textured
 * kind, on a device that offers stencil export only). */
#define VK_MASK_OWN 3
/* The cached graphics pipeline of (kind, variant, blend type 0..4, mask mode 0..2 or
 * VK_MASK_OWN, colour writes off), made on first request; null when it cannot be made
 * (reported). */
VkPipeline get_pipeline(int kind, int variant, int blend, int mask_mode, int color_write_off);
/* The next blit set of the ring pointed at view (shared sampler, shader-read); syncs with the GPU
 * first when all are handed out. Must not be called inside a render pass. */
VkDescriptorSet vk_blit_set_take(VkImageView view);
/* Records one layout transition of a colour image when the tracked layout differs. */
void img_to(VkCommandBuffer cb, VkImage img, VkImageLayout* tracked, VkImageLayout to);
/* The present pass (see vk_present_pass.c). 1 when recorded and the swapchain image is left in
 * TRANSFER_DST_OPTIMAL; 0 when unavailable (the caller blits). */
int pp_draw(VkCommandBuffer cb, uint32_t index, uint32_t slot, VkImageView src, int linear,
            const int32_t* dst, const float* src_rect);
void pp_release_swapchain(void);
/* The present pass's shared objects (shutdown), clearing its failure flag. */
void pp_destroy(void);
/* The draw shader module of a kind (vertex, or fragment when fragment is nonzero); null before
 * vk_pipelines_create and after vk_pipelines_destroy. */
VkShaderModule vk_pipelines_module(int kind, int fragment);
/* The textured fragment module that exports its mask bit; null where the device does not offer
 * it. */
VkShaderModule vk_pipelines_tex_export_module(void);

/* ---- Back-end table, render state and the geometry batch (vk_backend.c, vk_geo.c) ---- */

typedef struct VkRenderState {
    int32_t filter;
    int32_t semi_on, semi_mode;
    int32_t mask_set, mask_check;
    int32_t tw_mask_x, tw_mask_y, tw_off_x, tw_off_y;
    int32_t mod_r, mod_g, mod_b, raw;
    int32_t area_x1, area_y1, area_x2, area_y2; /* inclusive, stored unchanged */
    int32_t precise_valid;
    float precise_x[3], precise_y[3];
    int32_t persp_valid;
    float persp_q[3];
} VkRenderState;
extern VkRenderState s_rs;
extern uint16_t* s_cpu_vram; /* the GPU model's VRAM, from vkb_init */

typedef struct VkDirtyRect {
    int32_t valid, x1, y1, x2, y2; /* inclusive native VRAM pixels */
} VkDirtyRect;
extern VkDirtyRect s_pack_dirty;  /* drawn since the raw mirror was last packed */
extern int s_gpu_dirty;           /* the GPU copy of VRAM is newer than the CPU copy */
extern int s_geo_mirror_suppress; /* the next geometry flush is not mirrored */
void vk_rect_union(VkDirtyRect* r, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

/* Semi value of the render state: mode 0..3 when enabled, else -1. */
int vk_semi_value(void);
/* 0.5 / scale - 0.015625: the sample grid bias every pass pushes. */
float vk_bias(void);
/* Stencil mode and reference of the mask rule, and of the bit-15 passes. */
void vk_mask_rule(int mask_check, int mask_set, int* mode, uint32_t* ref);
void vk_bit15_rule(int mask_check, int* mode, uint32_t* ref);
/* Barriers on a depth-stencil and colour image pair so a pass sees the previous one's writes. */
void vk_attachment_barriers(VkCommandBuffer cb, VkImage ds, VkImage color);
/* Barriers of the VRAM pair, then the VRAM render pass over the whole scaled VRAM. */
void begin_geo_pass(VkCommandBuffer cb);
/* The work command buffer inside the VRAM render pass, for the batches: counts one "oneshot";
 * consecutive batches draw in one pass (draws within it keep their order, blending and stencil
 * included), opened after the layout changes (the raw mirror sampled when samples_raw) unless it
 * is open already. It stays open until anything else is recorded: vk_work_cb, vk_work_cb_more,
 * a layout change of img_to and the GPU sync end it. Null when nothing can be recorded. */
VkCommandBuffer vk_vram_pass(int samples_raw);
/* Ends the VRAM pass that vk_vram_pass left open, if one is. */
void vk_vram_pass_end(void);
/* Viewport over the scaled VRAM, scissor from the stored draw area. */
void set_vp_scissor(VkCommandBuffer cb);
void flush_geometry(void);
/* Room for n more geometry records (flush, then GPU sync as the admission rules say). */
void vk_geo_room(uint32_t n);
/* Admits and writes a flat rectangle into the geometry batch (no wide handling). */
void vk_geo_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t color);
/* The sample-grid bias of untextured passes: 0.5 / scale (pixel corners, the walker's tie rule). */
float vk_geo_bias(void);

/* ---- Textured primitives (vk_tex.c) ---- */
void flush_tex_batch(void);

/* ---- Uploads, copies, read-backs (vk_upload.c, vk_copy.c, vk_readback.c) ---- */
typedef struct VkUpRect {
    int32_t valid, x1, y1, x2, y2; /* inclusive */
} VkUpRect;
extern VkUpRect s_up_rects[VK_UP_RECTS];
extern int s_up_nrects;
void up_add(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void up_add_transfer(int32_t x, int32_t y, int32_t w, int32_t h);
void flush_cpu_upload(void);
/* Runs the pack pass over s_pack_dirty (callers check it is valid and the renderer ready). */
void pack_flush(void);
/* The CPU-copy refresh: makes the CPU VRAM current from the GPU when s_gpu_dirty is set. */
void vk_cpu_refresh(void);
/* A state load replaced the CPU VRAM: empties the queue, re-uploads it whole and restores the
 * 24-bit policy. */
void vk_upload_restage(void);
/* Whether a transfer is a frame of the 24-bit display described by d (not uploaded then). */
struct GpuDisplayInfo;
int vk_depth24_frame_like(int32_t x, int32_t y, int32_t w, int32_t h,
                          const struct GpuDisplayInfo* d);
/* A wrapped copy in pieces that cross no VRAM edge (at most 9), and the rows per band so that no
 * row of a band reads what an earlier row of the same copy wrote (coordinates already wrapped). */
typedef struct VkCopyPiece {
    int32_t sx, sy, dx, dy, w, h;
} VkCopyPiece;
int vk_copy_pieces(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h,
                   VkCopyPiece* out);
int32_t vk_copy_band_rows(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h);

/* ---- Native-wide surfaces (vk_wide.c) ---- */
typedef struct VkWideSlot {
    VkImage img, ds;
    VkDeviceMemory mem, ds_mem;
    VkImageView view, ds_view;
    VkFramebuffer fb;
    VkImageLayout layout;
    int32_t base; /* framebuffer base x, -1 when free */
} VkWideSlot;
extern VkWideSlot s_wide[VK_WIDE_SLOTS];
extern int32_t s_wide_w, s_wide_offset;
extern int32_t s_wide_cur;
void wide_free_all(void);
/* Opens the VRAM render pass on the current surface (barriers, viewport, scissor). */
void wide_pass_begin(VkCommandBuffer cb);
/* Push x offset and half-extent of a mirrored pass. */
float vk_wide_xshift(void);
float vk_wide_xhalf(void);
/* The full-width flat rectangle of a wide target (1 when it handled the rectangle). */
int vk_wide_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t color);
/* The slot of base's surface, made when missing; -1 when none exists or can be made. */
int wide_surf_for(int32_t base);
/* Columns (x, width pairs in scaled pixels) of the margin clears that flags ask for (bit 0 left,
 * bit 1 right); -1 when the margins leave nothing to clear. */
int vk_wide_margin_spans(int32_t offset, int32_t width, int32_t scale, int flags, int32_t* xs);

/* ---- Presentation (vk_present.c, vk_overlay.c, vk_shot.c, vk_stats.c) ---- */
/* Frees the CPU-frame cache and the overlay staging buffer (shutdown). */
void vk_present_free(void);
extern uint32_t s_present_idx; /* presents recorded; numbers the statistics records */
extern uint32_t s_perf_head;   /* records ever closed */
extern uint64_t s_readbacks;   /* GPU-to-CPU VRAM refreshes, for the benchmark's counters */
/* vk_present_rules.c: the picture rectangles, as {x0, y0, x1, y1} in swapchain pixels. */
void vk_letterbox(int num, int den, int sw, int sh, int32_t out[4]);
void vk_wide_letterbox(int surface_w, int offset, int sw, int sh, int32_t out[4]);
/* A CPU frame of 1..239 rows shown at its share of a 240-row picture inside box. */
void vk_cpu_rows(int rows, int32_t box[4]);
/* The part of a w x h overlay at (x, y) that lies on an sw x sh image, as {source x, source y,
 * destination x, destination y, width, height}; 0 when nothing does. */
int vk_osd_clip(int w, int h, int x, int y, int sw, int sh, int32_t out[6]);
/* vk_overlay.c, vk_shot.c: recorded by finish_present into the swapchain image (in
 * TRANSFER_DST_OPTIMAL; both leave it there). */
void vk_osd_record(VkCommandBuffer cb, VkImage sc, uint32_t slot);
void vk_osd_done(void);
void vk_osd_free(void);
/* One image barrier over the colour aspect of a swapchain (or other single-level) image. */
void vk_sc_barrier(VkCommandBuffer cb, VkImage img, VkImageLayout from, VkImageLayout to,
                   VkAccessFlags src, VkAccessFlags dst, VkPipelineStageFlags src_stage,
                   VkPipelineStageFlags dst_stage);
/* Orders one transfer write into img after the transfer writes before it (same layout). */
void vk_sc_transfer_order(VkCommandBuffer cb, VkImage img);
/* Copies the finished image out when the host waits for a screenshot; returns the layout the
 * image is left in (TRANSFER_SRC_OPTIMAL after a copy, else TRANSFER_DST_OPTIMAL). */
VkImageLayout vk_shot_record(VkCommandBuffer cb, VkImage sc);
int vk_shot_armed(void);
void vk_shot_deliver(void);
void vk_shot_free(void);

/* ---- The table's slots, each defined by the file that owns its behaviour ---- */
void vkb_init(uint16_t* vram);
void vkb_set_scale(int scale);
int vkb_scale(void);
void vkb_set_texture_filter(int on);
int vkb_texture_filter(void);
void vkb_set_semi_transparency(int enabled, int mode);
void vkb_set_mask_bits(int set_bit, int check_bit);
void vkb_set_texture_window(uint32_t value);
void vkb_set_color_modulation(int r, int g, int b, int raw_texture);
void vkb_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                              int32_t y2);
void vkb_set_perspective_triangle(int valid, float q0, float q1, float q2);
void vkb_set_draw_area(int x1, int y1, int x2, int y2);
void vkb_get_draw_area(int* x1, int* y1, int* x2, int* y2);
void vkb_set_draw_offset(int x, int y);
/* vk_geo.c */
void vkb_draw_flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                            uint16_t color);
void vkb_draw_gouraud_triangle(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1,
                               uint16_t c1, int32_t x2, int32_t y2, uint16_t c2);
void vkb_draw_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t color);
void vkb_draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t color);
void vkb_draw_shaded_line(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1);
/* vk_tex.c */
void vkb_draw_textured_triangle(int32_t x0, int32_t y0, uint8_t u0, uint8_t v0, int32_t x1,
                                int32_t y1, uint8_t u1, uint8_t v1, int32_t x2, int32_t y2,
                                uint8_t u2, uint8_t v2, uint16_t clut_x, uint16_t clut_y,
                                uint16_t page);
void vkb_draw_shaded_textured_triangle(int32_t x0, int32_t y0, uint8_t u0, uint8_t v0, uint32_t c0,
                                       int32_t x1, int32_t y1, uint8_t u1, uint8_t v1, uint32_t c1,
                                       int32_t x2, int32_t y2, uint8_t u2, uint8_t v2, uint32_t c2,
                                       uint16_t clut_x, uint16_t clut_y, uint16_t page,
                                       int raw_texture);
void vkb_draw_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t u, uint8_t v,
                            uint16_t clut_x, uint16_t clut_y, uint16_t page);
void vkb_draw_textured_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0,
                                   int32_t v0, int32_t u1, int32_t v1, uint16_t clut_x,
                                   uint16_t clut_y, uint16_t page);
/* vk_upload.c, vk_copy.c, vk_readback.c */
void vkb_vram_write(int32_t x, int32_t y, uint16_t value);
uint16_t vkb_vram_read(int32_t x, int32_t y);
void vkb_vram_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* src);
void vkb_vram_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* dst);
void vkb_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t color);
void vkb_copy_rect(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h);
int vkb_render_display(uint32_t* out, int pitch, int x, int y, int w, int h);
int vkb_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h);
/* vk_wide.c */
void vkb_wide_configure(int width, int offset);
void vkb_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
int vkb_wide_set_target(int base_x);
void vkb_wide_disable_target(void);
void vkb_wide_clear(int base_x, int y, int h, uint16_t color);
void vkb_wide_clear_margins(int base_x, int y, int h, uint16_t color, int flags);
int vkb_render_wide_display(uint32_t* out, int pitch, int base_x, int y, int h);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif /* VK_INTERNAL_H */
