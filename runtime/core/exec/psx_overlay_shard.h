/* What an overlay shard takes from the runtime, and how: every function and variable that
 * generated game code and the inline paths of psx_runtime.h reach, each with its slot in the
 * callback table the loader hands to overlay_init. Plain C for gcc, clang and tcc.
 *
 * The loader fills the slots from these lists (overlay_loader.c); compile_overlays.py compiles
 * every shard source with this header forced in first (PSX_OVERLAY_SHARD defined) and adds a glue
 * file that defines, inside the shard, one thunk per function calling its slot and one pointer per
 * variable taken from its slot. The macros below make the runtime headers' variables name those
 * pointers, so a shard is linked with no undefined runtime symbol. Slots 0 to 48 are the table as
 * every shard and BIOS module knows it; the runtime's state that the inline paths read has no slot
 * there, so it follows from slot 49 on. */
#ifndef PSX_OVERLAY_SHARD_H
#define PSX_OVERLAY_SHARD_H

/* The table's first 49 slots, then the slots that only shards use. */
#define PSX_OVERLAY_CALLBACK_SLOTS 49
#define PSX_OVERLAY_CALLBACK_SLOTS_ALL 104

/* Functions with a result: X(slot, result type, name, (parameters), (arguments)). A slot below 49
 * may hold the function's out-of-line form (psx_icache_fetch_fn, slot 21). */
#define PSX_OVERLAY_SHARD_FUNCTIONS(X)                                                             \
    X(5, int, psx_syscall, (CPUState * cpu, uint32_t code), (cpu, code))                           \
    X(17, uint32_t, psx_cyc_load_word_slow, (CPUState * cpu, uint32_t a, uint32_t rt, uint32_t m), \
      (cpu, a, rt, m))                                                                             \
    X(18, uint32_t, psx_cyc_load_half_slow, (CPUState * cpu, uint32_t a, uint32_t rt, uint32_t m), \
      (cpu, a, rt, m))                                                                             \
    X(19, uint32_t, psx_cyc_load_byte, (CPUState * cpu, uint32_t a, uint32_t rt, uint32_t m),      \
      (cpu, a, rt, m))                                                                             \
    X(20, uint32_t, psx_cyc_lwc2_read, (CPUState * cpu, uint32_t a), (cpu, a))                     \
    X(24, uint32_t, psx_mult_latency_s, (int32_t v), (v))                                          \
    X(25, uint32_t, psx_mult_latency_u, (uint32_t v), (v))                                         \
    X(28, int, psx_slice_block_impl, (CPUState * cpu, uint32_t pc, uint32_t n, int flag),          \
      (cpu, pc, n, flag))                                                                          \
    X(29, uint32_t, gte_read_data, (CPUState * cpu, uint32_t r), (cpu, r))                         \
    X(30, uint32_t, gte_read_ctrl, (CPUState * cpu, uint32_t r), (cpu, r))                         \
    X(33, int, psx_rfe_mark_escape, (void), ())                                                    \
    X(42, int, psx_game_text_native_ok, (uint32_t a), (a))                                         \
    X(45, int, psx_mod_function_entry, (CPUState * cpu, uint32_t a), (cpu, a))                     \
    X(49, int, psx_load_delay_enabled, (void), ())                                                 \
    X(50, int, psx_call_contract, (CPUState * cpu, uint32_t ra, uint32_t sp), (cpu, ra, sp))       \
    X(51, int, dirty_ram_text_native_ok_ranges, (const uint32_t* r, uint32_t n), (r, n))           \
    X(52, int, dirty_ram_text_native_ok_ranges_from, (const uint32_t* r, uint32_t n, uint32_t pc), \
      (r, n, pc))                                                                                  \
    X(53, int, psx_vsync_query_hle_try, (CPUState * cpu, uint32_t a), (cpu, a))                    \
    X(54, int, psx_vsync_query_hle_enter,                                                          \
      (CPUState * cpu, uint32_t f, uint32_t c, uint32_t s, uint32_t t, uint32_t k),                \
      (cpu, f, c, s, t, k))                                                                        \
    X(55, int, psx_datashard_enter, (CPUState * cpu, uint32_t key), (cpu, key))                    \
    X(56, int, psx_game_option_store, (uint32_t a, int v), (a, v))                                 \
    X(57, int, gte_ws_set_suppress, (int on), (on))                                                \
    X(58, int, gte_nclip_precise_bltz, (int32_t mac0), (mac0))                                     \
    X(12, int, psx_ws_backdrop_x, (int x), (x))                                                    \
    X(13, int, psx_ws_x_margin, (void), ())                                                        \
    X(15, uint32_t, psx_ws_backdrop_value, (uint32_t o, int e, int w), (o, e, w))                  \
    X(34, int32_t, psx_ws_player_x_bound, (int32_t v), (v))                                        \
    X(36, int32_t, psx_ws_depth_bound, (int32_t v), (v))                                           \
    X(37, int32_t, psx_ws_plane_nx, (int32_t v), (v))                                              \
    X(38, uint32_t, psx_ws_xclip_bound, (uint32_t v), (v))                                         \
    X(39, uint32_t, psx_ws_cull_keep_result, (uint32_t v, uint32_t f), (v, f))                     \
    X(40, uint32_t, psx_ws_aspect_cone_result,                                                     \
      (uint32_t s, uint32_t v, uint32_t o, int32_t x, int32_t z, int32_t y), (s, v, o, x, z, y))   \
    X(41, uint32_t, psx_ws_angle_widen, (uint32_t v), (v))                                         \
    X(44, int32_t, psx_ws_screen_x_bound, (int32_t v), (v))                                        \
    X(47, int, psx_ws_masked_reject, (uint32_t f, uint32_t m), (f, m))                             \
    X(48, int, psx_ws_nclip_branch, (uint32_t pc, uint32_t w, int32_t mac0, int v),                \
      (pc, w, mac0, v))                                                                            \
    X(59, int, psx_ws_cull_sltiu, (uint32_t sx, uint32_t imm), (sx, imm))                          \
    X(60, int, psx_ws_cull_slti, (uint32_t sx, uint32_t imm), (sx, imm))                           \
    X(61, int, psx_ws_cull_slti_lower, (uint32_t sx, uint32_t imm), (sx, imm))                     \
    X(62, int, psx_ws_cull_bltz, (uint32_t v), (v))                                                \
    X(63, int, psx_ws_cull_bgez, (uint32_t v), (v))                                                \
    X(64, uint32_t, psx_ws_clip_edge_x, (uint32_t v, uint32_t w), (v, w))                          \
    X(65, uint32_t, psx_ws_cull_lui_hi, (uint32_t imm), (imm))                                     \
    X(66, int, psx_ws_cull_bltz_hi, (uint32_t v), (v))                                             \
    X(67, int, psx_ws_cull_vxrange, (uint32_t x, uint32_t imm), (x, imm))                          \
    X(68, int, psx_ws_bg2d_cols, (int n), (n))                                                     \
    X(69, int, psx_ws_bg2d_startcol, (int c, unsigned m), (c, m))                                  \
    X(70, int, psx_ws_bg2d_startx, (int x), (x))                                                   \
    X(71, int, psx_ws_bg2d_stream_left, (int x), (x))                                              \
    X(72, int, psx_ws_bg2d_stream_right, (int x), (x))                                             \
    X(73, int, psx_ws_bg2d_undercap, (int c, int cap), (c, cap))                                   \
    X(74, int, psx_ws_qrv4_bg_bufbase, (int a), (a))                                               \
    X(75, int, psx_ws_qrv4_bg_undercap, (int c), (c))

