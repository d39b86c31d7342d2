/* The session, rollback-engine and admission-scheduler entry points. This build carries no
 * netplay transport, so without an installed session table each answers a fixed value: no
 * session is active, nobody resimulates, nothing is pending and every frame is admitted; callers
 * therefore stay on their offline paths. An installed table answers the entry points it has a
 * slot for. */
#include <stdio.h>
#include <string.h>

#include "cpu_state.h"
#include "psx_netplay.h"

/* Name of the session's diagnostic architecture ("off" when no session exists). */
static char g_np_diag_arch[24] = "off";

/* Borrowed pointer, null until a table is installed. The table is neither copied nor freed here,
   so its owner must keep it alive for as long as it stays installed. */
static const PsxNetplaySessionOps* s_ops;

/* Takes effect at the next entry point called, since each forwarding function reads s_ops afresh.
   Passing null returns them all to their offline answers. */
void psx_netplay_session_install(const PsxNetplaySessionOps* ops) { s_ops = ops; }

/* The installed table's slot, when there is one. */
#define OP(name) (s_ops && s_ops->name ? s_ops->name : 0)

/* ---- Session -------------------------------------------------------------------------------- */

int psx_netplay_start(const PsxNetplayConfig* cfg) {
    (void)cfg;
    /* Fails whether or not a table is installed: a session comes from psx_netplay_session_install,
       not from this call. */
    return -1;
}

/* The pattern for the forwarding calls: OP yields 0 when there is no table or its slot is null, so
   a partly filled table is valid and an empty slot makes the call a no-op. */
void psx_netplay_shutdown(void) {
    if (OP(shutdown)) s_ops->shutdown();
}
void psx_netplay_cold_reset(void) {}
/* The pad pointer goes to the table as it came, null included; nothing here reads it. */
void psx_netplay_stage_local(const PsxNetPad* pad) {
    if (OP(stage_local)) s_ops->stage_local(pad);
}
void psx_netplay_pad_trace_dev(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    (void)a;
    (void)b;
    (void)c;
    (void)d;
}
/* An empty body such as this one has no slot behind it, so it stays a no-op even with a table
   installed. */
void psx_netplay_on_rb_snap_loaded(void) {}
void psx_netplay_touch_peer_liveness(void) {
    if (OP(touch_peer_liveness)) s_ops->touch_peer_liveness();
}
void psx_netplay_bind_guest_saves(void) {}
void psx_netplay_pump(void) {
    if (OP(pump)) s_ops->pump();
}
void psx_netplay_finish_frame(void) {
    if (OP(finish_frame)) s_ops->finish_frame();
}
void psx_netplay_catchup_consume_frame(void) {
    if (OP(catchup_consume_frame)) s_ops->catchup_consume_frame();
}
void psx_netplay_wait_recv(int ms) {
    if (OP(wait_recv)) s_ops->wait_recv(ms);
}
void psx_netplay_bind_cpu(struct CPUState* cpu) { (void)cpu; }
/* Leaves the CPU state untouched, so a caller may poll at any block without a change to guest
   state. */
void psx_netplay_poll_snap(struct CPUState* cpu, uint32_t pc) {
    (void)cpu;
    (void)pc;
}
void psx_netplay_diag_tick(void) {}
void psx_netplay_hc_fork_recovery_restart(void) {}
void psx_netplay_hc_fork_recovery_clear(void) {}
void psx_netplay_cd_bisect_arm(void) {}

/* The rewind code asks this before it counts a frame, takes a snapshot or opens its strip, so the
   fallback of 0 is what lets rewind run offline. */
int psx_netplay_active(void) { return OP(active) ? s_ops->active() : 0; }
int psx_netplay_is_running(void) { return OP(is_running) ? s_ops->is_running() : 0; }
/* Fixed at 0 even when an installed table reports an active session. */
int psx_netplay_is_host(void) { return 0; }
int psx_netplay_is_resimulating(void) { return OP(is_resimulating) ? s_ops->is_resimulating() : 0; }
/* The fallback 0 cannot be told from a session standing at tick 0, so ask psx_netplay_active when
   the difference matters. */
