/* The command table: every command name with its handler. Names are unique and compared exactly
 * (case-sensitive). Commands of the trace and device families that this build does not carry yet
 * answer a refusal that says so. */
#include <string.h>

#include "debug_internal.h"

void h_a0_history(int id, const char* req);
void h_c0_history(int id, const char* req);
void h_capture_quads(int id, const char* req);
void h_cdrom_command_history(int id, const char* req);
void h_cdrom_command_history_clear(int id, const char* req);
void h_cdrom_sector_dump(int id, const char* req);
void h_cdrom_sector_history(int id, const char* req);
void h_cdrom_sector_history_clear(int id, const char* req);
void h_cdrom_state(int id, const char* req);
void h_cdrom_trace_clear(int id, const char* req);
void h_cdrom_trace_dump(int id, const char* req);
void h_ce_profile(int id, const char* req);
void h_clear_input(int id, const char* req);
void h_continue(int id, const char* req);
void h_cycles_to_next_event(int id, const char* req);
void h_data_shards(int id, const char* req);
void h_devtrace_ctl(int id, const char* req);
void h_devtrace_dump(int id, const char* req);
void h_dirty_break_clear(int id, const char* req);
void h_display_aspect(int id, const char* req);
void h_dirty_break_range(int id, const char* req);
void h_dirty_break_state(int id, const char* req);
void h_display_ring_aux(int id, const char* req);
void h_display_ring_get(int id, const char* req);
void h_display_ring_stats(int id, const char* req);
void h_dma_cdrom_history(int id, const char* req);
void h_dma_state(int id, const char* req);
void h_dma_trace_clear(int id, const char* req);
void h_dma_trace_dump(int id, const char* req);
void h_dump_buffer(int id, const char* req);
void h_first_failure(int id, const char* req);
void h_fmv_state(int id, const char* req);
void h_frame(int id, const char* req);
void h_frame_fingerprint(int id, const char* req);
void h_frame_range(int id, const char* req);
void h_frame_timeseries(int id, const char* req);
void h_game_options(int id, const char* req);
void h_get_frame(int id, const char* req);
void h_get_quads(int id, const char* req);
void h_get_registers(int id, const char* req);
void h_get_snapshots(int id, const char* req);
void h_gp1_dump(int id, const char* req);
void h_gpu_frame_dump(int id, const char* req);
void h_gpu_opcodes(int id, const char* req);
void h_gpu_ring_stats(int id, const char* req);
void h_gpu_state(int id, const char* req);
void h_gte_frame_stats(int id, const char* req);
void h_gte_intpl_dump(int id, const char* req);
void h_gte_latch_dump(int id, const char* req);
void h_gte_ring_dump(int id, const char* req);
void h_gte_state(int id, const char* req);
void h_history(int id, const char* req);
void h_idle_skip(int id, const char* req);
void h_input_route_append(int id, const char* req);
void h_input_route_clear(int id, const char* req);
void h_input_route_start(int id, const char* req);
void h_input_route_status(int id, const char* req);
void h_input_route_stop(int id, const char* req);
void h_irq_state(int id, const char* req);
void h_kernel_bless(int id, const char* req);
void h_latency(int id, const char* req);
void h_lockstep(int id, const char* req);
void h_lockstep_func(int id, const char* req);
void h_mdec_state(int id, const char* req);
void h_mdec_trace(int id, const char* req);
void h_mdec_trace_clear(int id, const char* req);
void h_mem_words(int id, const char* req);
void h_pad_status(int id, const char* req);
void h_parity_ctl(int id, const char* req);
void h_parity_dump(int id, const char* req);
void h_pause(int id, const char* req);
void h_phase_hot(int id, const char* req);
void h_phase_profile(int id, const char* req);
void h_ping(int id, const char* req);
void h_present_shot(int id, const char* req);
void h_present_shot_seq(int id, const char* req);
void h_press(int id, const char* req);
void h_quit(int id, const char* req);
void h_read_frame_ram(int id, const char* req);
void h_read_ram(int id, const char* req);
void h_record_frame(int id, const char* req);
void h_record_frame_dump(int id, const char* req);
void h_record_reads_dump(int id, const char* req);
void h_run_to_frame(int id, const char* req);
void h_savestate(int id, const char* req);
void h_savestate_status(int id, const char* req);
void h_screenshot(int id, const char* req);
void h_screenshot_file(int id, const char* req);
void h_screenshot_hires(int id, const char* req);
void h_screenshot_wide_hires(int id, const char* req);
void h_set_input(int id, const char* req);
void h_set_snapshot(int id, const char* req);
void h_stack_profile(int id, const char* req);
void h_starv_ring(int id, const char* req);
void h_step(int id, const char* req);
void h_timers_state(int id, const char* req);
void h_turbo(int id, const char* req);
void h_turbo_state(int id, const char* req);
void h_vblank_rate(int id, const char* req);
void h_video_info(int id, const char* req);
void h_vk_perf(int id, const char* req);
void h_vram_peek(int id, const char* req);
void h_vsync_query_hle(int id, const char* req);
void h_warm_cd_route(int id, const char* req);
void h_wide_full(int id, const char* req);
void h_wide_shot(int id, const char* req);
void h_write_ram(int id, const char* req);
void h_xlate(int id, const char* req);
void h_xprobe(int id, const char* req);
void h_xprobe_arm(int id, const char* req);
void h_xprobe_watch(int id, const char* req);


