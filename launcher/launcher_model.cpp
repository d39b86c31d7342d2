// The launcher model's state: initialisation from the host's records, the commit back into the
// host's settings record, views, restoring defaults and the small name tables. The other groups
// of operations live in launcher_model_*.cpp beside this file.
#include "launcher_model.h"
#include "launcher_model_cartridge.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "binds/launcher_binds.h"

namespace {

// Indexed by view number. Views 8 and 9 are accepted by launcher_model_set_view but have no name
// here, so launcher_view_name gives "?" for them.
constexpr const char* kViewNames[] = {"Dashboard", "Settings",     "Controller", "Netplay",
                                      "Mods",      "Assist Tools", "Credits",    "Lobby"};
// Same order as kP1Defaults, which is read by the same index: entry 4, "A", has the default key
// "X", and entry 10, "Start", has "Enter".
constexpr const char* kButtonNames[] = {"Up", "Down", "Left", "Right", "A",     "B",
                                        "X",  "Y",    "L",    "R",     "Start", "Select"};
// The order is the hotkey number. The upper bound 17 is written out in launcher_hotkey_name, so a
// new name needs a change there too.
constexpr const char* kHotkeyNames[] = {"Fullscreen",
                                        "Reset",
                                        "Pause",
                                        "Pause (dimmed)",
                                        "Fast-forward",
                                        "Window bigger",
                                        "Window smaller",
                                        "Volume up",
                                        "Volume down",
                                        "FPS readout",
                                        "Toggle renderer",
                                        "Solar level up",
                                        "Solar level down",
                                        "Resume live solar",
                                        "Rewind",
                                        "Save states menu",
                                        "Open launcher",
                                        "Fast-forward toggle"};
constexpr const char* kP1Defaults[] = {"Up", "Down", "Left", "Right", "X",     "Z",
                                       "S",  "A",    "D",    "C",     "Enter", "RShift"};

// The range must not be empty: clampi(0, 0, -1) gives -1. That is why the callers that clamp an
// index test that the count is above zero first.
int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
bool b(int32_t v) { return v != 0; }

// The choices for the rewind settings. Other values are replaced by a depth of 50 and an interval
// of 15, both when the model is initialised and when defaults are restored.
bool rewind_depth_ok(int v) { return v == 50 || v == 100 || v == 150 || v == 200; }
bool rewind_interval_ok(int v) { return v == 1 || v == 4 || v == 8 || v == 12 || v == 15; }

// Takes over the host's record. Strings, tables and callbacks are kept as pointers, not
// duplicated, so what they point to must live as long as the model. Counts and flags are brought
// into range here, and later code relies on that.
void copy_config(LauncherModel* m, const RecompLauncherCConfig* c) {
  m->title = c->game_title ? c->game_title : "Unknown Game";
  m->region = c->game_region ? c->game_region : "";
  // Unlike region above, this stays null when the host names no region.
  m->game_region_text = c->game_region;
  m->system_name = c->system_name;
  m->rom_sidecar_name = c->rom_sidecar_name;
  m->widescreen_offered = b(c->widescreen_offered);
  m->msu1_offered = b(c->msu1_offered);
  m->msu1_help = c->msu1_help;
  m->msu1_patch_path = c->msu1_patch_path;
  m->sram_named = c->sram_path != nullptr;
  m->sram_path = c->sram_path;
  m->solar_offered = b(c->solar_offered);
  m->identity_offered = b(c->identity_offered);
  m->identity_text = c->identity_text;
  m->assist_tools_available = b(c->assist_tools_offered);
  m->assist_tools_text = static_cast<const char*>(c->assist_tools_data);
  m->credits_text = static_cast<const char*>(c->assist_tools_extra);
  m->in_game = b(c->in_game);
  m->boxart_path = c->boxart_path;
  m->open_launcher_hotkey_offered = b(c->open_launcher_hotkey_offered);
  m->integer_scale_offered = b(c->integer_scale_offered);
  m->hd_pack_offered = b(c->hd_pack_offered);
  m->zapper_offered = b(c->zapper_offered);
  m->password_text_path = c->password_text_path;
  m->password_save_path = c->password_save_path;
  m->password_row_default_label = c->password_row_default_label;
  m->password_row_label = c->password_row_label;
  m->password_save_size = c->password_save_size;
  m->password_record_offset = c->password_record_offset;
  m->rom_patch_cache_dir = c->rom_patch_cache_dir;
  // Four is also the number of ports launcher_model_init inspects.
  m->pak_port_count = clampi(c->pak_port_count, 0, 4);
  m->tpak_inspect = c->tpak_inspect;
  m->rom_patch_expected_sha1 = c->rom_patch_expected_sha1;
  m->disc_verify = c->disc_verify;
  m->memcard_inspect = c->memcard_inspect;
  m->bios_verify = c->bios_verify;
  m->bios_verify_ex = c->bios_verify_ex;
  m->bios_verify_ex_data = c->bios_verify_ex_data;
  m->sidecar_mode = b(c->sidecar_mode);
  m->persist_setup = c->persist_setup;
  m->persist_setup_discs = c->persist_setup_discs;
  m->persist_setup_user = c->persist_setup_user;
  m->pgo_optimize = c->pgo_optimize;
  m->fmv_timing = c->fmv_timing;
  m->pgo_progress = c->pgo_progress;
  m->pgo_done_text = c->pgo_done_text;
  m->fmv_timing_progress_text = c->fmv_timing_progress_text;
  m->fmv_timing_done_text = c->fmv_timing_done_text;
  m->setup_host_present = b(c->setup_host_present);
  // Without a setup host these fields keep the zeros from launcher_model_init, and the functions
  // that start disc, rebuild and BIOS jobs return at once on the null callbacks.
  if (m->setup_host_present) {
    m->prepare_disc = c->prepare_disc;
    m->bios_prepare = c->bios_prepare;
    for (int i = 0; i < 5; ++i) m->bios_prepare_texts[i] = c->bios_prepare_texts[i];
    m->generate_label = c->generate_label;
    m->generate_note = c->generate_note;
    m->prepare_generate = c->prepare_generate;
    m->rebuild_game = c->rebuild_game;
    m->generate_bios_label = c->generate_bios_label;
    m->generate_bios_progress = c->generate_bios_progress;
    m->generate_done_text = c->generate_done_text;
    m->rebuild_progress = c->rebuild_progress;
    m->rebuild_done_text = c->rebuild_done_text;
    m->generate_uses_selected_disc = b(c->generate_uses_selected_disc);
    m->rebuild_after_generate = b(c->rebuild_after_generate);
    m->relaunch_after_build = b(c->relaunch_after_build);
    m->generate_required = b(c->generate_required);
    m->rebuild_available = b(c->rebuild_available);
    m->toolchain_is_ready = c->toolchain_is_ready;
    m->ensure_toolchain = c->ensure_toolchain;
    m->toolchain_update_available = c->toolchain_update_available;
  }
  // Labels and count are settled as a pair: either both are usable or the pointer is null and the
  // count 0. Code that finds a count above zero may read the labels untested. The other lists with
  // this pattern keep the same rule.
  m->audio_device_labels = c->audio_device_count > 0 ? c->audio_device_labels : nullptr;
  m->audio_device_count = m->audio_device_labels ? c->audio_device_count : 0;
  m->renderer_labels = c->renderer_labels;
  m->renderer_ids = c->renderer_ids;
  m->renderer_count = c->renderer_count;
  m->renderer_note = c->renderer_note;
  m->ir_labels = c->ir_labels;
  m->ir_values = c->ir_values;
  m->ir_count = c->ir_count;
  m->ir_note = c->ir_note;
  m->binding_list_hidden = b(c->binding_list_hidden);
  m->mouse_source_offered = b(c->mouse_source_offered);
  m->gyro_offered = b(c->gyro_offered);
  m->scaling_filter_offered = b(c->scaling_filter_offered);
  m->affine_filter_offered = b(c->affine_filter_offered);
  m->frame_blend_offered = b(c->frame_blend_offered);
  m->run_ahead_offered = b(c->run_ahead_offered);
  m->shader_offered = b(c->shader_offered);
  m->netplay = c->netplay;
  // The callback table is kept even when netplay is not offered, so a set `netplay` does not mean
  // available; launcher_model_init still asks such a table for the player's name.
  m->netplay_available = b(c->netplay_offered) && c->netplay;
  m->np_selected_lobby = -1;
  m->netplay_view_notify = c->netplay_view_notify;
  m->netplay_lists = c->netplay_lists;
  m->netplay_list_count =
      (m->netplay_available && c->netplay_lists) ? clampi(c->netplay_list_count, 0, 16) : 0;
  m->mods = c->mods;
  m->rom_patch_offered = b(c->rom_patch_offered);
  m->rom_patch_note = c->rom_patch_note;
  m->virtual_stylus_offered = b(c->virtual_stylus_offered);
  m->aspect_labels = c->aspect_label_count > 0 ? c->aspect_labels : nullptr;
  m->aspect_label_count = m->aspect_labels ? c->aspect_label_count : 0;
  m->aspect_experimental = b(c->aspect_experimental);
  m->aspect_title = c->aspect_title;
  m->aspect_tooltip = c->aspect_tooltip;
  m->controller_panel_hidden = b(c->controller_panel_hidden);
  m->adaptive_view_offered = b(c->adaptive_view_offered);
  m->display_layout_labels = c->display_layout_count > 0 ? c->display_layout_labels : nullptr;
  m->display_layout_count = m->display_layout_labels ? c->display_layout_count : 0;
  m->host_shortcuts_offered = b(c->host_shortcuts_offered);
  m->host_shortcut_labels = c->host_shortcut_labels;
  m->host_shortcut_count = clampi(c->host_shortcut_count, 0, 8);
  // Fills all eight rows. A row number survives if it belongs to an offered shortcut and the
  // hotkey table knows a name for it; otherwise the row is -1, none.
  for (int i = 0; i < 8; ++i)
    m->host_shortcut_keymap_rows[i] =
        (c->host_shortcut_keymap_rows && i < m->host_shortcut_count &&
         launcher_binds_hotkey_row_name(c->host_shortcut_keymap_rows[i]))
            ? c->host_shortcut_keymap_rows[i]
            : -1;
  m->settings_warning = c->settings_warning;
  // A missing minimum becomes 2, and the maximum is raised to at least the minimum. A host giving
  // 0 and 0 gets the range 2 to 2, one giving 3 and 1 gets 3 to 3, so the clamp of assist_level
  // has a valid range.
  m->assist_min = c->assist_min <= 0 ? 2 : c->assist_min;
  m->assist_max = std::max(c->assist_max, m->assist_min);
  // 0 means not stated and becomes 2; any other value is clamped, so 12 becomes 8 and -1 becomes
  // 1.
  m->player_count = c->player_count == 0 ? 2 : clampi(c->player_count, 1, 8);
  m->expected_crc32 = c->expected_crc32;
  m->has_expected_crc32 = b(c->has_expected_crc32);
  m->expected_sha256 = c->expected_sha256;
  m->expected_sha256_count = c->expected_sha256 ? c->expected_sha256_count : 0;
  m->expected_sha1 = c->expected_sha1;
  m->expected_sha1_count = c->expected_sha1 ? c->expected_sha1_count : 0;
  m->pad_modes_offered = b(c->pad_modes_offered);
  m->pad_mode_per_player = b(c->pad_mode_per_player);
  m->fixed_pad_mode = clampi(c->fixed_pad_mode, 0, 2);
  m->window_size_offered = b(c->window_size_offered);
  m->renderer_offered = b(c->renderer_offered);
  m->supersampling_offered = b(c->supersampling_offered);
  m->antialiasing_offered = b(c->antialiasing_offered);
  m->texture_filter_offered = b(c->texture_filter_offered);
  m->screen_kind_offered = b(c->screen_kind_offered);
  m->frame_interp_offered = b(c->frame_interp_offered);
  m->spu_hq_offered = b(c->spu_hq_offered);
  m->skip_fmv_offered = b(c->skip_fmv_offered);
  m->bios_used = b(c->bios_used);
  m->perspective_texturing_offered = b(c->perspective_texturing_offered);
  m->rewind_offered = b(c->rewind_offered);
  m->vsync_offered = b(c->vsync_offered);
  m->fmv_filter_offered = b(c->fmv_filter_offered);
  m->scanlines_offered = b(c->scanlines_offered);
  m->aspect_choices = c->aspect_choices;
  m->bios_label = c->bios_label;
  m->rom_patterns = c->rom_pattern_count > 0 ? c->rom_patterns : nullptr;
  m->rom_pattern_count = m->rom_patterns ? c->rom_pattern_count : 0;
  m->rom_filter_label = c->rom_filter_label;
  m->bios_patterns = c->bios_pattern_count > 0 ? c->bios_patterns : nullptr;
  m->bios_pattern_count = m->bios_patterns ? c->bios_pattern_count : 0;
  m->bios_filter_label = c->bios_filter_label;
  m->deadzone_offered = b(c->deadzone_offered);
  m->media_noun = c->media_noun ? c->media_noun : "ROM";
  m->language_labels = c->language_count > 0 ? c->language_labels : nullptr;
  m->language_count = m->language_labels ? c->language_count : 0;
  // The multi-disc set: the leading rows with a path, at most eight; none when the first has none.
  int discs = 0;
  if (c->discs) {
    // A negative count needs no test of its own, because the loop then does not run.
    const int limit = std::min(c->disc_count, 8);
    while (discs < limit && c->discs[discs].path && c->discs[discs].path[0]) ++discs;
  }
  m->disc_set = discs > 0 ? c->discs : nullptr;
  m->disc_set_count = discs;
}

// Repairs stored settings that a hand edit or another configuration may have left out of range. It
// reads offers and counts from the model, so copy_config has to run first.
void apply_settings_rules(LauncherModel* m) {
  RecompLauncherCSettings& s = m->cur;
  // Also gives 0 when there are no lists at all, as every index is then past the end.
  if (s.netplay_list_index < 0 || s.netplay_list_index >= m->netplay_list_count)
    s.netplay_list_index = 0;
  if (!rewind_depth_ok(s.rewind_depth)) s.rewind_depth = 50;
  if (!rewind_interval_ok(s.rewind_interval)) s.rewind_interval = 15;
  if (m->rom_patch_offered) {
    // A patch switched on without a file is switched off.
    if (!s.rom_patch.patch_path[0]) s.rom_patch.enabled = 0;
  } else {
    s.rom_patch.enabled = 0;
    s.rom_patch.patch_path[0] = '\0';
  }
  // Cleared at each start, whether or not patches are offered, so no path or checksum from an
  // earlier medium is carried over.
  s.rom_patch.rom_path[0] = '\0';
  s.rom_patch.sha1[0] = '\0';
  s.rom_patch.crc32[0] = '\0';
}

// Fills the binding texts with starting values. The number of buttons comes from the profile, so
// this has to run after launcher_model_init has set it.
void init_binding_texts(LauncherModel* m) {
  // At most 24 buttons are filled. The first twelve of player 1 get a default key; a 13th and
  // later ones, like all of player 2, start as "(unbound)".
  int n = m->profile ? std::min(m->profile->pad_button_count, 24) : 12;
  for (int i = 0; i < n; ++i) {
    if (i < 12)
      safe_copy(m->bind_key_names[0][i], 32, kP1Defaults[i]);
    else
      safe_copy(m->bind_key_names[0][i], 32, "(unbound)");
    safe_copy(m->bind_key_names[1][i], 32, "(unbound)");
    safe_copy(m->bind_pad_labels[0][i], 32, "(unbound)");
    safe_copy(m->bind_pad_labels[1][i], 32, "(unbound)");
  }
  for (auto& t : m->hotkey_texts) t[0] = '\0';
}

}  // namespace

