// Line helpers of the other consoles' binding stores.
#include "store_text.h"

// Splits text into lines and joins them again, with file access and key matching built on top, so
// that a store can edit single lines and write the rest back.
std::vector<std::string> store_split_lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

// The last line also gets a line feed, so "a" comes back from a split and join as "a\n".
std::string store_join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

bool store_read_lines(const char* path, std::vector<std::string>& lines) {
  std::string text;
  LauncherRead r = launcher_read_file(path, text);
  lines = store_split_lines(text);
  return r != LauncherRead::failed;
}

bool store_write_lines(const char* path, const std::vector<std::string>& lines) {
  return launcher_write_file(path, store_join_lines(lines));
}

// Text made only of blanks returns early; past that point the second search is sure to find a
// character.
std::string store_trim(const std::string& s, const char* blanks) {
  size_t a = s.find_first_not_of(blanks);
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(blanks);
  return s.substr(a, b - a + 1);
}

size_t store_skip_blanks(const std::string& s, size_t at) {
  while (at < s.size() && (s[at] == ' ' || s[at] == '\t')) ++at;
  return at;
}

// Requiring "=" after the key stops prefix matches: "up" does not match "upper = x". Case counts.
bool store_line_has_key(const std::string& line, const std::string& key) {
  size_t at = store_skip_blanks(line);
  if (line.compare(at, key.size(), key) != 0) return false;
  size_t eq = store_skip_blanks(line, at + key.size());
  return eq < line.size() && line[eq] == '=';
}
