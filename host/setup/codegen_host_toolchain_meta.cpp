// The pack's version from its metadata text: the value of the first "version" key.
#include "codegen_host_toolchain_meta.h"

#include <cctype>
#include <string_view>

namespace {

bool plain_version_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' ||
         c == '+';
}

size_t skip_space(std::string_view s, size_t at) {
  while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\r' || s[at] == '\n')) ++at;
  return at;
}

}  // namespace

std::string ch_parse_pack_version(const char* text, size_t size) {
  if (!text) return "";
  const std::string_view s(text, size), key = "\"version\"";
  // A "version" that is not followed by ':' is a value, not the key: look further.
  for (size_t at = s.find(key); at != std::string_view::npos; at = s.find(key, at + 1)) {
    size_t q1 = skip_space(s, at + key.size());
    if (q1 >= s.size() || s[q1] != ':') continue;
    q1 = skip_space(s, q1 + 1);
    if (q1 >= s.size() || s[q1] != '"') return "";
    const size_t q2 = s.find('"', q1 + 1);
    if (q2 == std::string_view::npos) return "";
    const std::string_view v = s.substr(q1 + 1, q2 - q1 - 1);
    if (v.empty() || v.size() > kPackVersionMax || !std::isalnum(static_cast<unsigned char>(v[0])))
      return "";
    for (char c : v)
      if (!plain_version_char(c)) return "";
    return std::string(v);
  }
  return "";
}
