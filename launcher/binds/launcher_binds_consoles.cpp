// The binding facade's other-console branches: which store serves which console, and the display
// texts of their players.
#include "launcher_binds_consoles.h"

#include <SDL3/SDL_gamepad.h>

#include <cstdio>
#include <cstring>

#include "console_binds.h"
#include "generic_keybinds.h"
#include "launcher_binds.h"
#include "launcher_model.h"
#include "n64_binds.h"
#include "snes_gamepad.h"

namespace {

// The launcher's button rows (Up, Down, Left, Right, face and shoulder buttons, Start, Select)
// as the generic store numbers them.
constexpr int kKbIndexSnes[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
// Ten rows instead of twelve, leaving out store numbers 2 and 3. Row 6 therefore maps to 4 here
// but to 2 in the twelve-row table.
constexpr int kGbaKbIndex[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};

enum class Console { psx, n64, nes, genesis, gb, snes, gba, generic };

// The one place where a profile id becomes a branch. "gbc" shares the gb store, and a null model,
// a missing profile or an unlisted id all become generic, so callers may pass null and test the
// result before touching m.
Console console_of(const LauncherModel* m) {
  const char* id = (m && m->profile) ? m->profile->id : nullptr;
  if (!id) return Console::generic;
  static const struct {
    const char* id;
    Console c;
  } kIds[] = {{"psx", Console::psx},         {"n64", Console::n64}, {"nes", Console::nes},
              {"genesis", Console::genesis}, {"gb", Console::gb},   {"gbc", Console::gb},
              {"snes", Console::snes},       {"gba", Console::gba}};
  for (const auto& k : kIds)
    if (std::strcmp(id, k.id) == 0) return k.c;
  return Console::generic;
}

// Rewritten by each n64_pad_path call; the returned pointer is not a private copy.
char s_n64_pad_path[1024];
const char* n64_pad_path(const char* binding) {
  rui_n64_pad_binds_path(binding, s_n64_pad_path, sizeof s_n64_pad_path);
  return s_n64_pad_path;
}

// The NES branches for keys and camera stand down when host_shortcuts_offered is set. A null model
// is generic to console_of, so m is not dereferenced in that case.
bool nes_active(const LauncherModel* m) {
  return console_of(m) == Console::nes && !m->host_shortcuts_offered;
}

// The destination must have room for 32 bytes, the size the model's label fields are given
// throughout.
void set_text(char* dst, const char* text) { safe_copy(dst, 32, text); }

int generic_buttons(const LauncherModel* m) { return console_of(m) == Console::gba ? 10 : 12; }
// Indexes without a check, so callers must first keep button below generic_buttons(m): 10 for gba,
// 12 otherwise.
int generic_index(const LauncherModel* m, int button) {
  return console_of(m) == Console::gba ? kGbaKbIndex[button] : kKbIndexSnes[button];
}

// Records whether a change reached its file, as the PlayStation branch does.
void note(LauncherModel* m, bool saved, const char* path) {
  if (saved)
    m->bind_save_error[0] = '\0';
  else
    std::snprintf(m->bind_save_error, sizeof m->bind_save_error, "Could not save the binding to %s",
                  path);
}

}  // namespace

// Supplies the file name when a load was given no binding path. The n64 pad path is derived from
// the binding path, so this choice decides that one too.
const char* console_binds_default_file(const LauncherModel* m) {
  switch (console_of(m)) {
    case Console::n64: return "input.cfg";
    case Console::genesis: return "settings.ini";
    case Console::gb: return "runtime_prefs.ini";
    default: return "keybinds.ini";
  }
}

// Kind 1 is a button, kind 2 an axis with a sign, and other kinds show as "(unbound)". The left
// stick's horizontal axis with direction -1 reads "leftx-"; direction 0 counts as plus.
void genesis_pad_label(int kind, int code, int direction, char out[32]) {
  const char* name = nullptr;
  if (kind == 1) {
    name = SDL_GetGamepadStringForButton(static_cast<SDL_GamepadButton>(code));
    safe_copy(out, 32, (name && name[0]) ? name : "(unbound)");
  } else if (kind == 2) {
    name = SDL_GetGamepadStringForAxis(static_cast<SDL_GamepadAxis>(code));
    std::snprintf(out, 32, "%s%s", (name && name[0]) ? name : "axis", direction < 0 ? "-" : "+");
  } else {
    safe_copy(out, 32, "(unbound)");
  }
}

// Opens the store that the reload and set functions below rely on, so it has to run before them.
void console_binds_load(LauncherModel* m, const char* path) {
  switch (console_of(m)) {
    case Console::nes:
      if (m->host_shortcuts_offered) break;
      rui_nes_binds_init(path);
      {
        // Both switches start as on, the value they keep if the store leaves them unwritten.
        int mouse = 1, cross = 1;
        rui_nes_zapper_get(path, &mouse, &cross);
        m->zapper_mouse = mouse != 0;
        m->zapper_crosshair = cross != 0;
      }
      break;
    case Console::genesis: rui_genesis_binds_init(path); break;
    case Console::gb: rui_gb_binds_init(path); break;
    case Console::n64:
      rui_n64_binds_init(path);
      // N64 uses two stores: the binding file itself and a pad file whose path comes from it.
      rui_n64_pad_binds_init(n64_pad_path(path));
      break;
    case Console::snes:
    case Console::gba:
    // The generic store gets no path from here; it reports its own through
    // recompui_keybinds_path(), which the save errors below name.
    case Console::generic: recompui_keybinds_init(nullptr); break;
    default: break;
  }
}

// Redraws one player's texts from the stores and writes nothing to them. Consoles with fewer
// players return early, leaving the remaining players' texts untouched.
void console_binds_reload_player(LauncherModel* m, int player, const char* path) {
  if (!m || player < 1 || player > 8) return;
  const int p = player - 1;
  switch (console_of(m)) {
    case Console::n64:
      for (int b = 0; b < 18; ++b) {
        int kind, code;
        // Key rows come from device 0, slot 0 whichever player is asked for, so all N64 players
        // show the same keys. The pad labels differ, because they are looked up by each player's
        // GUID.
        rui_n64_binds_get(path, 0, b, 0, &kind, &code);
        rui_n64_binds_label(kind, code, m->bind_key_names[p][b], 32);
        rui_n64_pad_binds_source(n64_pad_path(path), m->cur.pad_guids[p], b,
                                 m->bind_pad_labels[p][b], 32);
      }
      break;
    case Console::nes:
      if (m->host_shortcuts_offered) return;
      for (int b = 0; b < 8; ++b)
        set_text(m->bind_key_names[p][b], launcher_key_text(rui_nes_binds_get(path, p, b)));
      break;
    case Console::genesis:
      for (int b = 0; b < 12; ++b) {
        set_text(m->bind_key_names[p][b], launcher_key_text(rui_genesis_binds_get_key(path, p, b)));
        int32_t kind, code, dir;
        rui_genesis_binds_get_pad(path, p, b, &kind, &code, &dir);
        genesis_pad_label(kind, code, dir, m->bind_pad_labels[p][b]);
      }
      break;
    case Console::gb:
      // This store has a single player with two key slots per button, so both name arrays are
      // filled at index 0.
      if (player != 1) return;
      for (int b = 0; b < 8; ++b) {
        set_text(m->bind_key_names[0][b], launcher_key_text(rui_gb_binds_get_slot(path, b, 0)));
        set_text(m->bind_key_alt_names[0][b], launcher_key_text(rui_gb_binds_get_slot(path, b, 1)));
      }
      break;
    case Console::snes:
    case Console::gba:
    case Console::generic:
      if (player > 2) return;
      for (int b = 0; b < generic_buttons(m); ++b) {
        set_text(m->bind_key_names[p][b],
                 launcher_key_text(recompui_keybinds_get_button(player, generic_index(m, b))));
        // Among the three consoles on this branch, only snes has pad labels to fill.
        if (console_of(m) == Console::snes) snes_gamepad_row_label(p, b, m->bind_pad_labels[p][b]);
      }
      break;
    default: break;
  }
}

void console_binds_set_button(LauncherModel* m, int player, int button, int code,
                              const char* path) {
  if (!m || player < 1 || player > 8 || button < 0) return;
  const int p = player - 1;
  switch (console_of(m)) {
    case Console::gb: console_binds_set_button_slot(m, player, button, 0, code, path); break;
    // Goes through the shared field setter as kind 1, slot 0; that function picks the device and
    // refreshes the screens.
    case Console::n64: launcher_binds_set_field(m, player, button, 0, 1, code); break;
    case Console::nes:
      if (button > 7) return;
      note(m, rui_nes_binds_set(path, p, button, code), path);
      set_text(m->bind_key_names[p][button], launcher_key_text(code));
      break;
    case Console::genesis:
      if (player > 2 || button > 11) return;
      note(m, rui_genesis_binds_set_key(path, p, button, code), path);
      set_text(m->bind_key_names[p][button], launcher_key_text(code));
      break;
    case Console::snes:
    case Console::gba:
    case Console::generic:
      // The upper bound has to be tested before generic_index, whose tables hold exactly that many
      // entries.
      if (player > 2 || button >= generic_buttons(m)) return;
      recompui_keybinds_set_button(player, generic_index(m, button), code);
      // Setting and saving are separate steps in this store, and only the save says whether the
      // file was reached.
      note(m, recompui_keybinds_save(), recompui_keybinds_path());
      set_text(m->bind_key_names[p][button], launcher_key_text(code));
      break;
    default: break;
  }
}

void console_binds_set_button_slot(LauncherModel* m, int player, int button, int slot, int code,
                                   const char* path) {
  // A null model is rejected here as well, because console_of treats it as generic.
  if (console_of(m) != Console::gb || player != 1 || button < 0 || button > 7) return;
  // Codes from 512 up are refused, so the mouse codes 513 to 517 that launcher_key_text knows
  // cannot be stored for this console.
  if (slot < 0 || slot > 1 || code < 0 || code >= 512) return;
  note(m, rui_gb_binds_set_slot(path, button, slot, code), path);
  console_binds_reload_player(m, 1, path);
}

void console_binds_set_pad_button(LauncherModel* m, int player, int button, int kind, int code,
                                  int direction, const char* path) {
  // SNES pad changes are handed over whole, with a zero-based player, and touch none of the stores
  // used below.
  if (console_of(m) == Console::snes && player >= 1 && player <= 2) {
    snes_gamepad_set_button(m, player - 1, button, kind, code, direction);
    return;
  }
  if (console_of(m) == Console::n64 && player >= 1 && player <= 8 && button >= 0 && button <= 17) {
    const int p = player - 1;
    const char* guid = m->cur.pad_guids[p];
    if (!guid[0]) return;
    const char* pads = n64_pad_path(path);
    // The change goes first to the profile of this GUID; the pad's name is remembered only if that
    // worked. The same binding is then written to the binding file as well.
    if (rui_n64_pad_binds_set(pads, guid, button, kind, code, direction))
      rui_n64_pad_binds_remember(pads, guid, m->pad_display_name[p], -1);
    // The binding file keeps the axis direction inside the kind: kind 2 with direction -1 becomes
    // kN64AxisMinus, and 0 or more becomes kN64AxisPlus. Anything but a button or axis becomes
    // kN64None.
    const int store_kind = kind == 1   ? kN64Button
                           : kind == 2 ? (direction >= 0 ? kN64AxisPlus : kN64AxisMinus)
                                       : kN64None;
    // Device 1 holds the gamepad rows, device 0 the keyboard. An unbound entry carries code -1, so
    // no old button number stays beside it.
    note(m, rui_n64_binds_set(path, 1, button, 0, store_kind, store_kind ? code : -1), path);
    rui_n64_pad_binds_source(pads, guid, button, m->bind_pad_labels[p][button], 32);
    return;
  }
  if (console_of(m) != Console::genesis || player < 1 || player > 2 || button < 0 || button > 11)
    return;
  const int p = player - 1;
  note(m, rui_genesis_binds_set_pad(path, p, button, kind, code, direction), path);
  int32_t k, c, d;
  // The label is built from what the store now holds, not from the arguments.
  rui_genesis_binds_get_pad(path, p, button, &k, &c, &d);
  genesis_pad_label(k, c, d, m->bind_pad_labels[p][button]);
}

void console_binds_reset_player(LauncherModel* m, int player, const char* path) {
  if (!m || player < 1 || player > 8) return;
  switch (console_of(m)) {
    case Console::n64: {
      const int p = player - 1;
      // Source 2 is a gamepad. Such a player with a known GUID resets that pad's profile and the
      // device 1 rows; otherwise only the keyboard rows of device 0 are reset.
      if (m->cur.sources[p] == 2 && m->cur.pad_guids[p][0]) {
        rui_n64_pad_binds_reset(n64_pad_path(path), m->cur.pad_guids[p]);
        note(m, rui_n64_binds_reset_device(path, 1), path);
      } else {
        note(m, rui_n64_binds_reset_device(path, 0), path);
      }
      // The N64 rows are shared, so a reset shows up for every player. All eight are redrawn, and
      // the return skips the single-player reload at the end.
      launcher_binds_refresh(m);
      return;
    }
    case Console::nes: note(m, rui_nes_binds_reset(path, player - 1), path); break;
    case Console::genesis:
      if (player > 2) return;
      note(m, rui_genesis_binds_reset(path, player - 1), path);
      break;
    case Console::gb:
      if (player != 1) return;
      note(m, rui_gb_binds_reset(path), path);
      break;
    case Console::snes:
    case Console::gba:
    case Console::generic:
      if (player > 2) return;
      recompui_keybinds_reset_player(player);
      note(m, recompui_keybinds_save(), recompui_keybinds_path());
      // SNES pad bindings live outside the generic store, so they need their own reset. It counts
      // players from 0, while recompui_keybinds_reset_player counts from 1.
      if (console_of(m) == Console::snes) snes_gamepad_reset_player(player - 1);
      break;
    default: return;
  }
  console_binds_reload_player(m, player, path);
}

// Takes its path from the last load, unlike the functions above that are handed one, so a load
// must come first for a chosen file to be used.
void launcher_binds_set_camera(LauncherModel* m, int action, int code) {
  if (!nes_active(m) || action < 0 || action > 11) return;
  const char* path = launcher_binds_keybinds_path();
  note(m, rui_nes_camera_bind_set(path, action, code), path);
  set_text(m->camera_bind_names[action], launcher_key_text(code));
}

// Does nothing on consoles other than NES, which lets launcher_binds_load call it for every
// console.
void launcher_binds_refresh_camera(LauncherModel* m) {
  if (!nes_active(m)) return;
  for (int a = 0; a < 12; ++a)
    set_text(m->camera_bind_names[a],
             launcher_key_text(rui_nes_camera_bind_get(launcher_binds_keybinds_path(), a)));
}

void launcher_binds_reset_camera(LauncherModel* m) {
  if (!nes_active(m)) return;
  const char* path = launcher_binds_keybinds_path();
  note(m, rui_nes_camera_bind_reset(path), path);
  launcher_binds_refresh_camera(m);
}

// Writes to the file only. No model is passed, so its zapper_mouse and zapper_crosshair stay as
// they are; console_binds_load is where they are read.
void launcher_binds_set_zapper(int mouse, int crosshair) {
  rui_nes_zapper_set(launcher_binds_keybinds_path(), mouse, crosshair);
}

void launcher_binds_set_field(LauncherModel* m, int player, int input, int slot, int kind,
                              int code) {
  if (console_of(m) != Console::n64 || player < 1 || player > 8 || input < 0 || input > 17) return;
  // Keys always go to device 0, even when the player is on a gamepad. Other kinds follow the
  // player's source: 2 selects device 1, anything else device 0.
  const int device = kind == kN64Key ? 0 : (m->cur.sources[player - 1] == 2 ? 1 : 0);
  const char* path = launcher_binds_keybinds_path();
  note(m, rui_n64_binds_set(path, device, input, slot, kind, code), path);
  // The row may be shown for several players at once, so redrawing only this one would leave the
  // others outdated.
  launcher_binds_refresh(m);
}

void launcher_binds_save_n64_gamepad(LauncherModel* m, int player) {
  if (console_of(m) != Console::n64 || player < 1 || player > 8) return;
  const int p = player - 1;
  const char* guid = m->cur.pad_guids[p];
  if (m->cur.sources[p] != 2 || !guid[0]) return;
  char name[64];
  const char* shown = m->pad_display_name[p];
  if (shown[0] && std::strcmp(shown, "Gamepad") != 0)
    safe_copy(name, sizeof name, shown);
  else
    psx_fallback_pad_label(guid, name);
  const char* pads = n64_pad_path(launcher_binds_keybinds_path());
  // Keeps the stored value within 0 to 100: -5 becomes 0 and 130 becomes 100.
  const int dz = m->cur.deadzones[p] < 0     ? 0
                 : m->cur.deadzones[p] > 100 ? 100
                                             : m->cur.deadzones[p];
  // The custom-name mark is read from the profile and passed back, so saving again does not lose
  // it.
  rui_n64_pad_binds_save_profile(pads, guid, name, rui_n64_pad_binds_name_is_custom(pads, guid),
                                 dz);
  safe_copy(m->pad_display_name[p], 64, name);
  launcher_binds_refresh(m);
}

void launcher_binds_rename_n64_gamepad(LauncherModel* m, int player, const char* name) {
  // An empty name is refused, so a rename cannot blank the profile's label.
  if (console_of(m) != Console::n64 || player < 1 || player > 8 || !name || !name[0]) return;
  const char* guid = m->cur.pad_guids[player - 1];
  if (!guid[0]) return;
  rui_n64_pad_binds_rename(n64_pad_path(launcher_binds_keybinds_path()), guid, name);
  safe_copy(m->pad_display_name[player - 1], 64, name);
}

void launcher_binds_delete_n64_gamepad(LauncherModel* m, int player) {
  if (console_of(m) != Console::n64 || player < 1 || player > 8) return;
  // A copy, because the loop below changes the sources of the very players whose GUIDs it
  // compares. The match must not depend on a model field that may change on the way.
  char guid[40];
  safe_copy(guid, sizeof guid, m->cur.pad_guids[player - 1]);
  if (!guid[0]) return;
  rui_n64_pad_binds_delete(n64_pad_path(launcher_binds_keybinds_path()), guid);
  // Every player on that pad goes back to the keyboard, not only the one whose profile it was.
  for (int p = 0; p < 8; ++p)
    if (m->cur.sources[p] == 2 && std::strcmp(m->cur.pad_guids[p], guid) == 0)
      launcher_model_set_source(m, p, 1, 0, nullptr, nullptr);
  // Runs after the sources have changed, so the texts are drawn for the new assignments.
  launcher_binds_refresh(m);
}
