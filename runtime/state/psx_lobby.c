/* Lobby client interface without a lobby client: the endpoint setting is real, every other entry
 * point answers "not connected, nothing listed, refused". No state. */
#include <stdio.h>
#include <stdlib.h>

#include "psx_lobby.h"
#include "psx_env.h"

/* The built-in endpoint; a build may point it elsewhere with -DPSX_LOBBY_DEFAULT_URL=... */
#ifndef PSX_LOBBY_DEFAULT_URL
#define PSX_LOBBY_DEFAULT_URL "ws://127.0.0.1:7780/lobby"
#endif

/* An environment value that is set but empty is treated like an unset one, and the built-in
   address is returned. */
const char* psx_lobby_default_url(void) {
    const char* v = psx_env("PSX_NET_LOBBY_URL");
    return (v && v[0]) ? v : PSX_LOBBY_DEFAULT_URL;
}

/* The entry points without a result do nothing and report nothing, so calling them in any order or
   repeatedly changes no later answer. */
void psx_lobby_disconnect(void) {}
void psx_lobby_pump(void) {}
void psx_lobby_set_disc_fp(const char* fingerprint) { (void)fingerprint; }
void psx_lobby_clear_launch_pending(void) {}
/* The name is dropped: psx_lobby_display_name goes on returning an empty string whatever is passed
   here. */
void psx_lobby_set_display_name(const char* name) { (void)name; }
void psx_lobby_request_list(void) {}
void psx_lobby_set_game_identity(const char* serial, const char* version) {
    (void)serial;
    (void)version;
}
void psx_lobby_set_max_slots(int slots) { (void)slots; }
void psx_lobby_set_relay_host_pref(int pref) { (void)pref; }
void psx_lobby_host_relay_release_port(void) {}
/* Not remembered either; both spectator queries below keep answering 0. */
void psx_lobby_set_allow_spectators(int allow) { (void)allow; }
void psx_lobby_resume_waiting_room_rtt(void) {}
void psx_lobby_clear_signals(void) {}
void psx_lobby_set_ice_signal_accept(int accept) { (void)accept; }
/* Neither this offer nor the memory card one is copied or read, so psx_lobby_bios_offer and
   psx_lobby_memcard_offer still give zeroed records afterwards. */
void psx_lobby_set_bios_offer(const PsxLobbyBiosOffer* offer) { (void)offer; }
void psx_lobby_set_memcard_offer(const PsxLobbyMemcardOffer* offer) { (void)offer; }
void psx_lobby_automatch_refuse_local(const char* reason) { (void)reason; }
void psx_lobby_seat_swap_clear(void) {}
void psx_lobby_chat_clear(void) {}
void psx_lobby_set_last_error(const char* text) { (void)text; }

/* From here on the state queries answer 0, which together describe a client that is neither
   connected nor connecting, in no room and with nothing pending. */
int psx_lobby_handoff_active(void) { return 0; }
int psx_lobby_launch_pending(void) { return 0; }
int psx_lobby_connected(void) { return 0; }
int psx_lobby_connecting(void) { return 0; }
int psx_lobby_in_lobby(void) { return 0; }
int psx_lobby_is_host(void) { return 0; }
int psx_lobby_local_ready(void) { return 0; }
int psx_lobby_all_ready(void) { return 0; }
/* A count of 0 goes with the NULL from psx_lobby_list_get: a loop bounded by the count never asks
   for an entry. The member, chat and ruleset lists follow the same pairing. */
