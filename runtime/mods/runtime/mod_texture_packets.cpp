// Texture packets: shaded textured triangles that plug-ins build in arenas of mod GPU-DMA memory
// taken from here. Only a triangle that lies in such an arena carries a bank number (in colour
// bytes the GPU ignores) and may be followed by a precision block; anywhere else the same words
// are an ordinary command.
#include <cmath>
#include <cstring>

#include "mod_texture_banks.h"
#include "psx_memory.h"
#include "psx_mod_guest.h"

namespace {

constexpr uint32_t k_max_arenas = 16;
constexpr uint32_t k_packet_bytes = 36;               // the 9 command words
constexpr uint32_t k_precise_packet_bytes = 36 + 40;  // with marker, 3 factors and 6 positions
constexpr uint32_t k_precise_arena_min = 80;          // smaller arenas never carry a block
constexpr uint32_t k_precision_marker = 0x48545031u;  // "1PTH" in memory order

struct Arena {
  uint32_t start = 0;  // physical
  uint32_t size = 0;
};

Arena s_arenas[k_max_arenas];
uint32_t s_arena_count = 0;

// The first arena of at least min_size bytes holding `bytes` bytes from the physical address.
const Arena* arena_holding(uint32_t physical, uint32_t bytes, uint32_t min_size) {
  for (uint32_t i = 0; i < s_arena_count; ++i) {
    const Arena& a = s_arenas[i];
    if (a.size >= min_size && a.size >= bytes && a.start <= physical &&
        physical - a.start <= a.size - bytes)
      return &a;
  }
  return nullptr;
}

float word_float(uint32_t address) {
  const uint32_t bits = psx_mod_read_word(address);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

}  // namespace

extern "C" {

uint32_t psx_mod_alloc_texture_packet_memory(uint32_t length, uint32_t alignment) {
  if (s_arena_count >= k_max_arenas || length < 40u) return 0;
  const uint32_t address = psx_mod_gpu_dma_memory_alloc(length, alignment);
  if (address == 0) return 0;
  s_arenas[s_arena_count++] = Arena{address & 0x1FFFFFFFu, length};
  return address;
}

uint32_t mod_texture_packet_bank(uint32_t source, const uint32_t* words, int count) {
  if (!words || count != 9 || (words[0] >> 26) != 13u) return 0;
  if (!arena_holding(source & 0x1FFFFFFFu, k_packet_bytes, k_packet_bytes)) return 0;
  return (words[6] >> 24) << 8 | words[3] >> 24;  // bytes 27 (high) and 15 (low)
}

int mod_texture_packet_precision(uint32_t source, float scales[3], float coords[6]) {
  if (!arena_holding(source & 0x1FFFFFFFu, k_precise_packet_bytes, k_precise_arena_min)) return 0;
  if (psx_mod_read_word(source + 36u) != k_precision_marker) return 0;
  for (uint32_t i = 0; i < 9; ++i) {
    const float v = word_float(source + 40u + 4u * i);
    if (!std::isfinite(v)) return 0;
    if (i < 3) {
      if (!(v > 0.0f && v <= 1.0f)) return 0;
      scales[i] = v;
    } else {
      if (!(v >= -2048.0f && v <= 2048.0f)) return 0;
      coords[i - 3] = v;
    }
  }
  return 1;
}

void mod_texture_packets_clear_for_tests(void) { s_arena_count = 0; }

}  // extern "C"
