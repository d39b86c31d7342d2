/* Netplay session interface: the session configuration and pad-sample records, the session,
 * rollback and admission-scheduler entry points, the Start-button diagnostics, and the texts of a
 * failed start and of a session's end. This build carries no transport: no session runs unless a
 * session table is installed.
 * Plain C, usable from C and C++. */
#ifndef PSX_NETPLAY_H
#define PSX_NETPLAY_H

#include <stddef.h>
#include <stdint.h>

#include "psx_lobby.h"
#include "netplay_bios.h"

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

#define PSX_NETPLAY_SEATS 9
#define PSX_NETPLAY_ADDR_SIZE 64
#define PSX_NETPLAY_DEFAULT_BIND "0.0.0.0:7777"

/* Transport choices (`transport`) and synchronisation modes (`mode`). */
#define PSX_NET_TRANSPORT_DEFAULT 0
#define PSX_NET_TRANSPORT_ICE 1
#define PSX_NET_TRANSPORT_LAN 2
#define PSX_NET_MODE_DELAY 0
#define PSX_NET_MODE_ROLLBACK 1

/* The session configuration: defaults, then environment, then command line and launcher hand-off.
 * The record order is fixed; fields filled at the hand-off are carried, not interpreted, here. */
typedef struct PsxNetplayConfig {
    int32_t enabled;                      /* 1 = start a session */
    int32_t slot;                         /* local player slot */
    int32_t handoff_flag;                 /* launcher hand-off flag */
    int32_t handoff_value;                /* launcher hand-off value */
    int32_t host_spectates;               /* 1 = the host only watches */
    int32_t slot_list_set;                /* 1 = slot_list holds the seats */
    int32_t slot_list[PSX_NETPLAY_SEATS]; /* per-seat values, -1 for an empty seat */
    int32_t slots;                        /* number of player slots */
    int32_t raw_slots;                    /* slot count as the launcher asked for it */
    int32_t slot_mask;                    /* bit mask of seats in use */
    int32_t input_player;                 /* local pad used as input, -1 = start-up picks one */
    int32_t delay;                        /* input delay in frames */
    int32_t prediction;                   /* rollback prediction window */
    int32_t handoff_flag2;                /* launcher hand-off flags */
    int32_t handoff_flag3;
    int32_t force_turn;    /* 1 = relay all traffic */
    int32_t transport;     /* PSX_NET_TRANSPORT_* */
    int32_t mode;          /* PSX_NET_MODE_* */
    int32_t guest_memcard; /* 1 = guests use their own memory card */
    uint32_t session_id;
    char bind[PSX_NETPLAY_ADDR_SIZE]; /* local listen "host:port", NUL-terminated */
    char peer[PSX_NETPLAY_ADDR_SIZE]; /* the other player's address, NUL-terminated */
} PsxNetplayConfig;

/* One pad sample as exchanged with a session (8 bytes). Buttons are active low (bit 3 = Start);
 * stick bytes run 0 (left/up) .. 255 (right/down), 128 centre. */
typedef struct PsxNetPad {
    uint16_t buttons;
    uint8_t lx, ly, rx, ry;
    uint8_t analog;
    uint8_t valid;
} PsxNetPad;

/* ---- Session table ------------------------------------------------------------------------- */
/* A netplay transport plugs in by installing its table of session operations; the entry points
 * below with a slot here then answer through it (a null slot, or no table, keeps the fixed
 * answer). This build installs none: tests install fakes to drive the host's netplay branches. */
typedef struct PsxNetplaySessionOps {
    int (*active)(void);
    int (*is_running)(void);
    int (*is_resimulating)(void);
    uint32_t (*sim_tick)(void);
    int (*input_player)(void);
    int (*local_slot)(void);
    int (*needs_local_sample)(void);
    int (*peer_disconnected)(void);
    int (*input_desync)(uint32_t* tick, uint16_t* local_word, uint16_t* remote_word);
    int (*in_load_barrier)(void);
    int (*consume_load_apply_failed)(void);
    int (*catchup_budget)(void);
    void (*catchup_consume_frame)(void);
    int (*poll_admit)(void);
    void (*admit_wait_info)(char* text, size_t size, uint32_t* out_sim_tick, uint32_t* out_lead);
    void (*pump)(void);
    void (*touch_peer_liveness)(void);
    void (*stage_local)(const PsxNetPad* pad);
    void (*wait_recv)(int ms);
    void (*finish_frame)(void);
    void (*shutdown)(void);
    void (*rb_flush_resume)(void);
    int (*rb_tip_holding)(void);
    int (*rb_fmv_media_active)(void);
    int (*rb_media_kf_busy)(void);
    uint32_t (*rb_boot_dig0_mismatch_since_ms)(void);
    uint32_t (*rb_confirmed_remaining)(void);
    uint32_t (*rb_episode_target)(void);
} PsxNetplaySessionOps;

/* Installs a session table (kept by pointer, not copied); null removes it. */
void psx_netplay_session_install(const PsxNetplaySessionOps* ops);

