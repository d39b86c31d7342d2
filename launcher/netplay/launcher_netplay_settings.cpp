// The network settings file, error codes and Join Direct.
#include "launcher_netplay_settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "binds/launcher_files.h"
#include "binds/store_text.h"
#include "launcher_model.h"
#include "launcher_netplay.h"
#include "launcher_udp.h"

namespace {

void status(LauncherModel* m, const char* text) {
  safe_copy(m->np_status, sizeof m->np_status, text);
}

// Kept apart from the model's status line. np_create_lobby fills it when the disc check fails and
// empties it on success.
char s_create_status[160];

// Prefers the detailed text left by the disc check; the fallback covers a check that left none.
const char* disc_message(const LauncherModel* m, const char* fallback) {
  return m->disc_check.message[0] ? m->disc_check.message : fallback;
}

// Creates every folder on the way to the file's folder; an existing one is fine.
bool make_parents(const std::string& path) {
  // Each slash ends one folder prefix, so "saves/netplay/network settings" creates "saves" and
  // then "saves/netplay". The part after the last slash is the file name and is left alone.
  for (size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1)) {
    // A leading slash would give an empty folder name, which mkdir refuses, so absolute paths skip
    // it.
    if (at == 0) continue;
    if (mkdir(path.substr(0, at).c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

// Accepts digits alone, without sign or spaces. The limit of five characters keeps the value at
// 99999 or less, so it cannot overflow. "65536" passes the digit loop but fails the range, "0"
// fails too, and "00080" is accepted as 80.
bool np_port_text_valid(const char* text) {
  if (!text || !text[0] || std::strlen(text) > 5) return false;
  long v = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
  }
  return v >= 1 && v <= 65535;
}

// Writes one key=value line per setting, using the keys and relay words np_load_network_settings
// looks for. A change to either side needs the same change in the other.
bool np_save_network_settings(const LauncherModel* m, const char* path) {
  if (!m || !path) return false;
  const std::string p = path;
  if (!make_parents(p)) return false;
  std::string text = std::string("lobby_url=") + m->np_lobby_url + "\n";
  // Before a preferred address has been chosen, the address now shown for hosting is saved in its
  // place.
  text += std::string("preferred_ip=") +
          (m->np_preferred_address[0] ? m->np_preferred_address : m->np_host_address) + "\n";
  text += std::string("preferred_port=") + m->np_port + "\n";
  text += std::string("relay=") + (m->np_relay_by_host ? "host" : "server") + "\n";
  return launcher_write_file(path, text);
}

// Reads the file into the model first, then passes the settings on to the provider. The model is
// filled even when netplay is not available; the later steps alone need the table.
void np_load_network_settings(LauncherModel* m, const char* path) {
  if (!m || !path) return;
  std::string text;
  const bool opened = launcher_read_file(path, text) == LauncherRead::ok;
  if (opened) {
    for (const std::string& line : store_split_lines(text)) {
      // Overlong lines and lines without "=" are skipped without failing the rest of the file.
      if (line.size() > 319) continue;
      size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      // Splits at the first "=", so a value may itself contain one. Nothing is trimmed here: a key
      // with a space before the "=" matches none of the names below.
      const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
      // An empty value keeps what the model already holds, so a blank entry does not erase a
      // default. If a key occurs twice, the later line wins.
      if (key == "lobby_url" && !value.empty())
        safe_copy(m->np_lobby_url, sizeof m->np_lobby_url, value.c_str());
      else if (key == "preferred_ip" && !value.empty()) {
        // Both fields are set: the first is the address shown, the second is what
        // np_refresh_host_ip looks for in the machine's list.
        safe_copy(m->np_host_address, sizeof m->np_host_address, value.c_str());
        safe_copy(m->np_preferred_address, sizeof m->np_preferred_address, value.c_str());
      } else if (key == "preferred_port" && !value.empty()) {
        // Stored as text; np_create_lobby_allowed decides later whether it is a usable port.
        safe_copy(m->np_port, sizeof m->np_port, value.c_str());
      } else if (key == "relay" && value == "server") {
        m->np_relay_by_host = false;
      } else if (key == "relay" && value == "host") {
        m->np_relay_by_host = true;
      }
    }
  }
  const RecompLauncherCNetplayCallbacks* t = m->netplay_available ? m->netplay : nullptr;
  if (!t) return;
  // A missing or unreadable file pushes nothing to the provider; the addresses are refreshed anyway.
  if (opened && t->set_lobby_url && m->np_lobby_url[0])
    t->set_lobby_url(t->user_data, m->np_lobby_url);
  if (opened && t->set_host_relay) t->set_host_relay(t->user_data, m->np_relay_by_host ? 1 : 0);
  // Has to follow the parsing, because the refresh matches the machine's addresses against the
  // preferred one just loaded.
  np_refresh_host_ip(m);
}

// Takes the provider's pending error code, turns it into a message or a reopened dialog, then
// clears it. With no pending code the current status text stays.
void np_ingest_last_error(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = (m && m->netplay_available) ? m->netplay : nullptr;
  if (!t || !t->last_error) return;
  const char* raw = t->last_error(t->user_data);
  if (!raw || !raw[0]) return;
  // Copied before further provider calls, so the comparisons below do not depend on how long the
  // provider keeps its text.
  const std::string code = raw;
  static const struct {
    const char* code;
    const char* message;
  } kMessages[] = {
      {"password_invalid",
       "That password can't be used. Use a shorter one without control characters."},
      {"need_players", "Need two players before starting."},
      {"missing_endpoints",
       "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
      {"relay_unavailable",
       "Couldn't start through the host. A guest can't reach your port, or no public endpoint was "
       "found. Check port "
       "forwarding/UPnP and remove any spectators."},
      {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
      {"not_host", "Only the host can start the match."},
      {"not_all_ready",
       "Lobby server is outdated (ready gate). Retry Play, or redeploy quilvex-net-server main."},
      {"connect_timeout_ice",
       "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
      {"connect_timeout_lan",
       "LAN connection timed out. Check the address, firewall, and that both players are still in "
       "the lobby."},
      {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
      {"transport_unavailable",
       "Online transport could not start. This build must include ICE/NAT traversal."},
      {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
      {"disc_mismatch",
       "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
      {"version_mismatch", "Game version does not match the lobby."},
      {"game_mismatch", "This lobby is for a different game."},
      {"peer_needs_mods",
       "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn "
       "the mod off."},
      {"need_mods",
       "This lobby needs mods you do not have. Open Mods to see which, install them, then join "
       "again."},
      {"mod_offer_too_large",
       "Too many mods installed to announce to the lobby. Remove some and try again."},
  };
  // Set by the three codes that need more than a fixed message, which keeps the table and the
  // raw-code fallback from writing a second message.
  bool known = false;
  if (code == "name_rejected") {
    // With the name emptied, np_connect_and_list does not send the rejected one again. The player
    // must enter another in the dialog opened here.
    m->cur.player_name[0] = '\0';
    m->np_name_modal_open = m->np_name_prompt_shown = true;
    safe_copy(m->np_name_error, sizeof m->np_name_error,
              "That name can't be used. Please pick another one.");
    known = true;
  } else if (code == "lobby_name_rejected") {
    safe_copy(m->np_lobby_name_error, sizeof m->np_lobby_name_error,
              "That lobby name can't be used. Please rename the lobby.");
    // Reopens the Host Lobby dialog so the error appears next to the name that has to change.
    m->np_host_modal_open = true;
    known = true;
  } else if (code == "cooldown") {
    // The provider's own text is preferred, since it can say more than the fixed fallback.
    const char* why = t->automatch_error ? t->automatch_error(t->user_data) : nullptr;
    status(
        m,
        ("Matchmaking: " + std::string((why && why[0]) ? why : "Cooldown For Declining")).c_str());
    known = true;
  }
  for (const auto& k : kMessages)
    if (!known && code == k.code) {
      status(m, k.message);
      known = true;
    }
  // A code that is not in the table is shown as it came: "xyz" becomes "Lobby error: xyz".
  if (!known) status(m, ("Lobby error: " + code).c_str());
  // A code left in place would be picked up again by the next call and overwrite newer status
  // text.
  if (t->clear_last_error) t->clear_last_error(t->user_data);
}

// A missing address or invalid port returns false without changing the status line; failures after
// that point explain themselves there.
bool np_join_direct(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = (m && m->netplay_available) ? m->netplay : nullptr;
  if (!t || !t->join_lobby || !m->np_direct_address[0] || !np_port_text_valid(m->np_direct_port))
    return false;
  // Builds the same "lan:" form of id that np_join_selected recognises, such as "lan:HOST:7777"
  // for address HOST and port 7777.
  const std::string endpoint = std::string("lan:") + m->np_direct_address + ":" + m->np_direct_port;
  char bind[64];
  if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
    status(m, "No free UDP port near 7778. Try again.");
    return false;
  }
  const int answer = t->join_lobby(t->user_data, endpoint.c_str(), m->np_direct_password, bind);
  if (answer == 0) {
    m->np_lan = true;
    // Skips the four characters of "lan:", leaving the plain endpoint as the room address.
    safe_copy(m->np_room_address, sizeof m->np_room_address, endpoint.c_str() + 4);
    // There is no lobby entry to read a size from on this path, so the model's LAN default is
    // used.
    m->np_room_players = launcher_model_netplay_room_max_players(m, 1);
    m->np_status[0] = '\0';
    return true;
  }
  // Wrong password and no response have their own answers; the remaining refusals share one
  // message.
  if (answer == -2)
    status(m, "Incorrect password.");
  else if (answer == -3)
    status(m,
           "No response from that IP:port. Check the host is in the LAN waiting room, UDP is "
           "forwarded, and the "
           "firewall allows the game port.");
  else
    status(m, "Could not join (lobby full, already started, or game/version mismatch).");
  return false;
}

const char* np_create_status(void) { return s_create_status; }
void np_clear_create_status(void) { s_create_status[0] = '\0'; }

// Changes nothing and gives no reason. The two texts compared below are placeholders that stand in
// the address field when there is no real address to host on.
bool np_create_lobby_allowed(const LauncherModel* m) {
  if (!m || !np_port_text_valid(m->np_port) || !m->np_host_address[0]) return false;
  if (std::strcmp(m->np_host_address, "Unavailable") == 0 ||
      std::strcmp(m->np_host_address, "Detecting...") == 0)
    return false;
  return launcher_model_netplay_disc_ok(m) != 0;
}

// Checks the name and disc, settles the port, passes on the match options, then creates the room.
// The model takes on the new room only after the provider accepts it, so a failure leaves the
// dialog's inputs as typed.
bool np_create_lobby(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = (m && m->netplay_available) ? m->netplay : nullptr;
  if (!m) return false;
  if (t && t->name_rejected && m->np_lobby_title[0] &&
      t->name_rejected(t->user_data, m->np_lobby_title)) {
    safe_copy(m->np_lobby_name_error, sizeof m->np_lobby_name_error,
              "That lobby name can't be used. Please rename the lobby.");
    return false;
  }
  // Comes before the table check, so a disc problem is reported even when there is no provider to
  // create a room with.
  if (!launcher_model_netplay_disc_ok(m)) {
    safe_copy(s_create_status, sizeof s_create_status,
              disc_message(m, "Disc TOC not valid for netplay."));
    return false;
  }
  if (!t || !t->create_lobby) return false;
  // An online room needs the lobby server, so connecting is started here; a LAN room skips it.
  if (!m->np_host_lan) np_connect_and_list(m);
  char endpoint[96];
  std::snprintf(endpoint, sizeof endpoint, "%s:%s", m->np_host_address, m->np_port);
  const int port = launcher_endpoint_port(endpoint);
  // Built once because two failures use it: the probe below and the provider's answer -4. It names
  // the port the player typed, not one found by searching.
  const std::string port_message =
      m->np_host_lan ? std::string("Port ") + m->np_port +
                           " is already in use. Choose a different port for this LAN lobby."
                     : std::string("No free UDP port near ") + m->np_port + ". Try again.";
  // A LAN room gets exactly the chosen port or fails. An online room may move up: with 7777 taken
  // and 7778 free, the endpoint is rewritten to 7778. The search covers 32 ports, 7777 to 7808 in
  // this case.
  if (m->np_host_lan) {
    if (!launcher_udp_port_available(port)) {
      status(m, port_message.c_str());
      return false;
    }
  } else {
    const int free_port = launcher_udp_find_free_port(port, 32);
    if (free_port < 0) {
      status(m, port_message.c_str());
      return false;
    }
    if (free_port != port) launcher_endpoint_set_port(endpoint, sizeof endpoint, free_port);
  }
  const int limit = launcher_model_netplay_room_max_players(m, m->np_host_lan);
  // Clamped to 2..8 first, then to the room limit, but not below two. A request for 12 with limit
  // 4 becomes 8 and then 4; a limit of 1 still gives 2.
  int count = m->np_host_players < 2 ? 2 : m->np_host_players > 8 ? 8 : m->np_host_players;
  if (count > limit) count = limit < 2 ? 2 : limit;
  void* ud = t->user_data;
  // The match options are handed over first, so the provider already has them when create_lobby
  // runs.
  if (t->set_rollback_enabled) t->set_rollback_enabled(ud, m->np_rollback ? 1 : 0);
  if (t->set_input_prediction) t->set_input_prediction(ud, m->np_input_prediction);
  if (t->set_input_delay) t->set_input_delay(ud, m->np_input_delay);
  const int answer =
      t->create_lobby(ud, m->np_lobby_title[0] ? m->np_lobby_title : "Netplay Lobby", endpoint,
                      m->np_host_password, &m->cur, m->np_host_lan ? 1 : 0, count);
  if (answer == -4) {
    status(m, port_message.c_str());
    return false;
  }
  if (answer != 0) {
    status(m, "Could not create lobby.");
    return false;
  }
  // Takes the port back from the endpoint, since the search may have moved it. This must come
  // before the save, so that the file and the dialog hold the port really used.
  const char* colon = std::strrchr(endpoint, ':');
  if (colon) safe_copy(m->np_port, sizeof m->np_port, colon + 1);
  safe_copy(m->np_room_address, sizeof m->np_room_address, endpoint);
  safe_copy(m->np_preferred_address, sizeof m->np_preferred_address, m->np_host_address);
  // The room stands whether or not the settings file could be written.
  np_save_network_settings(m);
  m->np_room_players = count;
  s_create_status[0] = '\0';
  // The room exists only now; an online room is LAN only while no lobby server is connected.
  m->np_lan = m->np_host_lan || !(t->is_connected && t->is_connected(ud));
  m->np_host_modal_open = false;
  return true;
}