int psx_lobby_list_count(void) { return 0; }
const struct PsxLobbyRoom* psx_lobby_list_get(int index) {
    (void)index;
    /* Returned for every index, 0 included, so a caller that skips the count must test the
       pointer. */
    return NULL;
}
int psx_lobby_member_count(void) { return 0; }
const struct PsxLobbyMember* psx_lobby_member_get(int index) {
    (void)index;
    return NULL;
}
int psx_lobby_member_is_host(int index) {
    (void)index;
    return 0;
}
int psx_lobby_relay_host_pref(void) { return 0; }
int psx_lobby_host_relay_status(void) { return 0; }
int psx_lobby_allow_spectators_pref(void) { return 0; }
int psx_lobby_allow_spectators(void) { return 0; }
int psx_lobby_max_spectators(void) { return 0; }
int psx_lobby_spectator_count(void) { return 0; }
int psx_lobby_local_is_spectator(void) { return 0; }
int psx_lobby_server_chat_count(void) { return 0; }
const char* psx_lobby_server_chat_get(int index) {
    (void)index;
    return NULL;
}
/* NULL on the first call means a loop that polls until nothing is left ends at once. */
const char* psx_lobby_poll_signal(void) { return NULL; }
int psx_lobby_automatch_available(void) { return 0; }
int psx_lobby_automatch_ruleset_count(void) { return 0; }
const char* psx_lobby_automatch_ruleset_get(int index) {
    (void)index;
    return NULL;
}
int psx_lobby_automatch_state(void) { return 0; }
uint32_t psx_lobby_automatch_queued_secs(void) { return 0; }
int psx_lobby_automatch_pool(void) { return 0; }
const char* psx_lobby_automatch_found_get(int index) {
    (void)index;
    return NULL;
}
const char* psx_lobby_automatch_room(void) { return NULL; }
int psx_lobby_seat_swap_incoming(void) { return 0; }
int psx_lobby_seat_swap_outgoing(void) { return 0; }
int psx_lobby_chat_count(void) { return 0; }
const char* psx_lobby_chat_get(int index) {
    (void)index;
    return NULL;
}

/* The commands from here on return -1 and change nothing. A caller can therefore tell a refused
   command from the setters above, which give no result. */
int psx_lobby_set_ready(const PsxLobbyReady* ready) {
    (void)ready;
    return -1;
}
/* Refused at once without reading the address. psx_lobby_connecting stays 0 as well, so there is
   no pending attempt to wait for. */
int psx_lobby_connect(const char* url, const char* display_name) {
    (void)url;
    (void)display_name;
    return -1;
}
int psx_lobby_create(const char* room_name, int max_slots) {
    (void)room_name;
    (void)max_slots;
    return -1;
}
int psx_lobby_join(const char* room_id, int seat) {
    (void)room_id;
    (void)seat;
    return -1;
}
/* Fails too, as there is no room to leave; cleanup code should not take -1 here as a reason to try
   again. */
int psx_lobby_leave(void) { return -1; }
int psx_lobby_kick(const char* player_id) {
    (void)player_id;
    return -1;
}
int psx_lobby_move_member(const char* player_id, int seat) {
    (void)player_id;
    (void)seat;
    return -1;
}
int psx_lobby_set_match_caps(const PsxLobbyMatchCaps* caps) {
    (void)caps;
    return -1;
}
int psx_lobby_send_server_chat(const char* text) {
    (void)text;
    return -1;
}
int psx_lobby_send_signal(const char* to_player_id, const char* payload) {
    (void)to_player_id;
    (void)payload;
    return -1;
}
int psx_lobby_request_turn_credentials(void) { return -1; }
int psx_lobby_send_chat(const char* text) {
    (void)text;
    return -1;
}
int psx_lobby_report_chat(int index) {
    (void)index;
    return -1;
}
int psx_lobby_set_blocks(const char* const* player_ids, int count) {
    (void)player_ids;
    (void)count;
    return -1;
}
int psx_lobby_automatch_request_rulesets(void) { return -1; }
int psx_lobby_automatch_queue(const char* ruleset) {
    (void)ruleset;
    return -1;
}
int psx_lobby_automatch_cancel(void) { return -1; }
int psx_lobby_automatch_accept(void) { return -1; }
int psx_lobby_seat_move_self(int seat) {
    (void)seat;
    return -1;
}
int psx_lobby_seat_swap_request(int seat) {
    (void)seat;
    return -1;
}
int psx_lobby_seat_swap_respond(int accept) {
    (void)accept;
    return -1;
}
int psx_lobby_request_start(void) { return -1; }
/* The buffer is left untouched, as in psx_lobby_start_message, so the caller may read text only
   after checking the result. The refusals through refuse_without_lobby do write a message. */