uint32_t psx_netplay_sim_tick(void) { return OP(sim_tick) ? s_ops->sim_tick() : 0; }
int psx_netplay_input_player(void) { return OP(input_player) ? s_ops->input_player() : 0; }
int psx_netplay_needs_local_sample(void) {
    return OP(needs_local_sample) ? s_ops->needs_local_sample() : 0;
}
int psx_netplay_peer_disconnected(void) {
    return OP(peer_disconnected) ? s_ops->peer_disconnected() : 0;
}
/* The outputs belong to the table. Without the slot they are left unwritten, so a caller may read
   them only after a nonzero return or when it has initialised them itself. */
int psx_netplay_input_desync(uint32_t* tick, uint16_t* local_word, uint16_t* remote_word) {
    if (OP(input_desync)) return s_ops->input_desync(tick, local_word, remote_word);
    (void)tick;
    (void)local_word;
    (void)remote_word;
    return 0;
}
/* The slot number is ignored and 0 is returned: no save is queued, with or without a table. */
int psx_netplay_request_save(int slot) {
    (void)slot;
    return 0;
}
int psx_netplay_request_load(int slot) {
    (void)slot;
    return 0;
}
int psx_netplay_in_load_barrier(void) { return OP(in_load_barrier) ? s_ops->in_load_barrier() : 0; }
int psx_netplay_consume_load_apply_failed(void) {
    return OP(consume_load_apply_failed) ? s_ops->consume_load_apply_failed() : 0;
}
int psx_netplay_catchup_budget(void) { return OP(catchup_budget) ? s_ops->catchup_budget() : 0; }
int psx_netplay_cd_bisect_active(void) { return 0; }
int psx_netplay_ice_failed(void) { return 0; }
int psx_netplay_is_spectator(void) { return 0; }
int psx_netplay_host_spectates(void) { return 0; }
int psx_netplay_remote_lead(void) { return 0; }
uint32_t psx_netplay_resolved_through(void) { return 0; }
uint32_t psx_netplay_hash_confirm_through(void) { return 0; }
int psx_netplay_rollback_mode(void) { return 0; }
/* Falls back to -1 rather than 0, because 0 could be read as a real slot index. */
int psx_netplay_local_slot(void) { return OP(local_slot) ? s_ops->local_slot() : -1; }
/* The fallback must be 1. A 0 here would refuse the frame, and with no session nothing would ever
   arrive to release it. */
int psx_netplay_poll_admit(void) { return OP(poll_admit) ? s_ops->poll_admit() : 1; }
uint32_t psx_netplay_running_liveness_timeout_ms(void) { return 1500; }
int psx_netplay_input_delay(void) { return 2; }
/* A string literal with static lifetime: callers may keep the pointer but must not free or write
   to it. */
const char* psx_netplay_transport_name(void) { return "none"; }

int psx_netplay_live_pad_buttons(uint16_t* out_buttons) {
    /* Pad bits are active low, so 0xFFFF means no button is down. The word is written although the
       call returns 0, which leaves a caller that ignores the result with a neutral pad. */
    if (out_buttons) *out_buttons = 0xFFFF;
    return 0;
}

void psx_netplay_admit_wait_info(char* text, size_t size, uint32_t* out_sim_tick,
                                 uint32_t* out_lead) {
    if (OP(admit_wait_info)) {
        /* The table fills all the outputs itself and handles null ones; the return that follows
           keeps the offline values below from overwriting them. */
        s_ops->admit_wait_info(text, size, out_sim_tick, out_lead);
        return;
    }
    /* Needs a buffer and a nonzero size. snprintf cuts the text to fit and still terminates it: a
       size of 3 gives "of". */
    if (text && size) snprintf(text, size, "%s", "off");
    if (out_sim_tick) *out_sim_tick = 0;
    if (out_lead) *out_lead = 0;
}

