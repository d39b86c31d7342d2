/* The launcher's plain-record interface with the host start-up: the configuration record the host
 * fills (what this build offers, its callbacks), the settings record the launcher edits and hands
 * back, the result records of the host callbacks, the mods provider and the netplay table, and the
 * entry points. Plain C, natural layout; the host owns every record. */
#ifndef RECOMP_LAUNCHER_CAPI_H
#define RECOMP_LAUNCHER_CAPI_H

#include <stddef.h>
#include <stdint.h>

#include "recomp_launcher_mods.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RecompLauncherCDisc {
  int32_t number;    /* 0 or less: index + 1 */
  const char* label; /* null or empty: "Disc %d" */
  const char* path;
} RecompLauncherCDisc;

typedef struct RecompLauncherCDiscVerify {
  char serial[16];
  char region[8];
  int32_t identified;
  int32_t verdict; /* 0 none, 1 ok, 2 warning, 3 bad */
  int32_t track_count;
  int32_t netplay_ready;
  char fingerprint[65];
  char message[160];
} RecompLauncherCDiscVerify;

typedef struct RecompLauncherCBiosVerify {
  int32_t usable;
  int32_t crc_differs;
  char message[160];
  int32_t needs_backend;
  int32_t not_applicable;
} RecompLauncherCBiosVerify;

typedef struct RecompLauncherCMemcard {
  int32_t readable;
  int32_t used_blocks;
  char block_used[15];
  char reason[96]; /* an unreadable file that is there: why it is no card ("" otherwise) */
} RecompLauncherCMemcard;

/* The settled match that a netplay table hands over; copied whole into the settings record. */
typedef struct RecompLauncherCNetplaySession {
  int32_t settled;
  int32_t slot;
  int32_t value;
  char bind[64];
  char peer[64];
  uint32_t session_id;
  int32_t params[25];
} RecompLauncherCNetplaySession;

/* The mods provider table and its records are the mod runtime's (recomp_launcher_mods.h). */

/* A Transfer Pak cartridge as the host's inspection describes it: opaque to the launcher. */
typedef struct RecompLauncherCTpakSummary {
  unsigned char bytes[256];
} RecompLauncherCTpakSummary;

/* Records the netplay table fills (caller memory, zeroed first). */
typedef struct RecompLauncherCLobbyEntry {
  char id[40]; /* lobby id, or "lan:" address ":" port for a LAN / Direct IP room */
  char name[160];
  int32_t players;
  int32_t max_players;
  int32_t locked;
  int32_t latency_ms; /* below 0: unknown */
  int32_t lobby_type; /* 1: PSX-Link */
  char country[4];
  int32_t spectators_allowed;
  int32_t spectator_limit;
  int32_t spectators;
} RecompLauncherCLobbyEntry;

typedef struct RecompLauncherCLobbySeat {
  int32_t seat; /* player seat 0..7, or the spectator's number */
  char name[64];
  char account_id[40];
  int32_t ready;
  int32_t is_host;
  int32_t ping_ms;
  int32_t is_self;
  int32_t bios_known;
  int32_t has_bios_dump;
  int32_t bios_is_open;
  int32_t is_spectator;
  int32_t card_capable;
  int32_t has_card;
  int32_t card_offered;
  char country[4];
} RecompLauncherCLobbySeat;

typedef struct RecompLauncherCLocalAddress {
  char address[64];
  char label[64];
} RecompLauncherCLocalAddress;

typedef struct RecompLauncherCAutomatchMatch {
  char opponent_name[64];
  char opponent_handle[64];
  char country[4];
  char queue_name[64];
  int32_t latency_ms; /* below 0: unknown */
  int32_t seconds_left;
} RecompLauncherCAutomatchMatch;

struct RecompLauncherCSettings;

/* The netplay callback table: a user-data word and 121 slots in a fixed order; a null slot means
 * "not supported". This build has no netplay transport, so the host passes none; the launcher
 * core and its tests use fake tables only. Texts returned are the callee's, valid until the next
 * call, and are copied at once. */
