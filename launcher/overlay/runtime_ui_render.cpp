// The overlay's software renderer: backdrop, panel, header, list, footer, status and toast drawn
// straight into 0xAARRGGBB pixels with a built-in 5 x 7 font, scaled in whole steps of height/224.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime_ui.h"

namespace {

// Colours are 0xRRGGBB with the top byte clear; Canvas::rect supplies the opaque alpha.
struct Palette {
  uint32_t panel, separator, highlight, accent, dim, text;
};
// Channels are fractions from 0 to 1, turned into 0xRRGGBB by rgb_of.
struct ToastPalette {
  float box[3], accent[3], text[3];
};

// Index 0 default, then PS, GBA, GBC, GB, GE, NDS, N64, NES.
const Palette kPalettes[9] = {
    {0x131A28, 0x2B3550, 0x242F46, 0x9A5CFF, 0x8690A8, 0xEBEDF6},
    {0x121725, 0x283147, 0x202C45, 0x2D7CFF, 0x7D89A2, 0xE8EBF5},
    {0x17152A, 0x342F52, 0x292545, 0x766CF0, 0x8582A4, 0xEBEAF4},
    {0x1A121D, 0x3B2943, 0x2D1F34, 0x9A5CFF, 0x97899E, 0xEEEAF0},
    {0x141A0F, 0x2D381F, 0x232C18, 0x9A5CFF, 0x8A9279, 0xE9ECDF},
    {0x111725, 0x25344B, 0x1F2C43, 0x16A1E6, 0x7E8AA3, 0xE9ECF5},
    {0x13151A, 0x343B44, 0x212A30, 0x5392EC, 0x8E97A2, 0xEBEFF4},
    {0x181A1D, 0x34363B, 0x2C2E34, 0x3473DF, 0x898E97, 0xECEDF0},
    {0x181B1E, 0x33373C, 0x2C2F36, 0xE43127, 0x898E95, 0xEBEBED},
};
// Shares its index with kPalettes, so the two tables must keep the same order and length.
const ToastPalette kToastPalettes[9] = {
    {{0.078f, 0.102f, 0.157f}, {0.604f, 0.361f, 1.0f}, {0.925f, 0.933f, 0.965f}},
    {{0.071f, 0.094f, 0.149f}, {0.18f, 0.49f, 1.0f}, {0.91f, 0.925f, 0.961f}},
    {{0.094f, 0.086f, 0.165f}, {0.463f, 0.427f, 0.945f}, {0.922f, 0.918f, 0.957f}},
    {{0.102f, 0.071f, 0.114f}, {0.604f, 0.361f, 1.0f}, {0.937f, 0.918f, 0.945f}},
    {{0.082f, 0.102f, 0.059f}, {0.604f, 0.361f, 1.0f}, {0.914f, 0.929f, 0.878f}},
    {{0.067f, 0.094f, 0.149f}, {0.09f, 0.635f, 0.902f}, {0.914f, 0.929f, 0.961f}},
    {{0.075f, 0.086f, 0.102f}, {0.329f, 0.573f, 0.929f}, {0.925f, 0.941f, 0.957f}},
    {{0.098f, 0.102f, 0.114f}, {0.204f, 0.451f, 0.878f}, {0.929f, 0.933f, 0.945f}},
    {{0.098f, 0.106f, 0.118f}, {0.898f, 0.196f, 0.153f}, {0.925f, 0.925f, 0.933f}},
};

// Touches ASCII letters only, so the result does not depend on the locale.
char up(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Matches the first letters without regard to case and ignores what follows, so "gba" gives 2 and
// "PSX" gives 1. "GB" followed by anything but A or C gives 4, and an unknown, empty or null code
// gives 0.
int palette_index(const char* code) {
  if (!code || !code[0]) return 0;
  // Each character is read only after the one before it proved nonzero, which keeps short codes
  // from being read past their end.
  char a = up(code[0]), b = code[1] ? up(code[1]) : '\0',
       c = (code[1] && code[2]) ? up(code[2]) : '\0';
  if (a == 'P') return b == 'S' ? 1 : 0;
  if (a == 'G' && b == 'B') return c == 'A' ? 2 : c == 'C' ? 3 : 4;
  if (a == 'G') return b == 'E' ? 5 : 0;
  if (a == 'N' && b == 'D') return c == 'S' ? 6 : 0;
  if (a == 'N' && b == '6') return c == '4' ? 7 : 0;
  if (a == 'N' && b == 'E') return c == 'S' ? 8 : 0;
  return 0;
}

// Channels are truncated, not rounded: 0.604, 0.361, 1.0 become 154, 92, 255, which is 0x9A5CFF.
uint32_t rgb_of(const float f[3]) {
  auto ch = [](float v) { return static_cast<uint32_t>(static_cast<int>(v * 255.0f)) & 0xFF; };
  return (ch(f[0]) << 16) | (ch(f[1]) << 8) | ch(f[2]);
}

constexpr uint64_t kFallbackGlyph = 0x100420A2Eull;
const uint64_t kGlyphs[64] = {
    0x0,         0x100421084, 0x100420A2E, 0x15F52BEA,  0x100420A2E, 0x460821051, 0x100420A2E,
    0x884,       0x88842082,  0x208210888, 0x100420A2E, 0x84F9080,   0x10C600000, 0xF8000,
    0x18C000000, 0x410820841, 0x3A39ACE2E, 0x388421184, 0x7D041062E, 0x78217043E, 0x85F928C2,
    0x7821F421F, 0x3A31F420E, 0x21082083F, 0x3A317462E, 0x38217C62E, 0x8401080,   0x100420A2E,
    0x88882082,  0x1F07C00,   0x208208888, 0x10041062E, 0x100420A2E, 0x4631FC62E, 0x7A31F463E,
    0x3A308422E, 0x7A318C63E, 0x7E10F421F, 0x4210F421F, 0x3E31BC22E, 0x4631FC631, 0x38842108E,
    0x325210847, 0x4654C5251, 0x7E1084210, 0x4631AD771, 0x46319D731, 0x3A318C62E, 0x4210F463E,
    0x36558C62E, 0x4654F463E, 0x78217420F, 0x10842109F, 0x3A318C631, 0x11518C631, 0x2AB5AC631,
    0x462A22A31, 0x108422A31, 0x7E082083F, 0x39084210E, 0x100420A2E, 0x38421084E, 0x100420A2E,
    0x7C0000000,
};

// Lower case shares the capitals' glyphs. The table holds codes 32 to 95 at index c - 32; control
// codes and the remaining ASCII characters get the fallback.
uint64_t glyph_of(unsigned char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
  if (c >= 32 && c <= 95) return kGlyphs[c - 32];
  return kFallbackGlyph;
}

// A view over the caller's pixels that owns nothing. The stride is in bytes, and the drawing
// methods rely on rect for clipping.
struct Canvas {
  uint32_t* pixels;
  int32_t w, h, stride;

  // The offset is computed in bytes because rows may carry padding beyond w pixels.
  uint32_t* row(int32_t y) const {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<unsigned char*>(pixels) +
                                       static_cast<size_t>(y) * stride);
  }

  // Clips to the canvas, so callers may pass positions partly or wholly outside it; an empty or
  // negative size draws nothing. Coordinates are 64-bit to leave room for scaled sums.
  void rect(int64_t x, int64_t y, int64_t rw, int64_t rh, uint32_t colour, int alpha) const {
    int64_t x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    int64_t x1 = x + rw > w ? w : x + rw, y1 = y + rh > h ? h : y + rh;
    if (alpha > 255) alpha = 255;
    if (alpha < 0) alpha = 0;
    for (int64_t py = y0; py < y1; ++py) {
      uint32_t* r = row(static_cast<int32_t>(py));
      for (int64_t px = x0; px < x1; ++px) {
        if (alpha == 255) {
          r[px] = 0xFF000000u | colour;
          continue;
        }
        uint32_t old = r[px], out = 0xFF000000u;
        // Each channel is mixed separately and rounded down: black at alpha 130 over a channel of
        // 200 leaves 200 * 125 / 255 = 98. The old alpha byte is discarded and the result is
        // opaque.
        for (int sh = 0; sh <= 16; sh += 8) {
          uint32_t c = (colour >> sh) & 0xFF, o = (old >> sh) & 0xFF;
          out |= ((c * static_cast<uint32_t>(alpha) + o * (255u - static_cast<uint32_t>(alpha))) /
                  255u)
                 << sh;
        }
        r[px] = out;
      }
    }
  }

  // The border lies inside the given rectangle and is fully opaque, so the overlap at the corners
  // does not show.
  void outline(int64_t x, int64_t y, int64_t rw, int64_t rh, int64_t t, uint32_t colour) const {
    rect(x, y, rw, t, colour, 255);
    rect(x, y + rh - t, rw, t, colour, 255);
    rect(x, y, t, rh, colour, 255);
    rect(x + rw - t, y, t, rh, colour, 255);
  }

  // Draws left to right and stops before the first character whose five columns would pass limit,
  // with no ellipsis. At s = 1, x = 0 and limit 16, characters start at 0 and 6; the one at 12
  // would end at 17 and is dropped.
  void text(int64_t x, int64_t y, int64_t s, uint32_t colour, const char* str,
            int64_t limit) const {
    if (!str) return;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(str); *p; ++p) {
      // Bytes above ASCII take no space. text_width skips the same bytes, and right alignment
      // depends on the two agreeing.
      if (*p >= 128) continue;
      if (x + 5 * s > limit) return;
      uint64_t g = glyph_of(*p);
      // A glyph uses 35 bits, five per row from the top row down, with the leftmost column in the
      // highest bit of its row: row 2, column 1 is bit 13.
      for (int r = 0; r < 7; ++r)
        for (int col = 0; col < 5; ++col)
          if ((g >> (5 * r + (4 - col))) & 1) rect(x + col * s, y + r * s, s, s, colour, 255);
      x += 6 * s;
    }
  }
};

