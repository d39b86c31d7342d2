// The two memory-card slots (image, switch, used blocks, a new blank card) and how many player
// panels the controller screens show (the multitap decides beyond two PlayStation players).
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "launcher_model.h"
#include "media/launcher_hashes.h"

namespace {

bool is_psx(const LauncherModel* m) {
  return m->profile && std::strcmp(m->profile->id, "psx") == 0;
}

// Stores the path, then clears what was known of the old card before asking the host, so a failed
// inspection leaves the slot unknown and not with stale blocks.
void inspect(LauncherModel* m, int slot, const char* path) {
  safe_copy(m->cur.memcard_paths[slot], kLauncherPathMax, path ? path : "");
  m->memcard_fresh[slot] = m->memcard_inspected[slot] = m->memcard_readable[slot] = false;
  m->memcard_used_mask[slot] = 0;
  m->memcard_reason[slot][0] = '\0';
  if (!m->memcard_inspect || !m->cur.memcard_paths[slot][0]) return;
  RecompLauncherCMemcard card{};
  if (!m->memcard_inspect(m->cur.memcard_paths[slot], &card)) return;
  // Bit i stands for block i: with blocks 0 and 2 used the mask is 1 + 4 = 5.
  uint16_t mask = 0;
  for (int i = 0; i < 15; ++i)
    if (card.block_used[i]) mask = static_cast<uint16_t>(mask | (1u << i));
  m->memcard_used_mask[slot] = mask;
  m->memcard_inspected[slot] = true;
  // Inspected and readable are separate: the host may have looked at the file and found that it
  // isn't a card, with the reason beside it.
  m->memcard_readable[slot] = card.readable != 0;
  safe_copy(m->memcard_reason[slot], sizeof m->memcard_reason[slot], card.reason);
}

namespace fs = std::filesystem;

bool is_card_name(const char* path) {
  const std::string name = fs::path(path).filename().string();
  for (const char* pattern : kLauncherMemcardPatterns) {
    // Skipping the pattern's "*" leaves the ending, compared without regard to case. "SAVE.MCR"
    // passes, while a bare ".mcd" fails because something must stand before the ending.
    const size_t n = std::strlen(pattern + 1);
    if (name.size() > n && strncasecmp(name.c_str() + name.size() - n, pattern + 1, n) == 0)
      return true;
  }
  return false;
}

// Whether two paths name one file: the same file on disk, or the same path when either is
// missing.
bool same_file(const char* a, const char* b) {
  if (!a[0] || !b[0]) return false;
  std::error_code ec;
  // This catches links to one file, but it reports an error when a file is missing. The comparison
  // of resolved paths below covers that case.
  if (fs::equivalent(a, b, ec) && !ec) return true;
  const fs::path x = fs::weakly_canonical(a, ec);
  if (ec) return false;
  const fs::path y = fs::weakly_canonical(b, ec);
  return !ec && x == y;
}

// The setting that already names the path, or null: a new card never replaces a disc, the BIOS
// or the other slot's card.
const char* named_elsewhere(const LauncherModel* m, int slot, const char* path) {
  if (m->media_selected && same_file(path, m->media_path)) return "the selected disc";
  for (int i = 0; i < m->disc_set_count && i < 8; ++i)
    if (same_file(path, m->disc_slot_paths[i])) return "a disc of the set";
  // The pending BIOS counts too, as its switch may still be waiting for an answer.
  if (same_file(path, m->cur.bios_path) || same_file(path, m->pending_bios_path)) return "the BIOS";
  // Only the other slot is checked, so a slot's own card may be formatted again.
  if (same_file(path, m->cur.memcard_paths[1 - slot]))
    return slot == 0 ? "memory card 2" : "memory card 1";
  return nullptr;
}

void refuse_card(LauncherModel* m, int slot, const char* path, const char* why) {
  std::snprintf(m->memcard_status[slot], sizeof m->memcard_status[slot], "No new card made: %s %s.",
                path, why);
  std::fprintf(stderr, "[launcher] memory card %d: no new card made: %s %s\n", slot + 1, path, why);
}

}  // namespace