typedef struct RecompLauncherCNetplayCallbacks {
  void* user_data;
  const char* (*lobby_url)(void* ud); /* 1 */
  void (*set_lobby_url)(void* ud, const char* url);
  void (*connect)(void* ud);
  int (*is_connected)(void* ud);
  void (*poll)(void* ud); /* 5 */
  void (*set_player_name)(void* ud, const char* name);
  const char* (*saved_player_name)(void* ud);
  void (*list_lobbies)(void* ud);
  int (*lobby_count)(void* ud);
  int (*lobby_get)(void* ud, int index, RecompLauncherCLobbyEntry* out, int reserved); /* 10 */
  int (*lan_address)(void* ud, char* out, int size);
  int (*public_address)(void* ud, char* out, int size);
  int (*create_lobby)(void* ud, const char* name, const char* endpoint, const char* password,
                      struct RecompLauncherCSettings* settings, int lan_only, int max_players);
  int (*join_lobby)(void* ud, const char* id, const char* password, const char* guest_bind);
  void (*leave_lobby)(void* ud); /* 15 */
  int (*in_room)(void* ud);
  int (*is_room_host)(void* ud);
  int (*seat_count)(void* ud);
  int (*seat_get)(void* ud, int index, RecompLauncherCLobbySeat* out, int reserved);
  int (*move_player)(void* ud, int from_seat, int to_seat); /* 20 */
  void* reserved_21_22[2];
  void (*set_mods_ready)(void* ud, int ready);
  int (*start_match)(void* ud, struct RecompLauncherCSettings* settings);
  int (*launch_ready)(void* ud); /* 25 */
  void (*handoff_done)(void* ud);
  int (*get_session)(void* ud, RecompLauncherCNetplaySession* out);
  int (*local_address_get)(void* ud, int index, RecompLauncherCLocalAddress* out, int reserved);
  void (*kick)(void* ud, int seat);
  const char* (*last_error)(void* ud); /* 30 */
  void (*clear_last_error)(void* ud);
  int (*input_delay)(void* ud);
  void (*set_input_delay)(void* ud, int frames);
  int (*room_flag_first)(void* ud);
  void* reserved_35; /* 35 */
  int (*room_max_players)(void* ud, int lan_only);
  int (*room_flag_second)(void* ud);
  void* reserved_38;
  int (*rollback_enabled)(void* ud);
  void (*set_rollback_enabled)(void* ud, int on); /* 40 */
  int (*input_prediction)(void* ud);
  void (*set_input_prediction)(void* ud, int frames);
  int (*multitap_analog)(void* ud);
  void (*set_multitap_analog)(void* ud, int on);
  int (*is_connecting)(void* ud); /* 45 */
  void* reserved_46_49[4];
  void (*cancel_mod_download)(void* ud); /* 50 */
  int (*mod_download_progress)(void* ud);
  int (*mod_transfer_error)(void* ud, char* out, int size);
  int (*link_lobby_available)(void* ud);
  int (*lobby_type)(void* ud);
  void (*set_lobby_type)(void* ud, int type); /* 55 */
  void (*announce_mod_plan)(void* ud);
  int (*mod_plan_count)(void* ud);
  int (*mod_plan_get)(void* ud, int index, void* out_488_bytes, int reserved);
  int (*missing_mod_count)(void* ud, int for_play);
  int (*download_missing_mods)(void* ud); /* 60 */
  int (*mod_download_supported)(void* ud);
  int (*download_mod)(void* ud, int index);
  int (*mod_plan_state)(void* ud, int index);
  int (*request_seat)(void* ud, int seat);
  int (*request_swap)(void* ud, int seat); /* 65 */
  int (*incoming_swap)(void* ud, char* name, int size, int* their_seat);
  void (*answer_swap)(void* ud, int accept);
  int (*swap_result)(void* ud);
  void (*clear_swap_result)(void* ud);
  int (*spectators_allowed)(void* ud); /* 70 */
  void (*set_spectators_allowed)(void* ud, int allowed);
  int (*spectators_supported)(void* ud);
  int (*spectator_count)(void* ud);
  void* reserved_74_75[2];
  int (*spectator_first_index)(void* ud, int reserved); /* 76 */
  void (*set_card_offer)(void* ud, int has_card, int offer);
  int (*guest_cards_allowed)(void* ud);
  void (*set_guest_cards_allowed)(void* ud, int allow);
  int (*room_chat_send)(void* ud, const char* text); /* 80 */
  int (*room_chat_count)(void* ud);
  int (*room_chat_get)(void* ud, int index, void* out_412_bytes);
  int (*host_may_spectate)(void* ud);
  int (*online_player_count)(void* ud);
  int (*online_player_get)(void* ud, int index, void* out, int reserved); /* 85 */
  int (*server_chat_send)(void* ud, const char* text);
  int (*server_chat_count)(void* ud);
  int (*server_chat_get)(void* ud, int index, void* out_412_bytes);
  int (*name_rejected)(void* ud, const char* text);
  int (*sign_in_supported)(void* ud); /* 90 */
  int (*begin_sign_in)(void* ud);
  int (*sign_in_state)(void* ud);
  const char* (*signed_in_name)(void* ud);
  const char* (*signed_in_handle)(void* ud);
  const char* (*sign_in_message)(void* ud); /* 95 */
  void (*sign_out)(void* ud);
  int (*claim_name)(void* ud, const char* name);
  int (*report_message)(void* ud, const void* message, int count, const char* reason,
                        const char* note);
  void (*push_blocked)(void* ud, const char* ids);
  void (*set_list_kind)(void* ud, int kind); /* 100 */
  int (*automatch_available)(void* ud);
  int (*automatch_queue_count)(void* ud);
  int (*automatch_queue_get)(void* ud, int index, void* out_292_bytes, int reserved);
  int (*automatch_join)(void* ud, const char* queue_id);
  void (*automatch_leave)(void* ud); /* 105 */
  int (*automatch_state)(void* ud);
  int (*automatch_seconds)(void* ud);
  int (*automatch_queued)(void* ud);
  int (*automatch_match_get)(void* ud, RecompLauncherCAutomatchMatch* out);
  void (*automatch_answer)(void* ud, int accept); /* 110 */
  const char* (*automatch_error)(void* ud);
  int (*connection_type_count)(void* ud);
  const char* (*connection_type_name)(void* ud, int index, int* id);
  int (*connection_type)(void* ud);
  void (*set_connection_type)(void* ud, int id); /* 115 */
  int (*player_limit)(void* ud, int lan_only);
  int (*set_player_limit)(void* ud, int players);
  int (*accept_launch_record)(void* ud, const char* text, char* message, size_t size);
  int (*host_relay)(void* ud);
  int (*set_host_relay)(void* ud, int host); /* 120 */
  int (*match_relay_text)(void* ud, char* out, int size);
} RecompLauncherCNetplayCallbacks;

