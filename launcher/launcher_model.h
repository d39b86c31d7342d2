// LauncherModel: the launcher's whole state behind its screens. Built once per launcher run from
// the host's two records (launcher_model_init), edited only through the launcher_model_ and
// launcher_binds_ operations, and written back by launcher_model_commit. LauncherSystemProfile
// describes one console; the model points at the one its configuration names.
#pragma once

#include <cstdint>

#include "launcher_capi.h"

struct LauncherPadButton {
  const char* name;
  int64_t store_index;
};

struct LauncherPadMode {
  int32_t id;
  const char* label;
  int32_t button_count;
};

struct LauncherModel;

struct LauncherSystemProfile {
  const char* id;
  const char* display_name;
  const char* binds_id;
  const char* media_noun;
  const LauncherPadButton* pad_buttons;
  int32_t pad_button_count;
  const char* pad_image;
  const char* pad_image_analog;
  const char* pad_image_digital;
  int32_t max_players;
  int32_t unread_0;
  int32_t bind_columns;
  const LauncherPadMode* pad_mode_list;
  int32_t pad_mode_count;
  int32_t pad_bindings_offered;
  const int32_t* bind_grid;
  int32_t bind_grid_cols, bind_grid_rows;
  int32_t has_paks;
  int32_t save_kind;
  int32_t save_columns;
  int (*memcard_probe)(LauncherModel* model, int slot);
  int32_t unread_1[16];
  int32_t ws_cells;
  int32_t unread_2;
  int32_t uses_disc;
  int (*disc_probe)(LauncherModel* model, RecompLauncherCDiscVerify* out);
  uint32_t hotkey_rows;
  const char* const* panels_dashboard;
  const char* const* panels_settings;
  const char* const* panels_controller;
  const char* const* screen_kinds;
  int32_t screen_kind_count;
  const char* const* file_patterns;
  int32_t file_pattern_count;
  const char* file_filter_label;
  const char* const* renderer_names;
  int32_t fixed_sample_rate;
  const char* brand_image;
  const char* wordmark_image;
};

extern const LauncherSystemProfile kSystemProfilePsx, kSystemProfileSnes, kSystemProfileN64,
    kSystemProfileGenesis, kSystemProfileGba, kSystemProfileNes, kSystemProfileGbc,
    kSystemProfileGb, kSystemProfileNds, kSystemProfile_smsgg, kSystemProfile_vb;

inline constexpr int kLauncherPathMax = 512;

// What the launcher ends with: Play (or Resume), Quit, or a relaunch into another program.
enum LauncherAction : int32_t {
  LAUNCHER_ACTION_NONE = 0,
  LAUNCHER_ACTION_PLAY = 1,
  LAUNCHER_ACTION_QUIT = 2,
  LAUNCHER_ACTION_RELAUNCH = 3,
};

