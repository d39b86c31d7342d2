// Pure checks on the values a mod package carries. Nothing here reads a file.
#include "mod_package.h"

#include <charconv>
#include <limits>

namespace ZandrelV4 {

namespace {

bool id_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

bool prerelease_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One run of decimal digits as a non-negative signed 64-bit number.
bool parse_digit_run(std::string_view run, int64_t& out) {
  if (run.empty()) return false;
  for (char c : run) {
    if (c < '0' || c > '9') return false;
  }
  const auto [end, ec] = std::from_chars(run.data(), run.data() + run.size(), out);
  return ec == std::errc() && end == run.data() + run.size();
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty.
bool valid_prerelease(std::string_view text) {
  if (text.empty()) return false;
  size_t run = 0;
  for (char c : text) {
    if (c == '.') {
      if (run == 0) return false;
      run = 0;
    } else if (prerelease_byte(c)) {
      ++run;
    } else {
      return false;
    }
  }
  return run != 0;
}

uint64_t encoding_limit(ModValueEncoding encoding) {
  switch (encoding) {
    case ModEncodingU8: return 0xFFu;
    case ModEncodingU16le: return 0xFFFFu;
    default: return 0xFFFFFFFFu;
  }
}

}  // namespace

const char* mod_channel_name(ModChannel channel) {
  switch (channel) {
    case ModChannelExperimental: return "experimental";
    case ModChannelDeveloper: return "developer";
    default: return "stable";
  }
}

bool mod_channel_from_name(std::string_view name, ModChannel& out) {
  if (name == "stable")
    out = ModChannelStable;
  else if (name == "experimental")
    out = ModChannelExperimental;
  else if (name == "developer")
    out = ModChannelDeveloper;
  else
    return false;
  return true;
}

bool valid_id(std::string_view text) {
  if (text.empty() || text.size() > 96) return false;
  if (text.front() == '.' || text.back() == '.') return false;
  for (char c : text) {
    if (!id_byte(c)) return false;
  }
  return true;
}

bool valid_sha256(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool parse_hex_bytes(std::string_view text, ModBytes& out) {
  std::string digits;
  digits.reserve(text.size());
  for (char c : text) {
    if (c != '_' && !is_blank(c)) digits.push_back(c);
  }
  if (digits.size() % 2 != 0) return false;
  out.clear();
  for (size_t i = 0; i < digits.size(); i += 2) {
    const int hi = hex_digit(digits[i]);
    const int lo = hex_digit(digits[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return true;
}

SemanticVersion parse_semver(std::string_view text) {
  SemanticVersion v;
  std::string_view core = text;
  const size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    v.prerelease = std::string(text.substr(dash + 1));
    core = text.substr(0, dash);
    // A pre-release is part of a folder name: only the characters semantic versioning allows.
    if (!valid_prerelease(v.prerelease)) return v;
  }
  const size_t dot1 = core.find('.');
  if (dot1 == std::string_view::npos) return v;
  const size_t dot2 = core.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos) return v;
  if (!parse_digit_run(core.substr(0, dot1), v.major)) return v;
  if (!parse_digit_run(core.substr(dot1 + 1, dot2 - dot1 - 1), v.minor)) return v;
  if (!parse_digit_run(core.substr(dot2 + 1), v.patch)) return v;
  v.valid = true;
  return v;
}

int compare_semver(std::string_view a, std::string_view b) {
  const SemanticVersion va = parse_semver(a);
  const SemanticVersion vb = parse_semver(b);
  if (!va.valid || !vb.valid) {
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if (va.major != vb.major) return va.major < vb.major ? -1 : 1;
  if (va.minor != vb.minor) return va.minor < vb.minor ? -1 : 1;
  if (va.patch != vb.patch) return va.patch < vb.patch ? -1 : 1;
  if (va.prerelease.empty() != vb.prerelease.empty()) return va.prerelease.empty() ? 1 : -1;
  const int c = va.prerelease.compare(vb.prerelease);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool parse_canonical_int64(std::string_view text, int64_t& out) {
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (end == text.data()) return false;  // no digit read
  if (ec == std::errc::result_out_of_range) return false;
  out = value;
  if (end != text.data() + text.size()) return false;
  return std::to_string(value) == text;
}

bool parse_value_encoding(std::string_view text, ModValueEncoding& out) {
  if (text == "u8")
    out = ModEncodingU8;
  else if (text == "u16le")
    out = ModEncodingU16le;
  else if (text == "u32le")
    out = ModEncodingU32le;
  else if (text == "mips_lui_ori_u32")
    out = ModEncodingMipsLuiOri;
  else
    return false;
  return true;
}

bool parse_integer_predicate_op(std::string_view text, ModIntegerPredicateOp& out) {
  static constexpr std::string_view kNames[] = {"eq", "ne", "lt", "le", "gt", "ge"};
  for (uint32_t i = 0; i < 6; ++i) {
    if (text == kNames[i]) {
      out = static_cast<ModIntegerPredicateOp>(i);
      return true;
    }
  }
  return false;
}

size_t encoding_width(ModValueEncoding encoding) {
  switch (encoding) {
    case ModEncodingU8: return 1;
    case ModEncodingU16le: return 2;
    case ModEncodingU32le: return 4;
    default: return 8;
  }
}

const ModFeature* find_feature(const ModPackage& package, std::string_view feature_id) {
  for (const ModFeature& f : package.features) {
    if (f.id == feature_id) return &f;
  }
  return nullptr;
}

const ModOption* find_option(const ModPackage& package, std::string_view feature_id,
                             std::string_view option_id) {
  for (const ModOption& o : package.options) {
    if (o.feature == feature_id && o.id == option_id) return &o;
  }
  return nullptr;
}

bool valid_option_value(const ModOption& option, std::string_view value) {
  switch (option.type) {
    case ModOptionBoolean: return value == "true" || value == "false";
    case ModOptionChoice:
      for (const ModChoice& c : option.choices) {
        if (c.value == value) return true;
      }
      return false;
    case ModOptionInteger: {
      int64_t v = 0;
      if (!parse_canonical_int64(value, v)) return false;
      if (v < option.min || v > option.max || option.step < 1) return false;
      const uint64_t diff = static_cast<uint64_t>(v) - static_cast<uint64_t>(option.min);
      return diff % static_cast<uint64_t>(option.step) == 0;
    }
  }
  return false;
}

bool option_range_fits_encoding(const ModOption& option, ModValueEncoding encoding,
                                int64_t addend) {
  int64_t lo = 0;
  int64_t hi = 0;
  if (__builtin_add_overflow(option.min, addend, &lo)) return false;
  if (__builtin_add_overflow(option.max, addend, &hi)) return false;
  if (lo < 0) return false;
  return static_cast<uint64_t>(hi) <= encoding_limit(encoding);
}

}  // namespace ZandrelV4