// Copies as much as fits and terminates the result whenever there is room for a byte: with size 4,
// "abcdef" becomes "abc". A null text gives an empty string, so optional host strings can be
// passed untested.
void safe_copy(char* dst, size_t size, const char* text) {
  if (!dst || size == 0) return;
  if (!text) text = "";
  size_t n = 0;
  for (; n + 1 < size && text[n]; ++n) dst[n] = text[n];
  dst[n] = '\0';
}

// Compares without regard to case for the letters A to Z alone, whatever the locale. Null equals
// nothing, not even another null.
int lps_streq_ci(const char* a, const char* b) {
  if (!a || !b) return 0;
  for (;; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return 0;
    // Both characters are equal at this point, so one end of string means that both strings ended.
    if (!x) return 1;
  }
}

// Accepts both kinds of slash, so a path written on either platform works. The result points into
// `p`, and a path ending in a slash gives an empty string.
static const char* last_component(const char* p) {
  const char* r = p;
  for (const char* q = p; *q; ++q)
    if (*q == '/' || *q == '\\') r = q + 1;
  return r;
}

// "saves/ROM.CFG" and "rom.cfg" count as the same; the directory is ignored. Empty or null names
// match nothing.
int lm_same_cache_name(const char* a, const char* b) {
  if (!a || !b || !a[0] || !b[0]) return 0;
  return lps_streq_ci(last_component(a), last_component(b));
}