struct LauncherModel {
  // identity
  const char* title;
  const char* region;
  const char* system_name;
  const char* rom_sidecar_name;
  const char*
      boxart_path;  // the configuration's box art; null or empty: the launcher's placeholder
  // configuration flags and texts
  bool widescreen_offered, msu1_offered;
  const char* msu1_help;
  const char* msu1_patch_path;
  bool msu1_patch_offered, msu1_patch_decided;
  bool sram_named;
  const char* sram_path;
  bool solar_offered, in_game, open_launcher_hotkey_offered, integer_scale_offered, hd_pack_offered;
  bool identity_offered;          // the identity panel is offered
  bool assist_tools_available;    // the assist tools page is offered
  const char* assist_tools_text;  // the configuration's text for that page; may be null
  const char* credits_text;       // the main screen's Credits page text; may be null
  const char* identity_text;      // shown under the identity panel's name field; may be null
  // memory-card summaries (slots 1 and 2)
  uint16_t memcard_used_mask[2];
  char memcard_reason[2][96];  // why an inspected file is no card, "" for a card or none
  bool memcard_fresh[2], memcard_readable[2], memcard_inspected[2];
  char memcard_status[2][256];  // why the last New card was not made; empty when it was
  // host callbacks
  int (*disc_verify)(const char*, RecompLauncherCDiscVerify*);
  int (*memcard_inspect)(const char*, RecompLauncherCMemcard*);
  int (*bios_verify)(const char*, RecompLauncherCBiosVerify*);
  int (*bios_verify_ex)(void*, const char*, const char*, RecompLauncherCBiosVerify*);
  void* bios_verify_ex_data;
  bool sidecar_mode;
  void (*persist_setup)(void*, const char*, const char*);
  void (*persist_setup_discs)(void*, const char* const*, int, const char*);
  void* persist_setup_user;
  // setup-host copies
  int (*prepare_disc)(const char*, char*, size_t, char*, size_t);
  LauncherJobFn prepare_generate, rebuild_game, pgo_optimize, fmv_timing;
  int (*bios_prepare)(const char*, char*, size_t, SetupProgressFn, void*);
  const char* bios_prepare_texts[5];
  const char *generate_label, *generate_note, *generate_bios_label, *generate_bios_progress,
      *generate_done_text, *rebuild_progress, *rebuild_done_text, *pgo_progress, *pgo_done_text,
      *fmv_timing_progress_text, *fmv_timing_done_text;
  bool generate_uses_selected_disc, rebuild_after_generate, relaunch_after_build, generate_required,
      rebuild_available;
  int (*toolchain_is_ready)(void);
  int (*ensure_toolchain)(int, const char*, char*, size_t, SetupProgressFn, void*);
  int (*toolchain_update_available)(char*, size_t, char*, size_t);
  // generation result
  bool sources_generated;
  char relaunch_path[kLauncherPathMax];
  // configuration lists
  const char* const* audio_device_labels;
  int32_t audio_device_count;
  const char* const* renderer_labels;
  const char* const* renderer_ids;
  int32_t renderer_count;
  const char* renderer_note;
  const char* const* ir_labels;
  const int32_t* ir_values;
  int32_t ir_count;
  const char* ir_note;
  // capability bytes
  bool binding_list_hidden, mouse_source_offered, gyro_offered, scaling_filter_offered,
      affine_filter_offered, frame_blend_offered, run_ahead_offered, shader_offered;
  // netplay link
  bool netplay_available, netplay_views_active;
  void (*netplay_view_notify)(int);
  void* netplay_lists;
  int32_t netplay_list_count;
  bool setup_host_present;
  RecompLauncherCNetplayCallbacks* netplay;
  RecompLauncherCModProvider* mods;
  // ROM patch link
  bool rom_patch_offered;
  const char* rom_patch_note;  // shown under the Mods view's ROM-patch box; may be null
  bool virtual_stylus_offered;
  // view configuration
  const char* const* aspect_labels;
  int32_t aspect_label_count;
  bool aspect_experimental;
  const char* aspect_title;    // the aspect row's label; null or empty: "Aspect ratio"
  const char* aspect_tooltip;  // shown over the aspect row when set
  bool controller_panel_hidden;
  bool adaptive_view_offered;
  const char* const* display_layout_labels;
  int32_t display_layout_count;
  bool host_shortcuts_offered;
  const char* const* host_shortcut_labels;
  int32_t host_shortcut_count;
  int32_t assist_min, assist_max;
  int32_t host_shortcut_key_defaults[8];
  int32_t host_shortcut_keymap_rows[8];  // -1: the key lives in cur.assist_keys
  const char* settings_warning;
  int32_t host_shortcut_pad_defaults[8];
  // players and identity
  int32_t player_count;
  uint32_t expected_crc32;
  bool has_expected_crc32;
  const uint8_t (*expected_sha256)[32];
  uint64_t expected_sha256_count;
  const char* const* expected_sha1;
  uint64_t expected_sha1_count;
  bool pad_modes_offered, pad_mode_per_player, window_size_offered, renderer_offered,
      supersampling_offered, antialiasing_offered, texture_filter_offered, screen_kind_offered,
      frame_interp_offered, spu_hq_offered, skip_fmv_offered, bios_used,
      perspective_texturing_offered, rewind_offered, vsync_offered, fmv_filter_offered,
      scanlines_offered;
  int32_t aspect_choices;
  int32_t fixed_pad_mode;
  // The disc/ROM picker's and the BIOS picker's own patterns (count 0: the profile's or none).
  const char* const* rom_patterns;
  int32_t rom_pattern_count;
  const char* rom_filter_label;
  const char* bios_label;  // the firmware the console needs by name; null: the general BIOS form
  const char* const* bios_patterns;
  int32_t bios_pattern_count;
  const char* bios_filter_label;
  bool deadzone_offered;
  const char* media_noun;
  const char* const* language_labels;
  int32_t language_count;
  const char* game_region_text;  // the configuration's game_region, for the fallback disc identity
  // console profile
  const LauncherSystemProfile* profile;
  // disc or ROM selection
  bool media_selected;
  char media_path[kLauncherPathMax];
  char media_sha1_hex[41];
  char media_label[128];
  char media_size_label[48];
  bool media_crc_ok, media_sha256_ok, media_sha1_ok;
  char patched_rom_path[kLauncherPathMax];
  char patched_rom_sha1[41];
  const RecompLauncherCDisc* disc_set;
  int32_t disc_set_count;
  int32_t disc_set_selected;
  char disc_slot_paths[8][kLauncherPathMax];
  char disc_slot_labels[8][32];
  RecompLauncherCDiscVerify disc_check;
  bool disc_checked;  // a host check filled disc_check (else its verdict is "unknown")
  // settings
  RecompLauncherCSettings cur;
  RecompLauncherCSettings defaults;
  // view state
  bool defaults_available, saves_settings_file;
  int32_t view;
  int32_t action;  // a LauncherAction: what the launcher ends with, NONE while it runs
  int32_t edited_player;
  bool skip_confirm_open;
  // setup wizard
  bool pgo_confirm_open, fmv_timing_confirm_open, wizard_open;
  int32_t wizard_step;
  bool toolchain_download, toolchain_done, toolchain_update_pending, toolchain_update_skipped;
  char toolchain_installed_version[64], toolchain_offered_version[64];
  char toolchain_zip_path[kLauncherPathMax];
  // BIOS status
  bool bios_ok, bios_crc_differs, bios_needs_backend;
  char bios_status[256];
  bool bios_builtin_only, bios_refused, bios_confirm_open;
  char pending_bios_path[kLauncherPathMax];
  bool wizard_return, previous_bios_saved;
  char previous_bios_path[kLauncherPathMax];
  bool bios_play_prompt_open;
  // background job
  bool job_running;
  float job_pulse, job_progress;
  char job_title[128], job_text[256], job_error[256];
  // netplay screens
  char np_player_name[64], np_lobby_url[256], np_lobby_title[96];
  bool restore_confirm_open;
  bool close_confirm_open;  // "A job is running. Close anyway?"
  // pads
  int32_t pad_instance[8];
  char pad_display_name[8][64];
  // capture state
  bool capture_active;
  int32_t capture_row, capture_slot;
  bool capture_pad, map_all_active, map_all_wait_release;
  int32_t map_all_step;
  bool capture_accepts_mouse, camera_capture_active;
  int32_t camera_capture_row;
  bool capture_assist, hotkey_capture_active;
  int32_t hotkey_capture_row;
  // binding display texts
  char bind_key_names[8][24][32];
  char bind_key_alt_names[8][24][32];
  char bind_pad_labels[8][24][32];
  char camera_bind_names[12][32];
  char hotkey_texts[18][32];
  // Why the last binding or hotkey change was not saved (empty after one that was).
  char bind_save_error[256];
  // NES Zapper switches: aimed with the mouse; crosshair drawn.
  bool zapper_mouse, zapper_crosshair;
  // Cartridge extras: the game password kept in a text file or a record inside a save file.
  bool zapper_offered;
  const char* password_text_path;
  const char* password_save_path;
  const char* password_row_default_label;  // the password line's label for a text file
  const char* password_row_label;          // its label for a record inside a save file
  int32_t password_save_size, password_record_offset;
  char password_text[128];
  // ROM patches: the patched-ROM cache folder, the patched image's expected SHA-1 and the
  // message of the last patch operation.
  const char* rom_patch_cache_dir;
  const char* rom_patch_expected_sha1;
  char patch_status_text[256];
  // Netplay screens' shared state (netplay/launcher_netplay.h).
  char np_status[256];
  int32_t np_room_players;  // remembered player count of the current room
  bool np_lan;  // the current room is LAN / Direct IP only (stands for in_room without that slot)
  bool np_host_lan;  // the room Host Lobby would create is LAN / Direct IP only
  bool np_list_requested;
  char np_room_address[64];
  int32_t np_selected_lobby;  // below 0: none
  RecompLauncherCLocalAddress np_addresses[8];
  int32_t np_address_count;
  char np_host_address[64], np_preferred_address[64];
  char np_name_edit[64], np_name_error[128];
  bool np_name_modal_open, np_password_modal_open;
  char np_direct_password[64];
  char np_direct_address[64], np_direct_port[16];
  char np_port[16];  // port of the room to create
  char np_lobby_name_error[128];
  bool np_relay_by_host, np_host_modal_open, np_name_prompt_shown;
  char np_host_password[64];
  int32_t np_input_delay, np_input_prediction, np_host_players;
  bool np_rollback;
  // The netplay page and lobby screens (ui/ui_netplay_*.cpp): the page's kind (1 LAN / Direct
  // IP, 2 online), the two chat lines with their last-seen message and refocus request, and the
  // requests that open the automatch, report, moderation-list and direct / network dialogs.
  int32_t np_connect_state;
  char np_server_chat_input[256], np_lobby_chat_input[256];
  uint32_t np_server_chat_seen, np_lobby_chat_seen;
  bool np_server_chat_refocus, np_lobby_chat_refocus;
  bool np_automatch_open, np_match_found_shown, np_report_open, np_ignore_list_open;
  bool np_direct_modal_open, np_network_modal_open;
  char np_report_message_id[40], np_report_sender[64], np_report_note[512], np_report_error[128];
  int32_t np_report_reason;
  uint8_t np_lobby_flags[2];  // the Lobby Settings and Lobby Mods dialogs are open
  bool np_manual_input_delay, np_manual_input_prediction;
  uint8_t np_room_flags[2];  // the room's two flags (table slots 34 and 37), kept as read
  char np_mod_status[256];   // the Lobby Mods dialog's last problem
  // Transfer Pak ports.
  int32_t pak_port_count;
  int (*tpak_inspect)(const char*, const char*, RecompLauncherCTpakSummary*);
  RecompLauncherCTpakSummary tpak_summary[4];
  bool tpak_inspected[4];
};

