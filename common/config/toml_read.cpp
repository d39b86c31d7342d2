// UTF-8 check and TOML parse of a document held in memory.
#include "toml_read.h"

#include <sstream>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

namespace ZandrelV4 {

// Turns TOML text held in memory into a toml::value, or throws an error whose message is condensed
// to one line. parse_toml_text drives the work in a fixed order: UTF-8 check, nesting scan, then
// the library's parse. Both scans return the byte offset of the first problem, or npos when there
// is none, and that offset goes into the exception text. The functions share no state.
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
      // Stray continuation bytes (80..BF), C0, C1 and F5..FF can't start a sequence.
      return i;
    }
    // A sequence cut off by the end of the input is reported at its lead byte. ED A0 80 fails
    // here, since ED lowers hi to 9F.
    if (i + 1 >= n || p[i + 1] < lo || p[i + 1] > hi) return i;
    for (size_t k = 2; k < len; ++k) {
      if (i + k >= n || (p[i + k] & 0xC0) != 0x80) return i;
    }
    i += len;
  }
  return std::string_view::npos;
}

// Returns the offset of the first bracket that exceeds max_depth: with a limit of 2, "a=[[[" gives
// 4. Brackets in strings and comments don't count.
size_t first_too_deep_nesting(std::string_view text, int max_depth) {
  const size_t n = text.size();
  int depth = 0;
  size_t i = 0;
  // Skips a string that opens at i with `quote` (basic strings take backslash escapes); a
  // one-line string also ends at a line feed, where the TOML library will refuse it anyway.
  const auto skip_string = [&](char quote) {
    const bool multi = text.compare(i, 3, std::string(3, quote)) == 0;
    i += multi ? 3 : 1;
    while (i < n) {
      const char c = text[i];
      if (quote == '"' && c == '\\') {
        // May step past n when the backslash is the last byte; the i < n tests then end both
        // loops.
        i += 2;
        continue;
      }
      if (!multi && c == '\n') return;
      if (c == quote && (!multi || text.compare(i, 3, std::string(3, quote)) == 0)) {
        i += multi ? 3 : 1;
        // A multi-line string may end in up to two quotes of its own before the closing three.
        for (int extra = 0; multi && extra < 2 && i < n && text[i] == quote; ++extra) ++i;
        return;
      }
      ++i;
    }
  };
  while (i < n) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      skip_string(c);
    } else if (c == '#') {
      while (i < n && text[i] != '\n') ++i;
    } else {
      if (c == '[' || c == '{') {
        // Unmatched closers are ignored, so depth can't go negative and hide later nesting.
        if (++depth > max_depth) return i;
      } else if ((c == ']' || c == '}') && depth > 0) {
        --depth;
      }
      ++i;
    }
  }
  return std::string_view::npos;
}

std::string toml_error_one_line(const std::string& report) {
  std::vector<std::string> lines;
  {
    std::istringstream in(report);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
  }
  if (lines.empty()) return report;
  std::string message = lines[0];
  if (message.rfind("[error] ", 0) == 0) message.erase(0, 8);
  if (message.rfind("toml::", 0) == 0) {
    const size_t colon = message.find(": ");
    if (colon != std::string::npos) message.erase(0, colon + 2);
  }
  // The file (" --> name"), then the first quoted source line (" 12 | text") and the caret line
  // under it ("    |   ^--- note").
  std::string file;
  // Stops one line early because each source line is read together with the caret line below it.
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    if (file.empty() && lines[i].rfind(" --> ", 0) == 0) {
      file = lines[i].substr(5) + ", ";
      continue;
    }
    const std::string& code = lines[i];
    const size_t bar = code.find(" | ");
    if (bar == std::string::npos) continue;
    const std::string number = code.substr(0, bar);
    const size_t digits = number.find_first_not_of(' ');
    if (digits == std::string::npos ||
        number.find_first_not_of("0123456789", digits) != std::string::npos)
      continue;
    const std::string& under = lines[i + 1];
    const size_t caret = under.find('^');
    // Without a caret inside the quoted text there is no column to give, so the fallback below
    // joins all lines.
    if (caret == std::string::npos || caret < bar + 3) break;
    size_t note = under.find_first_not_of("^-", caret);
    note = note == std::string::npos ? under.size() : under.find_first_not_of(' ', note);
    // The source text starts at bar + 3, and columns count from 1. For " 12 | x", bar is 3, so a
    // caret at index 6 gives column 1.
    std::string where =
        fmt::format("{}line {}, column {}", file, number.substr(digits), caret - bar - 2);
    if (note != std::string::npos && note < under.size()) where += ": " + under.substr(note);
    return message + " (" + where + ")";
  }
  std::string joined;
  for (const std::string& line : lines) {
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    if (!joined.empty()) joined += "; ";
    joined += line.substr(start);
  }
  return joined;
}

std::string toml_error_in(const std::string& what, const std::string& name) {
  std::string report = what;
  const std::string named = "(" + name + ", line ";
  const size_t at = report.find(named);
  if (at != std::string::npos) report.replace(at, named.size(), "(line ");
  return report;
}

toml::value parse_toml_text(const std::string& text, const std::string& name) {
  const size_t bad = first_invalid_utf8(text);
  if (bad != std::string_view::npos) {
    throw std::runtime_error(fmt::format("{}: not valid UTF-8 at byte {}", name, bad));
  }
  const size_t deep = first_too_deep_nesting(text, kTomlMaxNesting);
  if (deep != std::string_view::npos) {
    throw std::runtime_error(
        fmt::format("{}: nested deeper than {} levels at byte {}", name, kTomlMaxNesting, deep));
  }
  std::istringstream in(text);
  try {
    return toml::parse(in, name);
  } catch (const toml::syntax_error& e) {
    // Keeps the exception type and location, so handlers for toml::syntax_error still work; only
    // the message changes.
    throw toml::syntax_error(toml_error_one_line(e.what()), e.location());
  }
}

}  // namespace ZandrelV4
