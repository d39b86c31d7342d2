/* The blank memory-card writer behind "New card": a raw 128 KiB image (no file header) with the
 * "MC" header frame, fifteen free directory frames, the empty broken-frame list, a copy of the
 * header in frame 63 and erased data blocks, as the game's card device reads it. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "atomic_write.h"
#include "launcher_hashes.h"

enum { kFrame = 128, kCardBytes = 131072 };

static void checksum(uint8_t* frame) {
  uint8_t x = 0;
  for (int i = 0; i < 127; ++i) x ^= frame[i];
  frame[127] = x;
}

int recompui_memcard_format_file(const char* path) {
  if (!path || !path[0]) return -1;
  uint8_t* img = (uint8_t*)calloc(1, kCardBytes);
  if (!img) return -1;
  img[0] = 'M';
  img[1] = 'C';
  checksum(img);
  for (int f = 1; f <= 15; ++f) {
    uint8_t* fr = img + f * kFrame;
    fr[0] = 0xA0;
    fr[8] = 0xFF;
    fr[9] = 0xFF;
    checksum(fr);
  }
  for (int f = 16; f <= 35; ++f) {
    uint8_t* fr = img + f * kFrame;
    memset(fr, 0xFF, 4);
    fr[8] = 0xFF;
    fr[9] = 0xFF;
    checksum(fr);
  }
  memcpy(img + 63 * kFrame, img, kFrame);
  memset(img + 64 * kFrame, 0xFF, kCardBytes - 64 * kFrame);
  /* Written atomically: a card that cannot be written whole leaves the old file untouched. */
  int rc = zandrel_write_file_atomic(path, img, kCardBytes, NULL);
  free(img);
  return rc == 0 ? 0 : -1;
}
