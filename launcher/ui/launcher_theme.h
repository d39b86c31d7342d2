// LauncherTheme: the launcher's look, lent by reference to every drawing function of the
// launcher screens and the runtime overlay: seventeen colours (RGBA, 0..1), eleven metrics in
// pixels and the scanline switch. launcher_theme_by_name fills it from a console-family code;
// the launcher entry and the overlay renderer both use it, so they pick the same presets.
#pragma once

#include <cstddef>

// Turns a short code into a complete look in two steps: preset_index maps the code to a row
// number, and launcher_theme_by_name copies that row into the caller's record. A preset stores
// just the values that vary, while the remaining colours and the pixel metrics are constants
// written by the fill function. The record holds plain numbers, so it can be copied freely and
// keeps no link to the preset table. It has no default values of its own and must be filled before
// a drawing function reads it. Three orders have to agree: the table rows with the numbers
// preset_index returns, the colour rows with the pointer list in launcher_theme_by_name, and that
// list with these fields.
struct LauncherTheme {
  float bg[4];
  float bg_band[4];
  float surface[4];
  float surface_raised[4];
  float control[4];
  float control_hover[4];
  float border[4];
  float accent[4];
  float accent_deep[4];
  // White in seven presets, but GB and NDS use a near-black here, so code that draws on the accent
  // must take this colour and not assume white.
  float on_accent[4];
  // Equal to accent in the default, PS, GBA, GE and NES presets and different in the other four,
  // so the two are not interchangeable.
  float link[4];
  float text[4];
  float text_muted[4];
  float ok[4];
  float warn[4];
  float focus[4];
  // The one colour filled with an alpha below 1 (0.18), because its lines are blended over the
  // finished picture.
  float scanline_color[4];
  float gap_xs;
  float gap_sm;
  float gap_md;
  float gap_lg;
  float radius_sm;
  float radius_lg;
  float row_height;
  float font_px;
  float size_large;
  float size_small;
  float focus_width;
  // Used as a yes/no value: backdrop() draws the lines for a nonzero value. The default, GE and
  // NES presets set it.
  int scanlines;
};

