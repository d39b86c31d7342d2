// The launcher hand-off: fills RecompLauncherCConfig (what this build offers, the host
// callbacks) and RecompLauncherCSettings (the effective values), runs the launcher on the main
// thread, and reads its answer back: 0 play (values into the host, settings.toml, bios.cfg and
// disc.cfg), 1 closed (settings.toml, then exit 0), 2 no window (go on as without a launcher),
// 3 relaunch the rebuilt program.
#include "host_overlay_worker.h"
#include "host_launcher.h"
#include "host_launcher_netplay.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "atomic_file.h"
#include "bios_registry.h"
#include "codegen_setup.h"
#include "host_bios.h"
#include "host_cli.h"
#include "host_config_layers.h"
#include "host_disc.h"
#include "host_settings.h"
#include "host_launcher_callbacks.h"
#include "host_paths.h"
#include "host_osd.h"
#include "host_text_guard.h"
#include "host_window.h"
#include "launcher_capi.h"
#include "launcher_window.h"
#include "mod_runtime_state.h"
#include "psx_bios_module.h"
#include "psx_fatal.h"
#include "settings_writer.h"
#include "sio_port.h"

namespace fs = std::filesystem;

namespace {

// Each index is the renderer number that the settings use. fill_config passes a count of 2 or 3,
// which hides only the last label, so Vulkan has to stay at the end.
const char* const kPsxRendererLabels[] = {"Software", "OpenGL (Recommended)", "Vulkan"};
// The order is shared with kPsxHostShortcutKeymapRows, with assist_pads[0..3] in fill_settings and
// with the rows of host_pad_hotkey_keys() that read_back walks by index. Moving one entry means
// moving it in all of them.
const char* const kPsxHostShortcutLabels[] = {"Rewind", "Save states", "Fast-forward",
                                              "Fast-forward toggle"};
// Their keys: the config.ini [KeyMap] rows the game reads (Rewind, SaveStateMenu, Turbo,
// TurboToggle).
const int32_t kPsxHostShortcutKeymapRows[] = {14, 15, 4, 17};
// The limits named here are the ones read_back applies: a factor of at most 4 unless the renderer
// is 1 (OpenGL), where it may reach 32.
const char* const kIrNote =
    "Software and Vulkan render at most 4x the console's lines; above that OpenGL only.";
// Paired by index with kIrPresetValues, so both lists need the same length and order.
const char* const kIrPresetLabels[] = {"Native", "720p", "1080p", "1440p",
                                       "4K",     "5K",   "8K",    "Match display"};
// Picture heights in lines, with two special values: 1 is the console's own resolution and -1
// follows the height of the desktop display, which read_back looks up on Play.
const int32_t kIrPresetValues[] = {1, 720, 1080, 1440, 2160, 2880, 4320, -1};

// Storage behind the raw pointers that fill_config puts into RecompLauncherCConfig. The object has
// to outlive the launcher window and must not be copied, moved or changed while the config is in
// use.
struct Tables {
  std::vector<const char*> ir_labels;
  std::vector<int32_t> ir_values;
  // ir_labels may hold a pointer to this buffer, which is why the text lives in the struct and not
  // in a local of fill_config.
  char ir_custom_label[48] = {};
  std::vector<std::string> language_texts;
  std::vector<const char*> language_labels;
  std::vector<std::string> disc_paths;
  std::vector<RecompLauncherCDisc> discs;
  std::string config_ini, keybinds_ini, title, region, icon;
};

// The console's line count that the scale factors refer to. A value below 1 counts as unset and
// gives 240, so the divisions by this result never meet zero.
int ref_lines() {
  return host_settings().video_ref_lines < 1 ? 240 : host_settings().video_ref_lines;
}

// The height as the launcher states it. An explicit setting wins, including -1 for the display's
// height; otherwise it follows from the scale: factor 3 at 240 lines gives 720, and factor 1 gives
// 1, meaning native.
int current_internal_res() {
  if (host_settings().video_internal_res != 0) return host_settings().video_internal_res;
  return host_settings().video_scale > 1 ? host_settings().video_scale * ref_lines() : 1;
}

// Text longer than the field is cut to size - 1 bytes and is still terminated, so the fixed char
// arrays of the C structs always hold a valid string.
void copy_text(char* dst, size_t size, const std::string& text) {
  std::snprintf(dst, size, "%s", text.c_str());
}

// Compares the start of the id without regard to case, so "slus_123.45" gives "(USA)". The result
// is a string literal or null for an unknown or very short id; the config can keep the pointer
// without owning it.
const char* region_label(const std::string& id) {
  if (id.size() <= 2) return nullptr;
  const std::string u = uppercase_ascii(id);
  auto starts = [&](const char* p) { return u.rfind(p, 0) == 0; };
  if (starts("SCUS") || starts("SLUS") || starts("LSP")) return "(USA)";
  if (starts("SCES") || starts("SLES")) return "(Europe)";
  if (starts("SCPS") || starts("SLPS") || starts("SLPM")) return "(Japan)";
  return nullptr;
}

// weakly_canonical also accepts a path whose last parts do not exist. If it fails, the absolute
// form is tried, and if that fails too the text comes back unchanged; the caller gets no error.
std::string canonical_or_absolute(const std::string& p) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(p, ec);
  if (!ec) return c.string();
  c = ZandrelV4::host_absolute(p, ec);
  return ec ? p : c.string();
}