/* Does not consult the table. The text is filled from g_np_diag_arch even though the result is 0,
   so the return value does not tell whether text was written. */
int psx_netplay_diag_snapshot(char* text, size_t size, uint32_t* out_a, uint32_t* out_b) {
    if (text && size) snprintf(text, size, "%s", g_np_diag_arch);
    if (out_a) *out_a = 0;
    if (out_b) *out_b = 0;
    return 0;
}

/* ---- Rollback engine ------------------------------------------------------------------------ */

void psx_netplay_rb_flush_resume(void) {
    if (OP(rb_flush_resume)) s_ops->rb_flush_resume();
}
void psx_netplay_rb_bind(void) {}
void psx_netplay_rb_start(void) {}
void psx_netplay_rb_shutdown(void) {}
void psx_netplay_rb_cold_reset(void) {}
void psx_netplay_rb_poll(void) {}
void psx_netplay_rb_request_snap(void) {}
void psx_netplay_rb_clear_fmv_desync_hold(void) {}
void psx_netplay_rb_request_post_fmv_heal_kf(void) {}
void psx_netplay_rb_poll_replay_stall(void) {}
void psx_netplay_rb_pump(void) {}
void psx_netplay_rb_boot_dig0_note_local(void) {}
void psx_netplay_rb_boot_dig0_note_peer(void) {}
void psx_netplay_rb_tip_hold_block_quiet(void) {}
void psx_netplay_rb_finish_frame(void) {}
void psx_netplay_rb_ownership_step(void) {}

int psx_netplay_rb_active(void) { return 0; }
/* Fixed at 0, unlike psx_netplay_is_resimulating, which asks the table; with a table installed the
   two can differ. */
int psx_netplay_rb_is_resimulating(void) { return 0; }
int psx_netplay_rb_tip_holding(void) { return OP(rb_tip_holding) ? s_ops->rb_tip_holding() : 0; }
int psx_netplay_rb_fmv_media_active(void) {
    return OP(rb_fmv_media_active) ? s_ops->rb_fmv_media_active() : 0;
}
int psx_netplay_rb_media_kf_busy(void) {
    return OP(rb_media_kf_busy) ? s_ops->rb_media_kf_busy() : 0;
}
uint32_t psx_netplay_rb_boot_dig0_mismatch_since_ms(void) {
    return OP(rb_boot_dig0_mismatch_since_ms) ? s_ops->rb_boot_dig0_mismatch_since_ms() : 0;
}
uint32_t psx_netplay_rb_episode_target(void) {
    return OP(rb_episode_target) ? s_ops->rb_episode_target() : 0;
}
uint32_t psx_netplay_rb_confirmed_remaining(void) {
    return OP(rb_confirmed_remaining) ? s_ops->rb_confirmed_remaining() : 0;
}
uint32_t psx_netplay_rb_take_replay_ticks(void) { return 0; }
/* One of the resume candidates tried by the rewind snapshot code, whose search carries on past a
   0. */
