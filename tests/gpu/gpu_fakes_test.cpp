// Test doubles for the GPU tests: a recording renderer table handed out as the "OpenGL" back end,
// and the mod services the GPU asks through its upcall table, under the tests' control.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "gpu_test_support.h"
#include "gpu_upcalls.h"

namespace gputest {

// One line of text per logged renderer call, oldest first. Tests compare these strings exactly, so
// the wording, argument order and number base of each format below are part of what they check.
// reset() empties the list.
std::vector<std::string> g_calls;
// Run by fake_vblank() when set. reset() empties it, so a test has to install its hook after
// calling reset().
std::function<void()> g_on_vblank_hook;
// Rectangles passed to fake_vram_upload(), as decimal "x y w h", in call order.
std::vector<std::string> g_xlate_uploads;
// The bank fake_packet_bank() answers for any packet, whatever its arguments; reset() puts it back
// to 0.
uint32_t g_packet_bank;

namespace {

// Formats one call and appends it to g_calls. vsnprintf cuts anything past 255 characters and
// still terminates the text. The longest line, from r_shaded_tex_tri(), needs at most 176
// characters, so a longer format should be checked against the buffer size.
void log(const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    g_calls.emplace_back(buf);
}

void r_init(uint16_t*) { log("init"); }
void r_set_scale(int s) { log("set_scale %d", s); }
int r_scale() { return 1; }
void r_set_texture_filter(int on) { log("set_texture_filter %d", on); }
int r_texture_filter() { return 0; }
void r_set_semi(int e, int m) { log("semi %d %d", e, m); }
void r_set_mask(int s, int c) { log("mask %d %d", s, c); }
// Words, colours and texture pages are logged in hex without a prefix, coordinates in decimal: a
// window word of 0 reads "texture_window 0", one of 0x11 reads "texture_window 11".
void r_set_tw(uint32_t v) { log("texture_window %x", v); }
void r_set_mod(int r, int g, int b, int raw) { log("modulation %d %d %d %d", r, g, b, raw); }
void r_precise(int v, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    log("precise %d %d %d %d %d %d %d", v, x0, y0, x1, y1, x2, y2);
}
void r_persp(int v, float a, float b, float c) { log("perspective %d %g %g %g", v, a, b, c); }
void r_fill(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t c) {
    log("fill_rect %d %d %d %d %x", x, y, w, h, c);
}
void r_copy(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h) {
    log("copy_rect %d %d %d %d %d %d", sx, sy, dx, dy, w, h);
}
void r_flat_tri(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                uint16_t c) {
    log("flat_triangle %d %d %d %d %d %d %x", x0, y0, x1, y1, x2, y2, c);
}
void r_gouraud(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1, int32_t x2,
               int32_t y2, uint16_t c2) {
    log("gouraud_triangle %d %d %x %d %d %x %d %d %x", x0, y0, c0, x1, y1, c1, x2, y2, c2);
}
void r_tex_tri(int32_t x0, int32_t y0, uint8_t u0, uint8_t v0, int32_t x1, int32_t y1, uint8_t u1,
               uint8_t v1, int32_t x2, int32_t y2, uint8_t u2, uint8_t v2, uint16_t cx, uint16_t cy,
               uint16_t page) {
    log("textured_triangle %d %d %d %d %d %d %d %d %d %d %d %d %d %d %x", x0, y0, u0, v0, x1, y1,
        u1, v1, x2, y2, u2, v2, cx, cy, page);
}
void r_shaded_tex_tri(int32_t x0, int32_t y0, uint8_t u0, uint8_t v0, uint32_t c0, int32_t x1,
                      int32_t y1, uint8_t u1, uint8_t v1, uint32_t c1, int32_t x2, int32_t y2,
                      uint8_t u2, uint8_t v2, uint32_t c2, uint16_t cx, uint16_t cy, uint16_t page,
                      int raw) {
    log("shaded_textured_triangle %d %d %d %d %x %d %d %d %d %x %d %d %d %d %x %d %d %x %d", x0, y0,
        u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx, cy, page, raw);
}
void r_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t c) {
    log("flat_rect %d %d %d %d %x", x, y, w, h, c);
}
void r_tex_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t u, uint8_t v, uint16_t cx,
                uint16_t cy, uint16_t page) {
    log("textured_rect %d %d %d %d %d %d %d %d %x", x, y, w, h, u, v, cx, cy, page);
}
void r_tex_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0, int32_t v0,
                       int32_t u1, int32_t v1, uint16_t cx, uint16_t cy, uint16_t page) {
    log("textured_rect_scaled %d %d %d %d %d %d %d %d %d %d %x", x, y, w, h, u0, v0, u1, v1, cx, cy,
        page);
}
void r_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t c) {
    log("line %d %d %d %d %x", x0, y0, x1, y1, c);
}
void r_shaded_line(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1) {
    log("shaded_line %d %d %x %d %d %x", x0, y0, c0, x1, y1, c1);
}
// Leaves the output buffer alone and logs nothing, so a display render never shows up in g_calls.
int r_render(uint32_t*, int, int, int, int, int) { return 0; }
// Goes straight to the GPU's own VRAM array, without a log entry. Both coordinates wrap at the
// edges of the 1024 by 512 area: (1025, 512) lands on index 1, and x = -1 on column 1023.
void r_vram_write(int32_t x, int32_t y, uint16_t v) {
    gpu_get_vram()[(y & 511) * 1024 + (x & 1023)] = v;
}
uint16_t r_vram_read(int32_t x, int32_t y) { return gpu_get_vram()[(y & 511) * 1024 + (x & 1023)]; }
// Logs the rectangle and the first pixel only, and stores nothing in VRAM. It reads src[0]
// unconditionally, so the source must hold at least one pixel.
void r_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* src) {
    log("transfer_in %d %d %d %d %x", x, y, w, h, src[0]);
}
// The destination buffer is not filled; a test can rely on the logged rectangle but not on pixels
// from here.
void r_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t*) {
    log("transfer_out %d %d %d %d", x, y, w, h);
}
void r_set_area(int l, int t, int r, int b) { log("draw_area %d %d %d %d", l, t, r, b); }
// Reports zeros whatever r_set_area() was given, so the last drawing area can only be found in
// g_calls.
void r_get_area(int* l, int* t, int* r, int* b) { *l = *t = *r = *b = 0; }
void r_set_offset(int x, int y) { log("draw_offset %d %d", x, y); }
void r_wide_clear_margins(int b, int y, int h, uint16_t c, int s) {
    log("wide_clear_margins %d %d %d %x %d", b, y, h, c, s);
}
// Answers 7 where r_render() answers 0, which lets a caller tell the wide path from the ordinary
// one.
int r_render_wide(uint32_t*, int, int, int, int) { return 7; }
void r_sync_cpu() { log("sync_cpu"); }