// The launcher BIOS before the launcher runs: the chosen one, else bios.cfg, else (only when no
// bios.cfg exists at all) a retail dump found near the program, which is then remembered.
std::string launcher_bios(const HostStartup& st) {
  const char* argv0 = st.argv0.c_str();
  // A chosen path hides bios.cfg even when it turns out not to exist: the candidate is picked
  // once, and a failed lookup below does not go back to the other source.
  std::string candidate = (st.bios_chosen && !st.bios_path.empty())
                              ? st.bios_path
                              : read_cached_path(argv0, "bios.cfg").string();
  std::string bios;
  if (!candidate.empty()) {
    const std::string resolved = resolve_bios_path(candidate.c_str(), argv0);
    std::error_code ec;
    if (!resolved.empty() && fs::exists(resolved, ec)) bios = canonical_or_absolute(resolved);
  }
  std::error_code ec;
  // The test is for the file, not for its content. A bios.cfg that names a vanished dump therefore
  // stops the search, and the result stays empty.
  if (bios.empty() && !fs::exists(sidecar_cfg_path(argv0, "bios.cfg"), ec)) {
    const std::string found = discover_retail_bios_near(argv0);
    if (!found.empty()) {
      bios = found;
      write_cached_path(argv0, "bios.cfg", found);
      std::fprintf(stderr, "zandrel: setup adopted retail BIOS %s\n", found.c_str());
    }
  }
  return bios;
}

// The launcher's VSync choice (1 on, 2 off, 3 adaptive) from the settings code (1, 0, -1).
int32_t vsync_choice(int code) { return code == 0 ? 2 : (code < 0 ? 3 : 1); }
// The inverse of vsync_choice: 2 becomes 0 and 3 becomes -1. Any other number counts as on, so an
// unexpected choice cannot produce an unknown code.
int32_t vsync_code(int choice) { return choice == 2 ? 0 : (choice == 3 ? -1 : 1); }

// Builds the state the launcher opens with. Values are brought into range only for display:
// run_launcher keeps a copy of the result and read_back compares against it, so a corrected value
// does not reach settings.toml unless the player changes that control.
void fill_settings(RecompLauncherCSettings& s, const HostStartup& st, const std::string& bios) {
  std::memset(&s, 0, sizeof s);
  s.output_method = 2;
  // Whole multiples of 320 pixels, held between 1 and 4: a width of 640 gives 2, 1000 gives 3, and
  // 1280 or more gives 4.
  s.window_scale =
      host_settings().video_win_w >= 1280
          ? 4
          : (host_settings().video_win_w / 320 > 1 ? host_settings().video_win_w / 320 : 1);
  s.fullscreen = host_settings().fullscreen;
  s.linear_filter = host_settings().video_texfilter != 0;
  // Cross-multiplying compares the ratios without division, so 32:18 is recognised as 16:9 as
  // well.
  const bool wide = host_settings().video_aspect_num * 9 == host_settings().video_aspect_den * 16;
  s.widescreen = wide ? 1 : 0;
  s.audio_enabled = 1;
  s.audio_rate = host_settings().audio_freq;
  s.volume = host_volume_get();
  for (int i = 0; i < 4; ++i) {
    s.sources[i] = ZandrelV4::launcher_source_from_device(st.player_source[i]);
    // Stick units (0 to 32767) to percent, rounded to nearest by adding half the divisor. 4915
    // gives (491500 + 16383) / 32767 = 15, and read_back turns 15 back into 4915.
    s.deadzones[i] = (st.player_deadzone[i] * 100 + 16383) / 32767;
    s.pad_modes[i] = st.player_pad_mode[i];
    const std::string& dev = st.player_source[i];
    // Only a source of 2 or above that names one particular device fills the GUID. The general
    // words leave it empty, which read_back takes as no particular pad.
    if (s.sources[i] >= 2 && dev != "auto" && dev != "gamepad" && dev != "controller")
      copy_text(s.pad_guids[i], sizeof s.pad_guids[i], dev);
  }
  s.skip_launcher = st.skip_launcher ? 1 : 0;
  s.aspect = host_settings().video_aspect_num * 9 == host_settings().video_aspect_den * 21
                 ? 2
                 : (wide ? 1 : 0);
  s.window_width = host_settings().video_win_w;
  int renderer = host_settings().video_renderer;
  // The highest renderer index on offer: 2 with Vulkan, else 1. A saved 2 on a build without
  // Vulkan is shown as 1, and so is software rendering when settings.toml does not name a renderer
  // itself.
  const int top = 1 + (st.offer_vulkan ? 1 : 0);
  if (renderer < 0 || renderer > top || (renderer == 0 && !st.settings.has_renderer)) renderer = 1;
  s.renderer_index = renderer;
  s.supersampling = std::max(1, host_settings().video_scale);
  s.antialiasing = host_settings().video_aa;
  s.texture_filter = host_settings().video_texfilter;
  s.screen_kind = host_settings().video_screen;
  s.frame_interp = host_settings().frame_interpolation;
  s.interp_fps = host_settings().frame_interpolation_fps;
  s.spu_hq = host_settings().audio_spu_hq;
  s.skip_fmv = host_settings().auto_skip_fmv ? 1 : 0;
  s.turbo_loads = host_settings().turbo_loads_enabled > 0 ? 1 : 0;
  // The launcher works with the position in the list, not the code. When no code matches, the
  // index keeps the 0 from the memset, which is the first language.
  for (size_t i = 0; i < st.languages.size(); ++i)
    if (st.languages[i].code == st.language) s.language = static_cast<int32_t>(i);
  copy_text(s.bios_path, sizeof s.bios_path, bios);
  for (int c = 0; c < 2; ++c) {
    std::string card = st.memcard_path[c];
    // An unset card is shown with its default file in the writable folder, so the player sees a
    // real path. As it is part of the opening state, it is not recorded as a choice.
    if (card.empty())
      card = (fs::path(st.writable_dir) / (c == 0 ? "card1.mcd" : "card2.mcd")).string();
    copy_text(s.memcard_paths[c], sizeof s.memcard_paths[c], card);
    // Off is -1 here, not 0; read_back accordingly tests for greater than 0.
    s.memcard_enabled[c] = st.memcard_enabled[c] ? 1 : -1;
  }
  copy_text(s.player_name, sizeof s.player_name, st.player_name);
  s.geometry_correction = host_settings().video_geometry_correction ? 1 : 0;
  s.perspective_texturing = host_settings().video_perspective_texturing ? 1 : 0;
  s.multitap = st.multitap ? 1 : 0;
  s.multitap_analog = st.multitap_analog ? 1 : 0;
  s.assist_pads[0] =
      host_pad_code_checked(host_settings().hotkey_pad_rewind, k_host_hotkey_pad_rewind_default);
  s.assist_pads[1] = host_pad_code_checked(host_settings().hotkey_pad_save_state_menu,
                                           k_host_hotkey_pad_save_state_menu_default);
  s.assist_pads[2] = host_pad_code_checked(host_settings().hotkey_pad_fast_forward,
                                           k_host_hotkey_pad_fast_forward_default);
  s.assist_pads[3] = host_pad_code_checked(host_settings().hotkey_pad_fast_forward_toggle,
                                           k_host_hotkey_pad_fast_forward_toggle_default);
  // Zero or negative values count as unset and show 50 and 15. read_back uses the same two
  // fallbacks, so change them together.
  s.rewind_depth = host_settings().rewind_depth > 0 ? host_settings().rewind_depth : 50;
  s.rewind_interval = host_settings().rewind_interval > 0 ? host_settings().rewind_interval : 15;
  // The launcher counts these filters from 1 and the host from 0: host 0..3 becomes 1..4, and a
  // value outside that range shows as 1. read_back subtracts the one again.
  s.fmv_filter = (host_settings().video_fmv_filter >= 0 && host_settings().video_fmv_filter <= 3)
                     ? host_settings().video_fmv_filter + 1
                     : 1;
  s.rewind_enabled = host_settings().rewind_enabled ? 1 : 0;
  s.disc_slot = st.selected_disc;
  s.scanlines = host_settings().video_scanlines;
  // A fraction to whole percent, rounded by the added half: 0.25 gives 25. Without a saved
  // strength the control starts at 50, whatever the host value is.
  s.scanline_strength =
      st.settings.has_scanline_strength
          ? static_cast<int32_t>(100.0 * host_settings().video_scanline_strength + 0.5)
          : 50;
  s.internal_resolution = current_internal_res();
  s.vsync = vsync_choice(host_settings().video_vsync);
}

