// Small value forms shared by every configuration reader: hex addresses, aspect ratios, output
// stems, pad modes and the internal-resolution presets. Stateless free functions; the TOML
// helpers at the bottom read hex strings and hex lists out of parsed documents.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <toml.hpp>

// One internal-resolution preset: the configuration key (lower case), the text shown to the
// user, and the rendering height in lines (1 = the console's own height, -1 = the display's).
struct PsxIrPreset {
  const char* key;
  const char* label;
  int32_t lines;
};

inline constexpr int k_psx_ir_preset_count = 8;
extern const PsxIrPreset k_psx_ir_presets[k_psx_ir_preset_count];

// Internal-resolution text (preset key in any case, or 2..8640 decimal lines) to a line count.
// Returns 1 and writes *out on success; returns 0 and leaves *out untouched otherwise.
int psx_ir_parse(const char* text, int32_t* out);

namespace ZandrelV4 {

// Pad-mode codes of every configuration record.
inline constexpr int32_t k_pad_mode_analog = 1;
inline constexpr int32_t k_pad_mode_digital = 2;

const char* pad_mode_to_string(int32_t mode);
// game.toml form: "hybrid" (any case) throws; unknown or empty text gives fallback.
int32_t pad_mode_from_string(const std::string& text, int32_t fallback);
// settings.toml form: "hybrid" reads as analog and never throws.
int32_t pad_mode_from_settings_string(const std::string& text, int32_t fallback);

// Hex text with stoul base-16 rules; throws std::runtime_error naming label on failure.
uint64_t parse_hex(const std::string& text, const std::string& label);

// "W:H" between 4:3 and 32:9 with both terms in 1..99; writes num/den only on success.
bool parse_aspect_ratio(const std::string& text, int32_t& num, int32_t& den);

// Name without one final ".bin" or ".exe" (case-insensitive).
std::string derive_out_stem(const std::string& name);

// A TOML string value through parse_hex, narrowed to 32 bits (the TOML library throws when the
// value is not a string).
uint32_t parse_hex_value(const toml::value& v, const std::string& label);

// A TOML array of hex strings, in order, duplicates kept.
std::vector<uint32_t> parse_hex_list(const toml::value& v, const std::string& label);

}  // namespace ZandrelV4