uint32_t psx_netplay_rb_sticky_bb_pc(void) { return 0; }
/* Returning 0 means nothing was recovered; *pc keeps the value the caller had. */
int psx_netplay_rb_recover_null_pc(struct CPUState* cpu, uint32_t* pc) {
    (void)cpu;
    (void)pc;
    return 0;
}
int psx_netplay_rb_top_level_resume_active(void) { return 0; }
int psx_netplay_rb_begin_rewind(void) { return 0; }
int psx_netplay_rb_tip_extend(void) { return 0; }
int psx_netplay_rb_rewind_suppressed(void) { return 0; }
int psx_netplay_rb_fmv_defer_rewind(void) { return 0; }
int psx_netplay_rb_lockstep_no_invent(void) { return 0; }
int psx_netplay_rb_fmv_settle_active(void) { return 0; }
int psx_netplay_rb_fmv_desync_hold(void) { return 0; }
int psx_netplay_rb_post_fmv_heal_eligible(void) { return 0; }
int psx_netplay_rb_fmv_episode_unsafe(void) { return 0; }
int psx_netplay_rb_media_kf_probe_match(void) { return 0; }
int psx_netplay_rb_media_kf_on_ready(void) { return 0; }
int psx_netplay_rb_take_promote_sweep(void) { return 0; }
int psx_netplay_rb_fmv_unlock_grace_active(void) { return 0; }
int psx_netplay_rb_boot_dig0_gate(void) { return 0; }
int psx_netplay_rb_tip_hold_invent_slack(void) { return 0; }
int psx_netplay_rb_tip_hold_rereplay_pending(void) { return 0; }
uint32_t psx_netplay_rb_tip_hold_rereplay_from(void) { return 0; }
int psx_netplay_rb_tip_runway(void) { return 0; }
int psx_netplay_rb_ignore_peer_frame_commit(void) { return 0; }
int psx_netplay_rb_abort_resim_core_mismatch(void) { return 0; }
int psx_netplay_rb_load_pending(void) { return 0; }
int psx_netplay_rb_baseline_fork_cap(void) { return 0; }
/* The opposite of the fallback in psx_netplay_poll_admit: this engine admits nothing itself, so 0
   here does not mean that the frame is held. */
int psx_netplay_rb_try_admit(void) { return 0; }
uint32_t psx_netplay_rb_confirmed_frontier(void) { return 0; }
uint32_t psx_netplay_rb_episode_count(void) { return 0; }
uint32_t psx_netplay_rb_replay_ticks_total(void) { return 0; }
int psx_netplay_rb_phase(void) { return 0; }
uint32_t psx_netplay_rb_snap_count(void) { return 0; }
uint32_t psx_netplay_rb_rtt_estimate_ms(void) { return 0; }

/* The present digest must not depend on where the guest happens to stop, so the copy it hashes
 * carries no PC. */
struct CPUState* psx_netplay_rb_cpu_for_present_digest(struct CPUState* dst,
                                                       const struct CPUState* src) {
    /* With either pointer null nothing is copied and dst comes back as it was. */
    if (dst && src) {
        /* memcpy must not be given overlapping objects, so the copy is skipped when both name the
           same state. In that case the caller's own PC is what gets cleared below. */
        if (dst != src) memcpy(dst, src, sizeof *dst);
        dst->pc = 0;
    }
    return dst;
}

/* ---- Admission scheduler -------------------------------------------------------------------- */

void np_sched_bind(void) {}
void np_sched_reset_session(void) {}
void np_sched_sync_delay_from_session(void) {}
void np_sched_note_remote_hit(void) {}
void np_sched_post_admit(void) {}
void np_sched_set_admit_stall(void) {}
void np_sched_clear_admit_stall(void) {}
void np_sched_note_mispredict(void) {}
void np_sched_note_episode_boundary(void) {}
void np_sched_arm_absurd_invent_catchup(void) {}
void psx_netplay_timesync_on_episode_boundary(void) {}
int np_sched_pre_admit(void) { return 0; }
int np_sched_real_delay_enabled(void) { return 1; }
/* Simulation and wire ticks are the same here: tick 100 maps to 100, with the delay reported by
   psx_netplay_input_delay not added. */
uint32_t np_sched_wire_for_sim(uint32_t tick) { return tick; }

int np_sched_on_remote_miss(uint32_t tick, uint32_t wire, uint32_t local_tick, uint32_t lead,
                            uint32_t delay, const char** out_reason) {
    (void)tick;
    (void)wire;
    (void)local_tick;
    (void)lead;
    (void)delay;
    /* The reason is a string literal, valid for the whole run; a null out_reason is allowed. */
    if (out_reason) *out_reason = "stub";
    return 1;
}

const char* np_sched_admit_stall_tag(void) { return ""; }
