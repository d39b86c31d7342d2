// The launcher's netplay request read back at the hand-off: the settled match's slot, seats,
// addresses and synchronisation choices go into the session configuration.
#include "host_launcher_netplay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host_settings.h"
#include "psx_lobby.h"

namespace {

int32_t flag(int32_t v) { return v != 0 ? 1 : 0; }

// The length is bounded by both arrays, so a source without a terminator is not overrun and a
// longer address is cut to leave room for the final zero.
void copy_addr(char (&dst)[PSX_NETPLAY_ADDR_SIZE], const char* src, size_t src_size) {
  const size_t n = strnlen(src, std::min(src_size, sizeof dst - 1));
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

}  // namespace

bool host_launcher_read_netplay_request(const RecompLauncherCNetplaySession& req, int game_players,
                                        PsxNetplayConfig& cfg) {
  // An unsettled request leaves cfg untouched, so netplay set by the environment or command line
  // still stands.
  if (!req.settled) {
    host_settings().netplay_from_lobby = 0;
    return false;
  }
  const int32_t* w = req.params;
  cfg.enabled = 1;
  cfg.slot = req.slot;
  cfg.handoff_flag = flag(w[kNpReqFlag]);
  cfg.handoff_value = w[kNpReqValue];
  cfg.host_spectates = flag(w[kNpReqHostSpectates]);
  cfg.slot_list_set = flag(w[kNpReqSlotListSet]);
  // Without a list each seat gets -1, whatever the request's words hold.
  for (int i = 0; i < PSX_NETPLAY_SEATS; ++i)
    cfg.slot_list[i] = cfg.slot_list_set ? w[kNpReqSlotList + i] : -1;

  // A spectating host leaves room for a fifth seat.
  const int cap = cfg.host_spectates ? 5 : 4;
  const int requested = w[kNpReqSlots];
  int slots;
  // A count below 2 counts as not given: the second count is tried, then the game's player count,
  // raised to at least 2.
  if (requested >= 2) {
    slots = requested;
  } else {
    slots = w[kNpReqSecondSlots] >= 2 ? w[kNpReqSecondSlots] : std::max(2, game_players);
  }
  // Widens the match to include the local slot before the cap applies: no counts, one player and
  // slot 3 give 2, then 4.
  if (cfg.slot >= slots) slots = cfg.slot + 1;
  slots = std::min(slots, cap);
  cfg.slots = slots;
  // Keeps the requested count before widening and capping, even a 1 that was passed over above.
  cfg.raw_slots = requested >= 1 ? requested : slots;

  cfg.slot_mask = w[kNpReqSlotMask];
  cfg.input_player = req.value;
  cfg.delay = w[kNpReqDelay];
  cfg.prediction = w[kNpReqPrediction];
  cfg.handoff_flag2 = flag(w[kNpReqFlag2]);
  cfg.handoff_flag3 = flag(w[kNpReqFlag3]);
  cfg.force_turn = flag(w[kNpReqForceTurn]);
  cfg.mode = flag(w[kNpReqMode]);
  cfg.guest_memcard = flag(w[kNpReqGuestMemcard]);
  cfg.session_id = req.session_id;
  copy_addr(cfg.bind, req.bind, sizeof req.bind);
  copy_addr(cfg.peer, req.peer, sizeof req.peer);

  // Set only when no psx_lobby hand-off is active.
  host_settings().netplay_from_lobby = psx_lobby_handoff_active() ? 0 : 1;
  std::printf("zandrel: launcher netplay slot=%d slots=%d mask=0x%x bind=%s peer=%s session=%u\n",
              cfg.slot, cfg.slots, static_cast<unsigned>(cfg.slot_mask), cfg.bind, cfg.peer,
              cfg.session_id);
  std::fflush(stdout);
  return true;
}
