// PlayStation gamepad players: kept in step every frame with the pads connected now and the
// profiles in input.ini (by SDL GUID alone), their names, the profile operations of the
// controller screen, and the input.ini preparation just before the game starts.
#include <algorithm>
#include <cstring>

#include "launcher_binds.h"
#include "launcher_model.h"
#include "pad_binds.h"

namespace {

// Ties each PlayStation gamepad player in the launcher model to a pad GUID, and moves names and
// dead zones between the model and the pad store. The sync call fills in missing GUIDs and
// refreshes instance ids and names, the screen operations load or store one player's profile, and
// the launch step stores a profile for each gamepad player that has a GUID. Model arrays are
// indexed from 0, while the save, rename and delete calls number players from 1. The entry points
// that take a model do nothing for other consoles.
bool is_psx(const LauncherModel* m) {
  return m && m->profile && std::strcmp(m->profile->id, "psx") == 0;
}
bool named(const char* n) { return n && n[0] && std::strcmp(n, "Gamepad") != 0; }
// Source value 2 marks a gamepad player.
bool gamepad(const LauncherModel* m, int p) { return m->cur.sources[p] == 2; }

// True when a gamepad player other than p holds the GUID.
bool held_by_other(const LauncherModel* m, int p, const char* guid) {
  for (int q = 0; q < 8; ++q)
    if (q != p && gamepad(m, q) && std::strcmp(m->cur.pad_guids[q], guid) == 0) return true;
  return false;
}

// Accepts a null pad list, and skips pads without a GUID so that they never match.
const LauncherGamepadInfo* connected(const LauncherGamepadInfo* pads, int count, const char* guid) {
  for (int i = 0; pads && i < count; ++i)
    if (pads[i].guid[0] && std::strcmp(pads[i].guid, guid) == 0) return &pads[i];
  return nullptr;
}

}  // namespace

void launcher_binds_sync_psx_pad_sources(LauncherModel* m, const LauncherGamepadInfo* pads,
                                         int count) {
  if (!is_psx(m)) return;
  const char* path = launcher_binds_psx_pad_path();
  int visible = launcher_model_visible_player_count(m);
  for (int p = 0; p < visible; ++p) {
    if (!gamepad(m, p)) continue;
    if (!m->cur.pad_guids[p][0]) {
      if (pads && count > 0) {
        // When every pad is already held, the first one is shared instead of leaving the player
        // without a pad.
        const LauncherGamepadInfo* pick = &pads[0];
        for (int i = 0; i < count; ++i) {
          if (pads[i].guid[0] && !held_by_other(m, p, pads[i].guid)) {
            pick = &pads[i];
            break;
          }
        }
        launcher_model_set_source(m, p, 2, pick->instance_id, pick->name, pick->guid);
      } else {
        char guid[40], name[64];
        // With nothing connected, the player gets the first remembered pad nobody else holds, with
        // instance id 0. If there is none, the GUID stays empty and the check below skips the
        // player.
        for (int i = 0; rui_psx_pad_binds_known_at(path, i, guid, sizeof guid, name, sizeof name);
             ++i) {
          if (guid[0] && held_by_other(m, p, guid)) continue;
          char label[64];
          if (named(name))
            safe_copy(label, sizeof label, name);
          else
            psx_fallback_pad_label(guid, label);
          launcher_model_set_source(m, p, 2, 0, label, guid);
          break;
        }
      }
    }
    if (!m->cur.pad_guids[p][0]) continue;
    const char* guid = m->cur.pad_guids[p];
    char stored[64];
    rui_psx_pad_binds_name(path, guid, stored, sizeof stored);
    if (const LauncherGamepadInfo* pad = connected(pads, count, guid)) {
      // Copied on every pass, because SDL gives a pad a new instance id when it is plugged in
      // again.
      m->pad_instance[p] = pad->instance_id;
      if (rui_psx_pad_binds_name_is_custom(path, guid)) {
        if (stored[0]) safe_copy(m->pad_display_name[p], 64, stored);
      } else if (named(pad->name) && std::strcmp(m->pad_display_name[p], pad->name) != 0) {
        safe_copy(m->pad_display_name[p], 64, pad->name);
        rui_psx_pad_binds_remember(path, guid, pad->name, -1);
      }
    } else {
      // A disconnected pad keeps its player and GUID; only the instance id is dropped. The
      // fallback label is used only if neither the store nor the model has a real name.
      m->pad_instance[p] = 0;
      if (named(stored))
        safe_copy(m->pad_display_name[p], 64, stored);
      else if (!named(m->pad_display_name[p]))
        psx_fallback_pad_label(guid, m->pad_display_name[p]);
    }
  }
}