// Copies at most size - 1 characters and always terminates (nothing for a null or empty buffer).
void safe_copy(char* dst, size_t size, const char* text);

// State, profiles and initialisation.
void launcher_model_init(LauncherModel* m, const RecompLauncherCSettings* settings,
                         const RecompLauncherCConfig* config, const char* initial_path);
void launcher_model_commit(LauncherModel* m, RecompLauncherCSettings* settings);
void launcher_model_set_view(LauncherModel* m, int view);
void launcher_model_open_config(LauncherModel* m, int player);
int launcher_model_can_restore_defaults(const LauncherModel* m);
void launcher_model_request_restore_defaults(LauncherModel* m);
void launcher_model_restore_defaults(LauncherModel* m);
void launcher_model_cancel_restore_defaults(LauncherModel* m);
const char* launcher_view_name(int view);
const char* launcher_button_name(int i);
const char* launcher_hotkey_name(int i);
const char* launcher_model_player_src_label(const LauncherModel* m, int player);
int lps_streq_ci(const char* a, const char* b);
int lm_same_cache_name(const char* a, const char* b);
const LauncherSystemProfile* launcher_profile_for(const RecompLauncherCConfig* config);

// Display, audio and system settings.
void launcher_model_cycle_scale(LauncherModel* m);
void launcher_model_set_scale(LauncherModel* m, int s);
const char* launcher_model_scale_label(const LauncherModel* m);
void launcher_model_cycle_window_size(LauncherModel* m);
const char* launcher_model_window_size_label(const LauncherModel* m);
void launcher_model_cycle_fullscreen(LauncherModel* m);
void launcher_model_set_fullscreen(LauncherModel* m, int v);
void launcher_model_toggle_fullscreen(LauncherModel* m);
const char* launcher_model_fullscreen_label(const LauncherModel* m);
void launcher_model_toggle_filter(LauncherModel* m);
void launcher_model_cycle_scaling_filter(LauncherModel* m);
const char* launcher_model_scaling_filter_label(const LauncherModel* m);
void launcher_model_toggle_affine_filter(LauncherModel* m);
void launcher_model_toggle_frame_blend(LauncherModel* m);
void launcher_model_set_run_ahead(LauncherModel* m, int n);
void launcher_model_cycle_vsync(LauncherModel* m);
void launcher_model_set_vsync(LauncherModel* m, int v);
void launcher_model_toggle_vsync(LauncherModel* m);
const char* launcher_model_vsync_label(const LauncherModel* m);
int launcher_model_renderer_offered(const LauncherModel* m);
int launcher_model_renderer_count(const LauncherModel* m);
const char* launcher_model_renderer_label_at(const LauncherModel* m, int i);
const char* launcher_model_renderer_label(const LauncherModel* m);
const char* launcher_model_renderer_id(const LauncherModel* m);
const char* launcher_model_renderer_note(const LauncherModel* m);
void launcher_model_set_renderer(LauncherModel* m, int i);
void launcher_model_set_renderer_id(LauncherModel* m, const char* id);
void launcher_model_toggle_renderer(LauncherModel* m);
void launcher_model_apply_renderer_settings(LauncherModel* m);
void launcher_model_set_shader_path(LauncherModel* m, const char* path);
void launcher_model_clear_shader_path(LauncherModel* m);
int launcher_model_internal_resolution_offered(const LauncherModel* m);
int launcher_model_internal_resolution_count(const LauncherModel* m);
const char* launcher_model_internal_resolution_label_at(const LauncherModel* m, int i);
int launcher_model_internal_resolution_index(const LauncherModel* m);
const char* launcher_model_internal_resolution_label(const LauncherModel* m);
void launcher_model_set_internal_resolution(LauncherModel* m, int i);
const char* launcher_model_internal_resolution_note(const LauncherModel* m);
void launcher_model_apply_internal_resolution_settings(LauncherModel* m);
void launcher_model_cycle_supersampling(LauncherModel* m);
const char* launcher_model_supersampling_label(const LauncherModel* m);
void launcher_model_cycle_aa(LauncherModel* m);
const char* launcher_model_aa_label(const LauncherModel* m);
void launcher_model_toggle_texture_filter(LauncherModel* m);
const char* launcher_model_texture_filter_label(const LauncherModel* m);
void launcher_model_cycle_fmv_filter(LauncherModel* m);
const char* launcher_model_fmv_filter_label(const LauncherModel* m);
void launcher_model_toggle_geometry_correction(LauncherModel* m);
int launcher_model_geometry_correction_inert(const LauncherModel* m);
void launcher_model_toggle_perspective_texturing(LauncherModel* m);
void launcher_model_cycle_screen_kind(LauncherModel* m);
const char* launcher_model_screen_kind_label(const LauncherModel* m);
void launcher_model_toggle_scanlines(LauncherModel* m);
void launcher_model_set_scanline_strength_pct(LauncherModel* m, int p);
int launcher_model_scanline_strength_pct(const LauncherModel* m);
void launcher_model_toggle_frame_interp(LauncherModel* m);
void launcher_model_cycle_interp_fps(LauncherModel* m);
const char* launcher_model_interp_fps_label(const LauncherModel* m);
void launcher_model_cycle_view_mode(LauncherModel* m);
const char* launcher_model_view_mode_label(const LauncherModel* m);
void launcher_model_toggle_widescreen(LauncherModel* m);
void launcher_model_toggle_adaptive_view(LauncherModel* m);
void launcher_model_cycle_aspect(LauncherModel* m);
const char* launcher_model_aspect_label(const LauncherModel* m);
int launcher_model_aspect_offered(const LauncherModel* m, int kind);
void launcher_model_cycle_display_layout(LauncherModel* m);
const char* launcher_model_display_layout_label(const LauncherModel* m);
int launcher_model_ws_cells_delta(LauncherModel* m, int d);
const char* launcher_model_ws_cells_label(const LauncherModel* m);
void launcher_model_cycle_freq(LauncherModel* m);
const char* launcher_model_freq_label(const LauncherModel* m);
void launcher_model_volume_delta(LauncherModel* m, int d);
void launcher_model_toggle_spu_hq(LauncherModel* m);
void launcher_model_toggle_skip_fmv(LauncherModel* m);
void launcher_model_toggle_turbo_loads(LauncherModel* m);
void launcher_model_toggle_rewind_enabled(LauncherModel* m);
void launcher_model_cycle_rewind_depth(LauncherModel* m);
const char* launcher_model_rewind_depth_label(const LauncherModel* m);
void launcher_model_cycle_rewind_interval(LauncherModel* m);
const char* launcher_model_rewind_interval_label(const LauncherModel* m);
void launcher_model_cycle_language(LauncherModel* m);
const char* launcher_model_language_label(const LauncherModel* m);
void launcher_model_cycle_deadzone_pct(LauncherModel* m);
const char* launcher_model_deadzone_pct_label(const LauncherModel* m);

