/* The command handlers of the debug server's families, each defined in its family's file and
 * listed once in the command table (debug_commands.c). Internal to runtime/debug. */
#ifndef DEBUG_COMMANDS_H
#define DEBUG_COMMANDS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the entry points through which a client's request reaches the debug server's commands.
   The handlers share one signature, so a single table can hold them. As the handlers in
   debug_devices.c show, `id` is the request's number, which the reply carries back, and `req` is
   the request text, from which a handler picks its own optional arguments. Nothing is returned to
   the caller: success and refusal both travel in the reply that the handler sends. The extern "C"
   block keeps the names unmangled, so C and C++ sources link to the same symbols. */
void h_a0_history(int id, const char* req);
void h_c0_history(int id, const char* req);
void h_capture_quads(int id, const char* req);
/* Lists the newest commands first. `count` (default 128) limits the matches, and `frame_lo` and
   `frame_hi` bound the frame with both ends included. */
void h_cdrom_command_history(int id, const char* req);
void h_cdrom_command_history_clear(int id, const char* req);
/* Takes `offset` (default 0) and `len` (default 128, held to 1..2340). The reply's `len` is the
   number of bytes returned, which may be smaller than the one asked for. */
void h_cdrom_sector_dump(int id, const char* req);
/* Lists the newest sectors first. An optional `lba` narrows the list to one sector address, and
   `count` (default 64) then limits matches rather than records looked at. */
void h_cdrom_sector_history(int id, const char* req);
void h_cdrom_sector_history_clear(int id, const char* req);
void h_cdrom_state(int id, const char* req);
void h_cdrom_trace_clear(int id, const char* req);
/* Lists oldest first. `count` picks the latest records before the frame bounds are applied, so a
   narrow window may return fewer entries than asked for, or none. */
void h_cdrom_trace_dump(int id, const char* req);
void h_ce_profile(int id, const char* req);
void h_clear_input(int id, const char* req);
void h_continue(int id, const char* req);
/* Takes no arguments. The per-device figures are worked out for the current interrupt mask, so
   they must be read together with the `i_mask` in the same reply. */
void h_cycles_to_next_event(int id, const char* req);
void h_data_shards(int id, const char* req);
void h_devtrace_ctl(int id, const char* req);
void h_devtrace_dump(int id, const char* req);
void h_dirty_break_clear(int id, const char* req);
void h_display_aspect(int id, const char* req);
void h_geom_correction(int id, const char* req);
void h_pgxp(int id, const char* req);
void h_ws_aspect_cone_site(int id, const char* req);
void h_ws_margin(int id, const char* req);
void h_ws_hud_mode(int id, const char* req);
void h_ws_aspect(int id, const char* req);
void h_ws_nw(int id, const char* req);
void h_scanline(int id, const char* req);
void h_ws_backdrop_ring(int id, const char* req);
void h_ws_ui_groups(int id, const char* req);
void h_ws_backdrop_margin(int id, const char* req);
void h_ws_far_threshold(int id, const char* req);
void h_ws_dome(int id, const char* req);
void h_ws_dome_probe(int id, const char* req);
void h_ws_census(int id, const char* req);
void h_qrv4_freshfix(int id, const char* req);
void h_dirty_break_range(int id, const char* req);
void h_dirty_break_state(int id, const char* req);
void h_display_ring_aux(int id, const char* req);
void h_display_ring_get(int id, const char* req);
void h_display_ring_stats(int id, const char* req);
/* Starts from the oldest record still kept unless the request has a nonzero `newest`, so a client
   that wants recent transfers has to ask for them. */
void h_dma_cdrom_history(int id, const char* req);
void h_dma_state(int id, const char* req);
void h_dma_trace_clear(int id, const char* req);
/* Lists the last `count` records (default 256), oldest first. There is no frame filter here,
   unlike in h_cdrom_trace_dump. */
void h_dma_trace_dump(int id, const char* req);
void h_dump_buffer(int id, const char* req);
void h_first_failure(int id, const char* req);
/* Takes no arguments and mixes settings with running counters, so two replies can be compared to
   see whether a movie is making progress. */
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

#ifdef __cplusplus
}
#endif

#endif