/* Functions without a result: X(slot, name, (parameters), (arguments)). Calls take the runtime's
 * own entry (slot 79), as compiled game code does. Interrupt checks take slot 85, which holds the
 * loader's overlay_shard_check_interrupts_at: the runtime's own check, or the gated one of slot 2
 * while a shadow replay runs or a switch asks for gated checks (the gate alone would also skip the
 * periodic polls, deferred thread switches and software interrupts this check carries). */
#define PSX_OVERLAY_SLOT_SHARD_CHECK 85
#define PSX_OVERLAY_SHARD_PROCEDURES(X)                                                          \
    X(0, psx_dispatch_call, (CPUState * cpu, uint32_t a, uint32_t r), (cpu, a, r))               \
    X(4, gte_execute, (CPUState * cpu, uint32_t c), (cpu, c))                                    \
    X(6, psx_unknown_dispatch, (CPUState * cpu, uint32_t a, uint32_t p), (cpu, a, p))            \
    X(8, psx_restore_state_escape, (void), ())                                                   \
    X(14, psx_ws_sprite_tag, (CPUState * cpu), (cpu))                                            \
    X(16, psx_native_bad_entry, (CPUState * cpu, uint32_t owner, uint32_t pc), (cpu, owner, pc)) \
    X(21, psx_icache_fetch, (CPUState * cpu, uint32_t pc), (cpu, pc))                            \
    X(22, psx_muldiv_set, (CPUState * cpu, uint32_t latency), (cpu, latency))                    \
    X(23, psx_muldiv_stall, (CPUState * cpu), (cpu))                                             \
    X(26, psx_gte_stall, (CPUState * cpu), (cpu))                                                \
    X(27, psx_gte_read, (CPUState * cpu, uint8_t rt), (cpu, rt))                                 \
    X(31, gte_write_data, (CPUState * cpu, uint32_t r, uint32_t v), (cpu, r, v))                 \
    X(32, gte_write_ctrl, (CPUState * cpu, uint32_t r, uint32_t v), (cpu, r, v))                 \
    X(35, gte_precision_store_word, (uint32_t a, uint32_t r), (a, r))                            \
    X(76, psx_advance_cycles_slow, (uint32_t n), (n))                                            \
    X(77, psx_devices_service_to_now, (void), ())                                                \
    X(78, psx_muldiv_stall_folded, (CPUState * cpu), (cpu))                                      \
    X(79, call_by_address, (CPUState * cpu, uint32_t a), (cpu, a))                               \
    X(80, psx_break, (CPUState * cpu, uint32_t code, uint32_t pc), (cpu, code, pc))              \
    X(81, psx_rfe_escape_check, (CPUState * cpu), (cpu))                                         \
    X(82, psx_check_interrupts_dispatch_entry, (CPUState * cpu, uint32_t pc), (cpu, pc))         \
    X(83, psx_datashard_ret, (CPUState * cpu), (cpu))                                            \
    X(84, psx_ws_qrv4_bg_stage_init, (void), ())                                                 \
    X(PSX_OVERLAY_SLOT_SHARD_CHECK, psx_check_interrupts_at, (CPUState * cpu, uint32_t pc),      \
      (cpu, pc))