/* ---- Configuration and pad samples ---------------------------------------------------------- */
void psx_netplay_config_defaults(PsxNetplayConfig* cfg);
void psx_netplay_apply_env(PsxNetplayConfig* cfg);
void psx_netplay_normalize_pad(PsxNetPad* pad);
void psx_netplay_release_pads(void);

/* ---- Session (answers: no session runs) ----------------------------------------------------- */
int psx_netplay_start(const PsxNetplayConfig* cfg); /* 0 on success, else an error code (-1 here) */
void psx_netplay_shutdown(void);
void psx_netplay_cold_reset(void);
void psx_netplay_stage_local(const PsxNetPad* pad);
void psx_netplay_pad_trace_dev(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
void psx_netplay_on_rb_snap_loaded(void);
void psx_netplay_touch_peer_liveness(void);
void psx_netplay_bind_guest_saves(void);
void psx_netplay_pump(void);
void psx_netplay_finish_frame(void);
void psx_netplay_catchup_consume_frame(void);
void psx_netplay_wait_recv(int ms);
void psx_netplay_bind_cpu(struct CPUState* cpu);
void psx_netplay_poll_snap(struct CPUState* cpu, uint32_t pc);
void psx_netplay_diag_tick(void);
void psx_netplay_hc_fork_recovery_restart(void);
void psx_netplay_hc_fork_recovery_clear(void);
void psx_netplay_cd_bisect_arm(void);

int psx_netplay_active(void);
int psx_netplay_is_running(void);
int psx_netplay_is_host(void);
int psx_netplay_is_resimulating(void);
uint32_t psx_netplay_sim_tick(void);
int psx_netplay_input_player(void);
int psx_netplay_needs_local_sample(void);
int psx_netplay_peer_disconnected(void);
/* Out-values (tick, local word, remote word) are left untouched when no desync is reported. */
int psx_netplay_input_desync(uint32_t* tick, uint16_t* local_word, uint16_t* remote_word);
int psx_netplay_request_save(int slot); /* 1 = the session took the request */
int psx_netplay_request_load(int slot);
int psx_netplay_in_load_barrier(void);
int psx_netplay_consume_load_apply_failed(void);
int psx_netplay_catchup_budget(void);
int psx_netplay_cd_bisect_active(void);
int psx_netplay_ice_failed(void);
int psx_netplay_is_spectator(void);
int psx_netplay_host_spectates(void);
int psx_netplay_remote_lead(void);
uint32_t psx_netplay_resolved_through(void);
uint32_t psx_netplay_hash_confirm_through(void);
int psx_netplay_rollback_mode(void);
int psx_netplay_local_slot(void);
int psx_netplay_poll_admit(void); /* 1 = this frame is admitted */
uint32_t psx_netplay_running_liveness_timeout_ms(void);
int psx_netplay_input_delay(void);
const char* psx_netplay_transport_name(void);
/* Writes 0xFFFF (all released) when the pointer is given. */
int psx_netplay_live_pad_buttons(uint16_t* out_buttons);
/* Why admission waits: the text (when given with a size) and both out-values (when given). */
void psx_netplay_admit_wait_info(char* text, size_t size, uint32_t* out_sim_tick,
                                 uint32_t* out_lead);
int psx_netplay_diag_snapshot(char* text, size_t size, uint32_t* out_a, uint32_t* out_b);

/* ---- Rollback engine (answers: never active) ------------------------------------------------ */
void psx_netplay_rb_flush_resume(void);
void psx_netplay_rb_bind(void);
void psx_netplay_rb_start(void);
void psx_netplay_rb_shutdown(void);
void psx_netplay_rb_cold_reset(void);
void psx_netplay_rb_poll(void);
void psx_netplay_rb_request_snap(void);
void psx_netplay_rb_clear_fmv_desync_hold(void);
void psx_netplay_rb_request_post_fmv_heal_kf(void);
void psx_netplay_rb_poll_replay_stall(void);
void psx_netplay_rb_pump(void);
void psx_netplay_rb_boot_dig0_note_local(void);
void psx_netplay_rb_boot_dig0_note_peer(void);
void psx_netplay_rb_tip_hold_block_quiet(void);
void psx_netplay_rb_finish_frame(void);
void psx_netplay_rb_ownership_step(void);

int psx_netplay_rb_active(void);
int psx_netplay_rb_is_resimulating(void);
int psx_netplay_rb_tip_holding(void);
int psx_netplay_rb_fmv_media_active(void);
int psx_netplay_rb_media_kf_busy(void);
/* Milliseconds tick since which the boot digests disagree; 0 while they agree. */
uint32_t psx_netplay_rb_boot_dig0_mismatch_since_ms(void);
uint32_t psx_netplay_rb_episode_target(void);
uint32_t psx_netplay_rb_confirmed_remaining(void);
uint32_t psx_netplay_rb_take_replay_ticks(void);
uint32_t psx_netplay_rb_sticky_bb_pc(void);
/* 1 and a PC when the engine can supply one for a null dispatch; 0 = no PC supplied. */
int psx_netplay_rb_recover_null_pc(struct CPUState* cpu, uint32_t* pc);
int psx_netplay_rb_top_level_resume_active(void);
int psx_netplay_rb_begin_rewind(void);
int psx_netplay_rb_tip_extend(void);
int psx_netplay_rb_rewind_suppressed(void);
int psx_netplay_rb_fmv_defer_rewind(void);
int psx_netplay_rb_lockstep_no_invent(void);
int psx_netplay_rb_fmv_settle_active(void);
int psx_netplay_rb_fmv_desync_hold(void);
int psx_netplay_rb_post_fmv_heal_eligible(void);
int psx_netplay_rb_fmv_episode_unsafe(void);
int psx_netplay_rb_media_kf_probe_match(void);
int psx_netplay_rb_media_kf_on_ready(void);
int psx_netplay_rb_take_promote_sweep(void);
int psx_netplay_rb_fmv_unlock_grace_active(void);
int psx_netplay_rb_boot_dig0_gate(void);
int psx_netplay_rb_tip_hold_invent_slack(void);
int psx_netplay_rb_tip_hold_rereplay_pending(void);
uint32_t psx_netplay_rb_tip_hold_rereplay_from(void);
int psx_netplay_rb_tip_runway(void);
int psx_netplay_rb_ignore_peer_frame_commit(void);
int psx_netplay_rb_abort_resim_core_mismatch(void);
int psx_netplay_rb_load_pending(void);
int psx_netplay_rb_baseline_fork_cap(void);
int psx_netplay_rb_try_admit(void);
uint32_t psx_netplay_rb_confirmed_frontier(void);
uint32_t psx_netplay_rb_episode_count(void);
uint32_t psx_netplay_rb_replay_ticks_total(void);
int psx_netplay_rb_phase(void);
uint32_t psx_netplay_rb_snap_count(void);
uint32_t psx_netplay_rb_rtt_estimate_ms(void);
/* Copies src into dst (when both are given) with dst's pc cleared; returns dst. */
struct CPUState* psx_netplay_rb_cpu_for_present_digest(struct CPUState* dst,
                                                       const struct CPUState* src);

/* ---- Admission scheduler (answers: every frame admitted) ------------------------------------ */
void np_sched_bind(void);
void np_sched_reset_session(void);
void np_sched_sync_delay_from_session(void);
void np_sched_note_remote_hit(void);
void np_sched_post_admit(void);
void np_sched_set_admit_stall(void);
void np_sched_clear_admit_stall(void);
void np_sched_note_mispredict(void);
void np_sched_note_episode_boundary(void);
void np_sched_arm_absurd_invent_catchup(void);
void psx_netplay_timesync_on_episode_boundary(void);
int np_sched_pre_admit(void);
int np_sched_real_delay_enabled(void);
uint32_t np_sched_wire_for_sim(uint32_t tick);
int np_sched_on_remote_miss(uint32_t tick, uint32_t wire, uint32_t local_tick, uint32_t lead,
                            uint32_t delay, const char** out_reason);
const char* np_sched_admit_stall_tag(void);

/* ---- Start-button diagnostics (standard error) ---------------------------------------------- */
int psx_start_bisect_enabled(void);
int psx_start_bisect_no_gc_update_in_admit(void);
int psx_start_bisect_no_tiphold_capture(void);
int psx_start_bisect_no_catchup(void);
int psx_start_bisect_no_replay_produce(void);
int psx_start_bisect_spin_log(void);
/* sdl, cap, deb, sio: Start as each stage saw it (1 down, 0 up, negative = unknown). */
void psx_start_bisect_log(const char* path, uint32_t tick, int sdl, int cap, int deb, int sio,
                          int latch, int tip_hold, int resim);
int psx_start_consumer_enabled(void);
uint32_t psx_start_consumer_offline_frame(void);
void psx_start_consumer_note(int slot, uint32_t tick, uint16_t buttons);
/* Forgets the cached switches, counters and per-slot notes, as at the start of a run. */
void psx_start_diag_reset(void);

/* ---- Texts of a session's start and end ----------------------------------------------------- */
/* User text for an exit reason id, or null for a null or unknown id. */
const char* netplay_exit_reason_text(const char* reason_id);
/* Why a session could not start, cut to out_size (nothing written without out or with size 0).
 * Start-up passes psx_netplay_start's code, 0 (no netplay library), bind, peer, -1, 0, "". */
void netplay_start_failure_text(int result_code, int library_present, const char* bind,
                                const char* peer, int failing_stage, int sys_errno,
                                const char* sys_error_text, char* out, size_t out_size);
/* 1 once a boot-digest mismatch seen since `since_ms` (0 = none) has lasted `grace_ms`. */
int netplay_boot_mismatch_final(uint32_t since_ms, uint32_t now_ms, uint32_t grace_ms);

#ifdef __cplusplus
}
#endif

#endif