int psx_lobby_ready_message(char* text, size_t size) {
    (void)text;
    (void)size;
    return -1;
}
int psx_lobby_start_message(char* text, size_t size) {
    (void)text;
    (void)size;
    return -1;
}
/* The slot queries answer -1 and not 0, because psx_lobby_seat_valid accepts 0 as a seat. */
int psx_lobby_spectator_slot(void) { return -1; }
int psx_lobby_local_wire_slot(void) { return -1; }
int psx_lobby_member_latency_ms(int index) {
    (void)index;
    return -1;
}

/* A constant and not a state answer, so it is the same with or without a lobby. */
int psx_lobby_spectator_slot_base(void) { return PSX_LOBBY_SPECTATOR_SLOT_BASE; }

/* Compared unsigned so negative seats fall outside too. */
int psx_lobby_seat_valid(int seat) { return (unsigned)seat < PSX_LOBBY_SEATS; }

/* The text getters return empty strings where the list getters return NULL, so these results can
   be printed or compared without a null test. */
const char* psx_lobby_display_name(void) { return ""; }
const char* psx_lobby_player_id(void) { return ""; }
const char* psx_lobby_host_player_id(void) { return ""; }
const char* psx_lobby_disc_fp(void) { return ""; }
const char* psx_lobby_automatch_error(void) { return ""; }
const char* psx_lobby_game_version(void) { return "0.3.36"; }

/* Each record is its own static and is never written, so callers always read zeros. */
static const PsxLobbyJoinInfo s_join_info;
/* Static storage without an initialiser starts zeroed, so numbers in these records read 0 and
   pointers read NULL. */
static const PsxLobbyMatchCaps s_match_caps;
static const PsxLobbyTurnCredentials s_turn_credentials;
static const PsxLobbyBiosOffer s_bios_offer;
static const PsxLobbyMemcardOffer s_memcard_offer;

/* The record getters return non-null pointers that stay valid for the whole run. The records are
   shared and const: callers must neither free nor modify them. */
const PsxLobbyJoinInfo* psx_lobby_join_info(void) { return &s_join_info; }
const PsxLobbyMatchCaps* psx_lobby_match_caps(void) { return &s_match_caps; }
const PsxLobbyTurnCredentials* psx_lobby_turn_credentials(void) { return &s_turn_credentials; }
const PsxLobbyBiosOffer* psx_lobby_bios_offer(void) { return &s_bios_offer; }
const PsxLobbyMemcardOffer* psx_lobby_memcard_offer(void) { return &s_memcard_offer; }

/* Without a lobby every player can boot the open BIOS, so that is the whole session's choice. */
int psx_lobby_settle_session_bios(char* token, size_t token_size, uint32_t* out_crc, char* note,
                                  size_t note_size) {
    /* "openbios" needs 8 characters and a terminator, so 9 bytes is the smallest buffer accepted.
       With 8 the call returns -1 and leaves token, CRC and note as they were, instead of handing
       out a shortened token. */
    if (!token || token_size <= 8) return -1;
    snprintf(token, token_size, "%s", "openbios");
    /* Zero is also the CRC that netplay_bios_settle reports with the open BIOS. Both this output
       and the note are optional. */
    if (out_crc) *out_crc = 0;
    if (note && note_size) note[0] = '\0';
    /* Unlike the lobby commands this succeeds, so a session can take its BIOS choice from here
       with no connection. */
    return 0;
}

/* Shared by the two entry points that explain their refusal. The text is optional and is cut to
   fit a small buffer; the result is -1 either way. */
static int refuse_without_lobby(char* text, size_t size) {
    if (text && size) snprintf(text, size, "%s", "this build has no lobby client");
    return -1;
}

/* The room is not looked at, so even well-formed input gets the same refusal. */
int psx_lobby_replay_room(const char* room, char* text, size_t size) {
    (void)room;
    return refuse_without_lobby(text, size);
}

int psx_lobby_ingest_record(const char* record, char* text, size_t size) {
    (void)record;
    return refuse_without_lobby(text, size);
}

/* Nothing is parsed. The output is emptied so that a caller who ignores the 0 does not read what
   the buffer held before. */
int psx_lobby_json_str(const char* json, const char* key, char* out, size_t size) {
    (void)json;
    (void)key;
    if (out && size) out[0] = '\0';
    return 0;
}
