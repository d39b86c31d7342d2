/* Lobby client interface: the endpoint setting and every entry point a launcher would drive a
 * netplay lobby with. This build has no lobby client: nothing is connected or listed and every
 * request is refused. Plain C, usable from C and C++. */
#ifndef PSX_LOBBY_H
#define PSX_LOBBY_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Seats 0..7 are players; spectators' wire slots start at 64. */
#define PSX_LOBBY_SEATS 8
#define PSX_LOBBY_SPECTATOR_SLOT_BASE 64

/* Records the lobby client publishes. Their layout belongs to the lobby protocol; this build
 * only hands out records that stay zero. */
typedef struct PsxLobbyJoinInfo {
    uint32_t words[16];
} PsxLobbyJoinInfo;
typedef struct PsxLobbyMatchCaps {
    uint32_t words[8];
} PsxLobbyMatchCaps;
typedef struct PsxLobbyTurnCredentials {
    uint32_t words[16];
} PsxLobbyTurnCredentials;
typedef struct PsxLobbyBiosOffer {
    uint32_t words[8];
} PsxLobbyBiosOffer;
typedef struct PsxLobbyMemcardOffer {
    uint32_t words[8];
} PsxLobbyMemcardOffer;
typedef struct PsxLobbyReady {
    uint32_t words[8];
} PsxLobbyReady;
/* Listed rooms and members: never produced here. */
struct PsxLobbyRoom;
struct PsxLobbyMember;

/* PSX_NET_LOBBY_URL when set and not empty, else the built-in endpoint; not to be freed. */
const char* psx_lobby_default_url(void);

/* No effect. */
void psx_lobby_disconnect(void);
void psx_lobby_pump(void);
void psx_lobby_set_disc_fp(const char* fingerprint);
void psx_lobby_clear_launch_pending(void);
void psx_lobby_set_display_name(const char* name);
void psx_lobby_request_list(void);
void psx_lobby_set_game_identity(const char* serial, const char* version);
void psx_lobby_set_max_slots(int slots);
void psx_lobby_set_relay_host_pref(int pref);
void psx_lobby_host_relay_release_port(void);
void psx_lobby_set_allow_spectators(int allow);
void psx_lobby_resume_waiting_room_rtt(void);
void psx_lobby_clear_signals(void);
void psx_lobby_set_ice_signal_accept(int accept);
void psx_lobby_set_bios_offer(const PsxLobbyBiosOffer* offer);
void psx_lobby_set_memcard_offer(const PsxLobbyMemcardOffer* offer);
void psx_lobby_automatch_refuse_local(const char* reason);
void psx_lobby_seat_swap_clear(void);
void psx_lobby_chat_clear(void);
void psx_lobby_set_last_error(const char* text);

/* Answer 0 (or null): not connected, nothing listed. */
int psx_lobby_handoff_active(void);
int psx_lobby_launch_pending(void);
int psx_lobby_connected(void);
int psx_lobby_connecting(void);
int psx_lobby_in_lobby(void);
int psx_lobby_is_host(void);
int psx_lobby_local_ready(void);
int psx_lobby_all_ready(void);
int psx_lobby_list_count(void);
const struct PsxLobbyRoom* psx_lobby_list_get(int index);
int psx_lobby_member_count(void);
const struct PsxLobbyMember* psx_lobby_member_get(int index);
int psx_lobby_member_is_host(int index);
int psx_lobby_relay_host_pref(void);
int psx_lobby_host_relay_status(void);
int psx_lobby_allow_spectators_pref(void);
int psx_lobby_allow_spectators(void);
int psx_lobby_max_spectators(void);
int psx_lobby_spectator_count(void);
int psx_lobby_local_is_spectator(void);
int psx_lobby_server_chat_count(void);
const char* psx_lobby_server_chat_get(int index);
const char* psx_lobby_poll_signal(void);
int psx_lobby_automatch_available(void);
int psx_lobby_automatch_ruleset_count(void);
const char* psx_lobby_automatch_ruleset_get(int index);
int psx_lobby_automatch_state(void);
uint32_t psx_lobby_automatch_queued_secs(void);
int psx_lobby_automatch_pool(void);
const char* psx_lobby_automatch_found_get(int index);
const char* psx_lobby_automatch_room(void);
int psx_lobby_seat_swap_incoming(void);
int psx_lobby_seat_swap_outgoing(void);
int psx_lobby_chat_count(void);
const char* psx_lobby_chat_get(int index);

/* Answer -1: refused. */
int psx_lobby_set_ready(const PsxLobbyReady* ready);
int psx_lobby_connect(const char* url, const char* display_name);
int psx_lobby_create(const char* room_name, int max_slots);
int psx_lobby_join(const char* room_id, int seat);
int psx_lobby_leave(void);
int psx_lobby_kick(const char* player_id);
int psx_lobby_move_member(const char* player_id, int seat);
int psx_lobby_set_match_caps(const PsxLobbyMatchCaps* caps);
int psx_lobby_send_server_chat(const char* text);
int psx_lobby_send_signal(const char* to_player_id, const char* payload);
int psx_lobby_request_turn_credentials(void);
int psx_lobby_send_chat(const char* text);
int psx_lobby_report_chat(int index);
int psx_lobby_set_blocks(const char* const* player_ids, int count);
int psx_lobby_automatch_request_rulesets(void);
int psx_lobby_automatch_queue(const char* ruleset);
int psx_lobby_automatch_cancel(void);
int psx_lobby_automatch_accept(void);
int psx_lobby_seat_move_self(int seat);
int psx_lobby_seat_swap_request(int seat);
int psx_lobby_seat_swap_respond(int accept);
int psx_lobby_request_start(void);
int psx_lobby_ready_message(char* text, size_t size);
int psx_lobby_start_message(char* text, size_t size);
int psx_lobby_spectator_slot(void);
int psx_lobby_local_wire_slot(void);
int psx_lobby_member_latency_ms(int index);

int psx_lobby_spectator_slot_base(void);
int psx_lobby_seat_valid(int seat);

/* Texts owned by the interface. */
const char* psx_lobby_display_name(void);
const char* psx_lobby_player_id(void);
const char* psx_lobby_host_player_id(void);
const char* psx_lobby_disc_fp(void);
const char* psx_lobby_automatch_error(void);
const char* psx_lobby_game_version(void);

/* Records that stay zero. */
const PsxLobbyJoinInfo* psx_lobby_join_info(void);
const PsxLobbyMatchCaps* psx_lobby_match_caps(void);
const PsxLobbyTurnCredentials* psx_lobby_turn_credentials(void);
const PsxLobbyBiosOffer* psx_lobby_bios_offer(void);
const PsxLobbyMemcardOffer* psx_lobby_memcard_offer(void);

/* Settles on the open BIOS: writes "openbios" into token (needs more than 8 bytes), 0 into crc,
 * empties the note; -1 when the token buffer cannot hold it. */
int psx_lobby_settle_session_bios(char* token, size_t token_size, uint32_t* out_crc, char* note,
                                  size_t note_size);
/* Refused with a text (when given with a size); -1. */
int psx_lobby_replay_room(const char* room, char* text, size_t size);
int psx_lobby_ingest_record(const char* record, char* text, size_t size);
/* Empty result: empties out (when given with a size); 0. */
int psx_lobby_json_str(const char* json, const char* key, char* out, size_t size);

#ifdef __cplusplus
}
#endif

#endif
