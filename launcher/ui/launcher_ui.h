// The launcher's screens in Dear ImGui: the shared widgets and pictures, the panel registry, the
// views, footer and dialogs, font atlas and input routing. Everything here runs on the main
// thread inside the frame loop (launcher_backend_run). Screens built elsewhere (the netplay
// screens and the assist tools page) join through launcher_ui_register_screens; until they do,
// their places say that they are not in this build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "launcher_frontend.h"
#include "launcher_window.h"

union SDL_Event;

// ---- Screens that join the launcher from outside this module (all optional) ----
struct LauncherUiScreens {
  // Views 3, 5, 7 and 8, and the netplay dialogs and footers.
  void (*draw_netplay)(LauncherModel* m, const LauncherTheme& t);
  void (*draw_assist_tools)(LauncherModel* m, const LauncherTheme& t);
  void (*draw_lobby)(LauncherModel* m, const LauncherTheme& t);
  void (*draw_netplay_mode_page)(LauncherModel* m, const LauncherTheme& t);
  void (*draw_netplay_dialogs)(LauncherModel* m, const LauncherTheme& t);
  void (*draw_netplay_footer)(LauncherModel* m, const LauncherTheme& t, float x0, float y0, float w,
                              float r);
  // Called with every pad event while no capture runs (controller view auto-map, etc.).
  bool (*automap_running)(void);
};
void launcher_ui_register_screens(const LauncherUiScreens* screens);
const LauncherUiScreens& launcher_ui_screens(void);

// ---- Widgets and assets ----
extern const LauncherTheme* g_th;
std::string asset(const char* name);
void elide_left(const char* text, float width, char* out, size_t out_size);
bool setup_plat_contains_ci(const char* haystack, const char* needle);
bool neon_cta(const char* id, const char* label, float w, float h, bool enabled, bool arrow);
void eyebrow_tracked(const char* text);
void state_mark(bool ok, const LauncherTheme& t);
void row_label(const char* text, const LauncherTheme& t);
void row_label_right(const char* text, const LauncherTheme& t, float width);
const char* tr(const char* text);  // launcher_i18n_text
// The last path component (after the last slash or backslash).
const char* path_tail(const char* path);
// A delayed tooltip over the last item (shown also when it is disabled).
void tooltip_delayed(const char* text);
void tooltip_now(const char* text);

// ---- Pictures loaded by the frame loop ----
extern LauncherTexture g_boxart, g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark, g_cart[5],
    g_tpak, g_verdict_ok, g_verdict_warn, g_verdict_bad, g_verdict_none, g_memcard;
extern LauncherGamepadInfo g_pads[8];
extern int g_pad_count;

// ---- Fonts and style ----
struct EmojiSprite {
  std::string text;
  uint32_t codepoint;
  int width, height;
  std::vector<unsigned char> pixels;
  bool ready;
  int rect_id;
};
extern std::vector<EmojiSprite> g_emoji_sprites;
extern int g_emoji_px;
extern int64_t g_emoji_sprite_bytes;
extern bool g_emoji_atlas_dirty;
// Draws the sequence into the sprite at px pixels and counts its bytes; false leaves it text.
bool emoji_sprite_render(EmojiSprite& e, const char* seq, size_t len, int px);
// What the atlas build did, for the tests: the fonts merged and the main font's origin.
struct FontBuildReport {
  bool main_from_file;
  int merged;
  float density;
};
FontBuildReport apply_scale(const LauncherTheme& t, float scale, const std::string fonts[4]);
void apply_style(const LauncherTheme& t);

// ---- Input routing ----
extern bool s_pad_nav_armed;
// True when the event goes on to ImGui.
bool launcher_route_event(LauncherPlatform* p, LauncherModel* m, SDL_Event* e);
void launcher_dpad_poll(LauncherModel* m);

// ---- File picks (the request record and the built-in browser: ui_file_browser.h) ----
using PickDone = void (*)(LauncherModel* m, const char* path);
enum { kPickOpen = 0, kPickSave = 1, kPickFolder = 2 };
void ui_pick(LauncherModel* m, int kind, const char* title, const char* const* patterns, int count,
             const char* filter_label, PickDone done);