// Fills in missing display names for all eight players, not just the visible ones, and leaves
// sources and instance ids alone.
void launcher_binds_hydrate_psx_pad_names(LauncherModel* m) {
  if (!is_psx(m)) return;
  for (int p = 0; p < 8; ++p) {
    if (!gamepad(m, p) || !m->cur.pad_guids[p][0] || named(m->pad_display_name[p])) continue;
    rui_psx_pad_binds_name(launcher_binds_psx_pad_path(), m->cur.pad_guids[p],
                           m->pad_display_name[p], 64);
    if (!named(m->pad_display_name[p]))
      psx_fallback_pad_label(m->cur.pad_guids[p], m->pad_display_name[p]);
  }
}

// Copies the stored name and dead zone into the model. Here player counts from 0 and is clamped,
// so the display reload needs p + 1. A pad the store does not know gets the spec's default dead
// zone.
void launcher_binds_apply_psx_pad_profile(LauncherModel* m, int player) {
  if (!is_psx(m)) return;
  int p = std::clamp(player, 0, 7);
  if (!gamepad(m, p) || !m->cur.pad_guids[p][0]) return;
  const char* path = launcher_binds_psx_pad_path();
  char stored[64];
  rui_psx_pad_binds_name(path, m->cur.pad_guids[p], stored, sizeof stored);
  if (named(stored)) safe_copy(m->pad_display_name[p], 64, stored);
  m->cur.deadzones[p] = rui_psx_pad_binds_deadzone(path, m->cur.pad_guids[p]);
  reload_player_display(m, p + 1);
}

void launcher_binds_save_psx_gamepad(LauncherModel* m, int player) {
  if (!is_psx(m) || player < 1 || player > 8) return;
  int p = player - 1;
  if (!gamepad(m, p) || !m->cur.pad_guids[p][0]) return;
  const char* path = launcher_binds_psx_pad_path();
  char name[64];
  if (named(m->pad_display_name[p]))
    safe_copy(name, sizeof name, m->pad_display_name[p]);
  else
    psx_fallback_pad_label(m->cur.pad_guids[p], name);
  // The custom flag is read back and passed on, so saving does not turn a user's name into a
  // device name or the reverse. The clamp also matters for negatives: the store would take -5 as a
  // request for the default, but receives 0.
  rui_psx_pad_binds_save_profile(path, m->cur.pad_guids[p], name,
                                 rui_psx_pad_binds_name_is_custom(path, m->cur.pad_guids[p]),
                                 std::clamp(m->cur.deadzones[p], 0, 100));
  safe_copy(m->pad_display_name[p], 64, name);
  reload_player_display(m, player);
}

void launcher_binds_rename_psx_gamepad(LauncherModel* m, int player, const char* name) {
  if (!is_psx(m) || player < 1 || player > 8 || !name || !name[0]) return;
  int p = player - 1;
  if (!m->cur.pad_guids[p][0]) return;
  rui_psx_pad_binds_rename(launcher_binds_psx_pad_path(), m->cur.pad_guids[p], name);
  // Updates this player only; other visible players on the same pad pick the name up at the next
  // sync.
  safe_copy(m->pad_display_name[p], 64, name);
}