// Counts six columns per character, including the gap after the last one. Right-aligned text
// therefore ends one scaled column short of its edge and is not cut by the limit.
int64_t text_width(const char* str, int64_t s) {
  int64_t n = 0;
  if (str)
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(str); *p; ++p)
      if (*p < 128) ++n;
  return 6 * s * n;
}

// Asks the host on each call, so the list follows values changed elsewhere. "?" stands for a value
// the host did not supply or a choice with no label.
std::string value_text(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item) {
  if (item->kind == 3) return ">";
  int32_t v = 0;
  if (!ui->config.get_value || !ui->config.get_value(ui->config.user_data, item, &v)) return "?";
  if (item->kind == 0) return v ? "On" : "Off";
  if (item->kind == 2 && item->choice_labels) {
    int64_t count = item->choice_count ? static_cast<int64_t>(item->choice_count)
                                       : static_cast<int64_t>(item->max) - item->min + 1;
    if (item->choice_values) {
      // The first matching value wins, and its position selects the label, so both arrays must
      // hold count entries.
      for (int64_t i = 0; i < count; ++i)
        if (item->choice_values[i] == v)
          return item->choice_labels[i] ? item->choice_labels[i] : "?";
      return "?";
    }
    // Without a value list, labels are indexed from min: with min 1, value 3 uses label 2. The
    // bounds test keeps a stray value from reading outside the array.
    int64_t i = static_cast<int64_t>(v) - item->min;
    if (v >= item->min && i < count) return item->choice_labels[i] ? item->choice_labels[i] : "?";
    return "?";
  }
  return std::to_string(v);
}

