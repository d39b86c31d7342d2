// The gamepad mapping store behind input.ini (and the other consoles' pad files): load with
// d-pad healing, remembered pads by GUID, and the rewrite that keeps every line outside the
// mapping sections. A file that exists but cannot be read is never rewritten.
#include "pad_binds.h"

#include <SDL3/SDL_gamepad.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher_files.h"

namespace {

// Gamepad mappings live in static stores, one per spec pointer, and the calls that take a spec
// reach theirs through lookup(), which loads, repairs and caches the file for one path at a time.
// A change goes to a pad record in memory, usually one found or created by remember(), and write()
// then re-reads the file and replaces its mapping sections. An empty mapping string means unbound
// and is spelled "none" on disk. The stores are shared without any locking, so calls must not run
// concurrently.
struct RuiPadKnown {
  char guid[40];
  char name[64];
  uint32_t name_custom;
  int32_t deadzone;
  char mapping[24][48];
  uint32_t in_use;
};

// The spec pointer is both the key lookup() searches by and the sign that the slot is taken, so
// the spec object must outlive the store. Records are cleared and copied as raw bytes, so members
// must stay plain data.
struct RuiPadBindsStore {
  const RuiPadBindsSpec* spec;
  char mapping[24][48];
  RuiPadKnown known[16];
  // Set by lookup() even after a failed read, so the same explicit path is not read again on each
  // call; rui_pad_binds_init() clears it.
  uint32_t loaded;
  char path[1024];
  bool readable;  // the last load read the file or found none: rewriting it loses nothing
};

// Static storage starts zeroed, and a null spec marks a free slot.
RuiPadBindsStore s_stores[RUI_PAD_MAX_STORES];

// Cuts the text to size - 1 bytes and terminates it: a 70-byte name in a 64-byte field keeps 63.
// Null text gives an empty string and a zero size writes nothing. The buffers must not overlap,
// because of memcpy.
void copy(char* dst, size_t size, const char* text) {
  if (!size) return;
  size_t n = text ? std::min(std::strlen(text), size - 1) : 0;
  if (n) std::memcpy(dst, text, n);
  dst[n] = '\0';
}

// The upper bound is the length of the mapping arrays, so a spec with a larger key_count cannot
// index past them.
int keys(const RuiPadBindsSpec* s) { return std::clamp(s->key_count, 0, 24); }
const char* def(const RuiPadBindsSpec* s, int i) {
  return s->defaults && s->defaults[i] ? s->defaults[i] : "";
}
// Changes ASCII letters only, whatever the locale, so UTF-8 bytes pass through untouched.
std::string lower(std::string t) {
  for (char& c : t)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return t;
}
// The set includes '\r', which lets files with CRLF line ends parse like any other.
std::string trim(const std::string& t) {
  size_t a = t.find_first_not_of(" \t\r\n\v\f");
  if (a == std::string::npos) return "";
  size_t b = t.find_last_not_of(" \t\r\n\v\f");
  return t.substr(a, b - a + 1);
}
// "Gamepad" is treated as a generic label, the same as having no name.
bool named(const char* name) { return name && name[0] && std::strcmp(name, "Gamepad") != 0; }

// The comparison is case-sensitive while load() lowercases the GUIDs it reads, so callers must
// pass lowercase GUIDs to find a pad after a reload.
RuiPadKnown* find_pad(RuiPadBindsStore* st, const char* guid) {
  if (!guid || !guid[0]) return nullptr;
  for (RuiPadKnown& k : st->known)
    if (k.in_use && std::strcmp(k.guid, guid) == 0) return &k;
  return nullptr;
}

// Returns the existing record or fills the first free slot; null means all 16 are taken. A new pad
// starts from the global mapping as it stands at that moment, with the spec default where the
// global entry is empty. During load() that is whatever has been parsed so far.
RuiPadKnown* remember(RuiPadBindsStore* st, const char* guid) {
  if (RuiPadKnown* k = find_pad(st, guid)) return k;
  for (RuiPadKnown& k : st->known) {
    if (k.in_use) continue;
    std::memset(&k, 0, sizeof k);
    k.in_use = 1;
    k.deadzone = static_cast<int32_t>(st->spec->default_deadzone);
    copy(k.guid, sizeof k.guid, guid);
    for (int i = 0; i < keys(st->spec); ++i)
      copy(k.mapping[i], 48, st->mapping[i][0] ? st->mapping[i] : def(st->spec, i));
    return &k;
  }
  return nullptr;
}

// Stores one "key = value" line in a mapping table and ignores keys the spec does not list. Only
// the source before the first comma is kept: "LS_Up = LeftY-, dpup" stores "lefty-" under ls_up.
// "none" and "disabled" become the empty string.
void mapping_line(const RuiPadBindsSpec* s, char (*mapping)[48], const std::string& key,
                  const std::string& value) {
  std::string k = lower(key.substr(0, 31));
  for (int i = 0; i < keys(s); ++i) {
    if (k != s->key_names[i]) continue;
    std::string v = value.substr(0, 47);
    v = lower(trim(v.substr(0, v.find(','))));
    if (v == "none" || v == "disabled") v.clear();
    copy(mapping[i], 48, v.c_str());
    return;
  }
}

// Repairs a direction that duplicates its neighbour's default. With up = dpdown and down = dpdown,
// up goes back to dpup. A full swap (up = dpdown, down = dpup) is left alone, because neither
// entry sits at its own default, and an unbound direction stays unbound. Returns true when
// something changed, so that lookup() saves it.
bool heal(const RuiPadBindsSpec* s, char (*mapping)[48]) {
  int start = std::max(s->first_cardinal, 0);
  int end = std::min(keys(s), start + s->cardinal_count);
  bool changed = false;
  for (int i = start; i < end; ++i) {
    if (!mapping[i][0] || std::strcmp(mapping[i], def(s, i)) == 0) continue;
    for (int j = start; j < end; ++j) {
      if (j == i || std::strcmp(mapping[j], def(s, j)) != 0) continue;
      if (std::strcmp(mapping[i], def(s, j)) == 0) {
        copy(mapping[i], 48, def(s, i));
        changed = true;
        break;
      }
    }
  }
  return changed;
}

// Loads the file into the store; returns the raw text (for the legacy probe) through `text`.
void load(RuiPadBindsStore* st, std::string& text) {
  const RuiPadBindsSpec* s = st->spec;
  // Defaults go in first, so a key the file lacks, or a file that is absent, still ends up with a
  // usable mapping.
  for (int i = 0; i < keys(s); ++i) copy(st->mapping[i], 48, def(s, i));
  std::memset(st->known, 0, sizeof st->known);
  LauncherRead r = launcher_read_file(st->path, text);
  st->readable = r != LauncherRead::failed;
  if (r != LauncherRead::ok) return;
  std::string section;
  bool in_pad = false;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    std::string line =
        trim(text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
    // The loop admits pos == size, so the last line has to move one past the end to stop it.
    pos = nl == std::string::npos ? text.size() + 1 : nl + 1;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      section = lower(
          line.substr(1, close == std::string::npos ? std::string::npos : close - 1).substr(0, 95));
      in_pad = section.rfind("mapping.", 0) == 0 && section.size() > 8;
      // The header alone registers the pad, so a section without any lines still counts as a known
      // pad. "[mapping.]" has no GUID and is skipped.
      if (in_pad) remember(st, section.c_str() + 8);
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trim(line.substr(0, eq));
    std::string value = trim(line.substr(eq + 1));
    if (section == "mapping") {
      mapping_line(s, st->mapping, key, value);
    } else if (in_pad) {
      RuiPadKnown* k = find_pad(st, section.c_str() + 8);
      // No record was made when the 16 slots were full; the section's lines are then ignored.
      if (!k) continue;
      std::string lk = lower(key.substr(0, 31));
      if (lk == "deadzone")
        k->deadzone = std::clamp(std::atoi(value.c_str()), 0, 100);
      else if (lk == "name_custom")
        k->name_custom = std::atoi(value.c_str()) != 0;
      else if (lk == "name") {
        // Fills a blank only, while a [gamepads] entry overwrites, so the [gamepads] name wins in
        // either order of sections.
        if (!k->name[0]) copy(k->name, 64, value.c_str());
      } else
        mapping_line(s, k->mapping, key, value);
    } else if (section == "gamepads") {
      std::string guid = lower(key.substr(0, 39));
      if (RuiPadKnown* k = remember(st, guid.c_str())) copy(k->name, 64, value.c_str());
    }
  }
}

// False when the file was not written.
bool write(RuiPadBindsStore* st) {
  if (!st->readable) {  // what is on disk could not be read: never overwrite it
    std::fprintf(stderr, "[pad_binds] %s was not rewritten: it could not be read\n", st->path);
    return false;
  }
  const RuiPadBindsSpec* s = st->spec;
  int w = s->key_width;
  // Without a fixed width, the column fits the longest key name and is at least as wide as
  // "name_custom", 11 characters.
  if (w <= 0) {
    w = 11;
    for (int i = 0; i < keys(s); ++i)
      w = std::max(w, static_cast<int>(std::strlen(s->key_names[i])));
  }
  std::string old, kept;
  // The file is read again rather than kept from load(), so edits made to other sections in the
  // meantime survive. Edits made to the mapping sections do not.
  if (launcher_read_file(st->path, old) == LauncherRead::failed) return false;
  bool drop = false;
  size_t pos = 0;
  while (pos < old.size()) {
    size_t nl = old.find('\n', pos);
    std::string line = old.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? old.size() : nl + 1;
    // Empty lines are not carried over, even from sections that are kept.
    if (line.empty()) continue;
    size_t at = line.find_first_not_of(" \t");
    if (at != std::string::npos && line[at] == '[') {
      size_t close = line.find(']', at);
      std::string name =
          lower(line.substr(at + 1, close == std::string::npos ? std::string::npos : close - at - 1)
                    .substr(0, 95));
      // The flag holds until the next header, so comments inside a mapping section go with it.
      // Kept text ends up first, and the mapping sections are appended after it.
      drop = name == "mapping" || name.rfind("mapping.", 0) == 0 || name == "gamepads";
    }
    if (!drop) kept += line + "\n";
  }
  // The seed is used only when nothing but mapping sections, or nothing at all, was found.
  std::string out = kept.empty() ? (s->seed ? s->seed : "") : kept;
  char buf[256];
  bool any_name = false;
  for (const RuiPadKnown& k : st->known) any_name |= k.in_use && k.name[0];
  if (any_name) {
    out += "[gamepads]\n";
    for (const RuiPadKnown& k : st->known)
      if (k.in_use && k.name[0]) out += std::string(k.guid) + " = " + k.name + "\n";
    out += "\n";
  }
  out += "[mapping]\n";
  for (int i = 0; i < keys(s); ++i) {
    // Unbound keys are written as "none" because a missing line would load as the default again.
    std::snprintf(buf, sizeof buf, "%-*s = %s\n", w, s->key_names[i],
                  st->mapping[i][0] ? st->mapping[i] : "none");
    out += buf;
  }
  out += "\n";
  for (const RuiPadKnown& k : st->known) {
    if (!k.in_use) continue;
    out += "[mapping." + std::string(k.guid) + "]\n";
    std::snprintf(buf, sizeof buf, "%-*s = %d\n", w, "deadzone", std::clamp(k.deadzone, 0, 100));
    out += buf;
    std::snprintf(buf, sizeof buf, "%-*s = %d\n", w, "name_custom", k.name_custom ? 1 : 0);
    out += buf;
    for (int i = 0; i < keys(s); ++i) {
      std::snprintf(buf, sizeof buf, "%-*s = %s\n", w, s->key_names[i],
                    k.mapping[i][0] ? k.mapping[i] : "none");
      out += buf;
    }
    out += "\n";
  }
  return launcher_write_file(st->path, out);
}

// Returns the store for a spec with the file at path loaded, or null for a null spec or when no
// slot is free. One store serves one path at a time, so a call with another path reloads it from
// disk.
RuiPadBindsStore* lookup(const RuiPadBindsSpec* spec, const char* path) {
  if (!spec) return nullptr;
  RuiPadBindsStore* st = nullptr;
  for (RuiPadBindsStore& s : s_stores)
    if (s.spec == spec) st = &s;
  if (!st) {
    for (RuiPadBindsStore& s : s_stores) {
      if (s.spec) continue;
      std::memset(&s, 0, sizeof s);
      s.spec = spec;
      st = &s;
      break;
    }
  }
  if (!st) {
    std::fprintf(stderr,
                 "[pad_binds] no free store for spec %p \xE2\x80\x94 raise RUI_PAD_MAX_STORES\n",
                 static_cast<const void*>(spec));
    return nullptr;
  }
  const char* want = path ? path : "input.ini";
  char wanted[1024];
  // Truncated the same way as the stored path, so an overlong path still compares equal on the
  // next call.
  copy(wanted, sizeof wanted, want);
  // A hit does no file access, so outside edits stay unseen until rui_pad_binds_init(). A null
  // path skips this test and reloads input.ini each time.
  if (st->loaded && path && st->path[0] && std::strcmp(st->path, wanted) == 0) return st;
  copy(st->path, sizeof st->path, wanted);
  std::string text;
  load(st, text);
  FILE* probe = std::fopen(st->path, "rb");
  // An unreadable file counts as existing, so it is not taken for a missing one that needs
  // creating.
  const bool existed = probe != nullptr || !st->readable;
  if (probe) std::fclose(probe);
  bool healed = heal(spec, st->mapping);
  for (RuiPadKnown& k : st->known)
    if (k.in_use) healed |= heal(spec, k.mapping);
  bool legacy = false;
  // The file is legacy when no line starts, after blanks, with one of the probe prefixes. The
  // rewrite below then adds the keys it lacks, using the defaults load() put in.
  if (spec->legacy_probe && spec->legacy_probe[0]) {
    legacy = true;
    size_t pos = 0;
    while (legacy && pos < text.size()) {
      size_t nl = text.find('\n', pos);
      std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
      pos = nl == std::string::npos ? text.size() : nl + 1;
      size_t at = line.find_first_not_of(" \t\r");
      if (at == std::string::npos) continue;
      for (const char* const* p = spec->legacy_probe; *p; ++p)
        if (line.compare(at, std::strlen(*p), *p) == 0) legacy = false;
    }
  }
  if (!existed || healed || legacy) write(st);
  st->loaded = 1;
  return st;
}

}  // namespace