// Nearly all pointers set here lead into t or to constants. Each vector in t must be complete
// before addresses are taken from it, because growth can move its elements. Fields left out stay
// null or 0 from the memset, which includes the disc list of a single-disc game.
void fill_config(RecompLauncherCConfig& c, Tables& t, const HostStartup& st) {
  std::memset(&c, 0, sizeof c);
  c.system_name = "PLAYSTATION";
  c.system_code = "psx";
  c.media_noun = "Disc";
  t.title = st.game_name;
  c.game_title = t.title.empty() ? nullptr : t.title.c_str();
  c.game_region = region_label(st.game_id);
  if (st.disc_roster.size() > 1) {
    // Two loops on purpose: another push_back could move the strings and leave earlier c_str()
    // pointers dangling. Slots count from 1, which is why read_back accepts only a disc_slot above
    // 0.
    for (const std::string& d : st.disc_roster)
      t.disc_paths.push_back(normalize_disc_path_for_launch(d));
    for (size_t i = 0; i < t.disc_paths.size(); ++i)
      t.discs.push_back({static_cast<int32_t>(i + 1), nullptr, t.disc_paths[i].c_str()});
    c.discs = t.discs.data();
    c.disc_count = static_cast<int32_t>(t.discs.size());
  }
  // Copied so that the config's pointers do not depend on the settings strings. run_launcher has
  // to set both paths before it calls this function.
  t.config_ini = host_settings().rui_config_ini_path;
  t.keybinds_ini = host_settings().rui_keybinds_path;
  c.config_ini_path = t.config_ini.empty() ? nullptr : t.config_ini.c_str();
  c.keybinds_ini_path = t.keybinds_ini.empty() ? nullptr : t.keybinds_ini.c_str();
  c.player_count = st.players;
  c.bios_used = psx_bios_has_selectable();
  c.pad_modes_offered = 1;
  c.pad_mode_per_player = st.lock_mode ? 0 : 1;
  c.fixed_pad_mode = st.game_pad_mode[0];
  c.window_size_offered = c.renderer_offered = c.supersampling_offered = c.antialiasing_offered = 1;
  c.texture_filter_offered = c.screen_kind_offered = c.spu_hq_offered = c.deadzone_offered = 1;
  c.rewind_offered = c.vsync_offered = c.scanlines_offered = c.fmv_filter_offered = 1;
  c.perspective_texturing_offered = host_settings().video_pgxp_mod_only ? 0 : 1;
  c.renderer_labels = kPsxRendererLabels;
  c.renderer_count = st.offer_vulkan ? 3 : 2;
  c.host_shortcuts_offered = 1;
  c.host_shortcut_labels = kPsxHostShortcutLabels;
  c.host_shortcut_count = 4;
  c.host_shortcut_keymap_rows = kPsxHostShortcutKeymapRows;
  t.ir_labels.assign(std::begin(kIrPresetLabels), std::end(kIrPresetLabels));
  t.ir_values.assign(std::begin(kIrPresetValues), std::end(kIrPresetValues));
  const int lines = current_internal_res();
  // A height that is no preset gets its own entry, so the current value can be shown as selected.
  // At 240 lines, 960 becomes "4x (960 lines)"; the factor is rounded up, so 1000 lines reads 5x.
  // Native (1) and display height (-1) never get here as custom entries.
  if (lines > 1 && std::find(t.ir_values.begin(), t.ir_values.end(), lines) == t.ir_values.end()) {
    const int r = ref_lines();
    const int factor = r >= lines ? 1 : (lines + r - 1) / r;
    std::snprintf(t.ir_custom_label, sizeof t.ir_custom_label, "%dx (%d lines)", factor, lines);
    t.ir_labels.push_back(t.ir_custom_label);
    t.ir_values.push_back(lines);
  }
  c.ir_labels = t.ir_labels.data();
  c.ir_values = t.ir_values.data();
  c.ir_count = static_cast<int32_t>(t.ir_values.size());
  c.ir_note = kIrNote;
  // All texts are stored first and their pointers collected afterwards, for the same reason as
  // with the disc paths.
  for (const auto& lang : st.languages) t.language_texts.push_back(lang.label);
  for (const std::string& l : t.language_texts) t.language_labels.push_back(l.c_str());
  c.language_labels = t.language_labels.empty() ? nullptr : t.language_labels.data();
  c.language_count = static_cast<int32_t>(t.language_labels.size());
  // The launcher window carries the program's icon, as the game window does.
  t.icon = psx_window_icon_path(st.argv0.c_str());
  c.window_icon_path = t.icon.empty() ? nullptr : t.icon.c_str();
  c.disc_verify = ae_disc_verify;
  c.memcard_inspect = ae_memcard_inspect;
  c.bios_verify = ae_bios_verify;
  // Without the converter the callback and its two texts stay null from the memset.
  if (ae_prepare_disc_available()) {
    c.prepare_disc = ae_prepare_disc;
    c.generate_label = "Convert 2448-byte dump\xE2\x80\xA6";
    c.generate_note =
        "If you have a 2448-byte/sector Ubro ISO dump, convert it to a MODE2/2352 .bin/.cue under "
        "ubro/ (same as "
        "tools/prepare_disc.py).";
  }
}

