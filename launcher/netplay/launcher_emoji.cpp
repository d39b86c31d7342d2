// The emoji sequence scanner and the flag sprite sheet.
#include "launcher_emoji.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wmissing-declarations"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace {

// Finds emoji sequences in UTF-8 text, draws country flags from a sprite sheet and keeps a table
// of sequences that placeholders stand for. The scanner tries an element at each position,
// classifying decoded code points by the range tables, then joins neighbours across U+200D. A
// sheet must be taken or loaded before the flag lookups and the flag renderer answer anything but
// 0. Restoring text reads the sprite table, so a placeholder resolves only while its entry is
// there.
struct Range {
  uint32_t lo, hi;
};

// Emoji-presentation bases.
const Range kClassP[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},
    {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},
    {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},
    {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},
    {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},
    {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E},
    {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F},
    {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Text-default bases: emoji only when U+FE0F follows.
const Range kClassT[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C},   {0x2049, 0x2049},
    {0x2122, 0x2122},   {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},
    {0x2328, 0x2328},   {0x23CF, 0x23CF},   {0x23ED, 0x23EF},   {0x23F1, 0x23F2},
    {0x23F8, 0x23FA},   {0x24C2, 0x24C2},   {0x25AA, 0x25AB},   {0x25B6, 0x25B6},
    {0x25C0, 0x25C0},   {0x25FB, 0x25FC},   {0x2600, 0x2604},   {0x260E, 0x260E},
    {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D},   {0x2620, 0x2620},
    {0x2622, 0x2623},   {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F},
    {0x2638, 0x263A},   {0x2640, 0x2640},   {0x2642, 0x2642},   {0x265F, 0x2660},
    {0x2663, 0x2663},   {0x2665, 0x2666},   {0x2668, 0x2668},   {0x267B, 0x267B},
    {0x267E, 0x267E},   {0x2692, 0x2692},   {0x2694, 0x2697},   {0x2699, 0x2699},
    {0x269B, 0x269C},   {0x26A0, 0x26A0},   {0x26A2, 0x26A7},   {0x26B0, 0x26B1},
    {0x26C8, 0x26CD},   {0x26CF, 0x26CF},   {0x26D1, 0x26D1},   {0x26D3, 0x26D3},
    {0x26E9, 0x26E9},   {0x26EB, 0x26F1},   {0x26F4, 0x26F4},   {0x26F7, 0x26F9},
    {0x2702, 0x2704},   {0x2708, 0x2709},   {0x270C, 0x270D},   {0x270F, 0x270F},
    {0x2712, 0x2712},   {0x2714, 0x2714},   {0x2716, 0x2716},   {0x271D, 0x271D},
    {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744},   {0x2747, 0x2747},
    {0x2763, 0x2764},   {0x27A1, 0x27A1},   {0x2934, 0x2935},   {0x2B05, 0x2B07},
    {0x3030, 0x3030},   {0x303D, 0x303D},   {0x3297, 0x3297},   {0x3299, 0x3299},
    {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202}, {0x1F237, 0x1F237},
};

// Both bounds are inclusive, so a single code point is a range with lo equal to hi.
template <size_t N>
bool in(const Range (&table)[N], uint32_t cp) {
  for (const Range& r : table)
    if (cp >= r.lo && cp <= r.hi) return true;
  return false;
}

bool regional(uint32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }
// These five modifiers also lie inside the U+1F300 to U+1F64F range of kClassP, so one standing
// alone is still an element.
bool skin(uint32_t cp) { return cp >= 0x1F3FB && cp <= 0x1F3FF; }
// Stops short of U+E007F, the cancel tag, which element() looks for separately as the end of a tag
// run.
bool tag(uint32_t cp) { return cp >= 0xE0020 && cp <= 0xE007E; }
bool keycap_base(uint32_t cp) { return cp == '#' || cp == '*' || (cp >= '0' && cp <= '9'); }

// Decodes one code point at p (n bytes left); malformed input is U+FFFD over one byte.
uint32_t decode(const unsigned char* p, size_t n, size_t* len) {
  *len = 1;
  if (n == 0) return 0xFFFD;
  unsigned char b = p[0];
  if (b < 0x80) return b;
  // The lead byte tells how many continuation bytes follow: 0xE2 gives 2, while a stray
  // continuation byte such as 0x80 gives -1.
  int extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
  // A character cut off by the end of the buffer is refused before its missing bytes are read; len
  // is still 1, so the caller can move on.
  if (extra < 0 || static_cast<size_t>(extra) >= n) return 0xFFFD;
  // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for 1, 2 or 3 extra bytes. For
  // E2 82 AC, cp goes 0x2, 0x82, 0x20AC.
  uint32_t cp = b & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  *len = static_cast<size_t>(extra) + 1;
  return cp;
}