// Clearing the flag forces lookup() to read the disk even when the path is unchanged.
void rui_pad_binds_init(const RuiPadBindsSpec* spec, const char* path) {
  for (RuiPadBindsStore& s : s_stores)
    if (s.spec == spec) s.loaded = 0;
  lookup(spec, path);
}

void rui_pad_binds_remember(const RuiPadBindsSpec* spec, const char* path, const char* guid,
                            const char* name, int deadzone) {
  RuiPadBindsStore* st = lookup(spec, path);
  if (!st || !guid || !guid[0]) return;
  RuiPadKnown* k = remember(st, guid);
  if (!k) return;
  // A reported name never replaces a custom one, unless that custom name is blank.
  if (named(name) && (!k->name_custom || !k->name[0])) copy(k->name, 64, name);
  if (deadzone >= 0) k->deadzone = std::min(deadzone, 100);
  write(st);
}

void rui_pad_binds_save_profile(const RuiPadBindsSpec* spec, const char* path, const char* guid,
                                const char* name, int custom, int deadzone) {
  RuiPadBindsStore* st = lookup(spec, path);
  if (!st || !guid || !guid[0]) return;
  RuiPadKnown* k = remember(st, guid);
  if (!k) return;
  if (name && name[0]) copy(k->name, 64, name);
  k->name_custom = custom != 0;
  // A negative value selects the spec default here, whereas rui_pad_binds_remember() leaves the
  // stored value as it is.
  k->deadzone = deadzone >= 0 ? std::min(deadzone, 100)
                              : std::clamp(static_cast<int>(spec->default_deadzone), 0, 100);
  write(st);
}