// The values the launcher handed back, taken only where they differ from what it was given:
// an untouched control writes nothing and keeps the value as the file (or game.toml) has it.
// On play the changed values become the host's too.
void read_back(HostStartup& st, const RecompLauncherCSettings& s,
               const RecompLauncherCSettings& before, int result, const char* out_path) {
  // The has_ flags set through u mark which keys the player has chosen; save_settings later writes
  // the whole object. The host's running values mostly follow only when play is true, as a closed
  // launcher ends the program.
  ZandrelV4::UserSettings& u = st.settings;
  const bool play = result == 0;
// For scalar fields only. The char arrays need strcmp, since comparing them with != would compare
// addresses and always report a change.
#define CHANGED(f) (s.f != before.f)
  // An emptied name is ignored and the earlier one stays.
  if (s.player_name[0] && std::strcmp(s.player_name, before.player_name) != 0) {
    st.player_name = s.player_name;
    u.has_player_name = true;
    u.player_name = s.player_name;
  }
  // out_path is the disc the launcher started, and it is still unnormalised here; apply_play
  // brings it into its final form. The slot matters only when the game has several discs.
  if (play && out_path[0]) {
    st.default_disc = out_path;
    if (st.disc_roster.size() > 1 && s.disc_slot > 0) st.selected_disc = s.disc_slot;
  }
  if (CHANGED(fullscreen)) {
    u.has_fullscreen = true, u.fullscreen = std::clamp(s.fullscreen, 0, 2);
    if (play) host_settings().fullscreen = u.fullscreen;
  }
  if (CHANGED(skip_launcher)) u.has_skip_launcher = true, u.skip_launcher = s.skip_launcher != 0;
  if (CHANGED(aspect)) {
    u.has_aspect_ratio = true;
    // The launcher's index becomes a ratio: 1 is 16:9, 2 is 21:9 and anything else 4:3.
    u.aspect_num = s.aspect == 1 ? 16 : (s.aspect == 2 ? 21 : 4);
    u.aspect_den = s.aspect == 1 ? 9 : (s.aspect == 2 ? 9 : 3);
  }
  if (CHANGED(texture_filter)) {
    u.has_texture_filtering = true, u.texture_filtering = s.texture_filter ? 1 : 0;
    if (play) host_settings().video_texfilter = u.texture_filtering;
  }
  if (CHANGED(fmv_filter)) {
    u.has_fmv_filter = true;
    // Back to the host's count from 0: launcher 4 becomes 3, and an out-of-range answer becomes 0.
    u.fmv_filter = (s.fmv_filter >= 1 && s.fmv_filter <= 4) ? s.fmv_filter - 1 : 0;
    if (play) host_settings().video_fmv_filter = u.fmv_filter;
  }
  if (CHANGED(antialiasing)) {
    u.has_antialiasing = true, u.antialiasing = s.antialiasing != 0;
    if (play) host_settings().video_aa = u.antialiasing ? 1 : 0;
  }
  if (CHANGED(geometry_correction)) {
    u.has_geometry_correction = true, u.geometry_correction = s.geometry_correction != 0;
    if (play) host_settings().video_geometry_correction = u.geometry_correction;
  }
  if (CHANGED(perspective_texturing)) {
    u.has_perspective_texturing = true, u.perspective_texturing = s.perspective_texturing != 0;
    if (play) host_settings().video_perspective_texturing = u.perspective_texturing;
  }
  if (CHANGED(window_width)) {
    u.has_window_width = true, u.window_width = s.window_width;
    if (play) host_settings().video_win_w = s.window_width;
  }
  if (CHANGED(renderer_index)) {
    u.has_renderer = true, u.renderer = std::clamp(s.renderer_index, 0, 2);
    if (play) host_settings().video_renderer = u.renderer;
  }
  if (CHANGED(supersampling))
    u.has_supersampling = true, u.supersampling = std::clamp(s.supersampling, 1, 4);
  if (CHANGED(internal_resolution))
    u.has_internal_resolution = true, u.internal_resolution = s.internal_resolution;
  // A new renderer alone is reason enough to recompute, because the upper limit of the factor
  // depends on it. This must stay after the renderer block, which has already put the new choice
  // into host_settings().
  if (play && (CHANGED(internal_resolution) || CHANGED(renderer_index))) {
    // The supersampling factor the chosen height needs, within what the renderer allows.
    const int M = host_settings().video_renderer == 1 ? 32 : 4;
    const int R = ref_lines();
    int L = s.internal_resolution;
    // Accepted are 1 to 8640 and -1. Anything else falls back to the height in force before the
    // launcher opened.
    if (!((L >= 1 && L <= 8640) || L == -1)) L = current_internal_res();
    int lines = L;
    if (L == -1) {
      const SDL_DisplayMode* mode = SDL_GetDesktopDisplayMode(SDL_GetPrimaryDisplay());
      // When SDL cannot name the desktop mode, 0 lines make the condition below false and the
      // factor becomes 1.
      lines = mode ? mode->h : 0;
    }
    // Rounded up so that the picture has at least the chosen height: 1080 at 240 lines needs (1080
    // + 239) / 240 = 5, which OpenGL takes as it is and the other renderers cut to 4. Native, or a
    // height not above the reference, gives 1.
    host_settings().video_scale =
        (L == -1 || L > 1) && R < lines ? std::min((lines + R - 1) / R, M) : 1;
    if (host_settings().video_scale < 1) host_settings().video_scale = 1;
    // Stores the choice and not the computed lines, so -1 keeps meaning the display's height.
    host_settings().video_internal_res = L;
  }
  if (CHANGED(screen_kind)) {
    u.has_crt_filter = true, u.crt_filter = std::clamp(s.screen_kind, 0, 3);
    if (play) host_settings().video_screen = u.crt_filter;
  }
  if (CHANGED(scanlines)) {
    u.has_scanlines = true, u.scanlines = s.scanlines != 0;
    if (play) host_settings().video_scanlines = u.scanlines ? 1 : 0;
  }
  if (CHANGED(scanline_strength) && s.scanline_strength >= 0) {
    u.has_scanline_strength = true, u.scanline_strength = s.scanline_strength / 100.0;
    if (play) host_settings().video_scanline_strength = static_cast<float>(u.scanline_strength);
  }
  if (CHANGED(vsync)) {
    u.has_vsync = true, u.vsync = vsync_code(s.vsync);
    if (play) host_settings().video_vsync = u.vsync;
  }
  if (CHANGED(frame_interp))
    u.has_frame_interpolation = true, u.frame_interpolation = s.frame_interp != 0;
  if (CHANGED(interp_fps))
    u.has_frame_interpolation_fps = true, u.frame_interpolation_fps = s.interp_fps;
  if (CHANGED(spu_hq)) {
    u.has_spu_hq = true, u.spu_hq = s.spu_hq != 0;
    if (play) host_settings().audio_spu_hq = u.spu_hq ? 1 : 0;
  }
  if (CHANGED(audio_rate)) {
    u.has_frequency = true, u.frequency = s.audio_rate;
    if (play) host_settings().audio_freq = u.frequency;
  }
  if (CHANGED(volume)) {
    u.has_volume = true, u.volume = std::clamp(s.volume, 0, 100);
    host_volume_set(u.volume);
  }
  if (CHANGED(rewind_enabled)) {
    u.has_rewind = true, u.rewind = s.rewind_enabled != 0;
    if (play) host_settings().rewind_enabled = u.rewind ? 1 : 0;
  }
  if (CHANGED(rewind_depth)) {
    u.has_rewind_depth = true, u.rewind_depth = s.rewind_depth > 0 ? s.rewind_depth : 50;
    if (play) host_settings().rewind_depth = u.rewind_depth;
  }
  if (CHANGED(rewind_interval)) {
    u.has_rewind_interval = true;
    u.rewind_interval = s.rewind_interval > 0 ? s.rewind_interval : 15;
    if (play) host_settings().rewind_interval = u.rewind_interval;
  }
  // has and value are pointers to members of UserSettings, while target points straight at the
  // host's running value. The code is checked against the hotkey's own default before it goes to
  // either place.
  for (int i = 0; i < k_host_pad_hotkey_count; ++i) {
    if (!CHANGED(assist_pads[i])) continue;
    const HostPadHotkeyKey& h = host_pad_hotkey_keys()[i];
    u.*h.has = true;
    u.*h.value = host_pad_code_checked(s.assist_pads[i], h.def);
    if (play) *h.target = u.*h.value;
  }
  for (size_t i = 0; i < 4; ++i) {
    // The GUID is compared too, since switching from one gamepad to another can leave the source
    // number as it was.
    if (CHANGED(sources[i]) || std::strcmp(s.pad_guids[i], before.pad_guids[i]) != 0) {
      std::string& src = st.player_source[i];
      // A gamepad source without a GUID keeps the earlier text if that already meant a gamepad, so
      // "auto" is not replaced by "gamepad". Only a player who had the keyboard or nothing gets
      // the general word.
      if (s.sources[i] == 1)
        src = "keyboard";
      else if (s.sources[i] == 0)
        src = "none";
      else if (s.pad_guids[i][0])
        src = s.pad_guids[i];
      else if (ZandrelV4::launcher_source_from_device(src) < 2)
        src = "gamepad";
      u.has_pad_device[i] = true, u.pad_device[i] = src;
    }
    // The order is the precedence: a mod's override, then the mode a locking game demands, then
    // the launcher's answer. With none of these the player's mode stays as it was.
    if (host_settings().mod_controller_mode_override[i] >= 0)
      st.player_pad_mode[i] = host_settings().mod_controller_mode_override[i];
    else if (st.lock_mode)
      st.player_pad_mode[i] = st.game_pad_mode[i];
    else if (CHANGED(pad_modes[i]) || s.sources[i] == 1)
      st.player_pad_mode[i] = s.pad_modes[i];
    // The launcher plays a keyboard player in D-Pad mode by its own rule, not by the player's
    // choice: the session runs as the launcher shows it, and the mode kept in settings.toml stays
    // as it was.
    if (CHANGED(pad_modes[i]) && s.sources[i] != 1)
      u.has_pad_mode[i] = true, u.pad_mode[i] = st.player_pad_mode[i];
    if (CHANGED(deadzones[i])) {
      // Percent back to stick units after clamping to 0..100; 100 gives the full 32767.
      st.player_deadzone[i] = std::clamp(s.deadzones[i], 0, 100) * 32767 / 100;
      u.has_pad_deadzone[i] = true, u.pad_deadzone[i] = st.player_deadzone[i];
      // The host setting holds a single dead zone, and it follows player 1.
      if (i == 0) host_settings().controller_deadzone = st.player_deadzone[0];
    }
  }
  if (CHANGED(memcard_enabled[0])) u.has_enable1 = true, u.enable1 = s.memcard_enabled[0] > 0;
  if (CHANGED(memcard_enabled[1])) u.has_enable2 = true, u.enable2 = s.memcard_enabled[1] > 0;
  st.memcard_enabled[0] = s.memcard_enabled[0] > 0;
  st.memcard_enabled[1] = s.memcard_enabled[1] > 0;
  if (CHANGED(multitap)) {
    st.multitap = s.multitap != 0;
    u.has_multitap = true, u.multitap = st.multitap;
  }
  if (CHANGED(multitap_analog)) {
    // force_digital_pads wins over the launcher's tick, so in that case the serial port code is
    // told 0.
    st.multitap_analog = s.multitap_analog != 0 && !host_settings().force_digital_pads;
    u.has_multitap_analog = true, u.multitap_analog = st.multitap_analog;
    sio_set_multitap_analog(st.multitap_analog ? 1 : 0);
  }
  // Runs after the multitap answer has been taken over, so the pad count reflects what the player
  // just chose.
  if (!st.multitap && st.players > 2)
    host_settings().offline_pad_count = host_offline_pad_count(st.players, false);
  for (int c = 0; c < 2; ++c) {
    // A cleared card field does not remove the card path; the previous one stays.
    if (!s.memcard_paths[c][0] || std::strcmp(s.memcard_paths[c], before.memcard_paths[c]) == 0)
      continue;
    st.memcard_path[c] = anchor_on_exe_dir(st.argv0.c_str(), s.memcard_paths[c]).string();
    (c == 0 ? u.has_card1 : u.has_card2) = true;
    (c == 0 ? u.card1 : u.card2) = st.memcard_path[c];
  }
  // The index is checked against the list before use, as it comes from outside this code.
  if (CHANGED(language) && s.language >= 0 &&
      static_cast<size_t>(s.language) < st.languages.size()) {
    st.language = st.languages[static_cast<size_t>(s.language)].code;
    u.has_language = true, u.language = st.language;
  }
#undef CHANGED
}