// Length in bytes of the element at p, 0 when none starts there.
size_t element(const unsigned char* p, size_t n) {
  size_t l0;
  uint32_t cp = decode(p, n, &l0);
  size_t at = l0, l;
  // At the end of the text peek answers a value that no class matches and leaves len unset, so at
  // may advance by l only after a match.
  auto peek = [&](size_t* len) { return at < n ? decode(p + at, n - at, len) : 0xFFFFFFFFu; };
  if (regional(cp)) {
    uint32_t next = peek(&l);
    // Two regional indicators form one 8-byte flag and a lone one is a 4-byte element, so a run of
    // three splits into a pair and a single.
    return regional(next) ? at + l : at;
  }
  if (keycap_base(cp)) {
    uint32_t next = peek(&l);
    if (next == 0xFE0F) at += l, next = peek(&l);
    // A digit, # or * is plain text unless U+20E3 closes it: "1", U+FE0F, U+20E3 is 1 + 3 + 3 = 7
    // bytes, and "1" alone gives 0.
    return next == 0x20E3 ? at + l : 0;
  }
  if (in(kClassP, cp)) {
    if (skin(cp)) return at;
    uint32_t next = peek(&l);
    if (next == 0xFE0F) at += l, next = peek(&l);
    if (skin(next)) at += l, next = peek(&l);
    // The tag run is walked with its own cursor, and at moves only when U+E007F ends the run. An
    // unfinished run is left out and the element ends before its first tag.
    if (tag(next)) {
      size_t t = at;
      while (t < n) {
        size_t tl;
        uint32_t c = decode(p + t, n - t, &tl);
        if (tag(c)) {
          t += tl;
          continue;
        }
        if (c == 0xE007F) at = t + tl;
        break;
      }
    }
    return at;
  }
  if (in(kClassT, cp)) {
    uint32_t next = peek(&l);
    // Without the selector the character stays text: U+2764 alone gives 0, with U+FE0F it gives 3
    // + 3 = 6 bytes.
    if (next != 0xFE0F) return 0;
    at += l;
    next = peek(&l);
    if (skin(next)) at += l;
    return at;
  }
  return 0;
}

// One character's width when stepping over text that starts no emoji.
size_t step(const unsigned char* p, size_t n) {
  // Steps over a whole character only when its continuation bytes are present, otherwise over one
  // byte, so the scan always advances. The caller must pass n of at least 1, since p[0] is read
  // unchecked.
  unsigned char b = p[0];
  auto cont = [&](size_t i) { return i < n && (p[i] & 0xC0) == 0x80; };
  if ((b & 0xE0) == 0xC0) return cont(1) ? 2 : 1;
  if ((b & 0xF0) == 0xE0) return cont(1) && cont(2) ? 3 : 1;
  if ((b & 0xF8) == 0xF0 && n >= 4) return cont(1) && cont(2) && cont(3) ? 4 : 1;
  return 1;
}

// The one loaded sheet. A null rgba means none is loaded; otherwise the pixels belong to this
// struct and are released with stbi_image_free. present[row][column] records which cells hold a
// visible pixel.
struct FlagSheet {
  unsigned char* rgba = nullptr;
  int width = 0, height = 0, cell_w = 0, cell_h = 0;
  bool present[26][26] = {};
} s_flags;

// Case-insensitive index from 0 to 25; callers must rule out -1 before indexing the present table.
int letter(char c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  return -1;
}

}  // namespace

int recomp_emoji_scan(const char* text, size_t length, size_t start, size_t* offset,
                      size_t* out_length) {
  if (!text || !offset || !out_length) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = start; i < length;) {
    size_t len = element(p + i, length - i);
    if (len == 0) {
      i += step(p + i, length - i);
      continue;
    }
    // Extends the match while a joiner is followed by another element: two 4-byte emoji around the
    // 3-byte U+200D become one match of 11 bytes. A joiner with no element after it stays outside
    // the match.
    for (;;) {
      size_t jl;
      if (i + len >= length || decode(p + i + len, length - i - len, &jl) != 0x200D) break;
      size_t next = element(p + i + len + jl, length - i - len - jl);
      if (next == 0) break;
      len += jl + next;
    }
    *offset = i;
    *out_length = len;
    return 1;
  }
  return 0;
}

int recomp_emoji_render(const char* sequence, size_t length, int pixel_height,
                        RecompEmojiImage* out) {
  if (!sequence || length == 0 || pixel_height <= 0 || !out) return 0;
  // Clears out without freeing it, so release an earlier image first. A failure then leaves null
  // pixels and zero sizes.
  std::memset(out, 0, sizeof *out);
  char a, b;
  if (recomp_emoji_flags_code(sequence, length, &a, &b) && recomp_emoji_flags_has(a, b))
    return recomp_emoji_flags_render(a, b, pixel_height, out);
  // Reached for whatever is not a flag in the sheet; the answer is 0 and out stays empty.
  return recomp_emoji_backend_available();  // no platform renderer here
}