void rui_pad_binds_rename(const RuiPadBindsSpec* spec, const char* path, const char* guid,
                          const char* name) {
  RuiPadBindsStore* st = lookup(spec, path);
  if (!st || !guid || !guid[0] || !name || !name[0]) return;
  RuiPadKnown* k = remember(st, guid);
  if (!k) return;
  copy(k->name, 64, name);
  // Marks the name as the user's, so later calls to rui_pad_binds_remember() keep it.
  k->name_custom = 1;
  write(st);
}

void rui_pad_binds_delete(const RuiPadBindsSpec* spec, const char* path, const char* guid) {
  RuiPadBindsStore* st = lookup(spec, path);
  if (!st) return;
  RuiPadKnown* k = find_pad(st, guid);
  if (!k) return;
  // Zeroing frees the slot, and the next new pad takes the first free one, so it can appear in the
  // middle of the list.
  std::memset(k, 0, sizeof *k);
  write(st);
}

int rui_pad_binds_set(const RuiPadBindsSpec* spec, const char* path, const char* guid, int key,
                      int kind, int code, int direction) {
  RuiPadBindsStore* st = lookup(spec, path);
  if (!st || !guid || !guid[0] || key < 0 || key >= keys(spec)) return 0;
  // The snapshot must precede remember(), which may create the record; for an unknown pad it is an
  // empty one, so restoring it frees the slot again.
  const RuiPadKnown* before = find_pad(st, guid);
  const RuiPadKnown keep = before ? *before : RuiPadKnown{};
  RuiPadKnown* k = remember(st, guid);
  if (!k) return 0;
  // Cleared first, so any kind other than 1 (button) or 2 (axis) unbinds the key.
  k->mapping[key][0] = '\0';
  if (kind == 1) {
    const char* n = SDL_GetGamepadStringForButton(static_cast<SDL_GamepadButton>(code));
    copy(k->mapping[key], 48, n ? n : "");
  } else if (kind == 2) {
    const char* n = SDL_GetGamepadStringForAxis(static_cast<SDL_GamepadAxis>(code));
    char buf[32];
    // Axis sources carry a sign: the left Y axis with direction -1 gives "lefty-", and zero or
    // above gives "+".
    std::snprintf(buf, sizeof buf, "%s%s", n ? n : "axis", direction < 0 ? "-" : "+");
    copy(k->mapping[key], 48, buf);
  }
  if (write(st)) return 1;
  *k =
      keep;  // not on disk: the store keeps what the file holds (a pad it did not know is forgotten)
  return 0;
}