// settings.toml in the state folder, written only when the launcher changed something; paths
// stay relative to the program folder, as the reader takes them. A failure is said on standard
// error and, once the game runs, on screen.
void save_settings(const HostStartup& st, const ZandrelV4::UserSettings& loaded) {
  // loaded is the copy taken before read_back, so a launcher visit without changes leaves the file
  // untouched.
  if (st.settings == loaded) return;
  const char* argv0 = st.argv0.c_str();
  std::string why;
  const fs::path path = host_state_dir(argv0, &why) / "settings.toml";
  std::string err;
  // A reason in why means there is no usable state folder. The write is then not attempted, and
  // that reason is reported in place of a write error.
  if (why.empty() &&
      ZandrelV4::write_file_atomically(
          path, ZandrelV4::user_settings_text(st.settings, exe_dir_from_argv(argv0)), err))
    return;
  const std::string cause = why.empty() ? err : why;
  std::fprintf(stderr, "zandrel: launcher settings not saved: %s\n", cause.c_str());
  host_osd_push(("Settings not saved: " + cause).c_str(), 8000);
}

// Result 0: the BIOS and the disc the launcher chose are remembered.
void apply_play(HostStartup& st, const std::string& bios, bool bios_usable) {
  const char* argv0 = st.argv0.c_str();
  host_settings().auto_skip_fmv = 0;
  host_settings().turbo_loads_enabled = 0;
  // Without a usable pick, bios.cfg is given an empty path and the session goes to the bundled
  // BIOS. bios_chosen becomes false, so a later launcher_bios consults bios.cfg instead of showing
  // the bundled file as the player's choice.
  if (bios_usable && !bios.empty()) {
    st.bios_path = bios;
    st.bios_chosen = true;
    write_cached_path(argv0, "bios.cfg", bios);
  } else {
    write_cached_path(argv0, "bios.cfg", fs::path());
    st.bios_path = "bios/openbios.bin";
    st.bios_chosen = false;
  }
  if (!st.default_disc.empty()) {
    // Normalised before it is remembered; the comparison at the end of run_launcher relies on this
    // form.
    st.default_disc = normalize_disc_path_for_launch(st.default_disc);
    write_cached_path(argv0, "disc.cfg", st.default_disc);
  }
}

