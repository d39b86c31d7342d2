// Chat emoji sprites: emoji sequences in names and messages become private-use code points whose
// glyphs are colour sprites in the font atlas, made on first use and kept for the process; the
// chat input keeps its text in that form while the player types.
#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "netplay/launcher_emoji.h"
#include "ui/launcher_ui.h"
#include "ui/ui_netplay.h"

// Draws one sequence at px height through the core and copies the result into e. Pixels, size,
// ready flag and byte total change only on success, so a failed sprite keeps ready false and costs
// no bytes.
bool emoji_sprite_render(EmojiSprite& e, const char* seq, size_t len, int px) {
  RecompEmojiImage img{};
  const bool drawn =
      recomp_emoji_render(seq, len, px, &img) && img.pixels && img.width > 0 && img.height > 0;
  if (drawn) {
    // Four bytes per pixel: a 32 by 32 image adds 4096 bytes to the running total.
    const size_t bytes = static_cast<size_t>(img.width) * static_cast<size_t>(img.height) * 4;
    const auto* src = reinterpret_cast<const unsigned char*>(img.pixels);
    e.pixels.assign(src, src + bytes);
    e.width = img.width;
    e.height = img.height;
    e.ready = true;
    g_emoji_sprite_bytes += static_cast<int64_t>(bytes);
  }
  // Runs on failure too, which is why img starts zeroed. The pixels were copied above, so e keeps
  // nothing that belongs to img.
  recomp_emoji_free(&img);
  return drawn;
}

namespace {

// Maps a sequence to its index in g_emoji_sprites. Sequences that failed to draw are entered as
// well, so they are not drawn again on each frame.
std::unordered_map<std::string, int> g_emoji_lookup;

// Sprite i gets kSpriteBase + i. With at most 1024 sprites the code points stay within 0xF0000 to
// 0xF03FF, which take four bytes each in UTF-8.
constexpr uint32_t kSpriteBase = 0xF0000;
constexpr size_t kMaxSprites = 1024;
constexpr int64_t kMaxSpriteBytes = 0x7FFFFF;

// Writes no terminator and returns the byte count. Sprite 5 is 0xF0005 and takes the last branch,
// giving F3 B0 80 85.
size_t utf8_encode(uint32_t cp, char out[4]) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// The sprite's code point for a sequence, making the sprite on first sight; 0: copy it as text.
uint32_t sprite_for(const char* seq, size_t len) {
  // Without a pixel size nothing is recorded, so the same sequence can still get a sprite on a
  // later call.
  if (g_emoji_px <= 0) return 0;
  const std::string key(seq, len);
  auto it = g_emoji_lookup.find(key);
  if (it != g_emoji_lookup.end()) {
    const EmojiSprite& e = g_emoji_sprites[static_cast<size_t>(it->second)];
    return e.ready ? e.codepoint : 0;
  }
  // The byte limit is tested before drawing, so the last sprite accepted may carry the total past
  // it.
  if (g_emoji_sprites.size() > kMaxSprites - 1 || g_emoji_sprite_bytes > kMaxSpriteBytes) return 0;
  const int index = static_cast<int>(g_emoji_sprites.size());
  EmojiSprite e{};
  e.text = key;
  e.codepoint = kSpriteBase + static_cast<uint32_t>(index);
  e.rect_id = -1;
  if (emoji_sprite_render(e, seq, len, g_emoji_px)) g_emoji_atlas_dirty = true;
  g_emoji_lookup.emplace(key, index);
  // The core's sprite table turns the code point back into the sequence (emoji_restore); both
  // tables grow together, so their indices agree.
  recomp_emoji_sprite_add(seq, len);
  // The index handed out above is the old size, so this push must follow with no other push
  // between. It happens for failed sprites too; e is moved from, hence the reads through back().
  g_emoji_sprites.push_back(std::move(e));
  return g_emoji_sprites.back().ready ? g_emoji_sprites.back().codepoint : 0;
}

}  // namespace

void emoji_display(const char* text, char* out, size_t c) {
  if (!out || c == 0) return;
  // Written before text is read, so out must not overlap text.
  out[0] = '\0';
  if (!text) return;
  const size_t n = std::strlen(text);
  size_t from = 0, w = 0;
  auto copy = [&](const char* p, size_t len) {
    // w never exceeds c - 1, so room cannot wrap below zero and one byte is always left for the
    // terminator.
    const size_t room = c - 1 - w;
    const size_t k = std::min(len, room);
    std::memcpy(out + w, p, k);
    w += k;
  };
  while (from < n && w + 1 < c) {
    size_t start = 0, len = 0;
    if (!recomp_emoji_scan(text, n, from, &start, &len)) {
      copy(text + from, n - from);
      break;
    }
    copy(text + from, start - from);
    const uint32_t cp = sprite_for(text + start, len);
    if (cp) {
      char enc[4];
      const size_t k = utf8_encode(cp, enc);
      // A code point that does not fit whole ends the output, so a sprite is never cut in half.
      if (w + k >= c) break;
      std::memcpy(out + w, enc, k);
      w += k;
    } else {
      copy(text + start, len);
    }
    from = start + len;
  }
  out[w] = '\0';
}

int emoji_input_callback(ImGuiInputTextCallbackData* data) {
  if (!data || data->EventFlag != ImGuiInputTextFlags_CallbackEdit) return 0;
  char plain[1024], shown[1024];
  // Sprites go back to sequences before the scan, so a character typed next to a sprite is judged
  // together with the sequence it stands for.
  emoji_restore(data->Buf ? data->Buf : "", plain);
  emoji_display(plain, shown, sizeof shown);
  const size_t len = std::strlen(shown);
  if ((data->Buf && std::strcmp(shown, data->Buf) == 0) ||
      len >= static_cast<size_t>(data->BufSize))
    return 0;
  // CursorPos is a byte offset; it is held within the text and within head.
  const int k = std::min(std::min(data->BufTextLen, std::max(data->CursorPos, 0)), 1023);
  char head[1024];
  std::memcpy(head, data->Buf, static_cast<size_t>(k));
  head[k] = '\0';
  char head_plain[1024], head_shown[1024];
  // The text before the cursor goes through the same conversion, and its new length is the new
  // cursor. If a 6-byte sequence after "ab" becomes a 4-byte sprite, a cursor at 8 moves to 6.
  emoji_restore(head, head_plain);
  emoji_display(head_plain, head_shown, sizeof head_shown);
  const int cursor = static_cast<int>(std::strlen(head_shown));
  std::memcpy(data->Buf, shown, len + 1);  // fits: len is below BufSize
  data->BufTextLen = static_cast<int>(len);
  // ImGui picks up a direct change to Buf only with this flag and the matching BufTextLen.
  data->BufDirty = true;
  data->CursorPos = data->SelectionStart = data->SelectionEnd = cursor;
  return 0;
}
