/* The background compile job: runs the overlay compile command as a child process from an
 * argument vector (never through a shell), one run at a time, reads its output on a watcher
 * thread, parses its PSX_SHARD_RESULT line, makes the loader rescan when a run ends, backs off
 * after failures and reports a broken set-up once. Reached through the code-provider table. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "psx_autocompile.h"
#include "psx_overlay.h"
#include "psx_env.h"

/* Moves one job at a time from idle to running to done and back to idle. autocompile_request forks
   the child and starts the watcher, which collects output, reaps the child and marks the job done.
   autocompile_poll_main then joins the watcher, triggers the rescan and decides between success
   and back-off. Output buffers, parsed counts and the child's pid are shared with the watcher
   under s_out_lock, while state and exit code are atomic. A command must be configured first, and
   a finished job blocks new requests until it is polled. */
#define MAX_ARGS 64
#define CMD_LIMIT 8191
#define OUT_TAIL 8192

/* One slot more than MAX_ARGS for the null pointer that ends the vector for execvpe. */
static char* s_argv[MAX_ARGS + 1];
static int s_argc;
static char s_cwd[512];
static char s_cache_dir[512];
static char s_captures[512];
/* Set by the first autocompile_configure_argv call; polling and shutdown return at once before
   that. */
static int s_out_lock_init;
static pthread_mutex_t s_out_lock = PTHREAD_MUTEX_INITIALIZER;

static atomic_int s_state; /* 0 idle, 1 running, 2 done */
/* The running child's pid, or 0; the watcher clears it after reaping, so that shutdown does not
   signal a pid that may have been reused. */
static pid_t s_child;
static pthread_t s_watch_thread;
static int s_watch_thread_live;
static atomic_int s_exit_code = -1;

/* The last 8192 bytes of the child's output, without a terminating zero, so readers must use
   s_out_len. */
static char s_out[OUT_TAIL];
static size_t s_out_len;
/* Lines are assembled separately from the tail, because one line may arrive spread over several
   reads. */
static char s_line[1024];
static size_t s_line_len;
static int s_line_overflow;

static unsigned s_shard_ok, s_shard_fail, s_shard_skipped, s_shard_fail_total;
static int s_result_seen;
static unsigned s_parse_fail_run;
static unsigned s_runs, s_fails, s_consecutive_fails, s_rescans;
/* Monotonic milliseconds before which requests are refused; 0 means no wait. */
static uint64_t s_retry_not_before_ms;
static char s_degraded[600];
static int s_reported_broken;