// Splits the toast into at most eight lines, counting the title, and sizes the box to the widest.
// The lines and accent vectors grow together, so an index means the same line in both.
void draw_toast(const RecompRuntimeUi* ui, const Canvas& cv, int64_t s, int pal) {
  const ToastPalette& tp = kToastPalettes[pal];
  std::vector<std::string> lines;
  std::vector<bool> accent;
  if (ui->toast_title[0]) lines.push_back(ui->toast_title), accent.push_back(true);
  const char* body = ui->toast_body;
  while (*body && lines.size() < 8) {
    const char* nl = std::strchr(body, '\n');
    lines.emplace_back(body, nl ? static_cast<size_t>(nl - body) : std::strlen(body));
    accent.push_back(false);
    if (!nl) break;
    // Empty lines inside the body are kept, but a final newline adds none because the loop then
    // meets the terminator.
    body = nl + 1;
  }
  if (lines.empty()) return;
  int64_t tw = 0;
  for (const std::string& l : lines) tw = std::max(tw, text_width(l.c_str(), s));
  int64_t bw = std::min(tw + 8 * s, static_cast<int64_t>(cv.w) - 2 * s);
  // Each line takes 9 units and the padding 6, so two lines at s = 1 make a box 24 pixels high.
  int64_t x = (cv.w - bw) / 2, y = 4 * s, bh = 9 * s * static_cast<int64_t>(lines.size()) + 6 * s;
  cv.rect(x, y, bw, bh, rgb_of(tp.box), static_cast<int>(ui->panel_opacity * 230.0f));
  // Half the text scale, but never below one pixel: s = 1 and s = 2 both give 1, s = 4 gives 2.
  cv.outline(x, y, bw, bh, s == 1 ? 1 : s / 2, rgb_of(tp.accent));
  for (size_t i = 0; i < lines.size(); ++i)
    cv.text(x + 4 * s, 8 * s + 9 * s * static_cast<int64_t>(i), s,
            rgb_of(accent[i] ? tp.accent : tp.text), lines[i].c_str(), x + bw - 4 * s);
}

}  // namespace