// Disc and ROM selection.
void launcher_model_set_rom(LauncherModel* m, const char* path);
void launcher_model_select_disc(LauncherModel* m, int slot);
void launcher_model_set_disc_path(LauncherModel* m, int slot, const char* path);
int launcher_model_autofill_sibling_discs(LauncherModel* m);
int launcher_model_disc_count(const LauncherModel* m);
int launcher_model_disc_selected(const LauncherModel* m);
int launcher_model_disc_number(const LauncherModel* m, int slot);
const char* launcher_model_disc_label(LauncherModel* m, int slot);
const char* launcher_model_disc_path(const LauncherModel* m, int slot);
const char* launcher_model_disc_suggested_name(const LauncherModel* m, int slot);
int launcher_model_disc_ready(const LauncherModel* m, int slot);
int launcher_model_discs_ready_count(const LauncherModel* m);
const char* launcher_model_rom_path(const LauncherModel* m);
const char* launcher_model_effective_rom_path(const LauncherModel* m);
int launcher_model_rom_verified(const LauncherModel* m);
// 1 when the selected disc was checked by the host and accepted (verdict 1 or 2); a disc no
// check has looked at is unknown, never accepted.
int launcher_model_disc_accepted(const LauncherModel* m);
size_t lm_path_stem(const char* path, char out[128]);

