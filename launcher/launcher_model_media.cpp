// The selected game medium: a disc image (PlayStation) or a cartridge ROM, its labels, the
// cartridge identity against the configuration's expected digests, the host's disc check, and
// the multi-disc set with its per-slot paths and sibling filling.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher_model.h"
#include "media/launcher_hashes.h"
#include "psx_crc32.h"
#include "psx_sha256.h"

namespace {

// Keeps the model's media fields in step with the chosen path. launcher_model_set_rom is the
// centre: it resets what was derived from the previous medium, then fills in label, size, digests
// or disc check, and finds the matching disc slot. Selecting a slot, or changing the selected
// slot's path, leads back into it, so the derived fields are rebuilt the same way each time. A
// slot's path is the user's own if set, else the configured one, and sibling filling guesses the
// remaining paths from one disc that opens.
const char* file_part(const char* p) {
  const char* r = p;
  for (const char* q = p; *q; ++q)
    if (*q == '/' || *q == '\\') r = q + 1;
  return r;
}

bool file_opens(const char* path) {
  if (!path || !path[0]) return false;
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

// Succeeds only if the whole file arrives; an empty file counts as success with no bytes. A failed
// seek or size query still reaches the fclose.
bool read_whole(const char* path, std::vector<uint8_t>& out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  long size = ok ? std::ftell(f) : -1;
  ok = ok && size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    out.resize(static_cast<size_t>(size));
    ok = size == 0 || std::fread(out.data(), 1, out.size(), f) == out.size();
  }
  std::fclose(f);
  return ok;
}

bool disc_console(const LauncherModel* m) { return m->profile && m->profile->uses_disc; }

// Digests cover the ROM body without its dump header, so headered and bare copies of a game match
// the same expected values. The match flags must be cleared beforehand, since an unreadable file
// returns early and the list checks only ever set them.
void hash_cartridge(LauncherModel* m) {
  std::vector<uint8_t> data;
  if (!read_whole(m->media_path, data)) return;
  // An iNES file loses its 16-byte header. Otherwise a size 512 bytes over a whole number of KiB
  // means a copier header: 524,800 bytes leave a body of 524,288.
  size_t skip = 0;
  if (data.size() > 16 && data[0] == 'N' && data[1] == 'E' && data[2] == 'S' && data[3] == 0x1A)
    skip = 16;
  else if (data.size() % 1024 == 512)
    skip = 512;
  const uint8_t* body = data.data() + skip;
  size_t len = data.size() - skip;
  uint32_t crc = crc32_compute(body, len);
  uint8_t sha256[32];
  psx_sha256_compute(body, len, sha256);
  m->media_crc_ok = m->has_expected_crc32 && crc == m->expected_crc32;
  for (uint64_t i = 0; i < m->expected_sha256_count; ++i)
    if (std::memcmp(m->expected_sha256[i], sha256, 32) == 0) m->media_sha256_ok = true;
  if (m->expected_sha1_count > 0) {
    uint8_t sha1[20];
    recompui_sha1_compute(body, len, sha1);
    recompui_sha1_hex(sha1, m->media_sha1_hex);
    for (uint64_t i = 0; i < m->expected_sha1_count; ++i) {
      const char* e = m->expected_sha1[i];
      // Null entries and those not exactly 40 characters long are passed over, which also keeps
      // the loop below inside the string.
      if (!e || std::strlen(e) != 40) continue;
      bool same = true;
      for (int k = 0; k < 40 && same; ++k) {
        char c = e[k];
        // Expected digests may be written in capitals; they are lowered before the comparison.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        same = c == m->media_sha1_hex[k];
      }
      if (same) m->media_sha1_ok = true;
    }
  }
}

// The disc number for a slot: the configured one if positive, else the position counted from 1, so
// slot 1 without a number is disc 2. Returns 0 for a slot outside the set.
int slot_number(const LauncherModel* m, int slot) {
  if (!m->disc_set || slot < 0 || slot >= m->disc_set_count) return 0;
  int n = m->disc_set[slot].number;
  return n > 0 ? n : slot + 1;
}

}  // namespace

