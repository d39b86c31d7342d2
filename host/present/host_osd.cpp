// The on-screen display. Images are re-rendered only when their text or level changed; the SDL
// path keeps one streaming texture per image kind and re-creates it only when the size or the
// renderer changes.
#include "host_osd.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "host_osd_font.inc"
#include "psx_rewind.h"
#include "psx_savestate.h"

namespace {

// Requests such as host_osd_push change only text, flags and an expiry tick; pixels are made
// later, when host_osd_image or host_osd_volume_image is asked for them. host_osd_place gathers
// these images with the rewind strip and the save-state menu, and host_osd_draw_sdl sends the
// result through textures. Toast and status line share one pixel buffer, in which the toast wins.
// When something disappears, s_needs_clear keeps host_osd_needs_present nonzero until a frame
// without it has been placed or presented.
constexpr uint32_t kBackground = 0xFF202020u;
constexpr uint32_t kGlyph = 0xFFFFFFFFu;
constexpr uint32_t kVolumeFrame = 0xFFE0E0E0u;
constexpr uint32_t kVolumeLevel = 0xFFFFFFFFu;
constexpr int kTextMax = 63;
constexpr int kDefaultMs = 2000;
constexpr int kVolW = 32;
constexpr int kVolH = 240;

uint32_t sdl_ticks_ms() { return static_cast<uint32_t>(SDL_GetTicks()); }
uint32_t (*s_now_ms)(void) = sdl_ticks_ms;

char s_msg[64];
int s_active;
uint32_t s_expire_ms;
char s_status_msg[64];
int s_status_active;
int s_status_dirty = 1;
int s_needs_clear;
std::vector<uint32_t> s_img;
int s_img_w, s_img_h;
int s_img_dirty = 1;
int s_volume = 100;
int s_vol_pct = 100;
int s_vol_active;
uint32_t s_vol_expire_ms;
int s_vol_dirty = 1;
std::vector<uint32_t> s_vol_img;

// Expiry ticks are compared as signed 32-bit differences, so the wrap of the tick counter is harmless.
bool expired(uint32_t expire, uint32_t now) { return static_cast<int32_t>(now - expire) >= 0; }

// strncpy writes no terminator when the source fills the limit, so the last byte is set by hand;
// longer text is cut to 63 bytes.
void copy_text(char (&dst)[64], const char* src) {
  std::strncpy(dst, src, kTextMax);
  dst[kTextMax] = '\0';
}

// Doubles each 8x8 glyph to 16x16 inside a 4-pixel border, so "AB" gives an image of 40 by 24.
void render_text(const char* text) {
  const int n = static_cast<int>(std::strlen(text) < 64 ? std::strlen(text) : 64);
  s_img_w = 16 * n + 8;
  s_img_h = 24;
  s_img.assign(static_cast<size_t>(s_img_w) * s_img_h, kBackground);
  for (int i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Keeps the font index within 0 to 0x5E. The test is per byte, so a multi-byte UTF-8 character
    // shows as several question marks.
    if (c < 0x20 || c > 0x7E) c = '?';
    const uint8_t* glyph = FONT8X8[c - 0x20];
    for (int r = 0; r < 8; ++r) {
      for (int b = 0; b < 8; ++b) {
        // Bit 0 of a glyph row is its leftmost column.
        if (!(glyph[r] & (1u << b))) continue;
        const int x = 16 * i + 4 + 2 * b, y = 4 + 2 * r;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx)
            s_img[static_cast<size_t>(y + dy) * s_img_w + x + dx] = kGlyph;
      }
    }
  }
}

void render_volume() {
  s_vol_img.assign(static_cast<size_t>(kVolW) * kVolH, kBackground);
  for (int y = 0; y < kVolH; ++y) {
    for (int x = 0; x < kVolW; ++x) {
      if (y < 4 || y >= kVolH - 4 || x < 4 || x >= kVolW - 4)
        s_vol_img[y * kVolW + x] = kVolumeFrame;
    }
  }
  // Clamped again because the fill below writes straight into the image; a level above 232 would
  // run over the frame.
  const int pct = s_vol_pct < 0 ? 0 : s_vol_pct > 100 ? 100 : s_vol_pct;
  // The 4-pixel frame leaves 232 of the 240 rows, and the 50 rounds to nearest. 50 percent gives
  // 116 rows, filled from row 120 down to 235.
  const int level = (pct * 232 + 50) / 100;
  for (int y = 236 - level; y < 236; ++y)
    for (int x = 4; x < 28; ++x) s_vol_img[y * kVolW + x] = kVolumeLevel;
  s_vol_dirty = 0;
}

// Hides an expired toast (the status line, when shown, takes its place).
void expire_toast(uint32_t now) {
  if (s_active && expired(s_expire_ms, now)) {
    s_active = 0;
    s_msg[0] = '\0';
    s_needs_clear = 1;
    // The buffer still holds the toast's pixels, so a status line underneath has to be rendered
    // anew.
    s_img_dirty = 1;
  }
}

void expire_volume(uint32_t now) {
  if (s_vol_active && expired(s_vol_expire_ms, now)) {
    s_vol_active = 0;
    s_needs_clear = 1;
    s_vol_dirty = 1;
  }
}

