/* The launcher's SHA-1 (FIPS 180-4): one pass over a whole buffer with the tail padded in a local
 * two-block buffer. CRC-32 and SHA-256 are the disc library's (psx_crc32.h, psx_sha256.h). */
#include "launcher_hashes.h"

#include <string.h>

/* Computes a SHA-1 digest and its hex text. recompui_sha1_compute seeds five state words, md_run
   passes 64-byte blocks through sha1_step to sha1_block, which updates the state in place, and the
   words are then written out high byte first. */
static uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
static uint32_t be32(const uint8_t* p) {
  return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

static void sha1_block(uint32_t h[5], const uint8_t* b) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = be32(b + 4 * i);
  for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = h[0], bb = h[1], c = h[2], d = h[3], e = h[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (bb & c) | (~bb & d);
      k = 0x5A827999u;
    } else if (i < 40) {
      f = bb ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (i < 60) {
      f = (bb & c) | (bb & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = bb ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    uint32_t t = rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rotl(bb, 30);
    bb = a;
    a = t;
  }
  /* Adding to the old state, not replacing it, chains each block to all those before it, so blocks
     must arrive in order. */
  h[0] += a;
  h[1] += bb;
  h[2] += c;
  h[3] += d;
  h[4] += e;
}

/* Runs `block` over every whole block, then over the padded tail (0x80, zeros, bit length). */
static void md_run(void* state, void (*block)(void*, const uint8_t*), const void* bytes,
                   size_t size) {
  const uint8_t* p = (const uint8_t*)bytes;
  size_t whole = size / 64 * 64;
  for (size_t i = 0; i < whole; i += 64) block(state, p + i);
  uint8_t tail[128];
  size_t rest = size - whole;
  memset(tail, 0, sizeof tail);
  /* Skips the copy when nothing is left over, as with an empty message. */
  if (rest) memcpy(tail, p + whole, rest);
  tail[rest] = 0x80;
  /* The marker byte and eight length bytes must fit too: 55 leftover bytes fill one block exactly,
     56 need a second. */
  size_t blocks = rest + 1 + 8 > 64 ? 2 : 1;
  uint64_t bits = (uint64_t)size * 8u;
  /* Stores the length big-endian at the end of the last block: 3 bytes give 24 bits, so the final
     byte is 0x18. */
  for (int i = 0; i < 8; ++i) tail[blocks * 64 - 1 - i] = (uint8_t)(bits >> (8 * i));
  for (size_t i = 0; i < blocks; ++i) block(state, tail + 64 * i);
}

/* Adapts sha1_block to the untyped callback signature md_run expects. */
static void sha1_step(void* s, const uint8_t* b) { sha1_block((uint32_t*)s, b); }

void recompui_sha1_compute(const void* bytes, size_t size, uint8_t out[20]) {
  uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  md_run(h, sha1_step, bytes, size);
  for (int i = 0; i < 5; ++i)
    for (int k = 0; k < 4; ++k) out[4 * i + k] = (uint8_t)(h[i] >> (24 - 8 * k));
}

void recompui_sha1_hex(const uint8_t digest[20], char out[41]) {
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 20; ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  out[40] = '\0';
}
