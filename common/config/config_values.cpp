// Value forms shared by the configuration readers: internal-resolution presets, pad modes, hex
// addresses, aspect ratios and output stems. No state; every function is a pure conversion.
#include "config_values.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include <fmt/format.h>

// Keys must be lower case, since matching lowers the user's text and not the key. The "native" and
// "display" line counts, 1 and -1, can be reached by name only: the number form starts at 2 and
// takes no sign.
const PsxIrPreset k_psx_ir_presets[k_psx_ir_preset_count] = {
    {"native", "Native", 1},  {"720p", "720p", 720},
    {"1080p", "1080p", 1080}, {"1440p", "1440p", 1440},
    {"4k", "4K", 2160},       {"5k", "5K", 2880},
    {"8k", "8K", 4320},       {"display", "Match display", -1},
};

namespace {

// Largest internal height accepted as a number (8K at 2x).
constexpr int32_t k_psx_ir_max_lines = 8640;

// Handles ASCII alone, so the result does not depend on the locale as std::tolower would.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string s) {
  for (char& c : s) c = ascii_lower(c);
  return s;
}

bool preset_key_matches(const char* text, const char* key) {
  for (; *text && *key; ++text, ++key) {
    if (ascii_lower(*text) != *key) return false;
  }
  // Both strings must end together, so "720" does not match "720p" and goes on to the number form.
  return *text == '\0' && *key == '\0';
}

// One term of an aspect ratio with std::stoi's rules; the term must be consumed whole.
bool parse_ratio_term(const std::string& part, int32_t& out) {
  if (part.empty()) return false;
  const char* begin = part.c_str();
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it, so an older ERANGE would otherwise reject
  // a good term.
  errno = 0;
  long v = std::strtol(begin, &end, 10);
  if (end == begin || errno == ERANGE) return false;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  // Refuses leftovers: "9x" stops after one of its two characters.
  if (static_cast<size_t>(end - begin) != part.size()) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// suffix4 must hold at least four characters, as four are read without a length check.
bool ends_with_ci(const std::string& name, const char* suffix4) {
  if (name.size() < 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    if (ascii_lower(name[name.size() - 4 + i]) != ascii_lower(suffix4[i])) return false;
  }
  return true;
}

}  // namespace

int psx_ir_parse(const char* text, int32_t* out) {
  if (text == nullptr || *text == '\0') return 0;
  // Presets go first because "720p" and "4k" begin with digits and would fail as plain numbers.
  for (const PsxIrPreset& preset : k_psx_ir_presets) {
    if (preset_key_matches(text, preset.key)) {
      *out = preset.lines;
      return 1;
    }
  }
  int32_t value = 0;
  const char* p = text;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    // For "86400" the value passes at 8640 and is refused at the fifth digit.
    if (value > k_psx_ir_max_lines) return 0;  // checked per digit, so it cannot overflow
  }
  // Refuses text without leading digits, the values 0 and 1, and anything after the digits, such
  // as "1080 ".
  if (p == text || value < 2 || *p != '\0') return 0;
  *out = value;
  return 1;
}

namespace ZandrelV4 {

const char* pad_mode_to_string(int32_t mode) {
  // Any code other than digital reads as analog, including values outside the two constants.
  return mode == k_pad_mode_digital ? "digital" : "analog";
}

int32_t pad_mode_from_string(const std::string& text, int32_t fallback) {
  if (text.empty()) return fallback;
  const std::string mode = ascii_lower(text);
  if (mode == "hybrid") {
    // Thrown rather than replaced by the fallback, so the profile's writer learns that the word
    // has no effect here.
    throw std::runtime_error(
        "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, "
        "not a game.toml value. Use \"analog\" or \"digital\" here.");
  }
  if (mode == "analog") return k_pad_mode_analog;
  if (mode == "digital") return k_pad_mode_digital;
  return fallback;
}

int32_t pad_mode_from_settings_string(const std::string& text, int32_t fallback) {
  if (text.empty()) return fallback;
  const std::string mode = ascii_lower(text);
  if (mode == "hybrid" || mode == "analog") return k_pad_mode_analog;
  if (mode == "digital") return k_pad_mode_digital;
  return fallback;
}

uint64_t parse_hex(const std::string& text, const std::string& label) {
  // Stops the build where long has 32 bits, as on 64-bit Windows.
  static_assert(sizeof(unsigned long) == 8, "stoul must cover 64 bits");
  try {
    // The 0x prefix is optional: "0xBFC00000" and "BFC00000" give the same value.
    return std::stoul(text, nullptr, 16);
  } catch (const std::exception& e) {
    throw std::runtime_error(fmt::format("config field '{}': expected hex string, got '{}' ({})",
                                         label, text, e.what()));
  }
}

bool parse_aspect_ratio(const std::string& text, int32_t& num, int32_t& den) {
  if (text.empty()) return false;
  const size_t colon = text.find(':');
  // Both sides need text. A second colon passes this test but fails later, as "3:1" in "4:3:1" is
  // not consumed whole.
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  int32_t n = 0;
  int32_t d = 0;
  if (!parse_ratio_term(text.substr(0, colon), n)) return false;
  if (!parse_ratio_term(text.substr(colon + 1), d)) return false;
  // The ratio test that follows accepts 16:9 (48 >= 36 and 144 <= 288) and refuses 5:4, where 15 <
  // 16.
  if (n < 1 || n > 99 || d < 1 || d > 99) return false;
  // From 4:3 up to 32:9 inclusive, compared in integers.
  if (3 * n < 4 * d || 9 * n > 32 * d) return false;
  num = n;
  den = d;
  return true;
}

std::string derive_out_stem(const std::string& name) {
  // One suffix is removed: "a.bin.exe" becomes "a.bin".
  if (ends_with_ci(name, ".bin") || ends_with_ci(name, ".exe")) {
    return name.substr(0, name.size() - 4);
  }
  return name;
}

uint32_t parse_hex_value(const toml::value& v, const std::string& label) {
  return static_cast<uint32_t>(parse_hex(toml::get<std::string>(v), label));
}

std::vector<uint32_t> parse_hex_list(const toml::value& v, const std::string& label) {
  std::vector<uint32_t> out;
  for (const toml::value& element : v.as_array()) {
    // The first bad element throws, so no partial list is returned.
    out.push_back(parse_hex_value(element, label));
  }
  return out;
}

}  // namespace ZandrelV4