// One streaming texture per image kind on the SDL path.
struct OsdTexture {
  SDL_Texture* tex = nullptr;
  SDL_Renderer* owner = nullptr;
  int w = 0, h = 0;
};
OsdTexture s_tex_text, s_tex_volume, s_tex_rewind, s_tex_menu;

void draw_image(SDL_Renderer* r, OsdTexture& t, const uint32_t* px, int w, int h, float dx,
                float dy, float dw, float dh) {
  if (!px || w <= 0 || h <= 0) return;
  // The texture size must match the image exactly, as the whole texture is drawn. A texture of
  // another renderer is only forgotten here, because SDL frees textures together with their
  // renderer. If creation fails, tex stays null and the next call tries again.
  if (!t.tex || t.owner != r || t.w != w || t.h != h) {
    if (t.tex && t.owner == r) SDL_DestroyTexture(t.tex);
    t.tex = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    t.owner = r;
    t.w = w;
    t.h = h;
    if (!t.tex) return;
    SDL_SetTextureBlendMode(t.tex, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(t.tex, SDL_SCALEMODE_NEAREST);
  }
  void* dst = nullptr;
  int pitch = 0;
  if (!SDL_LockTexture(t.tex, nullptr, &dst, &pitch)) return;
  // Copied row by row because the locked pitch may be larger than w * 4 bytes.
  for (int y = 0; y < h; ++y)
    std::memcpy(static_cast<uint8_t*>(dst) + static_cast<size_t>(y) * pitch,
                px + static_cast<size_t>(y) * w, static_cast<size_t>(w) * 4);
  SDL_UnlockTexture(t.tex);
  // A target width or height of 0 or less falls back to the image's own size.
  const SDL_FRect rect{dx, dy, dw > 0 ? dw : static_cast<float>(w),
                       dh > 0 ? dh : static_cast<float>(h)};
  SDL_RenderTexture(r, t.tex, nullptr, &rect);
}

}  // namespace

void host_osd_set_clock(uint32_t (*now_ms)(void)) { s_now_ms = now_ms ? now_ms : sdl_ticks_ms; }

// The clock and the SDL textures are left as they are.
void host_osd_reset() {
  s_msg[0] = '\0';
  s_active = 0;
  s_expire_ms = 0;
  s_status_msg[0] = '\0';
  s_status_active = 0;
  s_status_dirty = 1;
  s_needs_clear = 0;
  s_img.clear();
  s_img_w = s_img_h = 0;
  s_img_dirty = 1;
  s_volume = 100;
  s_vol_pct = 100;
  s_vol_active = 0;
  s_vol_dirty = 1;
}

// One step of scale per 480 rows, kept within 1 to 8: 1080 rows give k = 2 and a margin of 16, and
// from 4320 rows on it stays at 8.
HostOsdScale host_osd_scale(int rows) {
  if (rows < 480) return HostOsdScale{1, 8};
  if (rows > 4319) return HostOsdScale{8, 64};
  return HostOsdScale{rows / 480, 8 * (rows / 480)};
}

int host_osd_place(int w, int h, HostOsdPlaced out[kHostOsdKinds]) {
  if (w <= 0) w = 640;
  if (h <= 0) h = 480;
  const HostOsdScale s = host_osd_scale(h);
  const int k = s.k, margin = s.margin;
  int n = 0;
  const uint32_t* px = nullptr;
  int iw = 0, ih = 0;
  // These calls also expire the toast and the volume bar, so the flags tested further down are
  // already up to date.
  if (host_osd_image(&px, &iw, &ih))
    out[n++] = HostOsdPlaced{0, px, iw, ih, margin, margin, k * iw, k * ih};
  if (host_osd_volume_image(&px, &iw, &ih)) {
    // At 640x480 with k = 1 the 32x240 bar lands at x = 600, y = 120. An output too small for it
    // gets the margin instead of a negative position.
    const int x = margin + k * iw < w ? w - k * iw - margin : margin;
    const int y = k * ih < h ? (h - k * ih) / 2 : margin;
    out[n++] = HostOsdPlaced{1, px, iw, ih, x, y, k * iw, k * ih};
  }
  if (!s_active && !s_status_active && !s_vol_active) s_needs_clear = 0;
  // The rewind strip slides up from the bottom edge; the save-state menu covers the whole area.
  if (psx_rewind_overlay_image(&px, &iw, &ih)) {
    // The strip is scaled as if the output had 480 rows, so 40 image rows become 80 at 960. When
    // that would give fewer than 8 rows, the image height is used unscaled.
    const int sh = h * ih >= 3840 ? h * ih / 480 : ih;
    // A slide of 0 puts the strip just below the bottom edge and 1 shows it in full.
    const int top = h - static_cast<int>(sh * psx_rewind_slide() + 0.5f);
    out[n++] = HostOsdPlaced{2, px, iw, ih, 0, top, w, sh};
  }
  if (psx_savestate_menu_overlay_image(&px, &iw, &ih))
    out[n++] = HostOsdPlaced{3, px, iw, ih, 0, 0, w, h};
  return n;
}