// Builds the whole model from the host's records, in an order that later steps depend on: host
// offers, stored settings, their repair against those offers, the profile and what depends on it,
// the medium, and last the BIOS and toolchain state that decides whether the wizard opens.
// `settings` and `c` may be null.
void launcher_model_init(LauncherModel* m, const RecompLauncherCSettings* settings,
                         const RecompLauncherCConfig* c, const char* initial_path) {
  if (!m) return;
  // Every field starts as zero or null, and much of what follows relies on that. The model must
  // therefore hold no member with a constructor and own nothing that would need releasing first.
  std::memset(static_cast<void*>(m), 0, sizeof *m);
  // -1 stands for no row; the zero from the memset would read as a row number. This covers the
  // case without a config, where copy_config does not run.
  for (int32_t& row : m->host_shortcut_keymap_rows) row = -1;
  if (!c) {
    m->title = "Unknown Game";
    m->region = "";
    m->player_count = 2;
    m->media_noun = "ROM";
    m->assist_min = 2;
    m->assist_max = 2;
  } else {
    copy_config(m, c);
  }
  m->disc_set_selected = -1;
  if (settings) {
    m->cur = *settings;
    apply_settings_rules(m);
  }
  if (m->disc_set_count > 0) {
    // The stored slot counts from 1. With three discs, slot 2 selects index 1, slot 5 selects
    // index 2, and 0, nothing stored, selects index 0.
    int slot = m->cur.disc_slot - 1;
    m->disc_set_selected = clampi(slot, 0, m->disc_set_count - 1);
  }
  RecompLauncherCSettings& s = m->cur;
  s.assist_level =
      s.assist_level <= 0 ? m->assist_min : clampi(s.assist_level, m->assist_min, m->assist_max);

  // Host shortcut defaults (step 5).
  if (c && c->host_shortcut_key_defaults && c->host_shortcut_pad_defaults) {
    // Reads eight entries whatever host_shortcut_count says, so the host's two arrays must be that
    // long.
    for (int i = 0; i < 8; ++i) {
      m->host_shortcut_key_defaults[i] = c->host_shortcut_key_defaults[i];
      m->host_shortcut_pad_defaults[i] = c->host_shortcut_pad_defaults[i];
    }
    for (int i = 0; i < m->host_shortcut_count; ++i) {
      // Zero means nothing is stored for this shortcut, so the host's default takes its place.
      if (s.assist_keys[i] == 0) s.assist_keys[i] = m->host_shortcut_key_defaults[i];
      if (s.assist_pads[i] == 0) s.assist_pads[i] = m->host_shortcut_pad_defaults[i];
    }
  } else {
    for (int i = 0; i < 8; ++i) {
      // Without defaults from the host, the stored values themselves serve as the ones to go back
      // to.
      m->host_shortcut_key_defaults[i] = s.assist_keys[i];
      m->host_shortcut_pad_defaults[i] = s.assist_pads[i];
    }
  }
  if (m->scaling_filter_offered) {
    // Reduces the two flags to 0 or 1 and lets at most one be set, linear first: linear 1 and
    // sharp 1 become 1 and 0, while linear 0 and sharp 7 become 0 and 1.
    s.linear_filter = s.linear_filter ? 1 : 0;
    s.sharp_filter = s.linear_filter ? 0 : (s.sharp_filter ? 1 : 0);
  }
  if (m->frame_blend_offered) s.frame_blend = s.frame_blend ? 1 : 0;
  if (m->run_ahead_offered) s.run_ahead = clampi(s.run_ahead, 0, 4);
  // The session part is not carried over from stored settings; each start begins with an empty
  // one.
  std::memset(&s.netplay_session, 0, sizeof s.netplay_session);
  for (int port = 0; port < 4; ++port) launcher_model_inspect_tpak(m, port);

  // Player name and the netplay screens' texts (step 8).
  if (!s.player_name[0] && m->netplay && m->netplay->saved_player_name) {
    // Asked when the settings hold no name. This has to come before the name field and the lobby
    // title below, which are both made from player_name.
    const char* saved = m->netplay->saved_player_name(m->netplay->user_data);
    if (saved) safe_copy(s.player_name, sizeof s.player_name, saved);
  }
  safe_copy(m->np_player_name, sizeof m->np_player_name, s.player_name);
  if (m->netplay && m->netplay->lobby_url) {
    const char* url = m->netplay->lobby_url(m->netplay->user_data);
    safe_copy(m->np_lobby_url, sizeof m->np_lobby_url, url ? url : "");
  }
  if (s.player_name[0])
    std::snprintf(m->np_lobby_title, sizeof m->np_lobby_title, "%s's Lobby", s.player_name);
  safe_copy(m->np_port, sizeof m->np_port, "7777");
  safe_copy(m->np_host_address, sizeof m->np_host_address, "Detecting...");
  safe_copy(m->np_direct_address, sizeof m->np_direct_address, "127.0.0.1");
  safe_copy(m->np_direct_port, sizeof m->np_direct_port, "7777");
  m->np_selected_lobby = -1;
  m->np_input_delay = 6;
  m->np_input_prediction = 10;
  m->np_rollback = true;
  m->np_relay_by_host = true;

  if (c && c->default_settings) {
    // Copied as the host gave them, without the rules above; launcher_model_restore_defaults
    // applies its own checks when they are used.
    m->defaults = *c->default_settings;
    m->defaults_available = true;
  }
  s.adaptive_view = m->adaptive_view_offered ? (s.adaptive_view ? 1 : 0) : 0;
  for (int i = 0; i < 2; ++i) s.memcard_enabled[i] = s.memcard_enabled[i] >= 0 ? 1 : 0;

  // The steps below read m->profile, so none of them may move above this line.
  m->profile = launcher_profile_for(c);
  m->player_count = std::min(m->player_count, m->profile->max_players);
  if (m->netplay && m->netplay->set_player_limit) {
    // Chooses the seats to ask for: the player count, or the host's own limit if it answers more
    // than 1, at most 8 and at least 2. A one-player game without an answer asks for 2; an answer
    // of 12 asks for 8.
    int seats = std::min(m->player_count, 8);
    if (m->netplay_available && m->netplay->player_limit) {
      int answer = m->netplay->player_limit(m->netplay->user_data, 0);
      if (answer > 1) seats = std::min(answer, 8);
    }
    if (seats == 1) seats = 2;
    const int answer = m->netplay->set_player_limit(m->netplay->user_data, seats);
    // A negative answer says nothing about rollback, and the true set above stays; 0 turns it off
    // and a positive answer turns it on.
    if (answer >= 0) m->np_rollback = answer != 0;
  }

  // Pad modes (step 13).
  if (m->pad_modes_offered) {
    const LauncherSystemProfile* p = m->profile;
    // One of three rules applies to each player: the host's fixed mode, a mode from the profile's
    // list, or the plain numbers when there is no list.
    for (int i = 0; i < 8; ++i) {
      if (!m->pad_mode_per_player) {
        s.pad_modes[i] = m->fixed_pad_mode;
      } else if (p->pad_mode_list && p->pad_mode_count > 0) {
        bool known = false;
        for (int k = 0; k < p->pad_mode_count; ++k)
          known |= p->pad_mode_list[k].id == s.pad_modes[i];
        // A stored mode this system does not list falls back to the first one listed.
        if (!known) s.pad_modes[i] = p->pad_mode_list[0].id;
      } else {
        // The order matters: an unset mode becomes 1, and then source 1, the keyboard, forces mode
        // 2 over whatever was stored.
        if (s.pad_modes[i] == 0) s.pad_modes[i] = 1;
        if (s.sources[i] == 1) s.pad_modes[i] = 2;
      }
    }
  }

  // Aspect, layout and the display rows (steps 15 and 16).
  if (m->aspect_label_count > 0) {
    // With labels, the aspect is an index into them, and the mask used in the other branch plays
    // no part.
    s.aspect = clampi(s.aspect, 0, m->aspect_label_count - 1);
  } else if (m->aspect_choices) {
    if (s.aspect <= 0) {
      s.aspect = 0;
    } else {
      // Bit n of aspect_choices allows aspect n, and 2 is the highest. With choices 3, bits 0 and
      // 1, a stored 2 is not allowed and drops to 1; with choices 5, bits 0 and 2, a stored 1
      // drops to 0.
      int idx = std::min(s.aspect, 2);
      bool allowed = (m->aspect_choices >> idx) & 1;
      if (allowed)
        s.aspect = idx;
      else if (idx == 2 && (m->aspect_choices & 2))
        s.aspect = 1;
      else
        s.aspect = 0;
    }
  }
  s.display_layout =
      m->display_layout_count > 0 ? clampi(s.display_layout, 0, m->display_layout_count - 1) : 0;
  // A stored width off the row's choices (a hand edit) is shown and kept as it is; none (0)
  // leaves the game window's width to the screen.
  if (m->supersampling_offered) s.supersampling = clampi(s.supersampling, 1, 4);
  launcher_model_apply_internal_resolution_settings(m);
  if (m->screen_kind_offered) {
    // The profile's list sets the range when it has one; otherwise four kinds, 0 to 3, are
    // accepted.
    int n = (m->profile->screen_kinds && m->profile->screen_kind_count > 0)
                ? m->profile->screen_kind_count
                : 4;
    s.screen_kind = clampi(s.screen_kind, 0, n - 1);
  }
  if (m->texture_filter_offered) s.texture_filter = s.texture_filter ? 1 : 0;
  if (m->fmv_filter_offered && (s.fmv_filter < 1 || s.fmv_filter > 4)) s.fmv_filter = 4;
  launcher_model_apply_renderer_settings(m);
  if (m->frame_interp_offered) {
    // Rates the setting accepts. Another number, say 100, goes back to 0 rather than to the
    // nearest rate.
    static const int kFps[] = {0, 90, 120, 144, 165, 240};
    if (std::find(std::begin(kFps), std::end(kFps), s.interp_fps) == std::end(kFps))
      s.interp_fps = 0;
  }
  if (m->vsync_offered && (s.vsync < 1 || s.vsync > 3)) s.vsync = 1;
  if (m->language_count > 0) s.language = clampi(s.language, 0, m->language_count - 1);
  // Each player keeps the deadzone stored for them.
  if (m->deadzone_offered)
    for (int32_t& dz : s.deadzones) dz = clampi(dz, 0, 100);
  if (m->mouse_source_offered) {
    // A sensitivity of zero or less is taken as mouse settings that were never filled in, and the
    // whole block gets its starting values, including the keyboard as player 1's source. A
    // positive one leaves the stored choices alone and is just brought into range.
    if (s.mouse.sensitivity <= 0.0f) {
      s.sources[0] = 1;
      s.mouse.aiming = 1;
      s.mouse.sensitivity = 0.06f;
      s.mouse.invert_x = 0;
      s.mouse.invert_y = 0;
      for (int& bt : s.mouse.buttons) bt = -1;
    } else {
      s.mouse.sensitivity = std::clamp(s.mouse.sensitivity, 0.01f, 0.5f);
    }
  }
  if (m->gyro_offered)
    s.gyro_sensitivity =
        s.gyro_sensitivity <= 0.0f ? 1.0f : std::clamp(s.gyro_sensitivity, 0.25f, 4.0f);
  // 0 means unset and gives 8; other values are held between 1 and 16, so a negative one becomes
  // 1.
  if (m->profile->ws_cells) s.ws_cells = s.ws_cells == 0 ? 8 : clampi(s.ws_cells, 1, 16);

  // Initial medium (step 20): the path handed in when it opens, else a remembered one.
  {
    const char* sidecar =
        (m->rom_sidecar_name && m->rom_sidecar_name[0]) ? m->rom_sidecar_name : "rom.cfg";
    const char* chosen = initial_path ? initial_path : "";
    // `chosen` may end up pointing into this buffer. Being static, it is shared by all calls, so
    // the model must be initialised on one thread at a time.
    static char cached[1024];
    bool usable = false;
    if (chosen[0]) {
      // Opened to find out whether the file can be read, and closed again at once.
      if (FILE* f = std::fopen(chosen, "rb")) {
        std::fclose(f);
        usable = true;
      }
    }
    // On a disc console the host names the disc it checked (also one that cannot be used, which
    // is then shown with the reason) and remembers it in disc.cfg alone: only without a named
    // disc is the remembered one taken, and rom.cfg, the cartridge sidecar, is not read.
    const bool host_disc = m->profile->uses_disc && m->disc_verify;
    if (host_disc && chosen[0]) usable = true;
    if (!usable && host_disc) {
      if (lm_try_cached_rom_name("disc.cfg", cached)) chosen = cached;
    } else if (!usable) {
      // Tries the host's own sidecar, then rom.cfg, then disc.cfg, and stops at the first that
      // yields a path. The name tests keep a file from being tried twice when the host's sidecar
      // is one of the two. If none helps, `chosen` keeps the path handed in.
      if (lm_try_cached_rom_name(sidecar, cached) ||
          (!lm_same_cache_name(sidecar, "rom.cfg") && lm_try_cached_rom_name("rom.cfg", cached)) ||
          (!lm_same_cache_name(sidecar, "disc.cfg") && lm_try_cached_rom_name("disc.cfg", cached)))
        chosen = cached;
    }
    // Called in every case, also with an empty path or one that did not open.
    launcher_model_set_rom(m, chosen);
    launcher_model_password_reload(m);
  }

  // Memory cards (step 21).
  for (int slot = 0; slot < 2; ++slot) {
    m->memcard_inspected[slot] = false;
    m->memcard_readable[slot] = false;
    m->memcard_reason[slot][0] = '\0';
    if (m->memcard_inspect && s.memcard_paths[slot][0]) {
      RecompLauncherCMemcard card{};
      // When the callback returns 0, the slot stays marked as not inspected. A card that was
      // inspected but cannot be read is a different state, kept with its reason.
      if (m->memcard_inspect(s.memcard_paths[slot], &card)) {
        uint16_t mask = 0;
        // One bit for each of the 15 blocks: a card using blocks 0 and 3 gives the mask 9.
        for (int i = 0; i < 15; ++i)
          if (card.block_used[i]) mask = static_cast<uint16_t>(mask | (1u << i));
        m->memcard_used_mask[slot] = mask;
        m->memcard_inspected[slot] = true;
        m->memcard_readable[slot] = card.readable != 0;
        safe_copy(m->memcard_reason[slot], sizeof m->memcard_reason[slot], card.reason);
      }
    }
  }

  // View state (step 22).
  m->view = 0;
  m->action = LAUNCHER_ACTION_NONE;
  m->edited_player = 0;
  m->wizard_open = false;
  m->wizard_step = 1;
  m->toolchain_done = true;
  m->job_progress = -1.0f;

  // BIOS status, netplay join, setup wizard and toolchain (steps 23 to 25).
  if (!c || !c->rebuild_available) {
    // The callbacks go together with the flag, so the tests on them further down and in
    // launcher_jobs.cpp find nothing to call.
    m->rebuild_available = false;
    m->toolchain_is_ready = nullptr;
    m->ensure_toolchain = nullptr;
    m->toolchain_update_available = nullptr;
  }
  // Has to run before the wizard decision below, which reads bios_ok and bios_needs_backend.
  launcher_model_refresh_bios_status(m);
  if (c && c->netplay_autojoin && m->netplay_available) {
    // The table cannot be null here, because netplay_available is true only with one; its single
    // callbacks still have to be tested.
    const RecompLauncherCNetplayCallbacks* np = m->netplay;
    const bool joined = np->in_room && np->in_room(np->user_data) != 0;
    // The same rule as in launcher_model_set_view: the host is told when the state changes, not
    // once for each view.
    if (!m->netplay_views_active) {
      m->netplay_views_active = true;
      if (m->netplay_view_notify) m->netplay_view_notify(1);
    }
    m->np_list_requested = true;
    m->view = 3;
    // The join message is the screens' status line, so the page shows it while the join runs.
    m->np_status[0] = '\0';
    if (joined) {
      if (c->netplay_autojoin_text && c->netplay_autojoin_text[0])
        safe_copy(m->np_status, 96, c->netplay_autojoin_text);
      if (np->rollback_enabled) m->np_rollback = np->rollback_enabled(np->user_data) != 0;
      if (np->input_delay) {
        const int delay = np->input_delay(np->user_data);
        // A delay of 0 or 1 is replaced by the usual 6, while 3 stays 3.
        m->np_input_delay = delay <= 1 ? 6 : delay;
      }
    }
  }
  if (m->setup_host_present) {
    bool bios_unready = m->bios_used && !m->bios_ok && !m->bios_needs_backend;
    // One reason is enough to open the wizard: no medium, a medium whose size label is "--", a
    // BIOS that is needed but not ready, or a host that requires setup.
    if (!m->media_selected || std::strcmp(m->media_size_label, "--") == 0 || bios_unready ||
        (c && c->setup_required))
      m->wizard_open = true;
  }
  if (!m->rebuild_available) {
    m->wizard_step = 1;
    m->toolchain_done = true;
  } else {
    if (m->toolchain_is_ready && m->toolchain_is_ready()) {
      m->toolchain_done = true;
      m->toolchain_update_pending = false;
      if (m->toolchain_update_available) {
        // Zeroed first, so a callback that writes no version leaves an empty text, which is not
        // copied. The versions are taken over even when no update is reported.
        char installed[64] = {}, offered[64] = {};
        if (m->toolchain_update_available(installed, sizeof installed, offered, sizeof offered))
          m->toolchain_update_pending = true;
        if (installed[0]) safe_copy(m->toolchain_installed_version, 64, installed);
        if (offered[0]) safe_copy(m->toolchain_offered_version, 64, offered);
      }
    } else {
      m->toolchain_done = false;
      m->toolchain_update_pending = false;
      // The host can explain here why the toolchain has to be installed again; the note appears in
      // the job's status text before any job has run.
      if (c && c->toolchain_repair_note) {
        const char* note = c->toolchain_repair_note();
        if (note && note[0]) safe_copy(m->job_text, sizeof m->job_text, note);
      }
    }
    // Step 0 is the toolchain and step 1 the BIOS and disc. Step 0 is chosen when the wizard is
    // open and the toolchain is missing or has an update that was not skipped.
    if (!m->wizard_open)
      m->wizard_step = 1;
    else if (!m->toolchain_done)
      m->wizard_step = 0;
    else if (m->toolchain_update_pending)
      m->wizard_step = m->toolchain_update_skipped ? 1 : 0;
    else
      m->wizard_step = 1;
  }
  init_binding_texts(m);
}