// BIOS selection and status.
int lm_bios_verify(LauncherModel* m, const char* path, RecompLauncherCBiosVerify* out);
void launcher_model_refresh_bios_status(LauncherModel* m);
void launcher_model_set_bios_path(LauncherModel* m, const char* path);
void launcher_model_request_bios_path(LauncherModel* m, const char* path);
void launcher_model_bios_confirm_accept(LauncherModel* m);
void launcher_model_bios_confirm_cancel(LauncherModel* m);
void launcher_model_bios_play_prompt(LauncherModel* m);
void launcher_model_bios_play_use_openbios(LauncherModel* m);
void launcher_model_bios_play_cancel(LauncherModel* m);
void launcher_model_bios_play_generate(LauncherModel* m);
int launcher_model_bios_applies(const LauncherModel* m);
int launcher_model_bios_missing(const LauncherModel* m);
int launcher_model_bios_blocks_play(const LauncherModel* m);
int launcher_model_bios_prepare_available(const LauncherModel* m);
const char* launcher_model_bios_prepare_title(const LauncherModel* m);
const char* launcher_model_bios_prepare_note(const LauncherModel* m);
const char* launcher_model_bios_prepare_button(const LauncherModel* m);
void lm_restore_previous_bios(LauncherModel* m);
void lm_bios_rebuild_route(LauncherModel* m);
void lm_drop_previous_bios(LauncherModel* m);