static uint64_t now_ms(void) {
    /* The monotonic clock keeps the retry delay unaffected when the system time is changed. */
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

static void free_argv(void) {
    for (int i = 0; i < s_argc; ++i) free(s_argv[i]);
    s_argc = 0;
    s_argv[0] = NULL;
}

void autocompile_set_cache_paths(const char* cache_dir, const char* captures) {
    /* A null path becomes empty, and child_env then leaves that variable out of the child's
       environment altogether. */
    snprintf(s_cache_dir, sizeof s_cache_dir, "%s", cache_dir ? cache_dir : "");
    snprintf(s_captures, sizeof s_captures, "%s", captures ? captures : "");
}

int autocompile_configure_argv(const char* const* argv, const char* cwd) {
    /* The old vector goes first, so a rejected command leaves nothing configured. For the same
       reason argv must not point into s_argv. */
    free_argv();
    size_t total = 0;
    int n = 0;
    /* Each word is counted with its terminator, so "cc" and "-c" add up to 6. */
    for (; argv && argv[n]; ++n) total += strlen(argv[n]) + 1;
    snprintf(s_cwd, sizeof s_cwd, "%s", cwd ? cwd : "");
    s_out_lock_init = 1;
    if (n > MAX_ARGS || total > CMD_LIMIT) {
        fprintf(stderr,
                "zandrel: overlay autocompile command is %zu chars, over the %d-char limit; "
                "autocompile DISABLED.\n",
                total, CMD_LIMIT);
        return 0;
    }
    for (int i = 0; i < n; ++i) s_argv[i] = strdup(argv[i]);
    s_argc = n;
    s_argv[n] = NULL;
    /* Only a program given with a slash can be checked here; a bare name is left to the PATH
       search at start. A failed check warns and sets the degraded reason, but the command stays
       configured. */
    if (n > 0 && strchr(s_argv[0], '/')) {
        if (access(s_argv[0], X_OK) != 0) {
            snprintf(s_degraded, sizeof s_degraded,
                     "overlay autocompile interpreter \"%s\" is missing or not executable; every "
                     "compile run will "
                     "fail and overlay execution will stay in the interpreter.",
                     s_argv[0]);
            printf(
                "zandrel: overlay autocompile interpreter '%s' is missing or not executable — "
                "every compile run "
                "will fail.\n",
                s_argv[0]);
        } else {
            printf("zandrel: overlay autocompile interpreter: %s\n", s_argv[0]);
        }
    }
    return 1;
}

/* Splits a configured command text into words: blanks separate, single quotes keep everything,
 * double quotes and backslashes work as in the shell; nothing is expanded. */
int autocompile_split_words(const char* text, char** out, int max_words, char* storage,
                            size_t storage_size) {
    /* Returns the word count, or -1 for too many words, an unclosed quote or full storage. The
       words are written one after another into storage, so out is valid only as long as storage
       is. */
    int n = 0;
    size_t used = 0;
    const char* p = text;
    while (p && *p) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) break;
        if (n >= max_words) return -1;
        out[n] = storage + used;
        /* Quoted and plain parts that touch form one word: 'b c'd becomes "b cd", and a lone pair
           of quotes gives an empty word. */
        while (*p && *p != ' ' && *p != '\t') {
            char c = *p++;
            if (c == '\'') {
                while (*p && *p != '\'') {
                    /* Keeps one byte free for the terminator written at the end of the word. */
                    if (used + 1 >= storage_size) return -1;
                    storage[used++] = *p++;
                }
                if (*p != '\'') return -1;
                ++p;
                continue;
            }
            if (c == '"') {
                while (*p && *p != '"') {
                    /* Inside double quotes a backslash escapes only a quote or another backslash;
                       before other characters it is kept. */
                    if (*p == '\\' && (p[1] == '"' || p[1] == '\\')) ++p;
                    if (used + 1 >= storage_size) return -1;
                    storage[used++] = *p++;
                }
                if (*p != '"') return -1;
                ++p;
                continue;
            }
            /* A backslash as the very last character has nothing to escape and is kept as it is. */
            if (c == '\\' && *p) c = *p++;
            if (used + 1 >= storage_size) return -1;
            storage[used++] = c;
        }
        if (used + 1 > storage_size) return -1;
        storage[used++] = '\0';
        ++n;
    }
    return n;
}

int autocompile_configure(const char* command, const char* cwd) {
    const size_t len = command ? strlen(command) : 0;
    if (len > CMD_LIMIT) {
        fprintf(stderr,
                "zandrel: overlay autocompile command is %zu chars, over the %d-char limit; "
                "autocompile DISABLED. "
                "Shorten the command (an @file for long --force-interior lists) instead of relying "
                "on truncation.\n",
                len, CMD_LIMIT);
        free_argv();
        snprintf(s_cwd, sizeof s_cwd, "%s", cwd ? cwd : "");
        return 0;
    }
    /* The splitter is limited to MAX_ARGS words, so the extra slot is free for the terminating
       null. */
    char* words[MAX_ARGS + 1];
    char storage[CMD_LIMIT + 1];
    const int n =
        autocompile_split_words(command ? command : "", words, MAX_ARGS, storage, sizeof storage);
    if (n < 0) {
        fprintf(stderr,
                "zandrel: overlay autocompile command has unbalanced quotes or too many words; "
                "autocompile "
                "DISABLED.\n");
        free_argv();
        return 0;
    }
    words[n] = NULL;
    /* The words still point into this function's stack buffer, which is sufficient because
       autocompile_configure_argv duplicates them. */
    return autocompile_configure_argv((const char* const*)words, cwd);
}

