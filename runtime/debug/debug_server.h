/* The loopback debug server: entry points that the rest of the game program calls. The server
 * listens on 127.0.0.1 only after debug_server_init; until then every poll returns at once and
 * every hook answers "nothing injected". */
#ifndef PSX_DEBUG_SERVER_H
#define PSX_DEBUG_SERVER_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* Start-up: set_cpu stores the CPU record, then start listens on 127.0.0.1:port (<= 0: 4370).
 * The token (32 hexadecimal digits) must accompany every request; out_dir is the only folder the
 * server writes files into. Returns 1 when listening, 0 otherwise with the cause in why (and
 * debug_server_get_status reporting the error number). Emulation thread, once. */
void debug_server_set_cpu(struct CPUState* cpu);
int debug_server_start(int port, const char* token, const char* out_dir, char* why,
                       size_t why_size);
void debug_server_poll(void);
void debug_server_shutdown(void);
void debug_server_get_status(int* listening, int* port, int* last_error);
int debug_server_is_connected(void);
uint64_t debug_server_get_tcp_stall_ms(void);
uint64_t debug_server_get_tcp_drops(void);

/* A quit request from a client: the main thread carries it out at its next frame. */
int debug_server_quit_requested(void);
/* Requests the emulation thread has run so far. */
uint64_t debug_server_served_count(void);

/* Run-control hooks. */
int32_t debug_server_get_input_override(void);
int debug_server_get_axis_override(uint8_t out[4]);
int debug_server_turbo_enabled(void);
void debug_server_wait_if_paused(void);
int debug_server_dirty_break_maybe_pause(uint32_t pc, struct CPUState* cpu);
int debug_server_note_savestate_loaded(void);
/* The pad sampler's call: applies an injected pad word and sticks to pad slot 0. */
void debug_server_apply_input_injection(void);

/* Frame hooks. */
void debug_server_record_frame(void);
/* The host frame's one call: scripted input for this frame's pad read, then the frame record. */
void debug_server_frame_hook(void);
void debug_server_freeze_dump_frame_history_json(FILE* f, int n);

/* Recorders the machine core calls: the RAM read watch, MMIO traces, probes, dispatch and serial
 * writes; and the rings the freeze dump writes ("[]" for a ring this build does not keep). */
void debug_server_trace_ram_read_watch(uint32_t address, uint32_t value, ...);
void debug_server_trace_mmio_read(uint32_t address, uint32_t value, int width);
void debug_server_trace_mmio_write(uint32_t address, uint32_t value, int width);
void debug_server_log_probe(uint32_t pc, struct CPUState* cpu);
void debug_server_trace_dispatch(uint32_t address);
void debug_server_log_sio_write(uint32_t address, uint32_t value);
void debug_server_freeze_dump_wtrace_all_json(FILE* f, int n);
void debug_server_freeze_dump_wtrace_json(FILE* f, int n);
void debug_server_freeze_dump_sio_pc_json(FILE* f, int n);
void debug_server_freeze_dump_thread_trace_json(FILE* f, int n);
void debug_server_freeze_dump_restore_trace_json(FILE* f, int n);
void debug_server_freeze_dump_fn_entry_json(FILE* f, int n);
void debug_server_freeze_dump_dirty_block_json(FILE* f, int n);
void debug_server_set_fmv_quiet(int on);
int debug_server_fmv_quiet(void);

uint32_t debug_guest_ra(void);
uint32_t debug_guest_sp(void);

int ce_profile_json(char* buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif
