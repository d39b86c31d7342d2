/* Screenshots: the displayed frame at native or internal resolution, native-wide pictures, a
 * fixed VRAM band, frames of the display ring and their raw VRAM copies, and the presenter's next
 * frame. Every file goes into the debug output folder, written whole or not at all. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "debug_hooks.h"
#include "debug_commands.h"
#include "debug_internal.h"
#include "debug_png.h"
#include "debug_renderer_ops.h"
#include "gpu_backend.h"
#include "gpu_state.h"

/* The requested name (default when absent), checked; NULL after a refusal. */
static const char* out_name(int id, const char* req, const char* def, char* buf, size_t size) {
    /* An absent path falls back to the caller's default, and both go through the same name check.
       The returned pointer is the caller's own buffer, so nothing has to be freed. */
    if (!json_get_str(req, "path", buf, size)) snprintf(buf, size, "%s", def);
    const char* bad = dbg_out_check_name(buf);
    if (bad) {
        dbg_refuse(id, bad);
        return NULL;
    }
    return buf;
}

/* Encodes and writes; answers the refusal and returns 0 on failure. */
static int write_png(int id, const char* name, const uint8_t* rgb, uint32_t w, uint32_t h) {
    /* The encoder allocates the PNG and this function frees it; rgb stays with the caller. The
       refusal is sent here on failure, so a caller replies only when the result is 1, which keeps
       it to one answer per command. */
    uint8_t* png = NULL;
    const size_t n = png_encode_rgb(rgb, w, h, &png);
    if (n == 0) {
        dbg_refuse(id, "png encode failed");
        return 0;
    }
    /* The writer returns NULL on success and otherwise the text for the refusal. The PNG is freed
       before that is examined, so both outcomes release it. */
    const char* err = dbg_out_write(name, png, n);
    free(png);
    if (err) {
        dbg_refuse(id, err);
        return 0;
    }
    return 1;
}

/* Drops the alpha byte and stores red first: 0xFF336699 becomes 33 66 99 in hex. The two buffers
   must not overlap, and rgb needs three bytes per pixel. */
static void argb_to_rgb(const uint32_t* px, uint8_t* rgb, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        rgb[3 * i] = (uint8_t)(px[i] >> 16);
        rgb[3 * i + 1] = (uint8_t)(px[i] >> 8);
        rgb[3 * i + 2] = (uint8_t)px[i];
    }
}

/* The tail format may use up to three %ld fields; callers with fewer pass 0 for the rest, which
   printf ignores. The arguments are long, so other conversions must not be used. The name is
   escaped because it goes inside a JSON string. */
static void reply_path(int id, const char* name, const char* tail_fmt, long a, long b, long c) {
    char esc[300];
    json_escape_string(esc, sizeof esc, name);
    char tail[128];
    snprintf(tail, sizeof tail, tail_fmt, a, b, c);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\"%s}", id, esc, tail);
}

/* Takes the picture pixel by pixel from the displayed area at native size, independent of the
   internal scale. */
void h_screenshot_file(int id, const char* req) {
    char name[512];
    if (!out_name(id, req, "psx_screenshot.png", name, sizeof name)) return;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    if (d.disabled || d.width <= 0 || d.height <= 0) {
        dbg_refuse(id, "display disabled");
        return;
    }
    /* The sync hook has to run before the first pixel is read; a 24-bit display skips it. */
    if (!d.depth24) debug_hook_sync_vram();
    /* Limiting the size to 640 by 512 bounds the buffer at 983040 bytes. A larger display is
       cropped at the right and bottom, not scaled. */
    const uint32_t h = (uint32_t)(d.height < 512 ? d.height : 512);
    const uint32_t w = (uint32_t)(d.width < 640 ? d.width : 640);
    uint8_t* rgb = malloc((size_t)w * h * 3);
    if (!rgb) {
        dbg_refuse(id, "alloc failed");
        return;
    }
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = rgb + ((size_t)y * w + x) * 3;
            gpu_display_pixel_rgb(&d, (int)x, (int)y, &p[0], &p[1], &p[2]);
        }
    const int ok = write_png(id, name, rgb, w, h);
    free(rgb);
    if (ok) reply_path(id, name, ",\"width\":%ld,\"height\":%ld", (long)w, (long)h, 0);
}

