// Netplay operations the launcher's netplay screens share, all through the host's netplay table
// (fake tables in tests: this build has no transport). Each does nothing when netplay is not
// available or the slot it needs is absent, unless said otherwise.
#pragma once

#include <cstdint>

#include "launcher_capi.h"

struct LauncherModel;

// One frame's copy of the current room.
struct LobbySnapshot {
  RecompLauncherCLobbySeat seats[8];
  uint8_t seat_present[8];
  RecompLauncherCLobbySeat spectators[4];
  uint8_t spectator_present[4];
  int32_t capacity;
  int32_t spectator_count;
  int32_t spectator_first;
  int32_t seated;
  int32_t not_ready_count;
  char not_ready_names[160];
  uint8_t is_host;
  uint8_t link_lobby;
};

void np_lobby_snapshot(LauncherModel* m, const RecompLauncherCNetplayCallbacks* table,
                       LobbySnapshot* out);
void np_connect_and_list(LauncherModel* m);
void np_automatch_queue(LauncherModel* m, const char* mode);
void np_try_launch(LauncherModel* m);
void np_join_selected(LauncherModel* m);
void np_refresh_host_ip(LauncherModel* m);
void np_push_blocks(LauncherModel* m);
// Works without netplay too: the signed-in name when there is one, else the player name.
const char* np_effective_name(const LauncherModel* m);
void np_open_name_modal(LauncherModel* m);
