// The netplay screens' shared operations over the host's netplay table.
#include "launcher_netplay.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "launcher_model.h"
#include "launcher_moderation.h"
#include "launcher_udp.h"

// The table's slot order is the contract with the host: 121 slots after the user-data word.
static_assert(offsetof(RecompLauncherCNetplayCallbacks, match_relay_text) == 121 * sizeof(void*));
// With match_relay_text 121 words in, a total of 122 makes it the last slot, so a slot added after
// it fails the build just as a moved one does.
static_assert(sizeof(RecompLauncherCNetplayCallbacks) == 122 * sizeof(void*));

namespace {

// Folds three checks into one: a null model, netplay switched off and an absent table all come
// back as null. Callers can therefore use the model freely once this result is not null.
const RecompLauncherCNetplayCallbacks* table_of(const LauncherModel* m) {
  return (m && m->netplay_available) ? m->netplay : nullptr;
}

void status(LauncherModel* m, const char* text) {
  safe_copy(m->np_status, sizeof m->np_status, text);
}

// The block list last handed over, and whether the server was connected then.
char s_pushed_blocks[10496];
// While this is false the next push goes out even if the list text has not changed.
bool s_pushed_connected;

}  // namespace

// Zeroes the result first, so an early return leaves an empty room with capacity 0. It also writes
// to the model: a usable room size from the host is remembered in np_room_players for later
// frames.
void np_lobby_snapshot(LauncherModel* m, const RecompLauncherCNetplayCallbacks* t,
                       LobbySnapshot* out) {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  if (!m || !m->netplay_available || !t) return;
  void* ud = t->user_data;
  out->is_host = t->is_room_host && t->is_room_host(ud) ? 1 : 0;
  const int n = t->seat_count ? t->seat_count(ud) : 0;
  int answer = t->room_max_players ? t->room_max_players(ud, m->np_lan ? 1 : 0) : 0;
  int capacity;
  // A size of 0 or 1 counts as no answer; the remembered size is used then, or else the model's
  // default. Capacity ends up in 2..8 because the seat array holds eight. For example, an answer
  // of 12 stores 12 in the model but gives capacity 8, and no answer with a remembered 1 gives 2.
  if (answer > 1) {
    m->np_room_players = answer;
    capacity = std::min(answer, 8);
  } else {
    capacity = m->np_room_players > 0 ? m->np_room_players
                                      : launcher_model_netplay_room_max_players(m, m->np_lan);
    capacity = capacity > 1 ? std::min(capacity, 8) : 2;
  }
  out->capacity = capacity;
  if (t->spectators_supported && t->spectators_supported(ud)) {
    int count = t->spectator_count ? std::min(t->spectator_count(ud), 4) : 0;
    int first = t->spectator_first_index ? t->spectator_first_index(ud, 0) : 0;
    // Without a positive first index, spectator seats cannot be told from player seats, so none
    // are shown.
    if (first <= 0) count = 0;
    out->spectator_count = count < 0 ? 0 : count;
    out->spectator_first = first;
  }
  for (int i = 0; i < n && t->seat_get; ++i) {
    RecompLauncherCLobbySeat rec{};
    if (!t->seat_get(ud, i, &rec, 0)) continue;
    if (rec.is_spectator) {
      // Spectators are numbered from spectator_first, not from 0. With first 8 and count 4, seat 9
      // lands in place 1, while seat 12 gives place 4 and is dropped.
      const int place = rec.seat - out->spectator_first;
      if (out->spectator_count > 0 && place >= 0 && place < out->spectator_count) {
        out->spectators[place] = rec;
        out->spectator_present[place] = rec.name[0] ? 1 : 0;
      }
    } else if (rec.seat >= 0 && rec.seat < 8) {
      out->seats[rec.seat] = rec;
      // Records are placed by their own seat number, not by loop index, so gaps stay as gaps. A
      // record with an empty name is copied but counts as an empty seat.
      out->seat_present[rec.seat] = rec.name[0] ? 1 : 0;
    }
  }
  std::string names;
  for (int s = 0; s < capacity; ++s) {
    // Seats at or above the capacity are not counted even if a record was stored there. The host
    // is counted as seated but is not waited for, so it does not appear among the names.
    if (!out->seat_present[s]) continue;
    ++out->seated;
    if (out->seats[s].ready || out->seats[s].is_host) continue;
    ++out->not_ready_count;
    if (!names.empty()) names += ", ";
    names += out->seats[s].name;
  }
  safe_copy(out->not_ready_names, sizeof out->not_ready_names, names.c_str());
  // Rooms of two or three seats keep the 0 from the memset; the host is not asked about them.
  if (capacity > 3)
    out->link_lobby = (t->lobby_type && t->lobby_type(ud) == 1) ||
                              (t->link_lobby_available && t->link_lobby_available(ud))
                          ? 1
                          : 0;
}