// Fills the entries both tables share. The empty braces leave every other entry null, and
// make_gl() and make_wide() then add the optional ones that make their back ends differ.
GpuBackend make_recorder(const char* name) {
    GpuBackend b{};
    b.name = name;
    b.init = r_init;
    b.set_scale = r_set_scale;
    b.scale = r_scale;
    b.set_texture_filter = r_set_texture_filter;
    b.texture_filter = r_texture_filter;
    b.set_semi_transparency = r_set_semi;
    b.set_mask_bits = r_set_mask;
    b.set_texture_window = r_set_tw;
    b.set_color_modulation = r_set_mod;
    b.set_precise_triangle = r_precise;
    b.set_perspective_triangle = r_persp;
    b.fill_rect = r_fill;
    b.copy_rect = r_copy;
    b.draw_flat_triangle = r_flat_tri;
    b.draw_gouraud_triangle = r_gouraud;
    b.draw_textured_triangle = r_tex_tri;
    b.draw_shaded_textured_triangle = r_shaded_tex_tri;
    b.draw_flat_rect = r_flat_rect;
    b.draw_textured_rect = r_tex_rect;
    b.draw_textured_rect_scaled = r_tex_rect_scaled;
    b.draw_line = r_line;
    b.draw_shaded_line = r_shaded_line;
    b.render_display = r_render;
    b.render_display_hires = r_render;
    b.vram_write = r_vram_write;
    b.vram_read = r_vram_read;
    b.vram_transfer_in = r_transfer_in;
    b.vram_transfer_out = r_transfer_out;
    b.set_draw_area = r_set_area;
    b.get_draw_area = r_get_area;
    b.set_draw_offset = r_set_offset;
    b.wide_clear_margins = r_wide_clear_margins;
    return b;
}