int rui_pad_binds_reset(const RuiPadBindsSpec* spec, const char* path, const char* guid) {
  RuiPadBindsStore* st = lookup(spec, path);
  if (!st || !guid || !guid[0]) return 0;
  const RuiPadKnown* before = find_pad(st, guid);
  const RuiPadKnown keep = before ? *before : RuiPadKnown{};
  RuiPadKnown* k = remember(st, guid);
  if (!k) return 0;
  // Resets to the spec defaults, not to the global [mapping].
  for (int i = 0; i < keys(spec); ++i) copy(k->mapping[i], 48, def(spec, i));
  if (write(st)) return 1;
  *k = keep;
  return 0;
}

void rui_pad_binds_label(const RuiPadBindsSpec* spec, const char* path, const char* guid, int key,
                         char* out, int size) {
  if (!out || size <= 0) return;
  out[0] = '\0';
  RuiPadBindsStore* st = lookup(spec, path);
  if (st && key >= 0 && key < keys(spec)) {
    RuiPadKnown* k = find_pad(st, guid);
    // Falls back from the pad's entry to the global one and then to the spec default, so an empty
    // pad entry shows the inherited source.
    const char* t = (k && k->mapping[key][0]) ? k->mapping[key]
                    : st->mapping[key][0]     ? st->mapping[key]
                                              : def(spec, key);
    if (t[0]) {
      copy(out, static_cast<size_t>(size), t);
      return;
    }
  }
  // Reached for a bad key, no store or no source at all. The text with its terminator takes 10
  // bytes, and a smaller buffer gets a cut version.
  copy(out, static_cast<size_t>(std::min(size, 10)), "(unbound)");
}