// Set at the first Play and never cleared while the process lives. From then on a reopened
// launcher ignores the command line's disc.
bool s_played = false;

}  // namespace

bool host_launcher_played() { return s_played; }

namespace {

// One launcher window: what it was given, what it answered, and the answer read back into the
// host. `failure`, when not empty, is shown over it: why the last Play did not start the game.
HostLauncherAnswer run_launcher(HostStartup& st, PsxNetplayConfig& netplay,
                                const std::string& failure) {
  const HostCommandLine& cli = *st.cli;
  launcher_boot_timing_mark("host:before_sdl_init");
  host_sdl_skip_unreachable_wayland();
  // Without video or gamepad support no window is possible; host_launcher_handoff treats this
  // answer as leave to start the game without a launcher.
  if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) return HostLauncherAnswer::unavailable;
  launcher_boot_timing_mark("host:after_sdl_init");
  recomp_launcher_set_preserve_sdl(1);

  const std::string dir = exe_dir_from_argv(st.argv0.c_str()).string();
  // When this is false, launcher_bios is skipped and any path the launcher returns is treated as
  // empty, both for settings.toml and for the session.
  const bool bios_usable = psx_bios_has_selectable() || psx_bios_registry_count == 0 ||
                           psx_bios_module_supported(dir.c_str());
  std::string bios = bios_usable ? launcher_bios(st) : std::string();
  // The files the launcher reads and rewrites live in the writable-state folder, as the game
  // reads them (the gamepad file is found beside keybinds.ini, the window size in the folder).
  host_settings().rui_keybinds_path =
      host_state_file_kept(st.argv0.c_str(), "keybinds.ini").string();
  host_settings().rui_config_ini_path =
      host_state_file_kept(st.argv0.c_str(), "config.ini").string();
  host_state_file_kept(st.argv0.c_str(), "input.ini");
  host_state_file_kept(st.argv0.c_str(), "launcher-window.ini");
  host_launcher_set_startup(&st);
  std::string disc = st.default_disc;
  // After Play the launcher's own pick is shown again, not the command line's disc.
  if (!s_played && cli.disc_path && cli.disc_path[0]) {
    const std::string n = normalize_disc_path_for_launch(cli.disc_path);
    std::error_code ec;
    // A command-line disc that does not exist is passed over and the remembered one stays.
    if (fs::exists(n, ec)) disc = n;
  }