int autocompile_configured(void) { return s_argc > 0; }
/* Also true for a run that has ended but has not yet been polled. */
int autocompile_busy(void) { return atomic_load(&s_state) != 0; }
const char* autocompile_degraded_reason(void) { return s_degraded[0] ? s_degraded : NULL; }

/* "PSX_SHARD_RESULT ok=%u failed=%u skipped=%u" with further name=digits fields only. */
static int parse_result(const char* line, unsigned* ok, unsigned* failed, unsigned* skipped) {
    int used = 0;
    /* The %n conversion does not add to sscanf's result, so 3 means that all counts were read. It
       gives the offset where the extra fields begin. */
    if (sscanf(line, "PSX_SHARD_RESULT ok=%u failed=%u skipped=%u%n", ok, failed, skipped, &used) !=
        3)
        return 0;
    const char* p = line + used;
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
        if (!*p) return 1;
        const char* name = p;
        while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
               *p == '_')
            ++p;
        /* A trailing " ms=250" is accepted, while " ms=2.5" fails because the digits must be
           followed by a blank or the end. */
        if (p == name || *p != '=') return 0;
        ++p;
        const char* digits = p;
        while (*p >= '0' && *p <= '9') ++p;
        if (p == digits || (*p && *p != ' ' && *p != '\t' && *p != '\r')) return 0;
    }
}

/* Runs with s_out_lock held, through feed. The buffer has room for the zero because feed stops one
   byte short of its size. */
static void take_line(void) {
    s_line[s_line_len] = '\0';
    if (s_line_overflow) {
        /* A cut line cannot be judged, so it counts as a parse failure whatever it contained, and
           the run is then treated as failed. */
        ++s_parse_fail_run;
    } else if (strncmp(s_line, "PSX_SHARD_RESULT", 16) == 0) {
        unsigned ok, failed, skipped;
        if (parse_result(s_line, &ok, &failed, &skipped)) {
            /* The counts are stored only after the whole line has parsed, and a later valid line
               in the same run replaces them. */
            s_shard_ok = ok;
            s_shard_fail = failed;
            s_shard_skipped = skipped;
            s_result_seen = 1;
        } else {
            ++s_parse_fail_run;
        }
    }
    s_line_len = 0;
    s_line_overflow = 0;
}

static void feed(const char* data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        /* Once the tail is full, each new byte pushes out the oldest one. */
        if (s_out_len == OUT_TAIL) {
            memmove(s_out, s_out + 1, OUT_TAIL - 1);
            --s_out_len;
        }
        s_out[s_out_len++] = data[i];
        const char c = data[i];
        /* Carriage returns stay in the tail but not in the assembled line, so lines ending in CR
           LF parse the same. */
        if (c == '\r') continue;
        if (c == '\n') {
            take_line();
            continue;
        }
        if (s_line_len < sizeof s_line - 1)
            s_line[s_line_len++] = c;
        else
            s_line_overflow = 1;
    }
}

typedef struct WatchArgs {
    int fd;
    pid_t child;
} WatchArgs;
/* Static because the watcher reads it after autocompile_request has returned; one instance is
   enough as runs do not overlap. */
static WatchArgs s_watch_args;