// Each entry must begin with "*", because is_card_name skips the first character unseen.
const char* const kLauncherMemcardPatterns[3] = {"*.mcd", "*.mcr", "*.mc"};

// Proposes an unused name and creates nothing. For slot 0 it tries card1.mcd, then card1-2.mcd up
// to card1-99.mcd. On failure it returns false with out empty.
bool launcher_model_fresh_memcard_path(const LauncherModel* m, int slot, char* out, size_t size) {
  if (!out || !size) return false;
  out[0] = '\0';
  if (!m || slot < 0 || slot > 1) return false;
  std::error_code ec;
  fs::path folder;
  // The slot's own folder comes first, then the other slot's. A folder that no longer exists is
  // passed over.
  for (int s : {slot, 1 - slot}) {
    if (!m->cur.memcard_paths[s][0]) continue;
    const fs::path parent = fs::absolute(m->cur.memcard_paths[s], ec).parent_path();
    if (!ec && fs::is_directory(parent, ec)) {
      folder = parent;
      break;
    }
  }
  if (folder.empty()) return false;
  for (int n = 1; n < 100; ++n) {
    char name[32];
    if (n == 1)
      std::snprintf(name, sizeof name, "card%d.mcd", slot + 1);
    else
      std::snprintf(name, sizeof name, "card%d-%d.mcd", slot + 1, n);
    const std::string candidate = (folder / name).string();
    // symlink_status doesn't follow links, so a dangling link also counts as taken. A name whose
    // state can't be read is skipped as well.
    if (fs::symlink_status(candidate, ec).type() != fs::file_type::not_found) continue;
    // A path that doesn't fit with its terminator is refused, since a cut one would name another
    // file.
    if (candidate.size() >= size) return false;
    std::memcpy(out, candidate.c_str(), candidate.size() + 1);
    return true;
  }
  return false;
}

// A card no inspection has read is unknown (-1), never shown with made-up blocks; a card the
// launcher has just formatted is known to be empty.
const char* launcher_model_memcard_not_a_card(const LauncherModel* m, int slot) {
  if (!m || slot < 0 || slot > 1 || !m->memcard_inspected[slot] || m->memcard_readable[slot])
    return nullptr;
  return m->memcard_reason[slot][0] ? m->memcard_reason[slot] : nullptr;
}

// Returns the mask of used blocks, not their number: 0 is an empty card and -1 an unknown one. An
// inspection outranks the fresh mark, and the profile's probe is the last resort.
int launcher_model_memcard_blocks_used(const LauncherModel* m, int slot) {
  if (!m || slot < 0 || slot > 1) return -1;
  if (m->memcard_inspected[slot]) return m->memcard_used_mask[slot];
  if (m->memcard_fresh[slot]) return 0;
  if (m->profile && m->profile->memcard_probe) {
    // The probe takes a mutable model, and the mask is read only after it has run.
    LauncherModel* mm = const_cast<LauncherModel*>(m);
    if (m->profile->memcard_probe(mm, slot)) return m->memcard_used_mask[slot];
  }
  return -1;
}

void launcher_model_set_memcard_path(LauncherModel* m, int slot, const char* path) {
  if (m && slot >= 0 && slot <= 1) inspect(m, slot, path);
}

void launcher_model_toggle_memcard(LauncherModel* m, int slot) {
  if (m && slot >= 0 && slot <= 1)
    m->cur.memcard_enabled[slot] = m->cur.memcard_enabled[slot] == 0 ? 1 : 0;
}