void launcher_binds_delete_psx_gamepad(LauncherModel* m, int player) {
  if (!is_psx(m) || player < 1 || player > 8) return;
  // A local copy, since the loop below replaces the sources of the very players whose GUIDs it
  // compares.
  char guid[40];
  safe_copy(guid, sizeof guid, m->cur.pad_guids[player - 1]);
  if (!guid[0]) return;
  rui_psx_pad_binds_delete(launcher_binds_psx_pad_path(), guid);
  // Every player on the deleted pad is moved off it; one left behind would have its profile saved
  // again by launcher_binds_prepare_psx_launch().
  for (int q = 0; q < 8; ++q)
    if (gamepad(m, q) && std::strcmp(m->cur.pad_guids[q], guid) == 0)
      launcher_model_set_source(m, q, 1, 0, nullptr, nullptr);
  launcher_binds_refresh(m);
}

// The save covers the whole keybinds file; player only selects which display is reloaded.
void launcher_binds_save_psx_keyboard(LauncherModel* m, int player) {
  if (!is_psx(m) || player < 1 || player > 8) return;
  rui_psx_binds_save(launcher_binds_keybinds_path());
  reload_player_display(m, player);
}

void launcher_binds_prepare_psx_launch(LauncherModel* m, const LauncherGamepadInfo* pads,
                                       int count) {
  if (!is_psx(m)) return;
  const char* path = launcher_binds_psx_pad_path();
  const bool available = pads && count > 0;
  // Covers all eight players, including those the sync skips as not visible.
  for (int p = 0; p < 8; ++p) {
    if (!gamepad(m, p)) continue;
    if (!m->cur.pad_guids[p][0] && available) {
      const LauncherGamepadInfo* pick = &pads[0];
      // Only lower-numbered players are checked. With pads A and B and three players without
      // GUIDs, player 0 gets A, player 1 gets B, and player 2 falls back to A.
      if (p > 0) {
        for (int i = 0; i < count; ++i) {
          bool taken = false;
          for (int q = 0; q < p && pads[i].guid[0]; ++q)
            taken |= gamepad(m, q) && m->cur.pad_guids[q][0] &&
                     std::strcmp(m->cur.pad_guids[q], pads[i].guid) == 0;
          if (!taken) {
            pick = &pads[i];
            break;
          }
        }
      }
      launcher_model_set_source(m, p, 2, pick->instance_id, pick->name, pick->guid);
    }
    if (!m->cur.pad_guids[p][0]) continue;
    const char* guid = m->cur.pad_guids[p];
    int custom = rui_psx_pad_binds_name_is_custom(path, guid);
    char name[64];
    // A custom name comes from the store. Otherwise the connected pad's own name wins over the
    // display name, which wins over the fallback label.
    if (custom) {
      rui_psx_pad_binds_name(path, guid, name, sizeof name);
      if (!name[0]) psx_fallback_pad_label(guid, name);
    } else {
      if (named(m->pad_display_name[p]))
        safe_copy(name, sizeof name, m->pad_display_name[p]);
      else
        psx_fallback_pad_label(guid, name);
      for (int i = 0; available && i < count; ++i) {
        if (std::strcmp(pads[i].guid, guid) != 0 || !pads[i].name[0]) continue;
        safe_copy(name, sizeof name, pads[i].name);
        safe_copy(m->pad_display_name[p], 64, name);
        m->pad_instance[p] = pads[i].instance_id;
        break;
      }
    }
    // Saved even for a pad that is not connected, so its GUID has a section in the file before the
    // game starts.
    rui_psx_pad_binds_save_profile(path, guid, name, custom,
                                   std::clamp(m->cur.deadzones[p], 0, 100));
  }
}

int launcher_binds_psx_known_count(void) {
  return rui_psx_pad_binds_known_count(launcher_binds_psx_pad_path());
}
int launcher_binds_psx_known_at(int index, char* guid, int guid_size, char* name, int name_size) {
  return rui_psx_pad_binds_known_at(launcher_binds_psx_pad_path(), index, guid, guid_size, name,
                                    name_size);
}
int launcher_binds_psx_name_is_custom(const char* guid) {
  if (!guid || !guid[0]) return 0;
  return rui_psx_pad_binds_name_is_custom(launcher_binds_psx_pad_path(), guid);
}
