// The moderation list: at most 512 entries in memory, saved whole (atomically) after every change.
#include "launcher_moderation.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "binds/launcher_files.h"
#include "binds/store_text.h"

namespace {

// Keeps the players a user has ignored (level 1) or blocked (level 2), keyed by account id, in an
// array mirrored to moderation.ini. Loading sets the path and fills the array; setting a level
// edits one entry and saves the whole list. Load must come first: until then changes stay in
// memory and saving answers -1. Lookups compare ids only, never labels.
struct ModEntry {
  char id[40];
  char label[64];
  int level;
};

constexpr int kMaxEntries = 512;
ModEntry s_entries[kMaxEntries];
int s_count;
std::string s_path;
bool s_loaded;

constexpr const char kHeader[] =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";
static_assert(sizeof kHeader - 1 == 561, "the moderation.ini header is 561 bytes");

// Cuts text to size - 1 bytes plus a NUL. size must not be 0, as size - 1 would wrap; callers with
// outside buffers check that.
void copy_cut(char* dst, size_t size, const std::string& text) {
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(dst, text.data(), n);
  dst[n] = '\0';
}

int find(const char* id) {
  if (!id || !id[0]) return -1;
  for (int i = 0; i < s_count; ++i)
    if (std::strcmp(s_entries[i].id, id) == 0) return i;
  return -1;
}

}  // namespace

void recomp_moderation_load(const char* folder) {
  s_count = 0;
  // Set before the file is read, so a first run with no file can still save.
  s_loaded = true;
  s_path = std::string(folder && folder[0] ? folder : ".") + "/moderation.ini";
  std::string text;
  if (launcher_read_file(s_path.c_str(), text) != LauncherRead::ok) return;
  // Lines before a known heading, or under an unknown one, have level 0 and are skipped.
  int level = 0;
  for (const std::string& raw : store_split_lines(text)) {
    if (raw.size() > 510) continue;  // longer than a line the reader takes
    std::string line = store_trim(raw, " \t\r\n");
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      level = line == "[ignored]" ? 1 : line == "[blocked]" ? 2 : 0;
      continue;
    }
    if (level == 0) continue;
    if (s_count >= kMaxEntries) break;
    size_t eq = line.find('=');
    // Without an equals sign eq is npos, so the whole line becomes the key and the label is empty.
    std::string key = store_trim(line.substr(0, eq), " \t\r\n");
    std::string value = eq == std::string::npos ? "" : store_trim(line.substr(eq + 1), " \t\r\n");
    // An overlong key is dropped, not cut to the 39 characters that fit, because a shortened id
    // would no longer equal the real one.
    if (key.empty() || key.size() > 39) continue;
    ModEntry& e = s_entries[s_count++];
    copy_cut(e.id, sizeof e.id, key);
    copy_cut(e.label, sizeof e.label, value);
    e.level = level;
  }
}

int recomp_moderation_save(void) {
  if (!s_loaded) return -1;
  std::string text = kHeader;
  for (int level = 1; level <= 2; ++level) {
    std::string body;
    for (int i = 0; i < s_count; ++i)
      if (s_entries[i].level == level)
        body += std::string(s_entries[i].id) + " = " + s_entries[i].label + "\n";
    // A level with no entries gets no heading.
    if (!body.empty())
      text += std::string("\n[") + (level == 1 ? "ignored" : "blocked") + "]\n" + body;
  }
  return launcher_write_file(s_path.c_str(), text) ? 0 : -1;
}

int recomp_moderation_level(const char* id) {
  int i = find(id);
  return i < 0 ? 0 : s_entries[i].level;
}

// True for blocked players too, since blocking includes ignoring.
int recomp_moderation_is_ignored(const char* id) { return recomp_moderation_level(id) != 0; }
int recomp_moderation_is_blocked(const char* id) { return recomp_moderation_level(id) == 2; }

void recomp_moderation_set(const char* id, const char* label, int level) {
  if (!id || !id[0]) return;
  int i = find(id);
  if (i < 0) {
    // Clearing an unknown id, or adding to a full list, changes nothing and skips the save.
    if (level == 0 || s_count >= kMaxEntries) return;
    i = s_count++;
    s_entries[i] = ModEntry{};
    copy_cut(s_entries[i].id, sizeof s_entries[i].id, id);
  }
  if (level == 0) {
    // The last entry fills the gap: removing index 0 of 3 moves entry 2 to 0. Indexes used with
    // recomp_moderation_get therefore do not survive a removal.
    s_entries[i] = s_entries[--s_count];
  } else {
    s_entries[i].level = level;
    // A null or empty label keeps the name already stored.
    if (label && label[0]) copy_cut(s_entries[i].label, sizeof s_entries[i].label, label);
  }
  recomp_moderation_save();
}

int recomp_moderation_count(void) { return s_count; }

int recomp_moderation_get(int index, char* id, size_t id_size, char* label, size_t label_size,
                          int* level) {
  if (index < 0 || index >= s_count) return 0;
  if (id && id_size) copy_cut(id, id_size, s_entries[index].id);
  if (label && label_size) copy_cut(label, label_size, s_entries[index].label);
  if (level) *level = s_entries[index].level;
  return 1;
}

// Joins the blocked ids with semicolons and returns the full length without the NUL, even when the
// buffer is null or too small. Ids of 5 and 3 characters give 9, so 10 bytes hold them.
size_t recomp_moderation_blocked_list(char* buffer, size_t size) {
  size_t total = 0, used = 0;
  bool full = false;
  if (buffer && size > 0) buffer[0] = '\0';
  for (int i = 0; i < s_count; ++i) {
    if (s_entries[i].level != 2) continue;
    size_t sep = total > 0 ? 1 : 0, len = std::strlen(s_entries[i].id);
    total += sep + len;
    if (!buffer || size == 0 || full) continue;
    // Once an id does not fit, later ones are only counted, so the buffer holds whole ids from the
    // front of the list.
    if (used + sep + len + 1 > size) {
      full = true;
      continue;
    }
    if (sep) buffer[used++] = ';';
    // Copies the NUL too; the next separator overwrites it.
    std::memcpy(buffer + used, s_entries[i].id, len + 1);
    used += len;
  }
  return total;
}
