// The netplay side's small settings file ("saves/netplay/network settings": lobby server,
// preferred address and port, match relay), the translation of its error codes into the
// messages the screens show, and joining a LAN / Direct IP room by address.
#pragma once

struct LauncherModel;

inline constexpr const char* kNetplaySettingsPath = "saves/netplay/network settings";

// Both take the path for tests; the program uses kNetplaySettingsPath in the working folder.
bool np_save_network_settings(const LauncherModel* m, const char* path = kNetplaySettingsPath);
void np_load_network_settings(LauncherModel* m, const char* path = kNetplaySettingsPath);
void np_ingest_last_error(LauncherModel* m);
// Join Direct: the address and port inputs; closes nothing itself, answers true when joined.
bool np_join_direct(LauncherModel* m);
// A port text the dialogs accept: a decimal number 1..65535.
bool np_port_text_valid(const char* text);

// Host Lobby's Create: false when Create is not allowed now (port, address or disc).
bool np_create_lobby_allowed(const LauncherModel* m);
// Creates the room; true when created. Problems go to the create-status line or the status.
bool np_create_lobby(LauncherModel* m);
// The line shown under the Host Lobby buttons; cleared when the dialog closes.
const char* np_create_status(void);
void np_clear_create_status(void);