  RecompLauncherCSettings settings;
  fill_settings(settings, st, bios);
  RecompLauncherCConfig config;
  Tables tables;
  fill_config(config, tables, st);

  // Setup checks: what the launcher shows (setup needed, emptied paths); they never stop start-up.
  RecompLauncherCBiosVerify bv{};
  bool bios_ready = false;
  // Only a verified dump stays on show. Otherwise the field is emptied and the check is repeated
  // without a path; that verdict then decides whether the BIOS counts as ready.
  if (settings.bios_path[0] && ae_bios_verify(settings.bios_path, &bv) && bv.usable) {
    const std::string r = resolve_bios_path(settings.bios_path, st.argv0.c_str());
    std::error_code ec;
    if (fs::exists(r, ec))
      copy_text(settings.bios_path, sizeof settings.bios_path, canonical_or_absolute(r));
    bios_ready = true;
  } else {
    settings.bios_path[0] = '\0';
    bios_ready = ae_bios_verify("", &bv) && bv.usable;
  }
  // A disc that is there but not ready is still handed over: the launcher shows it with its
  // verdict and the reason, rather than an older remembered pick in its place. One that is not
  // there gives way to disc.cfg's, as at start-up.
  bool disc_ready = false;
  std::error_code ec;
  if (!disc.empty() && fs::exists(disc, ec)) {
    const DiscImageCheck check = validate_disc_image(disc, st.game_id);
    // The image must open, hold a file system and carry the serial of this game; failing one of
    // these leaves setup required.
    disc_ready = check.opened && check.iso_found && check.serial_ok;
  } else {
    disc.clear();
  }
  config.setup_required = !(bios_ready && disc_ready);
  // The mods subsystem's provider table (its hide switch set from the settings at start-up).
  config.mods = ZandrelV4::mod_runtime_launcher_provider();
  // Set before the setup host is applied: the player's picks it keeps go to this folder too.
  std::string state_why;
  // Like settings_warning below, this string is a local that the config only points to, so it must
  // live until the window call returns.
  const std::string state_dir = host_state_dir(st.argv0.c_str(), &state_why).string();
  const std::string settings_warning =
      state_why.empty() ? std::string() : "Changed settings cannot be saved: " + state_why + ".";
  config.state_dir = state_dir.c_str();
  psx_game_codegen_setup_apply(&config);
  // prepare_generate is read only now because the setup call above is handed the config and may
  // fill it in. bios_used, set by fill_config, is replaced below for the same reason.
  host_settings().lnch_can_regen =
      config.prepare_generate ? 1 : (psx_bios_registry_count == 0 ? 1 : 0);
  config.bios_used = (psx_bios_module_supported(dir.c_str()) || psx_bios_has_selectable())
                         ? 1
                         : host_settings().lnch_can_regen;