// Writes the lower-cased file name without folder or last extension, at most 127 characters, and
// returns its length. "Games/Quest (Disc 1).CUE" gives "quest (disc 1)". A name whose only dot
// comes first, such as ".cue", is kept whole.
size_t lm_path_stem(const char* path, char out[128]) {
  out[0] = '\0';
  if (!path) return 0;
  const char* name = file_part(path);
  size_t len = std::strlen(name);
  const char* dot = std::strrchr(name, '.');
  if (dot && dot != name) len = static_cast<size_t>(dot - name);
  if (len > 127) len = 127;
  for (size_t i = 0; i < len; ++i) {
    char c = name[i];
    out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  out[len] = '\0';
  return len;
}

// A null or empty path deselects the medium. The path must not point into the model's own path
// buffers, because those are rewritten here while it is still being read; callers in this file
// pass a std::string copy.
void launcher_model_set_rom(LauncherModel* m, const char* path) {
  if (!m) return;
  if (!path) path = "";
  m->job_error[0] = '\0';
  m->media_selected = path[0] != '\0';
  safe_copy(m->media_path, sizeof m->media_path, path);
  // Dropping the patched path makes launcher_model_effective_rom_path return the new medium, not a
  // patched copy of the last one.
  m->media_sha1_hex[0] = m->patched_rom_path[0] = m->patched_rom_sha1[0] = '\0';
  safe_copy(m->media_label, sizeof m->media_label,
            m->media_selected ? file_part(m->media_path) : "(none)");
  m->media_crc_ok = m->media_sha256_ok = m->media_sha1_ok = false;
  m->media_size_label[0] = '\0';
  if (m->media_selected) {
    if (FILE* f = std::fopen(m->media_path, "rb")) {
      long size = (std::fseek(f, 0, SEEK_END) == 0) ? std::ftell(f) : -1;
      std::fclose(f);
      // A shift by 17 turns bytes into megabits, so 1,048,576 bytes read "1.00 MB (8 Mbit)". Empty
      // or unreadable files keep the "--" label.
      if (size > 0)
        std::snprintf(m->media_size_label, sizeof m->media_size_label, "%.2f MB (%ld Mbit)",
                      static_cast<double>(size) / 1048576.0, size >> 17);
    }
    if (!disc_console(m)) hash_cartridge(m);
  }
  if (!m->media_size_label[0]) safe_copy(m->media_size_label, sizeof m->media_size_label, "--");

  // The disc set: the slot this path belongs to, or the selected slot's own path.
  if (m->disc_set_count > 0) {
    // Brings the selection into range first, because it is used as an array index further down.
    if (m->disc_set_selected < 0 || m->disc_set_selected >= m->disc_set_count)
      m->disc_set_selected = 0;
    bool matched = false;
    if (path[0] && m->disc_set) {
      char want[128];
      lm_path_stem(path, want);
      for (int i = 0; i < m->disc_set_count && !matched; ++i) {
        const char* eff = launcher_model_disc_path(m, i);
        if (!eff[0]) continue;
        char stem[128];
        // Equal stems count as the same disc even in another folder or format: picking "quest
        // (disc 2).bin" selects the slot that holds "quest (disc 2).cue". The first matching slot
        // wins and keeps its own path.
        bool same = std::strcmp(eff, path) == 0 ||
                    (lm_path_stem(eff, stem) > 0 && std::strcmp(stem, want) == 0);
        if (same) {
          m->disc_set_selected = i;
          matched = true;
        }
      }
    }
    // A path no slot recognises becomes the selected slot's path. An empty path is not stored, so
    // deselecting the medium does not erase the slot.
    if (!matched && m->media_selected)
      safe_copy(m->disc_slot_paths[m->disc_set_selected], kLauncherPathMax, path);
    // The settings hold the disc's number, not its slot index.
    m->cur.disc_slot = slot_number(m, m->disc_set_selected);
  } else {
    m->disc_set_selected = -1;
  }

  // The host's disc check. A disc no check has looked at stays unknown (verdict 0): it is never
  // shown or treated as verified.
  if (disc_console(m)) {
    std::memset(&m->disc_check, 0, sizeof m->disc_check);
    m->disc_checked = false;
    if (m->disc_verify && m->media_selected) {
      RecompLauncherCDiscVerify v{};
      if (m->disc_verify(m->media_path, &v)) {
        safe_copy(m->disc_check.serial, 16, v.serial);
        safe_copy(m->disc_check.region, 8, v.region);
        m->disc_check.identified = v.identified ? 1 : 0;
        m->disc_check.verdict = v.verdict;
        m->disc_check.track_count = v.track_count;
        m->disc_check.netplay_ready = v.netplay_ready;
        safe_copy(m->disc_check.fingerprint, 65, v.fingerprint);
        safe_copy(m->disc_check.message, 160, v.message);
        m->disc_checked = true;
      }
    } else if (m->profile->disc_probe && m->media_selected) {
      // The profile's own probe is the fallback when the host supplies no verify callback.
      m->disc_checked = m->profile->disc_probe(m, &m->disc_check) != 0;
    }
    // Wipes whatever a probe wrote before reporting failure, so no partial result remains.
    if (!m->disc_checked) std::memset(&m->disc_check, 0, sizeof m->disc_check);
  }
  // The offer needs a CRC match on the current medium and no earlier answer. It is worked out
  // again on each call, which is why the answer is kept separately in msu1_patch_decided.
  m->msu1_patch_offered = m->msu1_offered && m->msu1_patch_path && m->msu1_patch_path[0] &&
                          m->media_selected && m->media_crc_ok && !m->msu1_patch_decided;
  if (m->bios_used && m->bios_verify_ex) launcher_model_refresh_bios_status(m);
}

// A check must have run and given a verdict other than 0 or 3.
int launcher_model_disc_accepted(const LauncherModel* m) {
  return m && m->disc_checked && m->disc_check.verdict != 0 && m->disc_check.verdict != 3;
}

void launcher_model_select_disc(LauncherModel* m, int slot) {
  if (!m || slot < 0 || slot >= m->disc_set_count || slot == m->disc_set_selected) return;
  m->disc_set_selected = slot;
  // Copied because the returned pointer can lie in disc_slot_paths, which launcher_model_set_rom
  // may write.
  std::string eff = launcher_model_disc_path(m, slot);
  launcher_model_set_rom(m, eff.c_str());
}

// An empty or null path removes the user's choice and brings the configured path back. Only a
// change to the selected slot reloads the medium.
void launcher_model_set_disc_path(LauncherModel* m, int slot, const char* path) {
  if (!m || slot < 0 || slot >= m->disc_set_count) return;
  safe_copy(m->disc_slot_paths[slot], kLauncherPathMax, path ? path : "");
  if (slot == m->disc_set_selected) {
    std::string eff = launcher_model_disc_path(m, slot);
    launcher_model_set_rom(m, eff.c_str());
  }
}

// The source path with every "<word><sep><from>" not followed by a digit renumbered to `to`.
static bool renumber(const char* src, const char* word, const char* sep, int from, int to,
                     std::string& out) {
  std::string needle_tail = std::string(sep) + std::to_string(from);
  std::string repl = std::to_string(to);
  size_t wl = std::strlen(word);
  size_t n = std::strlen(src);
  bool replaced = false;
  out.clear();
  for (size_t i = 0; i < n;) {
    // The word must be given in lower case, as only the source text is folded. Every occurrence is
    // replaced, folders included: from 1 to 2, "Disc 1/Quest Disc 1.cue" becomes "Disc 2/Quest
    // Disc 2.cue".
    bool match = i + wl + needle_tail.size() <= n;
    for (size_t k = 0; match && k < wl; ++k) {
      char c = src[i + k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      match = c == word[k];
    }
    match = match && std::strncmp(src + i + wl, needle_tail.c_str(), needle_tail.size()) == 0;
    size_t end = i + wl + needle_tail.size();
    // Looking for 1 must not hit the start of 12, so "Disc 12" is left alone.
    if (match && end < n && src[end] >= '0' && src[end] <= '9') match = false;
    if (match) {
      // The word and separator are copied from the source, which keeps their original capitals.
      out.append(src + i, wl + std::strlen(sep));
      out += repl;
      i = end;
      replaced = true;
    } else {
      out += src[i++];
    }
  }
  // Fails if nothing was replaced, since the result would name the source disc itself, or if it
  // exceeds 511 characters.
  return replaced && out.size() <= 511;
}

// Uses the first slot whose file opens as the pattern, then tries "disc 1", "disc1", "cd 1" and
// "cd1" in turn for each slot still lacking a file. Only names that open are stored. Returns the
// number of slots filled, 0 for sets of fewer than two discs.
int launcher_model_autofill_sibling_discs(LauncherModel* m) {
  if (!m || m->disc_set_count < 2) return 0;
  int source = -1;
  for (int i = 0; i < m->disc_set_count && source < 0; ++i)
    if (launcher_model_disc_ready(m, i)) source = i;
  if (source < 0) return 0;
  const int from = slot_number(m, source);
  const std::string src = launcher_model_disc_path(m, source);
  static const char* const kWords[] = {"disc", "cd"};
  static const char* const kSeps[] = {" ", ""};
  int filled = 0;
  for (int j = 0; j < m->disc_set_count; ++j) {
    // A slot with the same number as the source would produce the source's own path, so it is
    // skipped.
    if (j == source || launcher_model_disc_ready(m, j) || slot_number(m, j) == from) continue;
    bool done = false;
    for (const char* word : kWords) {
      for (const char* sep : kSeps) {
        std::string cand;
        if (done || !renumber(src.c_str(), word, sep, from, slot_number(m, j), cand)) continue;
        if (file_opens(cand.c_str())) {
          launcher_model_set_disc_path(m, j, cand.c_str());
          ++filled;
          done = true;
        }
      }
    }
  }
  return filled;
}

int launcher_model_disc_count(const LauncherModel* m) { return m ? m->disc_set_count : 0; }
int launcher_model_disc_selected(const LauncherModel* m) {
  if (!m || m->disc_set_count <= 0) return -1;
  int s = m->disc_set_selected;
  return s < 0 ? 0 : (s >= m->disc_set_count ? m->disc_set_count - 1 : s);
}
int launcher_model_disc_number(const LauncherModel* m, int slot) {
  return m ? slot_number(m, slot) : 0;
}
const char* launcher_model_disc_label(LauncherModel* m, int slot) {
  if (!m || !m->disc_set || slot < 0 || slot >= m->disc_set_count) return "";
  const char* label = m->disc_set[slot].label;
  if (label && label[0]) return label;
  // Each slot has its own buffer, so labels fetched for several slots stay valid side by side.
  std::snprintf(m->disc_slot_labels[slot], sizeof m->disc_slot_labels[slot], "Disc %d",
                slot_number(m, slot));
  return m->disc_slot_labels[slot];
}
// Returns an empty string, not null, when there is no path, so callers can test the first
// character directly.
const char* launcher_model_disc_path(const LauncherModel* m, int slot) {
  if (!m || slot < 0 || slot >= m->disc_set_count) return "";
  if (m->disc_slot_paths[slot][0]) return m->disc_slot_paths[slot];
  if (m->disc_set && m->disc_set[slot].path) return m->disc_set[slot].path;
  return "";
}
const char* launcher_model_disc_suggested_name(const LauncherModel* m, int slot) {
  if (!m || !m->disc_set || slot < 0 || slot >= m->disc_set_count || !m->disc_set[slot].path)
    return "";
  return file_part(m->disc_set[slot].path);
}
// Opens the file on every call, so the answer follows the disk but costs a file access per slot.
int launcher_model_disc_ready(const LauncherModel* m, int slot) {
  return file_opens(launcher_model_disc_path(m, slot)) ? 1 : 0;
}
int launcher_model_discs_ready_count(const LauncherModel* m) {
  int n = 0;
  for (int i = 0; m && i < m->disc_set_count; ++i) n += launcher_model_disc_ready(m, i);
  return n;
}
const char* launcher_model_rom_path(const LauncherModel* m) { return m->media_path; }
const char* launcher_model_effective_rom_path(const LauncherModel* m) {
  if (!m) return "";
  return m->patched_rom_path[0] ? m->patched_rom_path : m->media_path;
}
// Every kind of digest the configuration lists must match; a good CRC32 does not make up for a
// failed SHA-256. With none listed the result is 0, as nothing was compared.
int launcher_model_rom_verified(const LauncherModel* m) {
  if (!m->media_selected) return 0;
  if (!m->has_expected_crc32 && m->expected_sha256_count == 0 && m->expected_sha1_count == 0)
    return 0;
  if (m->has_expected_crc32 && !m->media_crc_ok) return 0;
  if (m->expected_sha256_count > 0 && !m->media_sha256_ok) return 0;
  if (m->expected_sha1_count > 0) return m->media_sha1_ok ? 1 : 0;
  return 1;
}
