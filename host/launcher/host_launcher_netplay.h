// The launcher's netplay request read back into the session configuration at the hand-off.
#pragma once

#include "launcher_capi.h"
#include "psx_netplay.h"

// With an enabled request, fills `cfg` from it (the transport stays as it was), sets
// netplay_from_lobby and prints the session line; without one clears netplay_from_lobby.
// `game_players` is game.toml's player count. Returns whether the request was enabled.
bool host_launcher_read_netplay_request(const RecompLauncherCNetplaySession& req, int game_players,
                                        PsxNetplayConfig& cfg);

// The request's 25 trailing words, in the record's order.
enum HostNetplayRequestWord {
  kNpReqDelay = 0,
  kNpReqPrediction,
  kNpReqSecondSlots,
  kNpReqSlots,
  kNpReqSlotMask,
  kNpReqFlag2,
  kNpReqForceTurn,
  kNpReqMode,
  kNpReqUnused,
  kNpReqFlag,
  kNpReqValue,
  kNpReqGuestMemcard,
  kNpReqHostSpectates,
  kNpReqSlotListSet,
  kNpReqSlotList,  // nine words
  kNpReqFlag3 = kNpReqSlotList + PSX_NETPLAY_SEATS,
};