namespace launcher_theme_detail {

// The thirteen colours that differ between presets, red green blue each, in field order bg ..
// text_muted.
struct Preset {
  // Rows are matched to theme fields by position alone, so row 7 is accent and row 10 is link.
  // Alpha is not stored; the fill supplies it.
  float rgb[13][3];
  int scanlines;
};

// default, PS, GBA, GBC, GB, GE, N64, NDS, NES
inline constexpr Preset kPresets[9] = {
    {{{0.039f, 0.051f, 0.086f},
      {0.071f, 0.09f, 0.145f},
      {0.078f, 0.102f, 0.157f},
      {0.125f, 0.165f, 0.243f},
      {0.106f, 0.137f, 0.208f},
      {0.145f, 0.188f, 0.278f},
      {0.169f, 0.208f, 0.314f},
      {0.604f, 0.361f, 1.0f},
      {0.431f, 0.247f, 0.812f},
      {1.0f, 1.0f, 1.0f},
      {0.604f, 0.361f, 1.0f},
      {0.925f, 0.933f, 0.965f},
      {0.529f, 0.565f, 0.659f}},
     1},
    {{{0.039f, 0.047f, 0.078f},
      {0.063f, 0.078f, 0.122f},
      {0.071f, 0.094f, 0.149f},
      {0.11f, 0.153f, 0.251f},
      {0.086f, 0.114f, 0.18f},
      {0.129f, 0.176f, 0.271f},
      {0.157f, 0.196f, 0.282f},
      {0.18f, 0.49f, 1.0f},
      {0.102f, 0.353f, 0.839f},
      {1.0f, 1.0f, 1.0f},
      {0.18f, 0.49f, 1.0f},
      {0.91f, 0.925f, 0.961f},
      {0.494f, 0.541f, 0.639f}},
     0},
    {{{0.047f, 0.043f, 0.09f},
      {0.082f, 0.075f, 0.145f},
      {0.094f, 0.086f, 0.165f},
      {0.145f, 0.133f, 0.247f},
      {0.118f, 0.11f, 0.2f},
      {0.161f, 0.149f, 0.271f},
      {0.204f, 0.188f, 0.325f},
      {0.463f, 0.427f, 0.945f},
      {0.325f, 0.29f, 0.741f},
      {1.0f, 1.0f, 1.0f},
      {0.463f, 0.427f, 0.945f},
      {0.922f, 0.918f, 0.957f},
      {0.525f, 0.51f, 0.647f}},
     0},
    {{{0.055f, 0.039f, 0.063f},
      {0.09f, 0.063f, 0.102f},
      {0.102f, 0.071f, 0.114f},
      {0.157f, 0.106f, 0.176f},
      {0.129f, 0.09f, 0.145f},
      {0.18f, 0.125f, 0.204f},
      {0.235f, 0.161f, 0.263f},
      {0.859f, 0.239f, 0.616f},
      {0.643f, 0.157f, 0.451f},
      {1.0f, 1.0f, 1.0f},
      {0.604f, 0.361f, 1.0f},
      {0.937f, 0.918f, 0.945f},
      {0.596f, 0.541f, 0.62f}},
     0},
    {{{0.043f, 0.055f, 0.031f},
      {0.071f, 0.09f, 0.051f},
      {0.082f, 0.102f, 0.059f},
      {0.122f, 0.153f, 0.086f},
      {0.098f, 0.125f, 0.071f},
      {0.141f, 0.176f, 0.098f},
      {0.18f, 0.22f, 0.125f},
      {0.545f, 0.675f, 0.059f},
      {0.376f, 0.51f, 0.098f},
      {0.043f, 0.055f, 0.031f},
      {0.604f, 0.361f, 1.0f},
      {0.914f, 0.929f, 0.878f},
      {0.545f, 0.573f, 0.475f}},
     0},
    {{{0.035f, 0.047f, 0.075f},
      {0.059f, 0.082f, 0.129f},
      {0.067f, 0.094f, 0.149f},
      {0.106f, 0.153f, 0.235f},
      {0.082f, 0.114f, 0.176f},
      {0.122f, 0.173f, 0.263f},
      {0.149f, 0.204f, 0.298f},
      {0.09f, 0.635f, 0.902f},
      {0.055f, 0.451f, 0.702f},
      {1.0f, 1.0f, 1.0f},
      {0.09f, 0.635f, 0.902f},
      {0.914f, 0.929f, 0.961f},
      {0.498f, 0.545f, 0.643f}},
     1},
    {{{0.075f, 0.078f, 0.086f},
      {0.106f, 0.11f, 0.122f},
      {0.098f, 0.102f, 0.114f},
      {0.145f, 0.153f, 0.169f},
      {0.125f, 0.129f, 0.145f},
      {0.176f, 0.184f, 0.204f},
      {0.204f, 0.212f, 0.235f},
      {0.878f, 0.227f, 0.184f},
      {0.686f, 0.145f, 0.114f},
      {1.0f, 1.0f, 1.0f},
      {0.204f, 0.451f, 0.878f},
      {0.929f, 0.933f, 0.945f},
      {0.541f, 0.557f, 0.596f}},
     0},
    {{{0.035f, 0.043f, 0.055f},
      {0.059f, 0.071f, 0.086f},
      {0.075f, 0.086f, 0.102f},
      {0.114f, 0.133f, 0.157f},
      {0.094f, 0.11f, 0.129f},
      {0.133f, 0.165f, 0.192f},
      {0.204f, 0.235f, 0.267f},
      {0.078f, 0.788f, 0.886f},
      {0.047f, 0.553f, 0.667f},
      {0.02f, 0.043f, 0.055f},
      {0.329f, 0.573f, 0.929f},
      {0.925f, 0.941f, 0.957f},
      {0.557f, 0.596f, 0.639f}},
     0},
    {{{0.051f, 0.055f, 0.063f},
      {0.086f, 0.094f, 0.106f},
      {0.098f, 0.106f, 0.118f},
      {0.149f, 0.161f, 0.18f},
      {0.125f, 0.137f, 0.153f},
      {0.173f, 0.188f, 0.212f},
      {0.2f, 0.216f, 0.239f},
      {0.898f, 0.196f, 0.153f},
      {0.659f, 0.118f, 0.09f},
      {1.0f, 1.0f, 1.0f},
      {0.898f, 0.196f, 0.153f},
      {0.925f, 0.925f, 0.933f},
      {0.541f, 0.557f, 0.588f}},
     1},
};

// Plain ASCII arithmetic, independent of the locale: 'G' becomes 'g', while digits and bytes
// outside A to Z come back unchanged.
inline char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Index into kPresets for a console-family code: only the characters named are looked at.
inline int preset_index(const char* n) {
  // A null code is valid and selects the default preset, as an empty or unknown one does.
  if (!n) return 0;
  // Each character is read only if the one before it was not the terminator, so a code shorter
  // than three characters is not read past its end. For "P", b takes the terminator and c is set
  // without touching n[2].
  const char a = fold(n[0]);
  const char b = a ? fold(n[1]) : '\0';
  const char c = b ? fold(n[2]) : '\0';
  if (a == 'p' && b == 's') return 1;
  // Any third character other than a or c, or none, falls to GB: "GBA" gives 2, "gbc" gives 3, and
  // both "GB" and "GBX" give 4.
  if (a == 'g' && b == 'b') return c == 'a' ? 2 : (c == 'c' ? 3 : 4);
  if (a == 'g' && b == 'e') return 5;
  if (a == 'n') {
    // Digits need no folding, so the raw characters are compared. The && reads n[2] only after
    // n[1] matched '6', which keeps a lone "N" within its string.
    if (n[1] == '6' && n[2] == '4') return 6;
    if (b == 'd' && c == 's') return 7;
    if (b == 'e' && c == 's') return 8;
  }
  // Matching starts at the first character, so "SNES" ends here with the default and does not
  // match NES.
  return 0;
}

// dst must have room for four floats; the callers pass the colour arrays of the theme.
inline void set(float* dst, float r, float g, float b, float a) {
  dst[0] = r, dst[1] = g, dst[2] = b, dst[3] = a;
}

}  // namespace launcher_theme_detail