  launcher_boot_timing_mark("host:setup_checks_done");
  // What the launcher showed when it opened, so that only what the player changed is taken back.
  RecompLauncherCSettings given = settings;
  config.opened_settings = &given;
  // Taken before read_back changes st.settings; save_settings compares against it.
  const ZandrelV4::UserSettings loaded = st.settings;
  const std::string given_disc = disc;
  config.settings_warning = settings_warning.empty() ? nullptr : settings_warning.c_str();
  // The line as a sentence: without the program's prefix, its first letter raised.
  std::string shown_failure = failure.rfind("zandrel: ", 0) == 0 ? failure.substr(9) : failure;
  // With the prefix removed above, "zandrel: disc not found" is shown as "Disc not found". Only a
  // to z is raised; other first characters stay.
  if (!shown_failure.empty() && shown_failure[0] >= 'a' && shown_failure[0] <= 'z')
    shown_failure[0] = static_cast<char>(shown_failure[0] - 'a' + 'A');
  config.start_failure = shown_failure.empty() ? nullptr : shown_failure.c_str();
  char out[1024] = "";
  const std::string title =
      (st.game_name.empty() ? std::string("PSX") : st.game_name) + " - Launcher";
  launcher_boot_timing_mark("host:before_run_window");
  // The launcher window, unless a test program registered a stand-in of its own.
  if (!launcher_has_front_end()) launcher_set_front_end(launcher_window_front_end());
  // A termination signal while the launcher waits closes it; start-up then stops in order.
  launcher_set_stop_query(psx_soft_exit_requested);
  // Blocks until the window is done. settings goes in as the opening state and comes back edited,
  // while out receives the path of the disc to start.
  const int result = recomp_launcher_run_window(title.c_str(), &settings, &config, dir.c_str(),
                                                disc.c_str(), out, sizeof out);
  launcher_boot_timing_mark("host:after_run_window");

  if (result == RECOMP_LAUNCHER_RELAUNCH) {
    // When the launcher named no disc, the relaunched program gets the one that was on show.
    if (!out[0]) copy_text(out, sizeof out, disc);
    std::printf("zandrel: relaunch after generate/rebuild\n");
    // Buffered output would be lost when the process is replaced, so it is flushed first.
    std::fflush(stdout);
    std::string worker_error;
    host_overlay_worker_join(worker_error);  // the relaunch replaces this process
    psx_game_codegen_relaunch_or_exit(out);
    return HostLauncherAnswer::closed;  // not reached: the relaunch replaces or ends the process
  }
  // Any other result means no window was shown, so nothing is read back and the settings stay as
  // loaded.
  if (result != RECOMP_LAUNCHER_PLAY && result != RECOMP_LAUNCHER_CLOSED)
    return HostLauncherAnswer::unavailable;

  read_back(st, settings, given, result, out);
  // Only a changed path becomes a saved choice. Clearing the field removes the key; a path that
  // does not resolve to a file is kept as it was entered.
  if (std::strcmp(settings.bios_path, given.bios_path) != 0) {
    const std::string chosen =
        (bios_usable && settings.bios_path[0])
            ? [&] {
                const std::string r = resolve_bios_path(settings.bios_path, st.argv0.c_str());
                std::error_code e2;
                return fs::exists(r, e2) ? canonical_or_absolute(r)
                                         : std::string(settings.bios_path);
              }()
            : std::string();
    st.settings.has_bios_path = !chosen.empty();
    st.settings.bios_path = chosen;
  }
  if (result == RECOMP_LAUNCHER_CLOSED) {
    save_settings(st, loaded);
    std::printf("zandrel: launcher closed; exiting.\n");
    std::fflush(stdout);
    // Start-up ends with this answer, so SDL is shut down here; on Play it stays initialised for
    // the game.
    SDL_Quit();
    return HostLauncherAnswer::closed;
  }
  // Worked out again even when the player left the path alone, because apply_play needs the BIOS
  // for this session and writes it to bios.cfg.
  const std::string chosen_bios =
      (bios_usable && settings.bios_path[0])
          ? [&] {
              const std::string r = resolve_bios_path(settings.bios_path, st.argv0.c_str());
              std::error_code e2;
              return fs::exists(r, e2) ? canonical_or_absolute(r) : std::string(settings.bios_path);
            }()
          : std::string();
  s_played = true;
  host_launcher_read_netplay_request(settings.netplay_session, st.players, netplay);
  apply_play(st, chosen_bios, bios_usable);
  // Must follow apply_play, which normalises default_disc. The disc shown at opening is normalised
  // too, so another spelling of the same path does not count as a new choice.
  if (!st.default_disc.empty() &&
      (given_disc.empty() || normalize_disc_path_for_launch(given_disc) != st.default_disc)) {
    st.settings.has_disc_path = true;
    st.settings.disc_path = st.default_disc;
  }
  // Comes last, so that the BIOS and disc choices recorded above are part of what is written.
  save_settings(st, loaded);
  return HostLauncherAnswer::play;
}

}  // namespace

// False only when the player closed the launcher. A skipped or unavailable launcher returns true,
// and start-up goes on with the values it already has.
bool host_launcher_handoff(HostStartup& st, PsxNetplayConfig& netplay) {
  const HostCommandLine& cli = *st.cli;
  // force_launcher overrides all three ways of skipping. PSX_NO_LAUNCHER counts by being set at
  // all, so even a value of 0 skips the launcher.
  if (!cli.force_launcher &&
      (std::getenv("PSX_NO_LAUNCHER") || cli.no_launcher || st.skip_launcher))
    return true;
  return run_launcher(st, netplay, std::string()) != HostLauncherAnswer::closed;
}

// Opens the window regardless of the skip switches, and returns the full answer so the caller can
// tell a closed launcher from one that could not be shown.
HostLauncherAnswer host_launcher_show_failure(HostStartup& st, PsxNetplayConfig& netplay,
                                              const std::string& reason) {
  return run_launcher(st, netplay, reason);
}