void h_wide_shot(int id, const char* req) {
    char name[512];
    if (!out_name(id, req, "psx_wide.png", name, sizeof name)) return;
    debug_hook_sync_vram();
    if (!gr_wide_supported()) {
        dbg_refuse(id, "active backend has no wide compositor");
        return;
    }
    /* The extra columns are added to the display width below. Zero or less means that there is no
       wide picture to compose. */
    const int extra = debug_hook_nw_extra();
    if (extra <= 0) {
        dbg_refuse(id, "native-wide not engaged (extra=0; need a wide game frame)");
        return;
    }
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    if (d.disabled || d.width <= 0 || d.height <= 0) {
        dbg_refuse(id, "display disabled");
        return;
    }
    int scale = gr_scale();
    if (scale < 1) scale = 1;
    /* With extra 106, a display of 320 by 240 and scale 4, the picture is 4 * 426 = 1704 by 960
       pixels. */
    const size_t W = (size_t)scale * (size_t)(extra + d.width),
                 H = (size_t)scale * (size_t)d.height;
    /* Zeroed memory makes pixels that the compositor leaves unwritten come out black. */
    uint32_t* px = calloc(W * H, 4);
    uint8_t* rgb = malloc(W * H * 3);
    /* Either allocation may have failed alone; free accepts NULL, so both pointers can be released
       without a test. */
    if (!px || !rgb) {
        free(px);
        free(rgb);
        dbg_refuse(id, "alloc failed");
        return;
    }
    /* The pitch is given in bytes, hence four times the width, while position and height stay in
       native display units. */
    if (gr_render_wide_display(px, (int)(W * 4), d.display_x, d.display_y, d.height) < 1) {
        free(px);
        free(rgb);
        dbg_refuse(id, "no wide surface for displayed buffer");
        return;
    }
    argb_to_rgb(px, rgb, W * H);
    free(px);
    const int ok = write_png(id, name, rgb, (uint32_t)W, (uint32_t)H);
    free(rgb);
    if (ok) reply_path(id, name, ",\"width\":%ld,\"height\":%ld", (long)W, (long)H, 0);
}

/* Chooses by the state at the time of the call, so without a path the default file name differs
   too: psx_wide.png for the wide picture, psx_screenshot.png otherwise. Each handler repeats its
   own checks and sends the reply. */
void h_screenshot(int id, const char* req) {
    if (gr_wide_supported() && debug_hook_nw_extra() > 0)
        h_wide_shot(id, req);
    else
        h_screenshot_file(id, req);
}

void h_screenshot_hires(int id, const char* req) {
    char name[512];
    if (!out_name(id, req, "psx_screenshot_hires.png", name, sizeof name)) return;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    if (d.disabled || d.width <= 0 || d.height <= 0) {
        dbg_refuse(id, "display disabled");
        return;
    }
    /* Unlike h_screenshot_file, this path cannot deliver a 24-bit display and refuses it before
       allocating. */
    if (d.depth24) {
        dbg_refuse(id, "24bpp scanout (unsupported)");
        return;
    }
    int scale = gr_scale();
    /* A scale below 1 would make the buffer size 0 or wrap it to a huge value in the unsigned
       product. */
    if (scale < 1) scale = 1;
    const int h = d.height < 512 ? d.height : 512, w = d.width < 640 ? d.width : 640;
    size_t W = (size_t)scale * (size_t)w, H = (size_t)scale * (size_t)h;
    uint32_t* px = calloc(W * H, 4);
    if (!px) {
        dbg_refuse(id, "alloc failed");
        return;
    }
    /* Fewer pixels than requested means no complete picture at internal resolution, and the native
       one is tried in the same buffer, which is large enough since scale is at least 1. At 320 by
       240 and scale 4 the first call must yield 1228800 pixels, the second 76800. */
    if (gr_render_display_hires(px, (int)(W * 4), d.display_x, d.display_y, w, h) < (int)(W * H)) {
        if (gr_render_display(px, w * 4, d.display_x, d.display_y, w, h) < w * h) {
            free(px);
            dbg_refuse(id, "no display surface");
            return;
        }
        /* The fallback wrote rows of w pixels, so the size used for conversion and encoding must
           change with it. The reply then shows scale 1, which tells a client that it got the
           native picture. */
        W = (size_t)w;
        H = (size_t)h;
        scale = 1;
    }
    uint8_t* rgb = malloc(W * H * 3);
    if (!rgb) {
        free(px);
        dbg_refuse(id, "alloc failed");
        return;
    }
    argb_to_rgb(px, rgb, W * H);
    free(px);
    const int ok = write_png(id, name, rgb, (uint32_t)W, (uint32_t)H);
    free(rgb);
    if (ok)
        reply_path(id, name, ",\"width\":%ld,\"height\":%ld,\"scale\":%ld", (long)W, (long)H,
                   scale);
}