// Setup sidecars.
void lm_persist_setup_sidecars(LauncherModel* m);
void lm_write_sidecar_in_dir(const char* folder, const char* name, const char* value);
void lm_persist_cart_rom(LauncherModel* m);
bool lm_try_cached_rom_name(const char* name, char out[1024]);
bool lm_cache_candidate_path(const char* folder, const char* name, char* out, size_t size);
bool lm_read_first_line(const char* path, char out[1024]);
// The program's own folder (of /proc/self/exe), or empty; tests may point it elsewhere.
const char* lm_program_dir(void);
void lm_set_program_dir_for_tests(const char* folder);
// A second folder the sidecars are written to and read from (the project tree a setup run
// generated from); empty: none.
extern "C" void launcher_set_project_root(const char* folder);
// The host's writable-state folder: the sidecars are written there alone, and read there first;
// empty: none (beside the program and in the project root).
void lm_set_state_dir(const char* folder);

// Setup wizard gates.
int launcher_model_setup_media_confirm_only(const LauncherModel* m);
int launcher_model_setup_needs_bios_regen(const LauncherModel* m);
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* m);
int launcher_model_can_start_bios_regen(const LauncherModel* m);
void launcher_model_setup_start_bios_regen(LauncherModel* m);
int launcher_model_can_finish_setup(const LauncherModel* m);
void launcher_model_finish_setup(LauncherModel* m);
int launcher_model_can_launch(const LauncherModel* m);
int launcher_model_netplay_disc_ok(const LauncherModel* m);
int launcher_model_can_advance_toolchain(const LauncherModel* m);
void launcher_model_skip_toolchain_update(LauncherModel* m);

