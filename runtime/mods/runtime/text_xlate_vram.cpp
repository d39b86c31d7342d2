// VRAM patches after every CPU-to-VRAM upload, called by the GPU. Its own object, so that
// programs and tests with an upload hook of their own link without this one.
#include "text_xlate.h"
#include "text_xlate_internal.h"

using namespace ZandrelV4::xlate;

extern "C" void text_xlate_vram_upload(int x, int y, int w, int h) {
  if (g_vram_patch_n <= 0 || !g_apply_armed) return;
  std::lock_guard<std::mutex> lock(g_mtx);
  vram_patches_apply_locked(x, y, w, h, false);
}