// Meant to run once per shown frame: it calls the host's value and enabled callbacks, and its only
// change to the model is the status countdown. Bad sizes or a short stride draw nothing.
void recomp_runtime_ui_render_argb8888(RecompRuntimeUi* ui, uint32_t* pixels, int32_t width,
                                       int32_t height, int32_t stride) {
  if (!ui || !pixels || width <= 0 || height <= 0 ||
      static_cast<int64_t>(stride) < static_cast<int64_t>(width) * 4)
    return;
  const Canvas cv{pixels, width, height, stride};
  // Integer division gives scale 1 below 448 rows, 2 at 480 and 4 at 1080.
  const int64_t s = height / 224 > 0 ? height / 224 : 1, W = width, H = height;
  const int pal = palette_index(ui->config.system_code);
  const Palette& p = kPalettes[pal];
  // While closed, the toast is still drawn but the status countdown stands still.
  if (!ui->open) {
    if (recomp_runtime_ui_toast_visible(ui)) draw_toast(ui, cv, s, pal);
    return;
  }
  // The panel is 244 units wide unless the frame is too narrow. At 1920 x 1080, s is 4, so pw =
  // 976, px = 472, and text runs from 504 to 1416.
  const int64_t pw = std::min(244 * s, W - 12 * s), px = (W - pw) / 2, right = px + pw - 8 * s,
                left = px + 8 * s;
  // The scaling maps the default dim of 150/255 to an alpha of about 130, and a dim of 1 to about
  // 221, so the game stays faintly visible.
  int dim_alpha = static_cast<int>(ui->backdrop_dim * 130.0f / 0.5882353f);
  cv.rect(0, 0, W, H, 0x000000, dim_alpha > 255 ? 255 : dim_alpha);
  cv.rect(px, 6 * s, pw, H - 12 * s, p.panel, static_cast<int>(ui->panel_opacity * 238.0f));
  cv.outline(px, 6 * s, pw, H - 12 * s, s, p.accent);

  const char* title = ui->config.title ? ui->config.title : "Settings";
  cv.text(left, 14 * s, s, p.accent, title, right);
  int64_t d = 0;
  if (ui->config.subtitle) {
    int64_t tw = text_width(title, s), sw = text_width(ui->config.subtitle, s);
    // A subtitle that does not fit beside the title moves to its own line, and d shifts the
    // separator and list down with it. At pw = 244 and s = 1 there are 228 pixels: "Settings"
    // takes 48 and the gap 4, so 29 characters fit and 30 do not.
    if (4 * s + tw + sw > pw - 16 * s) d = 10 * s;
    cv.text(std::max(right - sw, left), 14 * s + d, s, p.dim, ui->config.subtitle, right);
  }
  cv.rect(left, 30 * s + d, pw - 16 * s, s, p.separator, 255);

  const int64_t top = 38 * s + d;
  // Counts whole 15-unit rows above the footer: at height 224 without the shift, (224 - 34 - 38) /
  // 15 = 10. At least one row is kept, as the scroll arithmetic below casts n to unsigned.
  int64_t n = (H - 34 * s - top) / (15 * s);
  if (n < 1) n = 1;
  const bool valid_section = ui->section < ui->section_count;
  const uint64_t count = !ui->in_section ? ui->section_count
                         : valid_section ? recomp_runtime_ui_section_item_count(ui, ui->section)
                                         : 0;
  const uint64_t cursor = ui->in_section ? ui->item : ui->section;
  // No scroll position is stored. Once the cursor passes the first page it stays on the bottom
  // row: with n = 10 and cursor 12, rows 3 to 12 are shown.
  const uint64_t first =
      cursor < static_cast<uint64_t>(n) ? 0 : cursor - static_cast<uint64_t>(n) + 1;
  for (int64_t k = 0; k < n && first + static_cast<uint64_t>(k) < count; ++k) {
    const uint64_t index = first + static_cast<uint64_t>(k);
    const int64_t y = top + 15 * s * k;
    const bool at = index == cursor;
    // The band is as tall as the row pitch, so it does not reach into the next row. It must be
    // drawn before the text it sits behind.
    if (at) cv.rect(px + 4 * s, y - 3 * s, pw - 8 * s, 15 * s, p.highlight, 255);
    if (!ui->in_section) {
      const char* name = ui->sections[index];
      if (name) cv.text(left, y, s, at ? p.text : p.dim, name, right - 12 * s);
      cv.text(right - 5 * s, y, s, at ? p.accent : p.dim, ">", right);
      continue;
    }
    const RecompRuntimeUiItem* item = recomp_runtime_ui_section_item(ui, ui->section, index);
    if (!item) continue;
    const std::string value = value_text(ui, item);
    const int64_t vx = right - text_width(value.c_str(), s);
    // Only the cursor's row asks whether it is enabled. A disabled item there keeps the band but
    // has dim text.
    const bool lit = at && recomp_runtime_ui_item_enabled(ui, item);
    cv.text(vx, y, s, lit ? p.accent : p.dim, value.c_str(), right);
    // The value is placed first, and the label is cut 8 units before it so they cannot overlap.
    cv.text(left, y, s, lit ? p.text : p.dim, item->label, vx - 8 * s);
  }

  cv.rect(left, H - 38 * s, pw - 16 * s, s, p.separator, 255);
  const char* footer = "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";
  if (ui->in_section) {
    const RecompRuntimeUiItem* item = recomp_runtime_ui_section_item(ui, ui->section, ui->item);
    // The selected item's help replaces the key hint; without help the hint stays.
    if (item && item->help && item->help[0]) footer = item->help;
  }
  cv.text(left, H - 31 * s, s, p.dim, footer, right);
  if (ui->status_frames != 0) {
    cv.text(right - text_width(ui->status_text, s), H - 18 * s, s, p.accent, ui->status_text,
            right);
    // The countdown falls by one per drawn open frame, so the display time depends on the frame
    // rate.
    --ui->status_frames;
  }
  // Drawn last so that the toast lies over the panel.
  if (recomp_runtime_ui_toast_visible(ui)) draw_toast(ui, cv, s, pal);
}