// Formatting overwrites the file, so the name and ownership checks must both come before it. A
// refusal leaves the slot's current card in place and explains itself in memcard_status.
void launcher_model_new_memcard(LauncherModel* m, int slot, const char* path) {
  if (!m || slot < 0 || slot > 1 || !path || !path[0]) return;
  m->memcard_status[slot][0] = '\0';
  if (!is_card_name(path)) return refuse_card(m, slot, path, "is not a .mcd, .mcr or .mc name");
  if (const char* owner = named_elsewhere(m, slot, path))
    return refuse_card(m, slot, path, (std::string("is ") + owner).c_str());
  if (recompui_memcard_format_file(path) != 0)
    return refuse_card(m, slot, path, "could not be written");
  inspect(m, slot, path);
  // Set after inspect, which clears it. It lets the card show as empty even when the host has no
  // inspector.
  m->memcard_fresh[slot] = true;
}

int launcher_model_multitap_available(const LauncherModel* m) {
  return m && m->player_count > 2 && is_psx(m);
}
int launcher_model_multitap_enabled(const LauncherModel* m) {
  return launcher_model_multitap_available(m) && m->cur.multitap;
}
void launcher_model_toggle_multitap(LauncherModel* m) {
  if (!launcher_model_multitap_available(m)) return;
  bool was_on = m->cur.multitap != 0;
  m->cur.multitap = was_on ? 0 : 1;
  // Turning the multitap off leaves two panels, so an edited player at index 2 or above moves to
  // index 1.
  if (was_on) {
    if (m->edited_player >= 2) m->edited_player = 1;
  } else {
    // Turning it on allows up to eight panels, and the index is held to the last of them.
    int limit = std::min(m->player_count, 8);
    if (m->edited_player >= limit) m->edited_player = limit - 1;
  }
}
// A fixed pad mode of 2 rules the option out, unless the pad mode is set per player.
int launcher_model_multitap_analog_available(const LauncherModel* m) {
  return m && m->player_count > 2 && is_psx(m) &&
         (m->pad_mode_per_player || m->fixed_pad_mode != 2);
}
int launcher_model_multitap_analog_enabled(const LauncherModel* m) {
  return launcher_model_multitap_analog_available(m) && m->cur.multitap_analog;
}
void launcher_model_toggle_multitap_analog(LauncherModel* m) {
  if (launcher_model_multitap_analog_available(m)) m->cur.multitap_analog = !m->cur.multitap_analog;
}
int launcher_model_virtual_stylus_available(const LauncherModel* m) {
  return m && m->virtual_stylus_offered;
}
// Zero counts as on here, only a negative value is off. The toggle therefore turns 0 into -1, and
// writes 1 or -1 from then on.
int launcher_model_virtual_stylus_enabled(const LauncherModel* m) {
  return launcher_model_virtual_stylus_available(m) && m->cur.virtual_stylus >= 0;
}
void launcher_model_toggle_virtual_stylus(LauncherModel* m) {
  if (launcher_model_virtual_stylus_available(m))
    m->cur.virtual_stylus = m->cur.virtual_stylus < 0 ? 1 : -1;
}
// Held to 1 to 8. A PlayStation game for four players shows 2 panels with the multitap off and 4
// with it on.
int launcher_model_visible_player_count(const LauncherModel* m) {
  if (!m) return 1;
  int n = std::clamp(m->player_count, 1, 8);
  if (is_psx(m) && n > 2 && !m->cur.multitap) return 2;
  return n;
}
int launcher_model_netplay_room_max_players(const LauncherModel* m, int lan) {
  if (!m) return 2;
  // netplay_available must imply a valid netplay pointer, as it is followed here without a check.
  if (m->netplay_available && m->netplay->room_max_players) {
    int n = m->netplay->room_max_players(m->netplay->user_data, lan ? 1 : 0);
    // An answer of 1 or less is ignored and the player count decides, with a room never smaller
    // than two.
    if (n > 1) return std::min(n, 8);
  }
  int n = std::min(m->player_count, 8);
  return n <= 1 ? 2 : n;
}