// ---- Panel registry ----
struct LauncherPanel {
  const char* id;
  int32_t page;
  int32_t slot;
  bool (*available)(const LauncherModel* m);
  void (*draw)(LauncherModel* m, const LauncherTheme* t);
};
extern const LauncherPanel kPanelRegistry[13];
const LauncherPanel* find_composed(const char* const* list, const char* id, const LauncherModel* m);
extern "C" {
const LauncherPanel* launcher_panels_all(void);
const LauncherPanel* launcher_panel_find(const char* id);
bool launcher_panel_available(const LauncherPanel* panel, const LauncherModel* m);
}

// ---- Views and panels ----
extern bool g_game_fill_h, g_save_fill_h, g_settings_two_col;
void draw_ui(LauncherModel* m, const LauncherTheme& t, float width);
void draw_dashboard(LauncherModel* m, const LauncherTheme& t, float width);
void draw_settings(LauncherModel* m, const LauncherTheme& t);
void draw_footer(LauncherModel* m, const LauncherTheme& t);
void draw_dialogs(LauncherModel* m, const LauncherTheme& t);
void draw_setup_progress_modal(LauncherModel* m, const LauncherTheme& t);
void draw_verdict_block(LauncherModel* m, const LauncherTheme& t, float width);
void draw_game_panel(LauncherModel* m, const LauncherTheme& t, bool fill);
void draw_memcard_slot(LauncherModel* m, const LauncherTheme& t, int slot);
// The password and battery-save lines (the save panel of cartridge consoles, the game panel's end).
void draw_save_row(LauncherModel* m, const LauncherTheme& t);
void panel_game_draw(LauncherModel* m, const LauncherTheme* t);
void panel_save_draw(LauncherModel* m, const LauncherTheme* t);
void panel_identity_draw(LauncherModel* m, const LauncherTheme* t);
void panel_video_draw(LauncherModel* m, const LauncherTheme* t);
void panel_audio_draw(LauncherModel* m, const LauncherTheme* t);
void panel_system_draw(LauncherModel* m, const LauncherTheme* t);
void row_fullscreen(LauncherModel* m, const LauncherTheme& t);
void row_window_scale(LauncherModel* m, const LauncherTheme& t);
void row_run_ahead(LauncherModel* m, const LauncherTheme& t);
void draw_aspect_row(LauncherModel* m, const LauncherTheme& t);

// ---- Pure layout rules (tested without a window) ----
// What the game panel reserves under the art besides its layout's base height.
struct GamePanelExtras {
  int disc_count;
  bool sram, password, bios_missing_named, msu1_offer;
};
// Art height of the game panel for a region height (verdict layout: 318 reserved, compact: 198).
float game_panel_art_height(float region_height, bool verdict_layout, const GamePanelExtras& x);
// A battery-save file name fitted into `width`: cut at its end with an ellipsis (inside a frame).
std::string save_row_fit_name(const char* name, float width);
int save_panel_columns(float available_width, float gap, int slots);
bool settings_two_columns(float avail, float gap, float min_col);
// The lobby header's label: "LOBBY" without a mods provider, else the enabled features the mod
// list shows ("Mods: %s", "Mods: %s +%d more") or "Mods: vanilla match".
std::string lobby_header_label(const RecompLauncherCModProvider* p);
// The disabled Play button's tooltip, the first rule that applies.
std::string play_disabled_tooltip(const LauncherModel* m);
// Setup progress: whether a status line is a warning, and the status fitted into two lines by
// `fits` (true when the text fits); never splits a UTF-8 character.
bool progress_status_is_warning(const char* job_text, const char* status);
std::string progress_fit_status(const std::string& status, bool (*fits)(const std::string&, void*),
                                void* user);

// ---- Shader presets ----
struct ShaderPresetEntry {
  std::string label;
  std::string path;
};
void refresh_shader_presets(void);
// Scans a given root (the tests' folders); refresh_shader_presets scans asset("assets/shaders").
void shader_presets_scan(const std::string& root, std::vector<ShaderPresetEntry>& out);
std::string shader_preset_label(const std::string& relative);
bool shader_path_matches(const char* preset, const char* setting);
void draw_shader_row(LauncherModel* m, const LauncherTheme& t);

// ---- Frame loop ----
extern "C" const char* launcher_backend_name(void);