// Background jobs.
void launcher_model_start_prepare_disc(LauncherModel* m, const char* path);
void launcher_model_start_rebuild(LauncherModel* m);
void launcher_model_start_ensure_toolchain(LauncherModel* m);
void launcher_model_request_pgo_optimize(LauncherModel* m);
void launcher_model_pgo_confirm_cancel(LauncherModel* m);
void launcher_model_pgo_confirm_accept(LauncherModel* m);
void launcher_model_request_fmv_timing_optimize(LauncherModel* m);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel* m);
void launcher_model_fmv_timing_confirm_accept(LauncherModel* m);
void launcher_model_begin_bios_prepare(LauncherModel* m);
void launcher_model_poll_prepare_disc(LauncherModel* m);
// Closing the launcher while a job runs: the screens ask first; once confirmed, the job's child
// processes are ended (launcher_job_register_child) and the launcher waits for the thread.
int launcher_model_close_needs_confirm(const LauncherModel* m);
void launcher_model_request_close(LauncherModel* m);
void launcher_model_close_confirm(LauncherModel* m);
void launcher_model_close_cancel(LauncherModel* m);
bool launcher_model_close_confirm_open(const LauncherModel* m);
// Host operations on the job thread start their child programs through
// launcher_job_run_child, or register each child's process group themselves (0 forgets it).
// Once the launcher is ending the job, no child may start: registering answers 0 after ending
// the group at once, and launcher_job_ending tells an operation to stop between its steps.
extern "C" int launcher_job_register_child(int pid);
extern "C" int launcher_job_ending(void);
// Runs argv (argv[0] looked up on PATH, no shell) in a process group of its own and waits for
// it: its exit status, 128 + the signal that ended it, or -1 when it could not be started or the
// job is being ended. A failure to start is said on stderr.
extern "C" int launcher_job_run_child(const char* const* argv);
// Ends the job thread: asks it to stop, ends its child group (SIGTERM, then SIGKILL when the
// group has not ended after a short grace) and waits for the thread.
void launcher_jobs_join(void);
// Ends the model's running job (its child group, then the thread) and forgets it.
void launcher_jobs_end(LauncherModel* m);