// Fills every field of the record from the preset the code names (null: the default); returns it.
inline LauncherTheme* launcher_theme_by_name(LauncherTheme* t, const char* name) {
  using namespace launcher_theme_detail;
  // preset_index returns 0 to 8 for every input, so the subscript needs no range check. A new
  // preset needs both a table row and a return value there.
  const Preset& p = kPresets[preset_index(name)];
  // This order is what ties the colour rows to the fields. Swapping two entries would still
  // compile and would exchange two colours in every preset.
  float* fields[13] = {t->bg,          t->bg_band,       t->surface, t->surface_raised,
                       t->control,     t->control_hover, t->border,  t->accent,
                       t->accent_deep, t->on_accent,     t->link,    t->text,
                       t->text_muted};
  // Preset colours are made opaque here. The four colours set after the loop are the same for
  // every preset.
  for (int i = 0; i < 13; ++i) set(fields[i], p.rgb[i][0], p.rgb[i][1], p.rgb[i][2], 1.0f);
  set(t->ok, 0.275f, 0.89f, 0.608f, 1.0f);
  set(t->warn, 0.961f, 0.698f, 0.235f, 1.0f);
  set(t->focus, 0.22f, 0.882f, 0.902f, 1.0f);
  set(t->scanline_color, 0.0f, 0.0f, 0.0f, 0.18f);
  t->gap_xs = 4, t->gap_sm = 8, t->gap_md = 16, t->gap_lg = 24;
  t->radius_sm = 6, t->radius_lg = 14, t->row_height = 44, t->font_px = 18;
  t->size_large = 34, t->size_small = 13, t->focus_width = 2.5f;
  t->scanlines = p.scanlines;
  // Returning the argument lets a call be used directly as an expression. t is written without a
  // null check, so it must point to a record.
  return t;
}