typedef void (*SetupProgressFn)(void* user, float fraction, const char* text);
typedef int (*LauncherJobFn)(const char* input, char* result, size_t result_size, char* error,
                             size_t error_size, SetupProgressFn progress, void* user);

typedef struct RecompLauncherCSettings {
  int32_t output_method;
  int32_t window_scale;
  int32_t fullscreen;
  int32_t ignore_aspect_ratio;
  int32_t linear_filter;
  int32_t widescreen;
  int32_t audio_enabled;
  int32_t audio_rate;
  int32_t volume;
  int32_t sources[8];
  int32_t deadzones[8];
  int32_t skip_launcher;
  int32_t msu1_enabled;
  char msu1_dir[512];
  int32_t pad_modes[8];
  int32_t aspect;
  int32_t window_width;
  int32_t renderer_index;
  int32_t supersampling;
  int32_t antialiasing;
  int32_t texture_filter;
  int32_t screen_kind;
  int32_t frame_interp;
  int32_t interp_fps;
  int32_t spu_hq;
  int32_t skip_fmv;
  int32_t turbo_loads;
  int32_t language;
  char bios_path[512];
  char memcard_paths[2][512];
  int32_t memcard_enabled[2];
  char audio_device[128];
  struct {
    char cart_paths[4][512];
    char save_paths[4][512];
    int32_t enabled[4];
  } tpak;
  struct {
    int32_t aiming;
    float sensitivity;
    int32_t invert_x;
    int32_t invert_y;
    int32_t buttons[3];
  } mouse;
  int32_t integer_scale;
  int32_t hd_pack;
  char hd_pack_dir[512];
  int32_t ws_cells;
  int32_t adaptive_view;
  char player_name[64];
  RecompLauncherCNetplaySession netplay_session;
  char pad_guids[8][40];
  float gyro_sensitivity;
  int32_t sharp_filter;
  int32_t affine_filter;
  struct {
    char postal_code[16];
    char country[8];
    int32_t source;
    int32_t manual_step;
    int32_t full_sun;
  } solar;
  int32_t display_layout;
  int32_t geometry_correction;
  int32_t perspective_texturing;
  int32_t multitap;
  int32_t multitap_analog;
  int32_t assist_tools;
  int32_t key_binds[8][24];
  int32_t pad_binds[8][24];
  int32_t assist_level;
  int32_t assist_keys[8];
  int32_t assist_pads[8];
  int32_t rewind_depth;
  int32_t rewind_interval;
  char identity_name[64];
  char shader[512];
  int32_t fmv_filter;
  int32_t vsync;
  struct {
    int32_t enabled;
    char patch_path[512];
    char rom_path[512];
    char sha1[41];
    char crc32[9];
  } rom_patch;
  int32_t rewind_enabled;
  int32_t disc_slot;
  int32_t virtual_stylus;
  int32_t frame_blend;
  int32_t run_ahead;
  char renderer[64];
  int32_t pad_instance_ids[8];
  int32_t scanlines;
  int32_t scanline_strength;
  int32_t netplay_list_index;
  int32_t internal_resolution;
} RecompLauncherCSettings;