void np_connect_and_list(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = table_of(m);
  if (!t) return;
  void* ud = t->user_data;
  if (t->set_player_name && m->cur.player_name[0]) t->set_player_name(ud, m->cur.player_name);
  // Read before connect is called, so the "Connecting" text also shows on the call that starts the
  // attempt. A connection already open or under way is not started again.
  const bool connected = t->is_connected && t->is_connected(ud);
  if (!(t->is_connecting && t->is_connecting(ud)) && t->connect && !connected) t->connect(ud);
  if (t->list_lobbies) t->list_lobbies(ud);
  m->np_list_requested = true;
  if (!connected) status(m, "Connecting to lobby server\xE2\x80\xA6");
}

// The host's answer 0 means queued and clears any older status text. Any other answer shows the
// host's own reason if it gives one, else a general message.
void np_automatch_queue(LauncherModel* m, const char* mode) {
  const RecompLauncherCNetplayCallbacks* t = table_of(m);
  if (!t || !t->automatch_join) return;
  if (t->automatch_join(t->user_data, mode ? mode : "") == 0) {
    m->np_status[0] = '\0';
    return;
  }
  const char* why = t->automatch_error ? t->automatch_error(t->user_data) : nullptr;
  status(m, (why && why[0]) ? why : "Could not join the automatch queue.");
}

// Meant to be called repeatedly: until the session is settled it returns without touching the
// model.
void np_try_launch(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = table_of(m);
  if (!t || !t->get_session) return;
  RecompLauncherCNetplaySession session{};
  if (!t->get_session(t->user_data, &session) || !session.settled) return;
  // Mods are applied before the session is accepted. If that fails, the session is not stored,
  // handoff_done is not called and the action stays as it was, so the launcher remains on its
  // screens with the reason in the status line. A missing mods table or slot skips this step.
  if (m->mods && m->mods->commit_netplay &&
      !m->mods->commit_netplay(m->mods->user_data, launcher_model_rom_path(m), 0)) {
    const char* why = m->mods->error ? m->mods->error(m->mods->user_data) : nullptr;
    std::string text =
        std::string("Cannot start: ") +
        ((why && why[0]) ? why : "this lobby's mods could not be applied on this machine.");
    status(m, text.c_str());
    return;
  }
  // The session is copied into the model before the host is told that the handoff is done and
  // before the play action is set.
  m->cur.netplay_session = session;
  if (t->handoff_done) t->handoff_done(t->user_data);
  m->action = LAUNCHER_ACTION_PLAY;
}

void np_join_selected(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = table_of(m);
  if (!t) return;
  if (m->np_selected_lobby < 0) {
    status(m, "Select a lobby from the server list.");
    return;
  }
  RecompLauncherCLobbyEntry entry{};
  // The list can change after the player selected a row, so the entry is read again by index and
  // may be gone.
  if (!t->lobby_get || !t->lobby_get(t->user_data, m->np_selected_lobby, &entry, 0)) {
    status(m, "Selected lobby is no longer available.");
    return;
  }
  // A locked lobby is not joined here. The password dialog opens with an empty field, so a
  // password typed for another lobby is not carried over.
  if (entry.locked) {
    m->np_direct_password[0] = '\0';
    m->np_password_modal_open = true;
    return;
  }
  if (!t->join_lobby) return;
  char bind[64];
  if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
    status(m, "No free UDP port near 7778. Try again.");
    return;
  }
  // The id is compared, offset and passed on as a C string below, so its terminator is forced
  // first.
  entry.id[sizeof entry.id - 1] = '\0';
  const int answer = t->join_lobby(t->user_data, entry.id, "", bind);
  if (answer == 0) {
    // Ids starting with "lan:" carry the endpoint itself: "lan:HOST:7777" stores "HOST:7777" as
    // the room address. Other ids leave the address empty.
    const bool lan = std::strncmp(entry.id, "lan:", 4) == 0;
    m->np_lan = lan;
    safe_copy(m->np_room_address, sizeof m->np_room_address, lan ? entry.id + 4 : "");
    m->np_room_players =
        entry.max_players > 1 ? entry.max_players : launcher_model_netplay_room_max_players(m, lan);
  } else if (answer == -3) {
    status(m,
           "No LAN/Direct IP lobby at that address. If the host is online, join from the server "
           "list.");
  } else {
    status(m, "Could not join lobby.");
  }
}