// Does not check the clock, so a toast past its time is still reported until another call expires
// it.
const char* host_osd_toast_text() { return s_active ? s_msg : s_status_active ? s_status_msg : ""; }

extern "C" {

void host_osd_push(const char* text, int duration_ms) {
  if (!text || !*text) return;
  copy_text(s_msg, text);
  s_active = 1;
  s_expire_ms = s_now_ms() + static_cast<uint32_t>(duration_ms <= 0 ? kDefaultMs : duration_ms);
  // The toast itself now asks for presents, so no separate erase is pending.
  s_needs_clear = 0;
  s_img_dirty = 1;
  // A toast is also a line of the log, so a run without a visible window still says what happened.
  std::printf("zandrel: osd: %s\n", s_msg);
  std::fflush(stdout);
}

// Setting returns the length of the full text, even when the stored copy was cut; clearing with
// null or empty text returns 1 if a status was shown, else 0.
int host_osd_set_status(const char* text) {
  if (text && *text) {
    copy_text(s_status_msg, text);
    s_status_active = 1;
    s_status_dirty = 1;
    s_img_dirty = 1;
    return static_cast<int>(std::strlen(text));
  }
  const int was = s_status_active;
  if (was) s_needs_clear = 1;
  s_status_active = 0;
  s_status_msg[0] = '\0';
  s_img_dirty = 1;
  return was;
}

// Shows a level without changing the output volume; a repeated call restarts the time.
void host_osd_show_volume(int percent, int duration_ms) {
  s_vol_pct = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  s_vol_active = 1;
  s_vol_expire_ms = s_now_ms() + static_cast<uint32_t>(duration_ms <= 0 ? kDefaultMs : duration_ms);
  s_vol_dirty = 1;
}

int host_volume_get(void) { return s_volume; }

void host_volume_set(int volume) { s_volume = volume < 0 ? 0 : volume > 100 ? 100 : volume; }

int host_volume_adjust(int delta) {
  // The setter clamps, so 95 plus 10 shows and returns 100.
  host_volume_set(s_volume + delta);
  host_osd_show_volume(s_volume, kDefaultMs);
  return s_volume;
}

int host_osd_needs_present(void) {
  if (psx_rewind_needs_present() || psx_savestate_menu_needs_present()) return 1;
  const uint32_t now = s_now_ms();
  expire_toast(now);
  if (s_active) return 1;
  if (s_status_active) return 1;
  if (s_vol_active) {
    // Still returns 1 on the call that hides the bar; later calls rely on s_needs_clear to get it
    // erased.
    expire_volume(now);
    return 1;
  }
  return s_needs_clear;
}

int host_osd_image(const uint32_t** pixels, int* width, int* height) {
  expire_toast(s_now_ms());
  const char* text = s_active ? s_msg : s_status_active ? s_status_msg : nullptr;
  if (!text) {
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    return 0;
  }
  // A changed status line alone matters only while no toast covers it.
  if (s_img_dirty || (!s_active && s_status_dirty)) {
    render_text(text);
    s_img_dirty = 0;
    s_status_dirty = 0;
  }
  // Points into the shared buffer, so it holds only until the next render.
  if (pixels) *pixels = s_img.data();
  if (width) *width = s_img_w;
  if (height) *height = s_img_h;
  return 1;
}

int host_osd_volume_image(const uint32_t** pixels, int* width, int* height) {
  expire_volume(s_now_ms());
  if (!s_vol_active) {
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    return 0;
  }
  if (s_vol_dirty || s_vol_img.empty()) render_volume();
  if (pixels) *pixels = s_vol_img.data();
  if (width) *width = kVolW;
  if (height) *height = kVolH;
  return 1;
}

int host_osd_present_done(void) {
  if (s_active || s_status_active || s_vol_active) return 1;
  // The frame just presented had nothing of the OSD in it, so the erase is complete.
  s_needs_clear = 0;
  return 0;
}

void host_osd_draw_sdl(SDL_Renderer* renderer) {
  if (!renderer) return;
  int w = 0, h = 0;
  SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
  if (!SDL_GetRenderLogicalPresentation(renderer, &w, &h, &mode) ||
      mode == SDL_LOGICAL_PRESENTATION_DISABLED || w <= 0 || h <= 0) {
    // Without a usable logical area, positions are counted in real output pixels.
    w = h = 0;
    SDL_GetCurrentRenderOutputSize(renderer, &w, &h);
  }
  HostOsdPlaced placed[kHostOsdKinds];
  const int n = host_osd_place(w, h, placed);
  // Indexed by kind and not by position in the list, since hidden images are left out of it.
  OsdTexture* textures[kHostOsdKinds] = {&s_tex_text, &s_tex_volume, &s_tex_rewind, &s_tex_menu};
  for (int i = 0; i < n; ++i) {
    const HostOsdPlaced& p = placed[i];
    draw_image(renderer, *textures[p.kind], p.pixels, p.w, p.h, static_cast<float>(p.x),
               static_cast<float>(p.y), static_cast<float>(p.dw), static_cast<float>(p.dh));
  }
}

}  // extern "C"