// Input sources and capture.
void launcher_model_set_pad_mode(LauncherModel* m, int player, int mode);
int launcher_model_active_button_count(const LauncherModel* m, int player);
void launcher_model_cycle_player_src(LauncherModel* m, int player);
void launcher_model_deadzone_delta(LauncherModel* m, int player, int delta);
void launcher_model_set_deadzone(LauncherModel* m, int player, int value);
void launcher_model_set_source(LauncherModel* m, int player, int source, int instance_id,
                               const char* name, const char* guid);
void launcher_model_set_mouse_source(LauncherModel* m, int on);
void launcher_model_set_mouse_sensitivity(LauncherModel* m, float s);
void launcher_model_toggle_mouse_invert_x(LauncherModel* m);
void launcher_model_toggle_mouse_invert_y(LauncherModel* m);
void launcher_model_set_mouse_bind(LauncherModel* m, int button, int row);
void launcher_model_set_gyro_sensitivity(LauncherModel* m, float s);
void launcher_model_request_skip_toggle(LauncherModel* m);
void launcher_model_skip_confirm(LauncherModel* m);
void launcher_model_skip_cancel(LauncherModel* m);
void launcher_model_reset_player_bindings(LauncherModel* m, int player);
void launcher_model_reset_assist_bindings(LauncherModel* m);
void launcher_model_begin_capture(LauncherModel* m, int row);
void launcher_model_begin_capture_slot(LauncherModel* m, int row, int slot);
void launcher_model_begin_pad_capture(LauncherModel* m, int row);
void launcher_model_begin_map_all(LauncherModel* m);
void launcher_model_map_all_advance(LauncherModel* m);
void launcher_model_begin_assist_capture(LauncherModel* m, int row, int pad);
void launcher_model_set_captured_key(LauncherModel* m, int code);
void launcher_model_set_captured_pad(LauncherModel* m, int code);
void launcher_model_cancel_capture(LauncherModel* m);
void launcher_model_begin_hk_capture(LauncherModel* m, int row);
void launcher_model_cancel_hk_capture(LauncherModel* m);
void launcher_model_begin_camera_capture(LauncherModel* m, int row);
void launcher_model_cancel_camera_capture(LauncherModel* m);
extern const int kPsxGamepadBindOrder[24];

// Memory cards and players.
// Used blocks of a slot's card as a mask; -1 while the card is unknown (never inspected).
int launcher_model_memcard_blocks_used(const LauncherModel* m, int slot);
// Why the slot's file is no memory card (the run leaves it out), or null when it is one or is
// not there yet.
const char* launcher_model_memcard_not_a_card(const LauncherModel* m, int slot);
void launcher_model_set_memcard_path(LauncherModel* m, int slot, const char* path);
void launcher_model_toggle_memcard(LauncherModel* m, int slot);
void launcher_model_new_memcard(LauncherModel* m, int slot, const char* path);
// The names a memory card goes by, for the card pickers and the New card check.
extern const char* const kLauncherMemcardPatterns[3];
// Where a New card pick starts: the folder of the slot's card (else the other slot's) with the
// first free name "cardN.mcd", "cardN-2.mcd", ...; false (out empty) when no card folder exists.
bool launcher_model_fresh_memcard_path(const LauncherModel* m, int slot, char* out, size_t size);
int launcher_model_multitap_available(const LauncherModel* m);
int launcher_model_multitap_enabled(const LauncherModel* m);
void launcher_model_toggle_multitap(LauncherModel* m);
int launcher_model_multitap_analog_available(const LauncherModel* m);
int launcher_model_multitap_analog_enabled(const LauncherModel* m);
void launcher_model_toggle_multitap_analog(LauncherModel* m);
int launcher_model_virtual_stylus_available(const LauncherModel* m);
int launcher_model_virtual_stylus_enabled(const LauncherModel* m);
void launcher_model_toggle_virtual_stylus(LauncherModel* m);
int launcher_model_visible_player_count(const LauncherModel* m);
int launcher_model_netplay_room_max_players(const LauncherModel* m, int lan);