// Rebuilds the address list from nothing, then chooses the one to host on. Duplicate and empty
// addresses are skipped, while the first failed read ends the list.
void np_refresh_host_ip(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = table_of(m);
  if (!t) return;
  m->np_address_count = 0;
  for (int i = 0; i < 8 && t->local_address_get; ++i) {
    RecompLauncherCLocalAddress rec{};
    if (!t->local_address_get(t->user_data, i, &rec, 0)) break;
    rec.address[63] = rec.label[63] = '\0';
    if (!rec.address[0]) continue;
    bool seen = false;
    for (int k = 0; k < m->np_address_count && !seen; ++k)
      seen = std::strcmp(m->np_addresses[k].address, rec.address) == 0;
    if (!seen) m->np_addresses[m->np_address_count++] = rec;
  }
  char lan[64] = "";
  // The single LAN address is a fallback, asked for when the list gave nothing usable.
  if (m->np_address_count == 0 && t->lan_address && t->lan_address(t->user_data, lan, sizeof lan) &&
      lan[0]) {
    lan[63] = '\0';
    RecompLauncherCLocalAddress& rec = m->np_addresses[m->np_address_count++];
    safe_copy(rec.address, sizeof rec.address, lan);
    safe_copy(rec.label, sizeof rec.label, "Local network");
  }
  if (m->np_address_count == 0) {
    // np_create_lobby_allowed compares against this exact text, so both must change together. The
    // preferred address is kept, so it can be matched again once addresses return.
    safe_copy(m->np_host_address, sizeof m->np_host_address, "Unavailable");
    return;
  }
  // The preferred address wins over the one now shown. With the list A, B and B preferred, index 1
  // is picked; if the wanted address is not listed, index 0 is picked and becomes the new
  // preference.
  const char* want = m->np_preferred_address[0] ? m->np_preferred_address : m->np_host_address;
  int pick = 0;
  for (int k = 0; k < m->np_address_count; ++k)
    if (std::strcmp(m->np_addresses[k].address, want) == 0) {
      pick = k;
      break;
    }
  safe_copy(m->np_host_address, sizeof m->np_host_address, m->np_addresses[pick].address);
  safe_copy(m->np_preferred_address, sizeof m->np_preferred_address, m->np_addresses[pick].address);
}

// Sends the list on a new connection or when its text changed, so calling it often costs no
// repeated pushes.
void np_push_blocks(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = table_of(m);
  if (!t) return;
  if (!t->push_blocked) {
    s_pushed_connected = false;
    return;
  }
  char list[sizeof s_pushed_blocks];
  recomp_moderation_blocked_list(list, sizeof list);
  if (!(t->is_connected && t->is_connected(t->user_data))) {
    // Forgetting the connection makes the next one receive the list again, even when it is
    // unchanged.
    s_pushed_connected = false;
    return;
  }
  if (s_pushed_connected && std::strcmp(list, s_pushed_blocks) == 0) return;
  std::memcpy(s_pushed_blocks, list, sizeof list);
  s_pushed_connected = true;
  t->push_blocked(t->user_data, list);
}

// The result is not a copy: it points into the model or is the pointer the host returned.
// np_open_name_modal copies it into its edit field for that reason.
const char* np_effective_name(const LauncherModel* m) {
  if (!m) return "";
  const RecompLauncherCNetplayCallbacks* t = table_of(m);
  if (t && t->sign_in_state && t->signed_in_name && t->sign_in_state(t->user_data) == 2) {
    const char* name = t->signed_in_name(t->user_data);
    if (name && name[0]) return name;
  }
  return m->cur.player_name;
}

void np_open_name_modal(LauncherModel* m) {
  if (!m) return;
  safe_copy(m->np_name_edit, sizeof m->np_name_edit, np_effective_name(m));
  // An error left from an earlier attempt is cleared before the dialog opens with the current
  // name.
  m->np_name_error[0] = '\0';
  m->np_name_modal_open = true;
}