/* Variables: X(slot, name); the slot holds the variable's address. */
#define PSX_OVERLAY_SHARD_VARIABLES(X) \
    X(9, g_psx_call_bail)              \
    X(46, g_debug_last_store_pc)       \
    X(86, psx_cycle_count)             \
    X(87, psx_next_service_cycle)      \
    X(88, g_psx_cyc_batch)             \
    X(89, g_psx_cyc_batch_limit)       \
    X(90, g_psx_cyc_batch_kept)        \
    X(91, g_psx_cyc_bb_defer)          \
    X(92, g_psx_switches)              \
    X(93, g_psx_ram)                   \
    X(94, g_psx_ram_mask)              \
    X(95, g_psx_icache_tv)             \
    X(96, i_stat)                      \
    X(97, i_mask)                      \
    X(98, g_psx_irq_poll_left)         \
    X(99, g_psx_last_fn_entry)         \
    X(100, g_psx_load_delay)           \
    X(101, g_psx_poll_proof)           \
    X(102, g_psx_irq_quiet)            \
    X(103, g_psx_local_acc)

/* Inside a shard the runtime's variables are reached through the pointers the glue file takes
 * from their slots; the runtime headers' declarations then declare those pointers. */
#ifdef PSX_OVERLAY_SHARD
#define g_psx_call_bail (*overlay_shard_g_psx_call_bail)
#define g_debug_last_store_pc (*overlay_shard_g_debug_last_store_pc)
#define psx_cycle_count (*overlay_shard_psx_cycle_count)
#define psx_next_service_cycle (*overlay_shard_psx_next_service_cycle)
#define g_psx_cyc_batch (*overlay_shard_g_psx_cyc_batch)
#define g_psx_cyc_batch_limit (*overlay_shard_g_psx_cyc_batch_limit)
#define g_psx_cyc_batch_kept (*overlay_shard_g_psx_cyc_batch_kept)
#define g_psx_cyc_bb_defer (*overlay_shard_g_psx_cyc_bb_defer)
#define g_psx_switches (*overlay_shard_g_psx_switches)
#define g_psx_ram (*overlay_shard_g_psx_ram)
#define g_psx_ram_mask (*overlay_shard_g_psx_ram_mask)
#define g_psx_icache_tv (*overlay_shard_g_psx_icache_tv)
#define i_stat (*overlay_shard_i_stat)
#define i_mask (*overlay_shard_i_mask)
#define g_psx_irq_poll_left (*overlay_shard_g_psx_irq_poll_left)
#define g_psx_last_fn_entry (*overlay_shard_g_psx_last_fn_entry)
#define g_psx_load_delay (*overlay_shard_g_psx_load_delay)
#define g_psx_poll_proof (*overlay_shard_g_psx_poll_proof)
#define g_psx_irq_quiet (*overlay_shard_g_psx_irq_quiet)
#define g_psx_local_acc (*overlay_shard_g_psx_local_acc)
#endif

#endif