/* A floor counted in pixels, not bytes: at four bytes each this is 256 MiB. */
#define WIDE_DUMP_PX 67108864u
/* Dumps the whole wide surface at internal scale, then keeps only the rows that the display shows.
   The display width is not checked, because the picture's width comes from the dump. */
void h_screenshot_wide_hires(int id, const char* req) {
    char name[512];
    if (!out_name(id, req, "psx_screenshot_wide_hires.png", name, sizeof name)) return;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    if (d.disabled || d.height <= 0) {
        dbg_refuse(id, "display disabled");
        return;
    }
    int scale = gr_scale();
    if (scale < 1) scale = 1;
    /* Defaults to the column of the displayed buffer, whereas h_wide_full starts from 0. */
    const int base_x = json_get_int(req, "base_x", d.display_x);
    /* Estimated pixels up to the bottom of the display, computed in 64 bits. Scale 16, bottom row
       512 and width 854 give 111935488, above the floor, so that becomes the capacity. An estimate
       above 268435455 falls back to the floor; with that bound the capacity fits an int and the
       buffer stays under 1 GiB. */
    const uint64_t e = (uint64_t)scale * (uint64_t)scale * (uint64_t)(d.display_y + d.height) *
                       (uint64_t)debug_hook_nw_present_width();
    const uint64_t cap = (e > WIDE_DUMP_PX && e <= 268435455u) ? e : WIDE_DUMP_PX;
    uint32_t* px = malloc((size_t)cap * 4);
    if (!px) {
        dbg_refuse(id, "alloc failed");
        return;
    }
    int wd = 0, hd = 0;
    if (gr_wide_dump_full(px, (int)cap, &wd, &hd, base_x) <= 0 || wd <= 0 || hd <= 0) {
        free(px);
        dbg_refuse(id, "no wide surface (native-wide not engaged?)");
        return;
    }
    /* The band is cut in scaled rows and shortened at the surface's end. With scale 2, display row
       240 and height 240 it covers rows 480 to 959; on a surface of 900 rows only 420 remain. */
    int top = scale * d.display_y;
    if (top < 0) top = 0;
    int H = scale * d.height;
    if (top + H > hd) H = hd - top;
    if (H <= 0) {
        free(px);
        dbg_refuse(id, "display band outside the surface");
        return;
    }
    uint8_t* rgb = malloc((size_t)wd * (size_t)H * 3);
    if (!rgb) {
        free(px);
        dbg_refuse(id, "alloc failed");
        return;
    }
    /* Rows are packed without padding, so skipping top * wd pixels lands on the first row of the
       band. */
    argb_to_rgb(px + (size_t)top * (size_t)wd, rgb, (size_t)wd * (size_t)H);
    free(px);
    const int ok = write_png(id, name, rgb, (uint32_t)wd, (uint32_t)H);
    free(rgb);
    if (ok) reply_path(id, name, ",\"width\":%ld,\"height\":%ld,\"scale\":%ld", wd, H, scale);
}

/* Writes the complete wide surface without cutting it to the display, so areas outside the
   displayed picture are included. */