static void* watch(void* arg) {
    const WatchArgs* w = (const WatchArgs*)arg;
    char buf[1024];
    for (;;) {
        const ssize_t n = read(w->fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        /* The read ends only when every holder of the pipe's write end has closed it, so a
           descendant that inherited the output keeps the run going after the child exits. */
        if (n <= 0) break;
        pthread_mutex_lock(&s_out_lock);
        feed(buf, (size_t)n);
        pthread_mutex_unlock(&s_out_lock);
    }
    close(w->fd);
    int status = 0;
    pid_t r;
    do r = waitpid(w->child, &status, 0);
    while (r < 0 && errno == EINTR);
    int code = -1;
    /* A child ended by a signal reports 128 plus its number, as shells do: SIGTERM, 15, gives 143. */
    if (r == w->child)
        code = WIFEXITED(status)     ? WEXITSTATUS(status)
               : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                     : -1;
    pthread_mutex_lock(&s_out_lock);
    /* Text without a final newline may be incomplete, so it is counted as a parse failure instead
       of being parsed. */
    if (s_line_len > 0) {
        ++s_parse_fail_run;
        s_line_len = 0;
    }
    if (s_child == w->child) s_child = 0;
    pthread_mutex_unlock(&s_out_lock);
    atomic_store(&s_exit_code, code);
    /* Stored last: whoever sees state 2 also sees the final exit code and the cleared pid. */
    atomic_store(&s_state, 2);
    return NULL;
}

/* Doubles the wait with each failure in a row: 1 s, 2 s, 4 s and so on up to 256 s, then 300 s
   from the tenth on. */
static void failed_run(void) {
    ++s_fails;
    const unsigned n = s_consecutive_fails;
    uint64_t wait = 1000;
    if (n > 0) {
        /* The shift is limited so that the value cannot overflow before the 300000 cap is applied. */
        wait = 1000ull << (n < 18 ? n : 18);
        if (wait > 300000) wait = 300000;
    }
    if (n < 31) s_consecutive_fails = n + 1;
    s_retry_not_before_ms = now_ms() + wait;
    /* The third failure in a row triggers the report. The flag stays set after a later success, so
       the warning is printed once until the test reset. */
    if (!s_reported_broken && s_consecutive_fails > 2) {
        s_reported_broken = 1;
        const int last = atomic_load(&s_exit_code);
        snprintf(s_degraded, sizeof s_degraded,
                 "overlay autocompile failed %u consecutive runs (last exit %d); nothing is being "
                 "compiled to native "
                 "code, so overlay execution stays in the interpreter. Check [runtime] "
                 "overlay_autocompile_cmd in "
                 "game.toml: every path in it must resolve from the process working directory.",
                 s_consecutive_fails, last);
        pthread_mutex_lock(&s_out_lock);
        /* The tail has no terminator, so its length is passed as the precision. With no output a
           precision of -1 counts as absent, and the fixed text prints in full. */
        printf(
            "zandrel: WARNING: overlay autocompile has failed %u consecutive runs (last exit %d).\n"
            "  Nothing is being compiled to native code, so overlay execution stays in the "
            "interpreter and\n"
            "  frame times will be far worse than this build is capable of.\n"
            "  Last compiler output:\n%.*s%s",
            s_consecutive_fails, last, s_out_len ? (int)s_out_len : -1,
            s_out_len ? s_out : "    (no output captured)\n",
            (s_out_len && s_out[s_out_len - 1] != '\n') ? "\n" : "");
        pthread_mutex_unlock(&s_out_lock);
        fflush(stdout);
    }
}

/* The child's environment: ours plus the four values the compile command reads. */
static char** child_env(void) {
    size_t n = 0;
    while (environ && environ[n]) ++n;
    /* Room for the inherited entries, the four added ones and the final null. */
    char** env = (char**)calloc(n + 5, sizeof *env);
    if (!env) return NULL;
    size_t k = 0;
    /* Inherited copies of these variables are dropped so that the child finds only the values set
       below. The compared lengths include the equals sign, so longer names sharing a prefix are
       kept. */
    for (size_t i = 0; i < n; ++i)
        if (strncmp(environ[i], "PSX_OVERLAY_CACHE_DIR=", 22) &&
            strncmp(environ[i], "PSX_OVERLAY_CAPTURES=", 21) &&
            strncmp(environ[i], "PSX_OVERLAY_LIVE_AUTOCOMPILE=", 29) &&
            strncmp(environ[i], "PSX_OVERLAY_FLAVOR=", 19))
            env[k++] = environ[i];
    /* The returned array points into these buffers and into environ, so the caller frees the array
       alone. */
    static char cache[600], captures[600];
    if (s_cache_dir[0]) {
        snprintf(cache, sizeof cache, "PSX_OVERLAY_CACHE_DIR=%s", s_cache_dir);
        env[k++] = cache;
    }
    if (s_captures[0]) {
        snprintf(captures, sizeof captures, "PSX_OVERLAY_CAPTURES=%s", s_captures);
        env[k++] = captures;
    }
    env[k++] = (char*)"PSX_OVERLAY_LIVE_AUTOCOMPILE=1";
    env[k++] = (char*)"PSX_OVERLAY_FLAVOR=0";
    env[k] = NULL;
    return env;
}

/* Returns 1 only when a child is running under a watcher. A 0 covers an unconfigured command, a
   busy job, the back-off wait and a failed start; only the last counts as a failed run. */
int autocompile_request(void) {
    if (!autocompile_configured() || atomic_load(&s_state) != 0) return 0;
    if (s_retry_not_before_ms && now_ms() < s_retry_not_before_ms) return 0;
    pthread_mutex_lock(&s_out_lock);
    s_out_len = 0;
    s_line_len = 0;
    s_line_overflow = 0;
    s_parse_fail_run = 0;
    s_shard_ok = s_shard_fail = s_shard_skipped = 0;
    s_result_seen = 0;
    pthread_mutex_unlock(&s_out_lock);
    atomic_store(&s_exit_code, -1);
    int fds[2];
    /* Built before the fork, because allocating in the child of a threaded process can deadlock on
       a lock another thread held. */
    char** env = child_env();
    /* Close-on-exec keeps the pipe's own descriptors out of the compile command; the copies made
       by dup2 do not carry the flag and survive. */
    if (!env || pipe2(fds, O_CLOEXEC) != 0) {
        free(env);
        failed_run();
        return 0;
    }
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        /* The child leads its own process group, so one signal can reach the command and its
           descendants. Parent and child both make the call, so the group exists whichever runs
           first. */
        setpgid(0, 0);
        if (nice(10) == -1 && errno != 0) { /* a child that cannot lower its priority still runs */
        }
        /* Linux sends this signal when the thread that forked ends, not just the process, so
           requests belong on a long-lived thread. */
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        /* Catches a parent that died before the prctl call took effect, when no signal would come
           any more. */
        if (getppid() != parent) _exit(125);
        /* Codes 125, 126 and 127 tell a lost parent, a bad working directory and a failed exec
           apart in the recorded exit code. */
        if (s_cwd[0] && chdir(s_cwd) != 0) _exit(126);
        const int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        execvpe(s_argv[0], s_argv, env); /* a bare program name is looked up in PATH */
        _exit(127);
    }
    free(env);
    /* The parent must give up its write end, or the watcher would never see the end of the output. */
    close(fds[1]);
    if (child < 0) {
        close(fds[0]);
        failed_run();
        return 0;
    }
    setpgid(child, child);
    pthread_mutex_lock(&s_out_lock);
    s_child = child;
    pthread_mutex_unlock(&s_out_lock);
    /* Set before the watcher starts; otherwise a very short run could store 2 first and have it
       overwritten with 1. */
    atomic_store(&s_state, 1);
    ++s_runs;
    s_watch_args.fd = fds[0];
    s_watch_args.child = child;
    if (pthread_create(&s_watch_thread, NULL, watch, &s_watch_args) != 0) {
        /* Without a watcher nobody would read the pipe or reap the child, so both are dealt with
           here before the job returns to idle. */
        kill(-child, SIGKILL);
        waitpid(child, NULL, 0);
        close(fds[0]);
        s_child = 0;
        atomic_store(&s_state, 0);
        failed_run();
        return 0;
    }
    s_watch_thread_live = 1;
    return 1;
}

