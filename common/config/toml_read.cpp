// UTF-8 check and TOML parse of a document held in memory.
#include "toml_read.h"

#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

namespace ZandrelV4 {

size_t first_invalid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    // The second byte's range rules out overlong forms, surrogates and values past U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return i;
    }
    if (i + 1 >= n || p[i + 1] < lo || p[i + 1] > hi) return i;
    for (size_t k = 2; k < len; ++k) {
      if (i + k >= n || (p[i + k] & 0xC0) != 0x80) return i;
    }
    i += len;
  }
  return std::string_view::npos;
}

toml::value parse_toml_text(const std::string& text, const std::string& name) {
  const size_t bad = first_invalid_utf8(text);
  if (bad != std::string_view::npos) {
    throw std::runtime_error(fmt::format("{}: not valid UTF-8 at byte {}", name, bad));
  }
  std::istringstream in(text);
  return toml::parse(in, name);
}

}  // namespace ZandrelV4
