// Emoji in player names, lobby names and chat: a scanner that finds emoji sequences in UTF-8 text
// by a fixed grammar, and country flags drawn from one sprite sheet (26 x 26 cells, row = first
// letter, column = second). Platform emoji renderers do not exist on this platform: their entry
// points answer "none".
#pragma once

#include <cstddef>
#include <cstdint>

struct RecompEmojiImage {
  int32_t width;
  int32_t height;
  uint32_t* pixels;  // width x height, bytes R, G, B, A; malloc'd, freed by recomp_emoji_free
};

int recomp_emoji_scan(const char* text, size_t length, size_t start, size_t* offset,
                      size_t* out_length);
int recomp_emoji_render(const char* sequence, size_t length, int pixel_height,
                        RecompEmojiImage* out);
void recomp_emoji_free(RecompEmojiImage* image);
const char* recomp_emoji_backend_name(void);
int recomp_emoji_backend_available(void);
int recomp_emoji_render_win32(void);
int recomp_emoji_render_freetype(void);
const char* recomp_emoji_freetype_name(void);

int recomp_emoji_flags_load(const char* png_path);
int recomp_emoji_flags_available(void);
int recomp_emoji_flags_has(char first, char second);
int recomp_emoji_flags_code(const char* sequence, size_t length, char* first, char* second);
int recomp_emoji_flags_render(char first, char second, int pixel_height, RecompEmojiImage* out);
// The sheet from RGBA bytes already decoded (the PNG loader's second half).
int recomp_emoji_flags_take(unsigned char* rgba, int width, int height);

// The sprites the emoji atlas rendered, by index: sprite i stands for placeholder U+F0000 + i.
// Answers the sprite's index (an existing one for the same sequence), -1 when the table is full.
int recomp_emoji_sprite_add(const char* sequence, size_t length);
int recomp_emoji_sprite_count(void);
void recomp_emoji_sprites_clear(void);
// Copies text into out (1,024 bytes), putting each placeholder's sequence back; characters are
// never split and the output always ends with a NUL.
void emoji_restore(const char* text, char out[1024]);