typedef struct RecompLauncherCConfig {
  const char* game_title;
  const char* game_region;
  uint32_t expected_crc32;
  int32_t has_expected_crc32;
  const uint8_t (*expected_sha256)[32];
  uint64_t expected_sha256_count;
  const char* const* expected_sha1;
  uint64_t expected_sha1_count;
  int32_t widescreen_offered;
  int32_t player_count;
  int32_t msu1_offered;
  int32_t unread_0;
  const char* msu1_help;
  const char* msu1_patch_path;
  const char* sram_path;
  const char* system_name;
  const char* system_code;
  const char* config_ini_path;
  const char* keybinds_ini_path;
  int32_t pad_modes_offered;
  int32_t pad_mode_per_player;
  int32_t fixed_pad_mode;
  int32_t controller_panel_hidden;
  int32_t aspect_choices;
  int32_t window_size_offered;
  int32_t renderer_offered;
  int32_t supersampling_offered;
  int32_t antialiasing_offered;
  int32_t texture_filter_offered;
  int32_t screen_kind_offered;
  int32_t frame_interp_offered;
  int32_t spu_hq_offered;
  int32_t skip_fmv_offered;
  int32_t unread_1;
  int32_t unread_2;
  int32_t bios_used;
  int32_t deadzone_offered;
  const char* media_noun;
  const char* const* language_labels;
  int32_t language_count;
  int (*disc_verify)(const char* path, RecompLauncherCDiscVerify* out);
  int (*memcard_inspect)(const char* path, RecompLauncherCMemcard* out);
  const char* boxart_path;
  const char* const* aspect_labels;
  int32_t aspect_label_count;
  int32_t aspect_experimental;
  const char* const* audio_device_labels;
  int32_t audio_device_count;
  const char* const* renderer_labels;
  int32_t renderer_count;
  const char* const* renderer_ids;
  const char* renderer_note;
  int32_t pak_port_count;
  /* Host inspection of a Transfer Pak cartridge: (cartridge path, save path or null, summary
     * out, zeroed by the launcher) -> non-zero when the summary was filled. The summary's layout
     * is the host's; the launcher keeps it whole per port. */
  int (*tpak_inspect)(const char* cart_path, const char* save_path,
                      RecompLauncherCTpakSummary* out);
  int32_t binding_list_hidden;
  int32_t mouse_source_offered;
  int32_t integer_scale_offered;
  int32_t hd_pack_offered;
  const char* password_text_path;
  const char* password_row_default_label;
  const char* password_save_path;
  const char* password_row_label;
  int32_t password_save_size;
  int32_t password_record_offset;
  int32_t zapper_offered;
  int32_t solar_offered;
  int32_t adaptive_view_offered;
  int32_t netplay_offered;
  RecompLauncherCNetplayCallbacks* netplay;
  int32_t netplay_autojoin;
  const char* netplay_autojoin_text;
  int32_t setup_required;
  int (*bios_verify)(const char* path, RecompLauncherCBiosVerify* out);
  int (*prepare_disc)(const char* path, char* out, size_t out_size, char* err, size_t err_size);
  const char* generate_label;
  const char* generate_note;
  const char* rom_sidecar_name;
  void (*persist_setup)(void* user, const char* disc, const char* bios);
  void* persist_setup_user;
  RecompLauncherCModProvider* mods;
  int32_t gyro_offered;
  int32_t scaling_filter_offered;
  int32_t affine_filter_offered;
  const char* const* display_layout_labels;
  int32_t display_layout_count;
  int32_t generate_uses_selected_disc;
  const char* generate_bios_label;
  const char* generate_bios_progress;
  const char* generate_done_text;
  LauncherJobFn prepare_generate;
  LauncherJobFn rebuild_game;
  int32_t rebuild_after_generate;
  int32_t relaunch_after_build;
  const char* rebuild_progress;
  const char* rebuild_done_text;
  LauncherJobFn pgo_optimize;
  const char* pgo_progress;
  const char* pgo_done_text;
  LauncherJobFn fmv_timing;
  const char* fmv_timing_progress_text;
  const char* fmv_timing_done_text;
  int32_t generate_required;
  int32_t rebuild_available;
  int (*toolchain_is_ready)(void);
  int (*ensure_toolchain)(int mode, const char* zip_path, char* err, size_t err_size,
                          SetupProgressFn progress, void* user);
  int32_t perspective_texturing_offered;
  int32_t rewind_offered;
  int32_t vsync_offered;
  int32_t setup_host_present;
  int (*toolchain_update_available)(char* installed, size_t installed_size, char* offered,
                                    size_t offered_size);
  const char* (*toolchain_repair_note)(void);
  const char* aspect_title;
  const char* aspect_tooltip;
  const RecompLauncherCSettings* default_settings;
  int32_t assist_tools_offered;
  void* assist_tools_data;
  void* assist_tools_extra;
  int32_t host_shortcuts_offered;
  const char* const* host_shortcut_labels;
  int32_t host_shortcut_count;
  int32_t identity_offered;
  const char* identity_text;
  int32_t shader_offered;
  int32_t fmv_filter_offered;
  const int32_t* host_shortcut_key_defaults;
  const int32_t* host_shortcut_pad_defaults;
  int32_t assist_min;
  int32_t assist_max;
  int32_t rom_patch_offered;
  const char* rom_patch_note;
  const char* rom_patch_cache_dir;
  const char* rom_patch_expected_sha1;
  const RecompLauncherCDisc* discs;
  int32_t disc_count;
  const char* window_icon_path;
  void (*persist_setup_discs)(void* user, const char* const* discs, int count, const char* bios);
  int32_t virtual_stylus_offered;
  int32_t frame_blend_offered;
  int32_t run_ahead_offered;
  int32_t display_aspect_offered;
  int32_t in_game;
  int32_t open_launcher_hotkey_offered;
  int32_t scanlines_offered;
  void* netplay_lists;
  int32_t netplay_list_count;
  const char* const* rom_patterns;
  int32_t rom_pattern_count;
  const char* rom_filter_label;
  const char* bios_label;
  const char* const* bios_patterns;
  int32_t bios_pattern_count;
  const char* bios_filter_label;
  int (*bios_verify_ex)(void* data, const char* path, const char* media,
                        RecompLauncherCBiosVerify* out);
  void* bios_verify_ex_data;
  int32_t sidecar_mode;
  const char* const* ir_labels;
  const int32_t* ir_values;
  int32_t ir_count;
  const char* ir_note;
  void (*netplay_view_notify)(int active);
  int (*bios_prepare)(const char* path, char* err, size_t err_size, SetupProgressFn progress,
                      void* user);
  const char* bios_prepare_texts[5]; /* title, note, button, progress, done */
  /* The folder the launcher keeps its own files in (launcher-window.ini, the setup sidecars
     rom.cfg, disc.cfg and bios.cfg); null: beside config.ini and the program. */
  const char* state_dir;
  /* Shown on the settings page while set: why changed settings cannot be saved. */
  const char* settings_warning;
  /* Per host shortcut, the config.ini [KeyMap] row (launcher_binds_hotkey_row_name) its key
     lives in; null or -1: the shortcut's key is kept in the settings record. */
  const int32_t* host_shortcut_keymap_rows;
  /* When set, receives the settings as the launcher showed them when it opened (after its own
     normalising), so the host can tell what the player changed. */
  RecompLauncherCSettings* opened_settings;
  /* Shown in a "Cannot start the game" dialog over the launcher while set: why the last Play did
     not start the game (the launcher opened again after a start-up failure). */
  const char* start_failure;
} RecompLauncherCConfig;