void autocompile_poll_main(void) {
    if (!s_out_lock_init || atomic_load(&s_state) != 2) return;
    if (s_watch_thread_live) {
        /* Joining first means that the plain result fields below are no longer being written. */
        pthread_join(s_watch_thread, NULL);
        s_watch_thread_live = 0;
    }
    if (s_result_seen) s_shard_fail_total += s_shard_fail;
    /* Idle is set before the rescan, so code called from it no longer sees this job as busy. The
       rescan happens after failed runs too. */
    atomic_store(&s_state, 0);
    overlay_loader_rescan();
    ++s_rescans;
    /* Success needs a result line, no failed shards, no parse failures and exit code 0. A run with
       ok=5 failed=1 that exits with 0 still backs off. */
    if (s_result_seen && s_shard_fail == 0 && s_parse_fail_run == 0 &&
        atomic_load(&s_exit_code) == 0) {
        s_consecutive_fails = 0;
        s_retry_not_before_ms = 0;
    } else {
        failed_run();
    }
}

void autocompile_shutdown(void) {
    if (!s_out_lock_init) return;
    pthread_mutex_lock(&s_out_lock);
    const pid_t child = s_child;
    pthread_mutex_unlock(&s_out_lock);
    if (child > 0) {
        /* A negative pid addresses the whole group; if that fails, the child alone is signalled. */
        if (kill(-child, SIGTERM) != 0) kill(child, SIGTERM);
        /* Waits up to 30 times 100 ms, about 3 seconds, for an orderly end before SIGKILL. */
        for (int i = 0; i < 30 && atomic_load(&s_state) == 1; ++i) usleep(100000);
        if (atomic_load(&s_state) == 1 && kill(-child, SIGKILL) != 0) kill(child, SIGKILL);
    }
    if (s_watch_thread_live) {
        pthread_join(s_watch_thread, NULL);
        s_watch_thread_live = 0;
    }
    /* The stopped run is discarded: no rescan happens and it does not count as a failure. */
    atomic_store(&s_state, 0);
}