// Replacement texture banks: the "OpenGL" table has them.
int r_texture_banks_supported() { return 1; }
// Logged and accepted for any bank number, 0 included. draw_calls() keeps this entry, so bank
// switches appear among the draws.
int r_select_texture_bank(int bank) {
    g_calls.push_back("select_texture_bank " + std::to_string(bank));
    return 1;
}
// Answers 1 for every bank except 0, and unlike r_select_texture_bank() leaves no trace in
// g_calls.
int r_select_texture_bank_live_clut(int bank) { return bank != 0; }

GpuBackend make_gl() {
    GpuBackend b = make_recorder("recorder");
    b.texture_banks_supported = r_texture_banks_supported;
    b.select_texture_bank = r_select_texture_bank;
    b.select_texture_bank_live_clut = r_select_texture_bank_live_clut;
    return b;
}

// The "OpenGL" table records; the "Vulkan" one also renders wide displays but cannot dump them,
// and keeps a VRAM copy of its own that the CPU VRAM is synced from.
const GpuBackend kRecorder = make_gl();
// Has no texture bank entries: those stay null here, so a test about replacement banks needs the
// other table.
GpuBackend make_wide() {
    GpuBackend b = make_recorder("wide-recorder");
    b.render_wide_display = r_render_wide;
    b.sync_cpu = r_sync_cpu;
    return b;
}
const GpuBackend kWideRecorder = make_wide();

}  // namespace

// Returns a copy of the log without state setters, leaving g_calls as it was. A call is dropped
// when its text begins with one of the prefixes; their trailing space makes the whole name match,
// and "init" has none because it is logged without arguments. Calls not listed stay in, among them
// set_scale, sync_cpu and the transfers, so a new setter must be added here or it will count as a
// draw.
std::vector<std::string> draw_calls() {
    static const char* const kSetters[] = {"semi ",       "mask ",        "texture_window ",
                                           "modulation ", "precise ",     "perspective ",
                                           "draw_area ",  "draw_offset ", "init"};
    std::vector<std::string> out;
    for (const auto& c : g_calls) {
        bool setter = false;
        for (const char* s : kSetters) setter |= c.rfind(s, 0) == 0;
        if (!setter) out.push_back(c);
    }
    return out;
}

void register_wide_recorder() { gr_register_backend(GPU_BACKEND_VULKAN, &kWideRecorder); }

void register_gl_recorder() { gr_register_backend(GPU_BACKEND_OPENGL, &kRecorder); }

namespace {

// The mod services the GPU asks through its upcall table, under the tests' control.
void fake_vblank() {
    // The check is needed because calling an empty std::function throws.
    if (g_on_vblank_hook) g_on_vblank_hook();
}
uint32_t fake_packet_bank(uint32_t, const uint32_t*, int) { return g_packet_bank; }
// Answers 0 and leaves both output floats unwritten.
int fake_packet_precision(uint32_t, float*, float*) { return 0; }
void fake_vram_upload(int x, int y, int w, int h) {
    g_xlate_uploads.push_back(std::to_string(x) + " " + std::to_string(y) + " " +
                              std::to_string(w) + " " + std::to_string(h));
}
// Filled by position, so the order must follow the members of GpuUpcalls. The last two services
// are null.
const GpuUpcalls kFakeUpcalls = {fake_vblank,      fake_packet_bank, fake_packet_precision,
                                 fake_vram_upload, nullptr,          nullptr};

}  // namespace

// Brings the GPU and the fakes to a known start for each test. Both tables are registered before
// one is selected, and the upcalls are in place before gpu_init() runs. The log is emptied only
// after that, so calls made during start-up do not turn up in a test's expectations.
void reset(int backend) {
    register_wide_recorder();
    register_gl_recorder();
    gr_set_backend(backend);
    gpu_register_upcalls(&kFakeUpcalls);
    gpu_init();
    g_calls.clear();
    g_on_vblank_hook = nullptr;
    g_xlate_uploads.clear();
    g_packet_bank = 0;
    gpu_set_vblank_callback(nullptr);
    gpu_vblank_clear_deferred_present();
    gpu_texture_correction_set(0);
}

// Feeds the words one by one in the order written. A command may be spread over several calls,
// which is how the tests stop in the middle of one.
void gp0(std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) gpu_write_gp0(w);
}

}  // namespace gputest