void h_wide_full(int id, const char* req) {
    char name[512];
    if (!out_name(id, req, "psx_wide_full.png", name, sizeof name)) return;
    debug_hook_sync_vram();
    const int base_x = json_get_int(req, "base_x", 0);
    /* Room for 4194304 pixels, 16 MiB. The same number is passed as the capacity and checked
       against the returned size, because the conversion reads w * h pixels from this buffer. */
    uint32_t* px = malloc(4194304u * 4u);
    if (!px) {
        dbg_refuse(id, "alloc failed");
        return;
    }
    int w = 0, h = 0;
    if (gr_wide_dump_full(px, 4194304, &w, &h, base_x) <= 0 || w <= 0 || h <= 0 ||
        (uint64_t)w * (uint64_t)h > 4194304u) {
        free(px);
        dbg_refuse(id, "no wide surface (SW backend? native-wide engaged?)");
        return;
    }
    uint8_t* rgb = malloc((size_t)w * (size_t)h * 3);
    if (!rgb) {
        free(px);
        dbg_refuse(id, "alloc failed");
        return;
    }
    argb_to_rgb(px, rgb, (size_t)w * (size_t)h);
    free(px);
    const int ok = write_png(id, name, rgb, (uint32_t)w, (uint32_t)h);
    free(rgb);
    if (ok) reply_path(id, name, ",\"width\":%ld,\"height\":%ld", w, h, 0);
}

/* Shows a band of 512 by 240 pixels from the left edge of VRAM, whether or not it is on display. A
   made-up display description lets gpu_display_pixel_rgb do the decoding. */
void h_dump_buffer(int id, const char* req) {
    char name[512];
    if (!out_name(id, req, "psx_buffer.png", name, sizeof name)) return;
    debug_hook_sync_vram();
    const int y = json_get_int(req, "y", 0);
    uint8_t* rgb = malloc(512u * 240u * 3u);
    if (!rgb) {
        dbg_refuse(id, "alloc failed");
        return;
    }
    GpuDisplayInfo d;
    /* The zeroed fields matter: they leave disabled and depth24 off, so the band is not read as
       24-bit data. */
    memset(&d, 0, sizeof d);
    d.display_x = 0;
    /* Adding 512 after the first remainder brings negative rows into range: -1 becomes 511, and
       600 becomes 88. The reply still shows y as it was requested. */
    d.display_y =
        (int)(((int64_t)y % 512 + 512) % 512); /* VRAM rows wrap; y + row cannot overflow */
    d.width = 512;
    d.height = 240;
    d.frame_lines = 240;
    for (int row = 0; row < 240; ++row)
        for (int x = 0; x < 512; ++x) {
            uint8_t* p = rgb + ((size_t)row * 512 + (size_t)x) * 3;
            gpu_display_pixel_rgb(&d, x, row, &p[0], &p[1], &p[2]);
        }
    const int ok = write_png(id, name, rgb, 512, 240);
    free(rgb);
    if (ok) {
        char esc[300];
        json_escape_string(esc, sizeof esc, name);
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"y\":%d}", id, esc, y);
    }
}

/* Only stages a capture: the file is written when the presenter delivers its picture, after this
   reply has gone out. */
void h_present_shot(int id, const char* req) {
    char name[512];
    if (!out_name(id, req, "psx_present_shot.png", name, sizeof name)) return;
    int seq = 0, wrote = 0;
    /* The number is read before the request is made, so the reply holds the value from before the
       capture, to be compared with later answers of h_present_shot_seq. */
    debug_hook_present_shot_status(&seq, &wrote);
    /* The target is checked now because an error at the later write can no longer be reported in
       this reply. */
    const char* bad = dbg_out_check_target(name);
    if (bad) {
        dbg_refuse(id, bad);
        return;
    }
    /* The presenter hands the picture back to this folder's writer, which checks again. */
    if (!debug_hook_present_shot_request(name, dbg_out_write)) {
        dbg_refuse(id, "present_shot unavailable (no window: headless)");
        return;
    }
    char esc[300];
    json_escape_string(esc, sizeof esc, name);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"staged\":true,\"seq\":%d}", id,
                          esc, seq);
}