/* Any output pointer may be null. The shard counts are reset when a run starts, so zeros with seen
   equal to 0 mean that no valid result line has arrived. */
void autocompile_get_result(unsigned* ok, unsigned* failed, unsigned* skipped, int* seen,
                            int* exit_code, unsigned* runs, unsigned* fails) {
    if (ok) *ok = s_shard_ok;
    if (failed) *failed = s_shard_fail;
    if (skipped) *skipped = s_shard_skipped;
    if (seen) *seen = s_result_seen;
    if (exit_code) *exit_code = atomic_load(&s_exit_code);
    if (runs) *runs = s_runs;
    if (fails) *fails = s_fails;
}

uint64_t autocompile_retry_wait_ms(void) {
    const uint64_t now = now_ms();
    return s_retry_not_before_ms > now ? s_retry_not_before_ms - now : 0;
}

void autocompile_reset_for_tests(void) {
    /* The job is stopped first, so the watcher has been joined before the state is cleared. */
    autocompile_shutdown();
    free_argv();
    s_runs = s_fails = s_consecutive_fails = s_rescans = 0;
    s_retry_not_before_ms = 0;
    s_degraded[0] = '\0';
    s_reported_broken = 0;
    s_shard_fail_total = 0;
}

int autocompile_toolchain_available(void) {
    /* The answer is kept for the life of the process, so later changes to PATH are not noticed. */
    static int s_cached = -1;
    if (s_cached >= 0) return s_cached;
    s_cached = 0;
    const char* path = psx_env("PATH");
    while (path && *path && !s_cached) {
        const char* end = strchr(path, ':');
        const size_t len = end ? (size_t)(end - path) : strlen(path);
        /* Empty PATH entries are skipped. A directory of up to 479 characters plus a slash, the
           name and the terminator fits in file. */
        if (len > 0 && len <= 479) {
            static const char* const k_names[] = {"gcc", "cc", "clang"};
            for (int i = 0; i < 3 && !s_cached; ++i) {
                char file[512];
                snprintf(file, sizeof file, "%.*s/%s", (int)len, path, k_names[i]);
                struct stat st;
                /* stat follows symbolic links, so a cc that links to a real compiler counts. */
                s_cached = stat(file, &st) == 0 && S_ISREG(st.st_mode);
            }
        }
        path = end ? end + 1 : NULL;
    }
    return s_cached;
}

/* ---- The code provider ---- */

static const PsxCodeProvider s_gcc = {"gcc", autocompile_configured, autocompile_request,
                                      autocompile_busy, autocompile_poll_main};