/* Result codes of recomp_launcher_run_window. */
enum {
  RECOMP_LAUNCHER_PLAY = 0,
  RECOMP_LAUNCHER_CLOSED = 1,
  RECOMP_LAUNCHER_NO_WINDOW = 2,
  RECOMP_LAUNCHER_RELAUNCH = 3,
};

int recomp_launcher_run_window(const char* title, RecompLauncherCSettings* settings,
                               RecompLauncherCConfig* config, const void* reserved,
                               const char* initial_path, char* out_path, size_t out_path_size);
void recomp_launcher_set_preserve_sdl(int preserve);
int recomp_launcher_relaunch_exe(char* buffer, size_t size);
/* The project root the setup host found: the sidecars are written there too. */
void launcher_set_project_root(const char* folder);
/* The toolchain pack releases the setup host downloads from: owner/repository and the web base
   address. The setup wizard names and links the same repository; empty until the host sets it. */
void launcher_set_toolchain_source(const char* repository, const char* web_base);
const char* launcher_toolchain_repository(void);
const char* launcher_toolchain_web_base(void);
void launcher_boot_timing_mark(const char* label);
const char* launcher_i18n_language(void);
const char* launcher_i18n_text(const char* text);
int launcher_window_dimension(const char* text);

#ifdef __cplusplus
}
#endif

#endif