void h_present_shot_seq(int id, const char* req) {
    (void)req;
    int seq = 0, wrote = 0;
    debug_hook_present_shot_status(&seq, &wrote);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"seq\":%d,\"wrote\":%d}", id, seq, wrote);
}

/* The ring slot of frame f after the common checks; NULL after a refusal. */
static const DisplayRingEntry* ring_frame(int id, const char* req, int* frame, char* name,
                                          size_t size) {
    *frame = json_get_int(req, "frame", -1);
    /* Frame and path are both required here; unlike out_name there is no default file name. */
    if (*frame < 0) {
        dbg_refuse(id, "missing frame");
        return NULL;
    }
    if (!json_get_str(req, "path", name, size)) {
        dbg_refuse(id, "missing path");
        return NULL;
    }
    const char* bad = dbg_out_check_name(name);
    if (bad) {
        dbg_refuse(id, bad);
        return NULL;
    }
    /* Without pixel storage the entries point at nothing usable, so this test comes before any
       slot is looked at. */
    if (!s_disp_ring_px) {
        dbg_refuse(id, "display ring not started");
        return NULL;
    }
    /* A slot is shared by all frames with the same remainder: 130 maps to slot 2, as do 66 and
       194. Comparing the stored number tells whether the wanted frame is still there or has been
       replaced. */
    const DisplayRingEntry* e = &s_disp_ring[(uint32_t)*frame % 64u];
    if (!e->valid || e->frame != (uint32_t)*frame) {
        dbg_refuse(id, "frame not in display ring");
        return NULL;
    }
    return e;
}

void h_display_ring_get(int id, const char* req) {
    int frame;
    char name[512];
    const DisplayRingEntry* e = ring_frame(id, req, &frame, name, sizeof name);
    if (!e) return;
    /* The loop below decodes 15-bit pixels only. h_display_ring_aux has no such check and can
       still deliver the raw VRAM of a 24-bit frame. */
    if (e->depth24) {
        dbg_refuse(id, "frame is 24bpp scanout (unsupported)");
        return;
    }
    if (e->width == 0 || e->height == 0) {
        dbg_refuse(id, "display disabled");
        return;
    }
    const size_t n = (size_t)e->width * e->height;
    uint8_t* rgb = malloc(n * 3);
    if (!rgb) {
        dbg_refuse(id, "alloc failed");
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        /* Red sits in the lowest five bits, then green, then blue. Each is shifted up by 3 without
           filling the low bits, so full intensity 31 becomes 248, not 255: 0x001F gives 248, 0, 0. */
        const uint16_t p = e->display[i];
        rgb[3 * i] = (uint8_t)((p & 31u) << 3);
        rgb[3 * i + 1] = (uint8_t)(((p >> 5) & 31u) << 3);
        rgb[3 * i + 2] = (uint8_t)(((p >> 10) & 31u) << 3);
    }
    const int ok = write_png(id, name, rgb, e->width, e->height);
    free(rgb);
    if (ok) {
        char esc[300];
        json_escape_string(esc, sizeof esc, name);
        debug_server_send_fmt(
            "{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"width\":%u,\"height\":%u}", id,
            frame, esc, e->width, e->height);
    }
}

/* Writes the frame's VRAM copy as raw data, not as a PNG: 1024 by 512 words, 1048576 bytes, with
   no header. The size is the same for every frame, even one whose display was disabled. */
void h_display_ring_aux(int id, const char* req) {
    int frame;
    char name[512];
    const DisplayRingEntry* e = ring_frame(id, req, &frame, name, sizeof name);
    if (!e) return;
    uint8_t* raw = malloc(1024u * 512u * 2u);
    if (!raw) {
        dbg_refuse(id, "alloc failed");
        return;
    }
    for (size_t i = 0; i < 1024u * 512u; ++i) {
        /* Storing the low byte first by hand fixes the file's byte order whatever the host uses:
           0x1234 is written as 34 12. */
        raw[2 * i] = (uint8_t)e->vram[i];
        raw[2 * i + 1] = (uint8_t)(e->vram[i] >> 8);
    }
    const char* err = dbg_out_write(name, raw, 1024u * 512u * 2u);
    free(raw);
    if (err) {
        dbg_refuse(id, err);
        return;
    }
    char esc[300];
    json_escape_string(esc, sizeof esc, name);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"vram_words\":%u}",
                          id, frame, esc, 1024u * 512u);
}