/* Null until code_provider_init has run, and code_provider_active then returns null as well. */
static const PsxCodeProvider* s_active;

void code_provider_init(const char* backend, int gcc_available) {
    overlay_backend_resolve(backend, gcc_available);
    /* The gcc provider is installed whatever the arguments are; they matter only to
       overlay_backend_resolve. */
    s_active = &s_gcc;
}

const PsxCodeProvider* code_provider_active(void) { return s_active; }

/* Escapes text into out (size bytes): quote and backslash get a backslash, newline and tab their
 * letters, a carriage return is dropped, other control bytes and every byte from 0x80 become
 * \u00XX, so the text is valid JSON whatever the compiler printed. Stops when fewer than 8 bytes
 * of room remain. */
static void status_escape(char* out, size_t size, const char* text, size_t n) {
    size_t o = 0;
    for (size_t i = 0; i < n && o + 8 <= size; ++i) {
        const unsigned char c = (unsigned char)text[i];
        if (c == '\r') continue;
        if (c == '"' || c == '\\') {
            out[o++] = '\\';
            out[o++] = (char)c;
        } else if (c == '\n' || c == '\t') {
            out[o++] = '\\';
            out[o++] = c == '\n' ? 'n' : 't';
        } else if (c < 0x20 || c >= 0x80) {
            o += (size_t)snprintf(out + o, size - o, "\\u%04x", c);
        } else {
            out[o++] = (char)c;
        }
    }
    out[o] = '\0';
}

int autocompile_status_json(char* buf, size_t size) {
    if (!buf || !size) return 0;
    char reason[720], tail[2048];
    status_escape(reason, sizeof reason, s_degraded, strnlen(s_degraded, sizeof s_degraded));
    pthread_mutex_lock(&s_out_lock);
    /* Takes at most the last 900 bytes: a full tail of 8192 starts at 7292. Text with many escapes
       can still fill the buffer and lose its end. */
    const size_t from = s_out_len > 900 ? s_out_len - 900 : 0;
    status_escape(tail, sizeof tail, s_out + from, s_out_len - from);
    pthread_mutex_unlock(&s_out_lock);
    static const char* const states[3] = {"idle", "running", "done"};
    const int state = atomic_load(&s_state);
    /* The publish fields are constant zeros here; the others reflect the current state. */
    const int n = snprintf(
        buf, size,
        "{\"degraded\":%d,\"degraded_reason\":\"%s\",\"configured\":%d,\"state\":\"%s\",\"runs\":%"
        "u,\"fails\":%u,"
        "\"rescans\":%u,\"last_exit\":%d,\"consecutive_fails\":%u,\"retry_ms\":%llu,\"shard_ok\":%"
        "u,\"shard_fail\":%u,"
        "\"shard_skipped\":%u,\"shard_fail_total\":%u,\"shard_result_seen\":%d,\"publish_ready\":%"
        "u,"
        "\"publish_ready_highwater\":%u,\"publish_preparing\":%u,\"publish_prepare_count\":%u,"
        "\"publish_prepare_fail\":%u,\"publish_prepare_retry\":%u,\"publish_prepare_giveup\":%u,"
        "\"publish_prepare_total_us\":%llu,\"publish_prepare_max_us\":%llu,\"publish_prepare_last_"
        "us\":%llu,"
        "\"output_tail\":\"%s\"}",
        s_degraded[0] != '\0', reason, autocompile_configured(),
        state >= 0 && state < 3 ? states[state] : "idle", s_runs, s_fails, s_rescans,
        atomic_load(&s_exit_code), s_consecutive_fails,
        (unsigned long long)autocompile_retry_wait_ms(), s_shard_ok, s_shard_fail, s_shard_skipped,
        s_shard_fail_total, s_result_seen, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0ull, 0ull, 0ull, tail);
    /* A result that does not fit becomes an empty string and 0, so a reader never receives cut-off
       JSON. */
    if (n < 0 || (size_t)n >= size) {
        buf[0] = '\0';
        return 0;
    }
    return n;
}