void recomp_emoji_free(RecompEmojiImage* image) {
  if (!image) return;
  // Nulling the pointer after the free makes a second call on the same image harmless.
  std::free(image->pixels);
  image->pixels = nullptr;
  image->width = image->height = 0;
}

const char* recomp_emoji_backend_name(void) { return "none"; }
int recomp_emoji_backend_available(void) { return 0; }
int recomp_emoji_render_win32(void) { return 0; }
int recomp_emoji_render_freetype(void) { return 0; }
const char* recomp_emoji_freetype_name(void) { return "none"; }

// Ownership of rgba passes to the sheet only when this answers 1; on 0 the caller still has to
// free it. Both sides must be multiples of 26: a 520 x 390 sheet has cells of 20 x 15.
int recomp_emoji_flags_take(unsigned char* rgba, int w, int h) {
  if (!rgba || w < 26 || h < 26 || w % 26 || h % 26) return 0;
  // The old sheet is released only after the new one passes the size check, so a refused sheet
  // leaves the current one in use.
  stbi_image_free(s_flags.rgba);
  s_flags = FlagSheet{};
  s_flags.rgba = rgba;
  s_flags.width = w;
  s_flags.height = h;
  s_flags.cell_w = w / 26;
  s_flags.cell_h = h / 26;
  for (int r = 0; r < 26; ++r)
    for (int c = 0; c < 26; ++c) {
      // A cell with zero alpha throughout counts as absent, so its flag is reported missing
      // instead of being drawn invisible. The + 3 in the index picks the alpha byte.
      bool any = false;
      for (int y = 0; y < s_flags.cell_h && !any; ++y)
        for (int x = 0; x < s_flags.cell_w && !any; ++x)
          any =
              rgba[(static_cast<size_t>(r * s_flags.cell_h + y) * w + c * s_flags.cell_w + x) * 4 +
                   3] != 0;
      s_flags.present[r][c] = any;
    }
  return 1;
}

int recomp_emoji_flags_load(const char* path) {
  if (!path || !path[0]) return 0;
  int w = 0, h = 0, channels = 0;
  // The final 4 makes stb_image return RGBA whatever channels the file has, as the 4-byte indexing
  // of the sheet needs.
  unsigned char* px = stbi_load(path, &w, &h, &channels, 4);
  if (!px) return 0;
  if (!recomp_emoji_flags_take(px, w, h)) {
    stbi_image_free(px);
    return 0;
  }
  return 1;
}

int recomp_emoji_flags_available(void) { return s_flags.rgba ? 1 : 0; }

int recomp_emoji_flags_has(char first, char second) {
  int r = letter(first), c = letter(second);
  return s_flags.rgba && r >= 0 && c >= 0 && s_flags.present[r][c] ? 1 : 0;
}

// Accepts exactly two regional indicators, each F0 9F 87 followed by A6 to BF. The last byte minus
// A6 is the letter: AB and B7 give 5 and 17, so "FR". Either output pointer may be null.
int recomp_emoji_flags_code(const char* seq, size_t length, char* first, char* second) {
  if (!seq || length != 8) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(seq);
  for (int half = 0; half < 2; ++half) {
    const unsigned char* q = p + 4 * half;
    if (q[0] != 0xF0 || q[1] != 0x9F || q[2] != 0x87 || q[3] < 0xA6 || q[3] > 0xBF) return 0;
  }
  if (first) *first = static_cast<char>('A' + (p[3] - 0xA6));
  if (second) *second = static_cast<char>('A' + (p[7] - 0xA6));
  return 1;
}