void h_display_ring_stats(int id, const char* req) {
    (void)req;
    int valid = 0;
    uint32_t lo = 0, hi = 0;
    /* With the ring not started the loop does not run, and the answer is valid 0 instead of a
       refusal. */
    for (int i = 0; s_disp_ring_px && i < 64; ++i) {
        if (!s_disp_ring[i].valid) continue;
        const uint32_t f = s_disp_ring[i].frame;
        /* The first valid slot sets both bounds, since the initial 0 would otherwise remain the
           lowest. With valid 0 both bounds read 0 and name no frame, so a client has to look at
           valid first. */
        if (!valid || f < lo) lo = f;
        if (!valid || f > hi) hi = f;
        ++valid;
    }
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"capacity\":64,\"valid\":%d,\"oldest_frame\":%u,\"newest_frame\":%"
        "u}",
        id, valid, lo, hi);
}

void h_video_info(int id, const char* req) {
    (void)req;
    /* The value 1 is reported as opengl, 2 as vulkan and anything else as software. */
    const int backend = gr_backend();
    int res[8];
    debug_hook_resolution_info(res);
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    const int scale = gr_scale();
    /* The OpenGL fields stay 0 where no renderer table is registered (programs without one). */
    DebugScaleInfo g;
    memset(&g, 0, sizeof g);
    const DebugRendererOps* ops = debug_hooks_renderer();
    /* Both the table and its scale_info entry may be absent. The fields of g are zeroed
       beforehand, so the reply has the same shape in each case and gl tells whether they were
       filled in. */
    const int gl = ops && ops->scale_info ? ops->scale_info(&g) : 0;
    /* The argument order must follow the format exactly: res[0] to res[2] are the preset and scale
       request, and res[3] to res[7] the window values further down. internal_lines counts a scale
       below 1 as 1, so 240 lines at scale 4 give 960, while effective_scale shows the backend's
       value unchanged. */
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"backend\":\"%s\",\"preset\":%d,\"reference_lines\":%d,"
        "\"requested_scale\":%d,"
        "\"effective_scale\":%d,\"internal_lines\":%u,\"gl\":%d,\"gl_max_dim\":%d,\"gl_max_scale\":"
        "%d,"
        "\"gl_clamp_reason\":%d,\"gl_alloc_retries\":%d,\"gl_budget_mib\":%d,\"fbo_w\":%d,\"fbo_"
        "h\":%d,"
        "\"hidpi_window\":%d,\"window_w\":%d,\"window_h\":%d,\"drawable_w\":%d,\"drawable_h\":%d,"
        "\"display_x\":%u,\"display_y\":%u,\"display_w\":%u,\"display_h\":%u,\"hr_scale\":%d,"
        "\"windowed\":%d,"
        "\"hires_window_x\":%d,\"hires_window_w\":%d,\"hires_fbo_w\":%d,\"hires_fbo_h\":%d,"
        "\"hires_window_grows\":%d,\"hires_window_tiles\":%d,\"hires_window_mib\":%d}",
        id,
        backend == 1   ? "opengl"
        : backend == 2 ? "vulkan"
                       : "software",
        res[0], res[1], res[2], scale, (unsigned)d.height * (unsigned)(scale > 1 ? scale : 1), gl,
        g.max_dim, g.max_scale, g.clamp_reason, g.alloc_retries, g.budget_mib, g.fbo_w, g.fbo_h,
        res[3], res[4], res[5], res[6], res[7], (unsigned)d.display_x, (unsigned)d.display_y,
        (unsigned)d.width, (unsigned)d.height, g.hr_scale, g.windowed, g.window_x, g.window_w,
        g.window_fbo_w, g.window_fbo_h, g.window_grows, g.window_tiles, g.window_mib);
}