// Hands the edited settings back to the host. Without a record to fill, the cartridge's ROM is
// still remembered.
void launcher_model_commit(LauncherModel* m, RecompLauncherCSettings* settings) {
  if (!m) return;
  if (settings) *settings = m->cur;
  lm_persist_cart_rom(m);
}

void launcher_model_set_view(LauncherModel* m, int view) {
  if (!m || view < 0 || view > 9) return;
  // 3, 7, 8 and 9 are the netplay views. Entering one starts the netplay state, but only view 0
  // ends it, so a look at the settings from a lobby does not tell the host that netplay was left.
  bool netplay_view = view == 3 || view == 7 || view == 8 || view == 9;
  if (netplay_view && m->netplay_available && !m->netplay_views_active) {
    m->netplay_views_active = true;
    if (m->netplay_view_notify) m->netplay_view_notify(1);
  }
  if (view == 0 && m->netplay_views_active) {
    m->netplay_views_active = false;
    if (m->netplay_view_notify) m->netplay_view_notify(0);
  }
  // The lobby list is wanted while view 3 shows, and the request is dropped on the way to any
  // other view. It reads the old view, so it must stay above the assignment.
  if (m->view == 3 && view != 3) m->np_list_requested = false;
  m->view = view;
}

void launcher_model_open_config(LauncherModel* m, int player) {
  if (!m) return;
  // An index outside the eight players is moved to the nearest one, so 12 edits player index 7.
  m->edited_player = clampi(player, 0, 7);
  m->view = 2;
}