int recomp_emoji_flags_render(char first, char second, int pixel_height, RecompEmojiImage* out) {
  if (!out) return 0;
  std::memset(out, 0, sizeof *out);
  int r = letter(first), c = letter(second);
  if (!s_flags.rgba || r < 0 || c < 0 || !s_flags.present[r][c] || pixel_height <= 0) return 0;
  const int H = pixel_height, cw = s_flags.cell_w, ch = s_flags.cell_h;
  // Width follows the cell's proportions, rounded to nearest: a 20 x 15 cell at height 10 is
  // 13.33, so 13 wide.
  const int W = static_cast<int>(static_cast<double>(cw) * H / ch + 0.5);
  if (W <= 0) return 0;
  auto* px = static_cast<uint32_t*>(std::malloc(static_cast<size_t>(W) * H * 4));
  if (!px) return 0;
  for (int y = 0; y < H; ++y) {
    // Each output pixel averages the block of source pixels it covers. Shrinking 15 rows to 5, row
    // 1 covers source rows 3 to 5. Enlarging 15 to 30, row 5 starts at 2 and the + 1 minimum keeps
    // one source row in the block.
    int y0 = static_cast<int>(y * static_cast<double>(ch) / H);
    int y1 = std::max(static_cast<int>((y + 1) * static_cast<double>(ch) / H), y0 + 1);
    if (y1 > ch) y1 = ch;
    for (int x = 0; x < W; ++x) {
      int x0 = static_cast<int>(x * static_cast<double>(cw) / W);
      int x1 = std::max(static_cast<int>((x + 1) * static_cast<double>(cw) / W), x0 + 1);
      if (x1 > cw) x1 = cw;
      double sr = 0, sg = 0, sb = 0, sa = 0;
      int count = 0;
      for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx, ++count) {
          const unsigned char* s =
              s_flags.rgba + (static_cast<size_t>(r * ch + sy) * s_flags.width + c * cw + sx) * 4;
          // Colours are weighted by alpha so that the hidden colour of transparent pixels does not
          // tint the edges. One opaque pixel of red 255 beside a transparent one gives red 255
          // with alpha 127.5, rounded to 128.
          double a = s[3] / 255.0;
          sr += s[0] * a, sg += s[1] * a, sb += s[2] * a, sa += a;
        }
      uint32_t pixel = 0;
      // A fully transparent block stays 0, which also avoids dividing by a zero alpha sum.
      if (count > 0 && sa > 0) {
        auto ch8 = [](double v) { return static_cast<uint32_t>(static_cast<int>(v + 0.5)) & 0xFF; };
        unsigned char bytes[4] = {static_cast<unsigned char>(ch8(sr / sa)),
                                  static_cast<unsigned char>(ch8(sg / sa)),
                                  static_cast<unsigned char>(ch8(sb / sa)),
                                  static_cast<unsigned char>(ch8(sa / count * 255.0))};
        // Copying bytes keeps the R, G, B, A order in memory on a machine of any endianness.
        std::memcpy(&pixel, bytes, 4);
      }
      px[static_cast<size_t>(y) * W + x] = pixel;
    }
  }
  out->width = W;
  out->height = H;
  out->pixels = px;
  return 1;
}

namespace {

constexpr int kMaxSprites = 512;
std::string s_sprites[kMaxSprites];
// Entries below this count are live, and an index stays valid until the table is cleared.
int s_sprite_count;

}  // namespace

int recomp_emoji_sprite_add(const char* sequence, size_t length) {
  if (!sequence || length == 0) return -1;
  const std::string seq(sequence, length);
  for (int i = 0; i < s_sprite_count; ++i)
    if (s_sprites[i] == seq) return i;
  if (s_sprite_count >= kMaxSprites) return -1;
  s_sprites[s_sprite_count] = seq;
  return s_sprite_count++;
}

int recomp_emoji_sprite_count(void) { return s_sprite_count; }

// Placeholders handed out earlier stop resolving here, and may name other sequences once the table
// refills, so restore text that holds them first.
void recomp_emoji_sprites_clear(void) {
  for (int i = 0; i < s_sprite_count; ++i) s_sprites[i].clear();
  s_sprite_count = 0;
}

void emoji_restore(const char* text, char out[1024]) {
  out[0] = '\0';
  if (!text) return;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const size_t n = std::strlen(text);
  size_t used = 0;
  for (size_t i = 0; i < n;) {
    const unsigned char b = p[i];
    size_t len = 1;
    if ((b & 0xE0) == 0xC0)
      len = 2;
    else if ((b & 0xF0) == 0xE0)
      len = 3;
    else if ((b & 0xF8) == 0xF0)
      len = 4;
    // A character cut short by the end of the string is copied one byte at a time.
    if (i + len > n) len = 1;
    const char* piece = text + i;
    size_t piece_len = len;
    if (len == 4) {
      size_t dl;
      uint32_t cp = decode(p + i, 4, &dl);
      // With 5 sprites, U+F0003 becomes the sequence of sprite 3, while U+F0005 is copied as it
      // stands. The lower bound is tested first because the unsigned subtraction would wrap.
      if (dl == 4 && cp >= 0xF0000 && cp - 0xF0000 < static_cast<uint32_t>(s_sprite_count)) {
        piece = s_sprites[cp - 0xF0000].data();
        piece_len = s_sprites[cp - 0xF0000].size();
      }
    }
    // 1023 leaves room for the NUL. Copying stops at the first piece that does not fit, even if a
    // later one would.
    if (used + piece_len > 1023) break;
    std::memcpy(out + used, piece, piece_len);
    used += piece_len;
    i += len;
  }
  out[used] = '\0';
}
