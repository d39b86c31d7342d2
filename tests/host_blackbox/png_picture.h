// PNG files the game program wrote, decoded with stb_image (a reader independent of the
// program's own writer) into packed RGB.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "program_run.h"

namespace blackbox {

struct Picture {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;
};

inline bool load_png(const std::filesystem::path& p, Picture& out) {
  const std::string bytes = read_file(p);
  if (bytes.empty()) return false;
  int channels = 0;
  unsigned char* px = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                            static_cast<int>(bytes.size()), &out.w, &out.h, &channels, 3);
  if (!px) return false;
  out.rgb.assign(px, px + static_cast<size_t>(out.w) * out.h * 3);
  stbi_image_free(px);
  return true;
}

}  // namespace blackbox
