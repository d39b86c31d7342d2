// Replacement texture banks: plug-ins define them once, the OpenGL renderer reads their texels
// when it first selects one. A bank is never replaced or freed, so the renderer may keep the
// pointer it was given.
#include <cstring>
#include <memory>
#include <new>

#include "mod_texture_banks.h"

namespace {

constexpr uint32_t k_max_width = 1024;
constexpr uint32_t k_max_height = 512;
constexpr uint32_t k_budget_bytes = 0x10000000u;  // 256 MiB for all banks together

struct Bank {
  std::unique_ptr<uint16_t[]> texels;
  int32_t width = 0;
  int32_t height = 0;
};

Bank s_banks[0x10000];  // indexed by bank number; slot 0 stays empty
uint32_t s_bank_bytes = 0;
int s_bank_batching = 0;
void (*s_resolve_bank)(uint32_t) = nullptr;
// Set while the loader runs: a lookup it makes itself must not enter it again.
int s_resolving = 0;

}  // namespace

extern "C" {

void psx_mod_set_texture_bank_batching(int enabled) { s_bank_batching = enabled != 0 ? 1 : 0; }

void psx_mod_set_texture_bank_resolver(void (*resolver)(uint32_t bank)) {
  s_resolve_bank = resolver;
}

int psx_mod_define_texture_bank(uint32_t bank, uint32_t width, uint32_t height,
                                const uint16_t* texels) {
  const uint32_t number = bank & 0xFFFFu;
  if (number == 0 || !texels || width - 1u >= k_max_width || height - 1u >= k_max_height) return 0;
  const uint32_t bytes = width * height * 2u;
  Bank& b = s_banks[number];
  if (b.texels) {
    return static_cast<uint32_t>(b.width) == width && static_cast<uint32_t>(b.height) == height &&
                   std::memcmp(b.texels.get(), texels, bytes) == 0
               ? 1
               : 0;
  }
  if (bytes > k_budget_bytes - s_bank_bytes) return 0;
  std::unique_ptr<uint16_t[]> copy(new (std::nothrow) uint16_t[bytes / 2u]);
  if (!copy) return 0;
  std::memcpy(copy.get(), texels, bytes);
  b.texels = std::move(copy);
  b.width = static_cast<int32_t>(width);
  b.height = static_cast<int32_t>(height);
  s_bank_bytes += bytes;
  return 1;
}

const uint16_t* mod_texture_bank_pixels(uint32_t bank, int* width, int* height) {
  const uint32_t number = bank & 0xFFFFu;
  if (!width || !height || number == 0) return nullptr;
  const Bank& b = s_banks[number];
  if (!b.texels && s_resolve_bank && !s_resolving) {
    s_resolving = 1;
    s_resolve_bank(number);
    s_resolving = 0;
  }
  *width = b.width;
  *height = b.height;
  return b.texels.get();
}

int mod_texture_bank_batchable(int bank_selected, int mask_check, int semi_mode) {
  return s_bank_batching && bank_selected && !mask_check &&
                 (semi_mode == 0 || semi_mode == 1 || semi_mode == 3)
             ? 1
             : 0;
}

void mod_texture_banks_clear_for_tests(void) {
  for (Bank& b : s_banks) b = Bank{};
  s_bank_bytes = 0;
  s_bank_batching = 0;
  s_resolve_bank = nullptr;
  s_resolving = 0;
}

}  // extern "C"
