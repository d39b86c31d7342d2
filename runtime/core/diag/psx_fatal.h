/* Fatal stops, crash handlers and the run report (psx_last_run_report.json): the one way any
 * subsystem ends the process when the guest machine cannot go on, and the account of how a run
 * ended. Plain C; safe to include from every runtime module. */
#ifndef PSX_FATAL_H
#define PSX_FATAL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__) || defined(__clang__)
#define PSX_NORETURN __attribute__((noreturn))
#else
#define PSX_NORETURN
#endif

/* Why the process stopped; null until a fatal stop or a crash signal records it. */
extern const char* volatile g_psx_fatal_reason;

int psx_crash_trace_install_handlers(void);
void psx_crash_trace_set_exit_origin(const char* origin);
const char* psx_crash_trace_exit_origin(void);
/* The phase of the run the report names ("command line", "bios", "run", ...); a static text. */
void psx_crash_trace_set_phase(const char* phase);
const char* psx_crash_trace_phase(void);
/* A stop that ends the process without psx_fatal_halt (a start-up failure that main returns
 * from): the reason goes into the run report now, and the exit handler keeps it. */
void psx_crash_trace_record_failure(const char* reason);
void psx_crash_trace_dump(const char* reason);
PSX_NORETURN void psx_fatal_halt(const char* reason);
uint32_t crash_peek_guest(uint32_t addr, uint8_t* dst, uint32_t len);
void psx_signal_handler(int sig);
void psx_soft_exit_handler(int sig);
/* The signal number of a pending SIGINT/SIGTERM/SIGUSR1 stop request, 0 when none. */
int psx_soft_exit_requested(void);
/* Names the pending request as the run report's exit origin (main thread, at the stop). */
void psx_soft_exit_note_origin(void);
void psx_atexit_handler(void);

/* Writes message and a newline to psx_crash.txt, then psx_fatal_halt(message). */
PSX_NORETURN void trap_crash(const char* message);

#ifdef __cplusplus
}
#endif

#endif
