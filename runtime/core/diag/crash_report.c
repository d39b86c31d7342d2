/* Crash and exit handlers and the fatal stop: installs the signal and atexit handlers, records
 * the exit origin and the fatal reason, and ends the process through psx_fatal_halt. The report
 * itself is composed in run_report.c. */
#define _GNU_SOURCE /* sigaltstack, sigaction, clock_gettime, ucontext */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "psx_core_hooks.h"
#include "psx_fatal.h"
#include "psx_freeze_dump.h"
#include "psx_report_sources.h"

const char* volatile g_psx_fatal_reason;
static const char* volatile s_exit_origin = "unknown";
static const char* volatile s_phase = "start-up";
/* Guards taken atomically: the handlers run on whichever thread receives the signal. */
static int s_fatal_guard;
static int s_crash_handler_active;
static char s_fatal_reason_buf[1024];
static char s_signal_reason[64];

void psx_crash_trace_set_exit_origin(const char* origin) {
    if (origin) s_exit_origin = origin;
}

const char* psx_crash_trace_exit_origin(void) { return s_exit_origin; }

void psx_crash_trace_set_phase(const char* phase) {
    if (phase) s_phase = phase;
}

const char* psx_crash_trace_phase(void) { return s_phase; }

void psx_crash_trace_record_failure(const char* reason) {
    if (__atomic_exchange_n(&s_fatal_guard, 1, __ATOMIC_ACQ_REL)) return;
    snprintf(s_fatal_reason_buf, sizeof s_fatal_reason_buf, "%s", reason ? reason : "(failure)");
    psx_crash_trace_set_exit_origin("failure");
    g_psx_fatal_reason = s_fatal_reason_buf;
    psx_crash_trace_dump(s_fatal_reason_buf);
}

/* The one line every fatal stop leaves on standard error; write(2) because a crash handler may
 * not take stdio's lock. */
static void crash_say_fatal(const char* reason) {
    static const char head[] = "zandrel runtime: fatal: ";
    static const char tail[] = " (details in psx_last_run_report.json)\n";
    ssize_t ignored = write(2, head, sizeof head - 1);
    ignored = write(2, reason, strlen(reason));
    ignored = write(2, tail, sizeof tail - 1);
    (void)ignored;
}

void psx_signal_handler(int sig) {
    /* A fault inside the handler (or a second thread crashing meanwhile) must not compose again:
     * end with the default action at once. */
    if (__atomic_exchange_n(&s_crash_handler_active, 1, __ATOMIC_ACQ_REL)) {
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    snprintf(s_signal_reason, sizeof s_signal_reason, "signal_%d", sig);
    crash_say_fatal(s_signal_reason);
    psx_crash_trace_dump(s_signal_reason);
    if (!g_psx_fatal_reason) g_psx_fatal_reason = s_signal_reason;
    freeze_heartbeat_fatal_dump(s_signal_reason);
    signal(sig, SIG_DFL);
    raise(sig);
}

/* SIGINT, SIGTERM and SIGUSR1 only ask for the stop: the main thread sees the request at its
 * next frame and shuts down in order (cards flushed) with exit code 0. exit() is not safe in a
 * handler. A second signal while the first is pending ends the process at once. */
static volatile sig_atomic_t s_soft_exit_signal;

void psx_soft_exit_handler(int sig) {
    if (s_soft_exit_signal) {
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    s_soft_exit_signal = sig;
}

int psx_soft_exit_requested(void) { return s_soft_exit_signal; }

void psx_soft_exit_note_origin(void) {
    const int sig = s_soft_exit_signal;
    psx_crash_trace_set_exit_origin(sig == SIGINT    ? "signal_sigint"
                                    : sig == SIGTERM ? "signal_sigterm"
                                                     : "signal_soft");
}

void psx_atexit_handler(void) {
    if (!g_psx_fatal_reason) psx_crash_trace_dump("atexit");
}

/* Crash handlers run on their own stack, so a guest recursion that overflowed the host stack
 * still gets its report. */
static char s_crash_stack[256 * 1024];

int psx_crash_trace_install_handlers(void) {
    stack_t alt;
    memset(&alt, 0, sizeof alt);
    alt.ss_sp = s_crash_stack;
    alt.ss_size = sizeof s_crash_stack;
    int have_alt_stack = sigaltstack(&alt, NULL) == 0;
    static const struct {
        int sig;
        void (*handler)(int);
    } kHandlers[] = {
        {SIGSEGV, psx_signal_handler},    {SIGINT, psx_soft_exit_handler},
        {SIGTERM, psx_soft_exit_handler}, {SIGUSR1, psx_soft_exit_handler},
        {SIGABRT, psx_signal_handler},
    };
    for (size_t i = 0; i < sizeof kHandlers / sizeof kHandlers[0]; ++i) {
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = kHandlers[i].handler;
        sigemptyset(&sa.sa_mask);
        /* Crash handlers run on the faulting thread; SA_NODEFER lets a nested fault reach the
         * re-entry guard instead of blocking forever. */
        sa.sa_flags = kHandlers[i].handler == psx_signal_handler ? SA_NODEFER : 0;
        if (have_alt_stack && kHandlers[i].handler == psx_signal_handler) sa.sa_flags |= SA_ONSTACK;
        sigaction(kHandlers[i].sig, &sa, NULL);
    }
    return atexit(psx_atexit_handler);
}

void psx_fatal_halt(const char* reason) {
    if (!__atomic_exchange_n(&s_fatal_guard, 1, __ATOMIC_ACQ_REL)) {
        if (!reason) reason = "(fatal)";
        snprintf(s_fatal_reason_buf, sizeof s_fatal_reason_buf, "%s", reason);
        g_psx_fatal_reason = s_fatal_reason_buf;
        psx_crash_trace_set_exit_origin("fatal_halt");
        crash_say_fatal(s_fatal_reason_buf);
        psx_crash_trace_dump(s_fatal_reason_buf);
        freeze_heartbeat_fatal_dump(s_fatal_reason_buf);
    }
    int listening = 0, port = 0;
    psx_report_server_status(&listening, &port);
    if (!listening) exit(1);
    fprintf(stderr,
            "FATAL: %s \xE2\x80\x94 emulation halted; TCP debug server stays live on port %d for "
            "post-mortem ring queries.\n",
            g_psx_fatal_reason ? g_psx_fatal_reason : "(fatal)", port);
    fflush(stderr);
    /* Served until a client sends quit or a signal asks for the stop; the run stays failed. */
    while (!psx_report_quit_requested() && !psx_soft_exit_requested()) {
        psx_core_poll_debug_server();
        struct timespec ts = {0, 1000000};
        nanosleep(&ts, NULL);
    }
    psx_report_shutdown(); /* the quit reply is sent before the process ends */
    exit(1);
}