/* A command of a family not carried by this build: refused, nothing runs. */
static void h_not_yet(int id, const char* req) {
    (void)req;
    dbg_refuse(id, "command not available in this build yet");
}

static const DebugCommand s_commands[] = {
    /* Run control, input injection, save states and turbo */
    {"set_input", h_set_input},
    {"press", h_press},
    {"pad_status", h_pad_status},
    {"clear_input", h_clear_input},
    {"input_route_clear", h_input_route_clear},
    {"input_route_append", h_input_route_append},
    {"input_route_start", h_input_route_start},
    {"input_route_stop", h_input_route_stop},
    {"input_route_status", h_input_route_status},
    {"savestate", h_savestate},
    {"savestate_status", h_savestate_status},
    {"turbo", h_turbo},
    {"turbo_state", h_turbo_state},
    {"pause", h_pause},
    {"continue", h_continue},
    {"step", h_step},
    {"run_to_frame", h_run_to_frame},
    {"dirty_break_range", h_dirty_break_range},
    {"dirty_break_clear", h_dirty_break_clear},
    {"dirty_break_state", h_dirty_break_state},
    {"quit", h_quit},
    /* Profiling and tuning */
    {"phase_profile", h_phase_profile},
    {"starv_ring", h_starv_ring},
    {"data_shards", h_data_shards},
    {"vsync_query_hle", h_vsync_query_hle},
    {"warm_cd_route", h_warm_cd_route},
    {"phase_hot", h_phase_hot},
    {"idle_skip", h_idle_skip},
    {"lockstep", h_lockstep},
    {"lockstep_func", h_lockstep_func},
    {"ping", h_ping},
    {"xlate", h_xlate},
    {"parity_dump", h_parity_dump},
    {"parity_ctl", h_parity_ctl},
    {"devtrace_dump", h_devtrace_dump},
    {"devtrace_ctl", h_devtrace_ctl},
    {"latency", h_latency},
    {"vk_perf", h_vk_perf},
    {"game_options", h_game_options},
    {"stack_profile", h_stack_profile},
    {"xprobe", h_xprobe},
    {"xprobe_arm", h_xprobe_arm},
    {"xprobe_watch", h_xprobe_watch},
    {"ce_profile", h_ce_profile},
    /* Interrupt, timer, DMA and CD-ROM state */
    {"irq_state", h_irq_state},
    {"vblank_rate", h_vblank_rate},
    {"cycles_to_next_event", h_cycles_to_next_event},
    {"timers_state", h_timers_state},
    {"cdrom_state", h_cdrom_state},
    {"cdrom_sector_dump", h_cdrom_sector_dump},
    {"cdrom_sector_history", h_cdrom_sector_history},
    {"cdrom_sector_history_clear", h_cdrom_sector_history_clear},
    {"cdrom_command_history", h_cdrom_command_history},
    {"cdrom_command_history_clear", h_cdrom_command_history_clear},
    {"cdrom_trace_dump", h_cdrom_trace_dump},
    {"cdrom_trace_clear", h_cdrom_trace_clear},
    {"dma_state", h_dma_state},
    {"dma_trace_dump", h_dma_trace_dump},
    {"dma_trace_clear", h_dma_trace_clear},
    {"dma_cdrom_history", h_dma_cdrom_history},
    /* Guest memory, registers and frame recorder */
    {"frame", h_frame},
    {"frame_fingerprint", h_frame_fingerprint},
    {"record_frame", h_record_frame},
    {"record_frame_dump", h_record_frame_dump},
    {"record_reads_dump", h_record_reads_dump},
    {"get_registers", h_get_registers},
    {"read_ram", h_read_ram},
    {"dump_ram", h_read_ram},
    {"write_ram", h_write_ram},
    {"kernel_bless", h_kernel_bless},
    {"mem_words", h_mem_words},
    /* Frame history and snapshots */
    {"history", h_history},
    {"get_frame", h_get_frame},
    {"frame_range", h_frame_range},
    {"frame_timeseries", h_frame_timeseries},
    {"first_failure", h_first_failure},
    {"read_frame_ram", h_read_frame_ram},
    {"set_snapshot", h_set_snapshot},
    {"get_snapshots", h_get_snapshots},
    /* Screenshots */
    {"screenshot", h_screenshot},
    {"screenshot_file", h_screenshot_file},
    {"screenshot_hires", h_screenshot_hires},
    {"present_shot", h_present_shot},
    {"present_shot_seq", h_present_shot_seq},
    {"display_ring_get", h_display_ring_get},
    {"display_ring_aux", h_display_ring_aux},
    {"display_ring_stats", h_display_ring_stats},
    {"dump_buffer", h_dump_buffer},
    {"wide_full", h_wide_full},
    {"video_info", h_video_info},
    {"screenshot_wide_hires", h_screenshot_wide_hires},
    {"wide_shot", h_wide_shot},
    /* GPU, GTE and MDEC inspection */
    {"gpu_state", h_gpu_state},
    {"vram_peek", h_vram_peek},
    {"gp1_dump", h_gp1_dump},
    {"mdec_state", h_mdec_state},
    {"mdec_trace", h_mdec_trace},
    {"fmv_state", h_fmv_state},
    {"mdec_trace_clear", h_mdec_trace_clear},
    {"gpu_opcodes", h_gpu_opcodes},
    {"gpu_ring_stats", h_gpu_ring_stats},
    {"gpu_frame_dump", h_gpu_frame_dump},
    {"a0_history", h_a0_history},
    {"c0_history", h_c0_history},
    {"capture_quads", h_capture_quads},
    {"get_quads", h_get_quads},
    {"gte_state", h_gte_state},
    {"gte_ring_dump", h_gte_ring_dump},
    {"gte_intpl_dump", h_gte_intpl_dump},
    {"gte_frame_stats", h_gte_frame_stats},
    {"gte_latch_dump", h_gte_latch_dump},
    /* Widescreen and geometry correction */
    {"geom_correction", h_not_yet},
    {"pgxp", h_not_yet},
    {"ws_aspect_cone_site", h_not_yet},
    {"ws_margin", h_not_yet},
    {"ws_hud_mode", h_not_yet},
    {"ws_aspect", h_not_yet},
    {"display_aspect", h_display_aspect},
    {"ws_nw", h_not_yet},
    {"scanline", h_not_yet},
    {"ws_backdrop_ring", h_not_yet},
    {"ws_ui_groups", h_not_yet},
    {"ws_backdrop_margin", h_not_yet},
    {"ws_backdrop_stretch", h_not_yet},
    {"ws_dbg_stretch", h_not_yet},
    {"ws_far_threshold", h_not_yet},
    {"ws_dome", h_not_yet},
    {"ws_dome_probe", h_not_yet},
    {"ws_census", h_not_yet},
    {"qrv4_freshfix", h_not_yet},
    /* Guest thread, restore and register traces */
    {"restore_trace", h_not_yet},
    {"restore_trace_window", h_not_yet},
    {"restore_trace_clear", h_not_yet},
    {"thread_trace", h_not_yet},
    {"thread_trace_clear", h_not_yet},
    {"thread_ctx_ring", h_not_yet},
    {"sreg_trace_dump", h_not_yet},
    {"sreg_trace_find", h_not_yet},
    {"sreg_trace_stats", h_not_yet},
    {"sreg_trace_clear", h_not_yet},
    {"probe_trace", h_not_yet},
    {"probe_clear", h_not_yet},
    /* BIOS calls and guest kernel */
    {"unknown_dispatch_log", h_not_yet},
    {"bioscall_dump", h_not_yet},
    {"guest_tty_dump", h_not_yet},
    {"bios_info", h_not_yet},
    {"hle_dump", h_not_yet},
    {"evcb_snapshot", h_not_yet},
    {"evcb_walk_dump", h_not_yet},
    {"evcb_walk_stats", h_not_yet},
    {"imask_trace", h_not_yet},
    /* Memory-card and serial-interrupt traces */
    {"card_trace_dump", h_not_yet},
    {"card_txn_dump", h_not_yet},
    {"card_read_summary", h_not_yet},
    {"card_read_summary_reset", h_not_yet},
    {"card_data_writes", h_not_yet},
    {"card_data_writes_reset", h_not_yet},
    {"sio_irq_dump", h_not_yet},
    {"sio_irq_window", h_not_yet},
    {"card_handoff", h_not_yet},
    {"card_mgr_trace", h_not_yet},
    {"card_mgr_clear", h_not_yet},
    /* Function and dispatch traces */
    {"fntrace_arm", h_not_yet},
    {"fntrace_arm_clear", h_not_yet},
    {"fntrace_armed", h_not_yet},
    {"fntrace_clear", h_not_yet},
    {"fntrace_dump", h_not_yet},
    {"dispatch_stats", h_not_yet},
    {"segment_misses", h_not_yet},
    {"dispatch_check", h_not_yet},
    {"dispatch_tail", h_not_yet},
    {"fn_filter", h_not_yet},
    {"fn_disable", h_not_yet},
    {"fn_clear", h_not_yet},
    {"fn_stats", h_not_yet},
    {"fn_entry_dump", h_not_yet},
    {"fn_entry_tail", h_not_yet},
    {"fn_exit_dump", h_not_yet},
    {"callret_watch", h_not_yet},
    /* Write watches and write traces */
    {"watch", h_not_yet},
    {"unwatch", h_not_yet},
    {"wtrace_arm", h_not_yet},
    {"wtrace_disarm", h_not_yet},
    {"wtrace_disarm_all", h_not_yet},
    {"wtrace_reset", h_not_yet},
    {"wtrace_ranges", h_not_yet},
    {"wtrace_dump", h_not_yet},
    {"wtrace_stats", h_not_yet},
    {"wtrace_boot_dump", h_not_yet},
    {"wtrace_boot_summary", h_not_yet},
    {"wtrace_boot_stats", h_not_yet},
    {"wtrace_boot_reset", h_not_yet},
    {"wtrace_all_dump", h_not_yet},
    {"wtrace_all_stats", h_not_yet},
    {"wtrace_all_reset", h_not_yet},
    {"wtrace_trans_dump", h_not_yet},
    {"wtrace_trans_stats", h_not_yet},
    {"wtrace_trans_reset", h_not_yet},
    {"call_focus_dump", h_not_yet},
    {"call_focus_stats", h_not_yet},
    {"call_focus_reset", h_not_yet},
    {"wtrace_range", h_not_yet},
    {"wtrace_add", h_not_yet},
    {"wtrace_del", h_not_yet},
    {"wtrace_clear", h_not_yet},
    /* Read, MMIO and probe traces */
    {"freeze_check", h_not_yet},
    {"d44_ring", h_not_yet},
    {"irqctx_ring", h_not_yet},
    {"sp_ring", h_not_yet},
    {"disp_ring", h_not_yet},
    {"cyc_watch", h_not_yet},
    {"cyc_watch_dump", h_not_yet},
    {"cyc_watch_clear", h_not_yet},
    {"pc_probe_arm", h_not_yet},
    {"pc_probe_dump", h_not_yet},
    {"pc_probe_clear", h_not_yet},
    {"mmio_dump", h_not_yet},
    {"mmio_clear", h_not_yet},
    {"capture_freeze", h_not_yet},
    {"rtrace_dump", h_not_yet},
    {"rtrace_clear", h_not_yet},
    {"rtrace_arm", h_not_yet},
    {"rtrace_ranges", h_not_yet},
    {"rtrace_stats", h_not_yet},
    /* Overlay and code loading */
    {"overlay_dump", h_not_yet},
    {"overlay_loader_status", h_not_yet},
    {"overlay_candidates", h_not_yet},
    {"overlay_static_entries", h_not_yet},
    {"overlay_native_ring", h_not_yet},
    {"overlay_irq_suppress_on", h_not_yet},
    {"overlay_irq_suppress_off", h_not_yet},
    {"overlay_irq_ratelimit", h_not_yet},
    {"overlay_native_event_granularity", h_not_yet},
    {"event_ring_dump", h_not_yet},
    {"event_ring_tail", h_not_yet},
    {"event_ring_clear", h_not_yet},
    {"overlay_diff_on", h_not_yet},
    {"overlay_diff_off", h_not_yet},
    {"overlay_shadow_dump", h_not_yet},
    {"overlay_shadow_detail", h_not_yet},
    {"overlay_fp_dump", h_not_yet},
    {"dirty_insn_gate", h_not_yet},
    {"insn_freeze", h_not_yet},
    {"insn_freeze_status", h_not_yet},
    {"insn_freeze_target", h_not_yet},
    {"s3_smear_watch", h_not_yet},
    {"insn_freeze_snapshot", h_not_yet},
    {"ra_load_watch", h_not_yet},
    {"overlay_native_on", h_not_yet},
    {"overlay_native_off", h_not_yet},
    {"overlay_native_block", h_not_yet},
    {"overlay_cps_probe", h_not_yet},
    {"overlay_capture_dump", h_not_yet},
    {"autocompile_status", h_not_yet},
    {"autocompile_run", h_not_yet},
    {"overlay_rescan", h_not_yet},
    /* CD-ROM loading */
    {"cdrom_timing_dump", h_not_yet},
    {"cd_read_log", h_not_yet},
    {"disc_select", h_not_yet},
    {"cd_reinsert", h_not_yet},
    {"cdrom_instant_rate", h_not_yet},
    {"cd_overwrite", h_not_yet},
    {"cdrom_bursts", h_not_yet},
    {"cdrom_timing", h_not_yet},
    {"turbo_loads", h_not_yet},
    {"turbo_audio_sink", h_not_yet},
    {"load_transitions", h_not_yet},
    /* Serial port, memory card, SPU and audio */
    {"sio_state", h_not_yet},
    {"mc_status", h_not_yet},
    {"spu_status", h_not_yet},
    {"spu_voices", h_not_yet},
    {"spu_ram", h_not_yet},
    {"spu_events", h_not_yet},
    {"spu_events_reset", h_not_yet},
    {"audio_stats", h_not_yet},
    {"audio_wav", h_not_yet},
    {"audio_events", h_not_yet},
    {"card_buffer_dump", h_not_yet},
    {"sio_arm_audit", h_not_yet},
    {"sio_burst_stats", h_not_yet},
    {"pace_state", h_not_yet},
    {"chain_trace", h_not_yet},
    {"sio_trace", h_not_yet},
    {"sio_trace_window", h_not_yet},
    {"sio_pc_trace", h_not_yet},
    {"sio_pc_window", h_not_yet},
    {"sio_ctrl_reg_trace", h_not_yet},
    {"sio_ctrl_reg_window", h_not_yet},
    {"sio_ctrl_reg_clear", h_not_yet},
    /* Renderer diagnostics */
    {"gl_coh_ring", h_not_yet},
    {"gl_present_ring", h_not_yet},
    {"present_ring", h_not_yet},
    {"frame_perf", h_not_yet},
    {"gl_ws_ablate", h_not_yet},
    {"gl_interp", h_not_yet},
    {"render_pass_stats", h_not_yet},
    {"render_pass_dump", h_not_yet},
    {"render_pass_refuse", h_not_yet},
    {"gl_wide_fast", h_not_yet},
    {"gl_texwin_batch", h_not_yet},
    {"synth_recurse", h_not_yet},
    {"gl_fbo_peek", h_not_yet},
    {"gl_vram_diff", h_not_yet},
    /* Dirty-RAM interpreter traces */
    {"dirty_ram_stats", h_not_yet},
    {"dirty_ram_unsupported", h_not_yet},
    {"dirty_block_log", h_not_yet},
    {"dirty_flow_log", h_not_yet},
    {"dirty_insn_log", h_not_yet},
    {"dirty_insn_dump_file", h_not_yet},
    {"dirty_block_dump_file", h_not_yet},
    {NULL, NULL},
};

void dbg_dispatch(const char* req) {
    char name[64];
    if (!json_get_str(req, "cmd", name, sizeof name)) {
        /* A bare command name: its first 63 characters without trailing blanks. */
        size_t n = strlen(req);
        if (n > sizeof name - 1) n = sizeof name - 1;
        memcpy(name, req, n);
        name[n] = '\0';
        while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == '\r')) name[--n] = '\0';
    }
    const int id = json_get_int(req, "id", 0);
    for (const DebugCommand* c = s_commands; c->name; ++c) {
        if (strcmp(c->name, name) == 0) {
            c->handler(id, req);
            return;
        }
    }
    dbg_refuse(id, "unknown command");
}