int launcher_model_can_restore_defaults(const LauncherModel* m) {
  return m && m->defaults_available ? 1 : 0;
}

void launcher_model_request_restore_defaults(LauncherModel* m) {
  if (m && m->defaults_available) m->restore_confirm_open = true;
}

void launcher_model_restore_defaults(LauncherModel* m) {
  if (!m || !m->defaults_available) return;
  // Replaces all settings at once, not just those on the open page. The defaults were stored
  // unchecked, so the rewind values and run-ahead are put into range again below.
  m->cur = m->defaults;
  if (!rewind_depth_ok(m->cur.rewind_depth)) m->cur.rewind_depth = 50;
  if (!rewind_interval_ok(m->cur.rewind_interval)) m->cur.rewind_interval = 15;
  m->cur.run_ahead = clampi(m->cur.run_ahead, 0, 4);
  m->restore_confirm_open = false;
}

void launcher_model_cancel_restore_defaults(LauncherModel* m) {
  if (m) m->restore_confirm_open = false;
}

// These three return "?" for a number outside their table, so the result can be drawn without a
// test.
const char* launcher_view_name(int view) { return view >= 0 && view <= 7 ? kViewNames[view] : "?"; }
const char* launcher_button_name(int i) { return i >= 0 && i <= 11 ? kButtonNames[i] : "?"; }
const char* launcher_hotkey_name(int i) { return i >= 0 && i <= 17 ? kHotkeyNames[i] : "?"; }

// Names a player's input source for display. The text may point into the model, so it is valid
// until the pad's name or GUID changes there.
const char* launcher_model_player_src_label(const LauncherModel* m, int player) {
  if (!m) return "None";
  int p = clampi(player, 0, 7);
  int src = m->cur.sources[p];
  // Sources at or below 0 are none, 1 is the keyboard, and anything higher is a gamepad.
  if (src <= 0) return "None";
  if (src == 1)
    return (m->mouse_source_offered && player <= 0 && m->cur.mouse.aiming) ? "Keyboard + Mouse"
                                                                           : "Keyboard";
  // The pad's own name is used unless it is the generic "Gamepad"; the GUID then says more, and
  // the generic word remains as the last choice.
  if (m->pad_display_name[p][0] && std::strcmp(m->pad_display_name[p], "Gamepad") != 0)
    return m->pad_display_name[p];
  if (m->cur.pad_guids[p][0]) return m->cur.pad_guids[p];
  return "Gamepad";
}
