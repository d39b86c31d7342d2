// The launcher's netplay screens in Dear ImGui: the mode page and the netplay page (lobby list,
// players online, server chat), the lobby screen with its seat rows, the chat panel, the shared
// dialogs (automatch, player name, report, network settings, host lobby, join direct, lobby
// settings, lobby mods), the player menu, country flags and the chat emoji sprites. Everything
// they know of the network comes from the model's netplay table; this build passes none, so
// the screens run only over fake tables in the tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher_model.h"
#include "ui/launcher_theme.h"

struct ImGuiInputTextCallbackData;

// Joins the netplay views, dialogs and footer to the launcher's screens (keeps the others).
void launcher_netplay_screens_register(void);
// Whether the host's lobby settings dialog has loaded the lobby's values since the last change of
// room (the footer clears it; ui_netplay_lobby_dialogs.cpp owns it).
extern bool g_lobby_settings_synced;
// Keeps the lobby view in step with the room: entering a room shows view 7, leaving it view 3.
void np_lobby_follow(LauncherModel* m);

// ---- Chat emoji sprites ----
// Replaces each emoji sequence by its sprite's private-use code point (made on first use).
void emoji_display(const char* text, char* out, size_t out_size);
int emoji_input_callback(ImGuiInputTextCallbackData* data);

// ---- Shared widgets ----
void np_draw_country_flag(const LauncherTheme& t, const char* code);
void np_player_menu(LauncherModel* m, const LauncherTheme& t, const char* account_id,
                    const char* name, const char* message_id);
bool np_mode_card(const LauncherTheme& t, const char* id, const char* title, const char* body,
                  float width, bool accent, bool enabled = true);
// The display-size choice shared by the netplay page and the lobby screen.
void np_display_size_choice(LauncherModel* m);
// The dialogs' pieces: the next window centred on the screen when it appears, and text in a
// theme colour wrapped `width` pixels from the cursor.
void np_centre_next_window(void);
void np_wrapped_text(float width, const float* colour, const char* text);

// ---- Chat panel ----
struct NetplayChatMessage {
  char sender[64];
  char message_id[40];
  char account_id[40];
  char text[256];
  int32_t own;
  int32_t system;
  uint32_t sequence;
};
static_assert(sizeof(NetplayChatMessage) == 412,
              "the chat record's size is part of the table's contract");

struct ChatPanelIo {
  void* user_data;
  int (*send)(void* ud, const char* text);
  int (*count)(void* ud);
  int (*get)(void* ud, int index, void* out_412_bytes);
};
void draw_chat_panel(LauncherModel* m, const LauncherTheme& t, const ChatPanelIo& io,
                     const char* id, const char* title, const char* empty_text, const char* hint,
                     const char* failure, char* input_line, uint32_t* seen, bool* refocus);
// The send step alone: trims the line, restores its emoji and sends it (true when it went out).
bool chat_send_line(LauncherModel* m, const ChatPanelIo& io, const char* failure, char* input_line);

// ---- Views ----
void draw_netplay_mode_page(LauncherModel* m, const LauncherTheme& t);
void draw_netplay(LauncherModel* m, const LauncherTheme& t);
void draw_lobby(LauncherModel* m, const LauncherTheme& t);
void draw_netplay_footer(LauncherModel* m, const LauncherTheme& t, float x0, float y0, float w,
                         float r);

// ---- Dialogs ----
void draw_netplay_dialogs(LauncherModel* m, const LauncherTheme& t);
void draw_netplay_automatch_modal(LauncherModel* m, const LauncherTheme& t);
void draw_netplay_player_modal(LauncherModel* m, const LauncherTheme& t);
void draw_netplay_report_modal(LauncherModel* m, const LauncherTheme& t);
void draw_netplay_network_modal(LauncherModel* m, const LauncherTheme& t);
void draw_netplay_host_modal(LauncherModel* m, const LauncherTheme& t);
void draw_netplay_direct_modal(LauncherModel* m, const LauncherTheme& t);
// "Join Lobby" (the password of a locked lobby) and "Ignored & Blocked" (the moderation list).
void draw_netplay_join_modal(LauncherModel* m, const LauncherTheme& t);
void draw_netplay_moderation_modal(LauncherModel* m, const LauncherTheme& t);
void draw_lobby_settings_modal(LauncherModel* m, const LauncherTheme& t, bool is_host);
void draw_lobby_mods_modal(LauncherModel* m, const LauncherTheme& t, bool is_host);
// The room panel at the top of Lobby Settings: the server and relay, or the LAN room's addresses.
void draw_lobby_room_panel(LauncherModel* m, const LauncherTheme& t,
                           const RecompLauncherCNetplayCallbacks* np);
// Report Message's Send: true when the report went out (the dialog then closes).
bool np_send_report(LauncherModel* m);
// The player-name dialog's local save: the lobby name follows the name while it is the default.
void np_commit_local_name(LauncherModel* m, const char* name);

// The table, or null when netplay is not available.
const RecompLauncherCNetplayCallbacks* np_table(const LauncherModel* m);
