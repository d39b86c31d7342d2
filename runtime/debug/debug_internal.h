/* Shared between the debug server's files: request field readers, reply writers, the CPU record
 * and the output folder. Everything here runs on the emulation thread inside the poll, except
 * where a comment says otherwise. */
#ifndef PSX_DEBUG_INTERNAL_H
#define PSX_DEBUG_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "debug_server.h"
#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Request size: a line of at most 8,191 bytes. */
#define DBG_REQ_MAX 8191
/* A reply never grows past this; a reply that would is replaced whole by an error. */
#define DBG_REPLY_CAP (64u * 1024u * 1024u)

extern struct CPUState* s_cpu;

/* The access token: 32 hexadecimal digits. */
#define DBG_TOKEN_DIGITS 32
/* 1 when `given` is exactly `token` (both DBG_TOKEN_DIGITS long), compared in constant time. */
int dbg_token_matches(const char* given, const char* token);
/* 1 when the request's "token" field is exactly `token`. */
int dbg_request_authorized(const char* req, const char* token);

/* Request fields. */
/* A number field; true and false (bare or quoted) read as 1 and 0. */
int json_get_int(const char* req, const char* key, int def);
char* json_get_str(const char* req, const char* key, char* out, size_t size);
/* Hex field: json_get_str then hexadecimal after an optional 0x. Returns 0 when absent. */
int dbg_get_hex(const char* req, const char* key, uint32_t* out);
void json_escape_string(char* out, size_t size, const char* in);
void append_word_array(char* buf, size_t size, size_t* pos, const uint32_t* words, uint32_t count);

/* Reply pieces; ignored outside a command. */
void debug_server_send_line(const char* text);
void debug_server_send_fmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
/* The refusal form {"id":..,"ok":false,"error":"<msg>"} (msg escaped). */
void dbg_refuse(int id, const char* msg);

/* A bounded text buffer for list replies: appends whole pieces only. */
typedef struct DbgBuf {
    char* p;
    size_t cap, len;
} DbgBuf;
int dbg_buf_init(DbgBuf* b, size_t cap); /* 0 on allocation failure */
/* Appends a whole piece when it fits with `reserve` bytes left over; returns 1 when added. */
int dbg_buf_add(DbgBuf* b, size_t reserve, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
void dbg_buf_free(DbgBuf* b);

/* Output folder: writes `len` bytes to `name` inside the folder, atomically. `name` must be a
 * plain file name. Returns NULL on success, else a short reason for the reply. */
const char* dbg_out_write(const char* name, const void* bytes, size_t len);
/* NULL when `name` is acceptable and may be written now (absent, or a regular file, never a
 * link); else the refusal text. */
const char* dbg_out_check_target(const char* name);
/* The full path of an already checked plain name in the folder; 0 when it does not fit (or no
 * folder is set). For writers owned by another subsystem that take a path. */
int dbg_out_path(const char* name, char* out, size_t size);
/* Checks a requested name; NULL when acceptable, else the refusal text. */
const char* dbg_out_check_name(const char* name);
/* A dump command's file name: the request's "path" over `name` (which holds the default),
 * checked; 0 after the refusal was sent. */
int dbg_out_take_name(int id, const char* req, char* name, size_t size);
/* A dump command's reply: the refusal `err` when it is not NULL, else the file and its entries. */
void dbg_out_reply_file(int id, const char* err, const char* name, int entries);

/* The display ring (debug_history.c): the last 64 shown frames, each with its display picture
 * and a VRAM copy in one pixel block; the screenshot commands read it. */
typedef struct DisplayRingEntry {
    uint32_t frame;
    uint16_t width, height;
    uint8_t depth24, valid;
    uint16_t* display;
    uint16_t* vram;
} DisplayRingEntry;
extern DisplayRingEntry s_disp_ring[64];
extern uint16_t* s_disp_ring_px;

/* The command families' handlers and their start-up. */
typedef void (*DebugHandler)(int id, const char* req);
typedef struct DebugCommand {
    const char* name;
    DebugHandler handler;
} DebugCommand;
void dbg_dispatch(const char* req);

void dbg_history_init(void);
void dbg_memory_init(void);
void dbg_read_watch_init(void);
void dbg_gpu_init(void);
void dbg_run_control_init(void);
void dbg_profiling_start_sampler(void);

/* Guest memory as the guest would read it, with no device seeing the read: 1 with `len` bytes
 * from `addr` in `out`; 0 when the range reaches the I/O ports (a port read changes its
 * device's state), which the commands refuse with DBG_IO_REFUSAL. */
int dbg_peek_bytes(uint32_t addr, uint8_t* out, uint32_t len);
#define DBG_IO_REFUSAL "the range reaches the I/O ports, whose reads change device state"

/* Prefixed integer: 0x hex, leading 0 octal, else decimal, optional '-'. */
long long dbg_parse_prefixed(const char* s);

/* The RAM read watch's recorder, the per-frame fingerprint ring, the output folder (0 with the
 * reason in why when it cannot be used) and the quit request the main thread acts on. */
void dbg_record_ram_read(uint32_t phys, uint32_t value);
void dbg_fingerprint_push(uint32_t frame);
int dbg_out_set_dir(const char* dir, char* why, size_t why_size);
void dbg_request_quit(void);
/* Function and dispatch traces: start-up (PSX_FN_FILTER, recording on), and the number of distinct
 * unknown-dispatch targets counted since the last summary. */
void dbg_fntrace_init(void);
uint64_t dbg_fn_entry_total(void);
uint32_t dbg_fn_entry_func(uint64_t seq);
int dbg_unknown_dispatch_unique(void);
/* Start-up of the BIOS-call ring: calls are recorded from then on. */
void dbg_bios_init(void);
/* Start-up of the MMIO traces: the two built-in read ranges, recording on. */
void dbg_mmio_init(void);
/* Start-up of the thread, restore and probe traces: recording on. */
void dbg_threads_init(void);
/* Start-up of the serial control-register trace: recording on. */
void dbg_sio_ctrl_init(void);
/* PC probes: start-up from the environment, and a hit at a guest PC (dispatch or probe point). */
void dbg_pc_probe_init(void);
void dbg_pc_probe_hit(uint32_t pc, const struct CPUState* cpu);

#ifdef __cplusplus
}
#endif

#endif