int rui_pad_binds_known_count(const RuiPadBindsSpec* spec, const char* path) {
  RuiPadBindsStore* st = lookup(spec, path);
  int n = 0;
  for (int i = 0; st && i < 16; ++i) n += st->known[i].in_use ? 1 : 0;
  return n;
}

int rui_pad_binds_known_at(const RuiPadBindsSpec* spec, const char* path, int index, char* guid_out,
                           int guid_size, char* name_out, int name_size) {
  RuiPadBindsStore* st = lookup(spec, path);
  if (!st || index < 0) return 0;
  for (const RuiPadKnown& k : st->known) {
    // Counts used slots only. With slots 0 and 2 in use, index 1 passes slot 0, skips slot 1
    // without counting it and returns slot 2.
    if (!k.in_use || index-- > 0) continue;
    if (guid_out && guid_size > 0) copy(guid_out, static_cast<size_t>(guid_size), k.guid);
    if (name_out && name_size > 0) {
      char label[64];
      size_t gl = std::strlen(k.guid);
      if (named(k.name))
        copy(label, sizeof label, k.name);
      else if (gl >= 8)
        std::snprintf(label, sizeof label, "Controller \xE2\x80\xA6%s", k.guid + gl - 8);
      else
        copy(label, sizeof label, "Controller");
      copy(name_out, static_cast<size_t>(name_size), label);
    }
    return 1;
  }
  return 0;
}

void rui_pad_binds_name(const RuiPadBindsSpec* spec, const char* path, const char* guid, char* out,
                        int size) {
  if (!out || size <= 0) return;
  out[0] = '\0';
  RuiPadBindsStore* st = lookup(spec, path);
  RuiPadKnown* k = st ? find_pad(st, guid) : nullptr;
  if (k) copy(out, static_cast<size_t>(size), k->name);
}

int rui_pad_binds_name_is_custom(const RuiPadBindsSpec* spec, const char* path, const char* guid) {
  if (!guid || !guid[0]) return 0;
  RuiPadBindsStore* st = lookup(spec, path);
  RuiPadKnown* k = st ? find_pad(st, guid) : nullptr;
  return k && k->name_custom ? 1 : 0;
}

int rui_pad_binds_deadzone(const RuiPadBindsSpec* spec, const char* path, const char* guid) {
  RuiPadBindsStore* st = lookup(spec, path);
  RuiPadKnown* k = st ? find_pad(st, guid) : nullptr;
  if (k) return std::clamp(k->deadzone, 0, 100);
  return spec ? static_cast<int>(spec->default_deadzone) : 0;
}

// Joins the directory of base, up to its last '/', with file: "cfg/input.ini" and "pad.ini" give
// "cfg/pad.ini". Without a slash the result is file alone. The output is cleared before the inputs
// are read, so it must not share a buffer with either.
void rui_pad_binds_sibling_path(const char* base, const char* file, char* out, int size) {
  if (!out || size <= 0) return;
  out[0] = '\0';
  if (!file || !file[0]) return;
  std::string r;
  const char* slash = base ? std::strrchr(base, '/') : nullptr;
  if (slash) {
    r.assign(base, static_cast<size_t>(slash - base + 1));
    if (r.size() > static_cast<size_t>(size - 1)) r.resize(static_cast<size_t>(size - 1));
  }
  r += file;
  copy(out, static_cast<size_t>(size), r.c_str());
}
