// The in-place ini writer shared by the hotkey rows and the config.ini settings rows. It follows
// the readers' rule (see launcher_ini.h): the entry a reader keeps is the last live one of the key
// in any section of that name, so that is the one replaced; without one the last commented-out
// entry comes alive, else the entry goes after the last such section's last non-blank line, or a
// new section is added.
#include "launcher_ini.h"

#include <cstdio>
#include <string>
#include <vector>

#include "launcher_files.h"

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_ci(const std::string& s, size_t at, const std::string& word) {
  if (s.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (lower(s[at + i]) != lower(word[i])) return false;
  return true;
}

size_t skip_blanks(const std::string& s, size_t i) {
  const size_t at = s.find_first_not_of(kLauncherIniBlanks, i);
  return at == std::string::npos ? s.size() : at;
}

bool is_header(const std::string& line) {
  size_t i = skip_blanks(line, 0);
  return i < line.size() && line[i] == '[';
}

std::string header_name(const std::string& line) {
  size_t i = skip_blanks(line, 0) + 1;
  size_t end = line.find(']', i);
  return line.substr(i, end == std::string::npos ? std::string::npos : end - i);
}

// key (any case), optional blanks, "=" at i.
bool key_at(const std::string& line, size_t i, const std::string& key) {
  if (!starts_ci(line, i, key)) return false;
  size_t j = skip_blanks(line, i + key.size());
  return j < line.size() && line[j] == '=';
}

// A name as a message shows it: on one line and short.
std::string shown(const std::string& name) {
  std::string out = name.substr(0, 40);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return name.size() > out.size() ? out + "..." : out;
}

}  // namespace

bool launcher_ini_section_is(const std::string& name, const char* section) {
  if (!section) return false;
  const std::string want = section;
  return name.size() == want.size() && starts_ci(name, 0, want);
}

bool launcher_ini_kv_write(const char* path, const char* section, const char* key,
                           const char* value) {
  if (!path || !section || !key) return false;
  const std::string entry = std::string(key) + " = " + (value ? value : ""),
                    header = std::string("[") + section + "]";
  const std::string sect = section, k = key;
  // A cut entry would store a different value than the one asked for, and a line break would
  // split it into lines the readers take as other keys or sections.
  const char* refusal = nullptr;
  if (entry.size() > kLauncherIniMaxEntry)
    refusal = "the entry is longer than 767 bytes";
  else if (header.size() > kLauncherIniMaxHeader)
    refusal = "the section name is longer than 93 bytes";
  else if (entry.find_first_of("\r\n") != std::string::npos ||
           header.find_first_of("\r\n") != std::string::npos)
    refusal = "it holds a line break";
  if (refusal) {
    std::fprintf(stderr, "launcher: %s not written to [%s] of %s: %s\n", shown(k).c_str(),
                 shown(sect).c_str(), path, refusal);
    return false;
  }

  std::string text;
  LauncherRead r = launcher_read_file(path, text);
  if (r == LauncherRead::failed) return false;
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }

  // Every section of that name, and the key's entries in them; the last of each wins.
  int last_head = -1, live = -1, commented = -1;
  bool in_section = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (is_header(lines[i])) {
      in_section = launcher_ini_section_is(header_name(lines[i]), section);
      if (in_section) last_head = static_cast<int>(i);
      continue;
    }
    if (!in_section) continue;
    size_t at = skip_blanks(lines[i], 0);
    if (at >= lines[i].size()) continue;
    if (lines[i][at] != '#' && key_at(lines[i], at, k))
      live = static_cast<int>(i);
    else if (lines[i][at] == '#' && key_at(lines[i], skip_blanks(lines[i], at + 1), k))
      commented = static_cast<int>(i);
  }
  if (live >= 0) {
    lines[static_cast<size_t>(live)] = entry;
  } else if (commented >= 0) {
    lines[static_cast<size_t>(commented)] = entry;
  } else if (last_head >= 0) {
    size_t after = static_cast<size_t>(last_head) + 1;
    for (size_t i = after; i < lines.size() && !is_header(lines[i]); ++i)
      if (skip_blanks(lines[i], 0) < lines[i].size()) after = i + 1;
    lines.insert(lines.begin() + static_cast<long>(after), entry);
  } else {
    if (!lines.empty() && !lines.back().empty()) lines.push_back("");
    lines.push_back(header);
    lines.push_back(entry);
  }
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return launcher_write_file(path, out);
}
