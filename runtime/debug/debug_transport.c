/* The debug server's transport: a TCP listener on 127.0.0.1, an I/O thread that takes one request
 * line per connection, and the hand-over to the emulation thread, which runs the command inside
 * debug_server_poll. Machine state is touched only by the emulation thread.
 *
 * Every request must carry the token written at start-up; one without it runs nothing. Each
 * posted request gets a number, and a reply is sent only to the connection whose request it
 * answers: a request that timed out is withdrawn, and while an abandoned command still runs the
 * next client is told the server is busy. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "debug_internal.h"
#include "debug_reply.h"
#include "cpu_state.h"
#include "fntrace.h"
#include "interp_api.h"
#include "psx_latency_rings.h"

struct CPUState* debug_cpu_ptr;
struct CPUState* s_cpu;


enum { IO_IDLE = 0, IO_POSTED = 1, IO_DONE = 2, IO_RUNNING = 3 };

static int s_port = 4370;
static int s_listen = -1;
static int s_listen_err;
static int s_io_running; /* read by the I/O thread: atomic accesses */
static pthread_t s_io_thread;
static int s_io_thread_started;
static pthread_mutex_t s_io_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t s_io_req_cv = PTHREAD_COND_INITIALIZER;
static pthread_cond_t s_io_resp_cv = PTHREAD_COND_INITIALIZER;
static int s_started;
static int s_io_state;
static uint64_t s_io_seq;      /* number of the posted request */
static uint64_t s_io_done_seq; /* number of the request whose reply is ready */
static char s_io_req[DBG_REQ_MAX + 1];
static char s_token[DBG_TOKEN_DIGITS + 1];
static uint64_t s_tcp_send_stall_ms;
static int s_quit_requested; /* emulation thread only */
static uint64_t s_served; /* commands run by the emulation thread */

static const char k_busy[] = "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n";
static const char k_unauthorized[] = "{\"ok\":false,\"error\":\"unauthorized\"}\n";
static const char k_too_long[] = "{\"ok\":false,\"error\":\"request longer than 8191 bytes\"}\n";

static uint64_t mono_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

static void send_all_blocking(int fd, const char* data, size_t len) {
    uint64_t start = mono_ms();
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    struct timeval tv = {2, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    size_t sent = 0;
    while (sent < len) {
        if (mono_ms() - start > 15000) break;
        size_t chunk = len - sent;
        if (chunk > 1048576) chunk = 1048576;
        ssize_t n = send(fd, data + sent, chunk, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += (size_t)n;
        starvation_watchdog_heartbeat();
    }
    if (flags >= 0) fcntl(fd, F_SETFL, flags);
    __atomic_add_fetch(&s_tcp_send_stall_ms, mono_ms() - start, __ATOMIC_RELAXED);
}

/* Reads one request line; 1 with the line in buf, 0 when the peer went away, -1 when no line
 * end came within the size limit. */
static int read_request(int fd, char* buf) {
    size_t got = 0;
    buf[0] = '\0';
    for (;;) {
        ssize_t n = recv(fd, buf + got, DBG_REQ_MAX - got, 0);
        if (n <= 0) return 0;
        got += (size_t)n;
        buf[got] = '\0';
        char* nl = memchr(buf, '\n', got);
        if (nl) {
            *nl = '\0';
            size_t k = (size_t)(nl - buf);
            if (k > 0 && buf[k - 1] == '\r') buf[k - 1] = '\0';
            return 1;
        }
        if (got >= DBG_REQ_MAX) return -1;
    }
}

int dbg_token_matches(const char* given, const char* token) {
    if (!given || !token || strnlen(token, DBG_TOKEN_DIGITS + 1) != DBG_TOKEN_DIGITS) return 0;
    if (strnlen(given, DBG_TOKEN_DIGITS + 1) != DBG_TOKEN_DIGITS) return 0;
    /* Every digit is compared whatever the earlier ones gave, so the time taken does not tell
     * how much of a guess was right. */
    volatile unsigned diff = 0;
    for (int i = 0; i < DBG_TOKEN_DIGITS; ++i) diff |= (unsigned)(unsigned char)(given[i] ^ token[i]);
    return diff == 0;
}

int dbg_request_authorized(const char* req, const char* token) {
    /* One byte more than a token holds, so a longer one stays longer and is refused. */
    char given[DBG_TOKEN_DIGITS + 2];
    if (!json_get_str(req, "token", given, sizeof given)) return 0;
    return dbg_token_matches(given, token);
}

/* The command name as dispatch finds it: the cmd field, else the bare request text. */
static void command_name(const char* req, char* out, size_t size) {
    if (json_get_str(req, "cmd", out, size)) return;
    snprintf(out, size, "%s", req);
    size_t n = strlen(out);
    while (n > 0 && (out[n - 1] == ' ' || out[n - 1] == '\r')) out[--n] = '\0';
}

static void serve_connection(int fd) {
    static char req[DBG_REQ_MAX + 1];
    struct sockaddr_in peer;
    socklen_t plen = sizeof peer;
    if (getpeername(fd, (struct sockaddr*)&peer, &plen) != 0 || peer.sin_family != AF_INET ||
        (ntohl(peer.sin_addr.s_addr) >> 24) != 127) {
        return; /* only loopback peers are served */
    }
    int r = read_request(fd, req);
    if (r == 0) return;
    if (r < 0) {
        send_all_blocking(fd, k_too_long, sizeof k_too_long - 1);
        /* Read what the client still sends (bounded), so closing does not reset the connection
         * before it has read the refusal. */
        shutdown(fd, SHUT_WR);
        char sink[4096];
        size_t drained = 0;
        ssize_t n;
        while (drained < (1u << 20) && (n = recv(fd, sink, sizeof sink, 0)) > 0) drained += (size_t)n;
        return;
    }
    if (!dbg_request_authorized(req, s_token)) {
        send_all_blocking(fd, k_unauthorized, sizeof k_unauthorized - 1);
        return;
    }
    char name[64];
    command_name(req, name, sizeof name);
    if (strcmp(name, "ping") == 0 && strstr(req, "\"cmd\"")) {
        /* Answered here, so a client can tell a live server from a stuck emulation thread. */
        char pong[96];
        int n = snprintf(pong, sizeof pong, "{\"id\":%d,\"ok\":true,\"pong\":true,\"io_thread\":true}\n",
                         json_get_int(req, "id", 0));
        send_all_blocking(fd, pong, (size_t)n);
        return;
    }

    pthread_mutex_lock(&s_io_mutex);
    if (s_io_state == IO_RUNNING || s_io_state == IO_DONE) {
        pthread_mutex_unlock(&s_io_mutex);
        send_all_blocking(fd, k_busy, sizeof k_busy - 1);
        return;
    }
    memcpy(s_io_req, req, sizeof s_io_req);
    uint64_t my_seq = ++s_io_seq;
    s_io_state = IO_POSTED;
    pthread_cond_signal(&s_io_req_cv);
    int waited_ms = 0;
    while (!(s_io_state == IO_DONE && s_io_done_seq == my_seq) && __atomic_load_n(&s_io_running, __ATOMIC_ACQUIRE)) {
        struct timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += 1;
        if (pthread_cond_timedwait(&s_io_resp_cv, &s_io_mutex, &until) == ETIMEDOUT) {
            waited_ms += 1000;
            if (waited_ms > 29999) break;
        }
    }
    if (s_io_state == IO_DONE && s_io_done_seq == my_seq) {
        /* The emulation thread posts nothing new until the state is idle again, so the reply
         * buffer stays as it is while it is sent without the lock. */
        pthread_mutex_unlock(&s_io_mutex);
        send_all_blocking(fd, dbg_reply_text(), dbg_reply_len());
        pthread_mutex_lock(&s_io_mutex);
        s_io_state = IO_IDLE;
        pthread_mutex_unlock(&s_io_mutex);
        return;
    }
    /* Given up: a request not yet taken is withdrawn; one that is running finishes unseen. */
    if (s_io_state == IO_POSTED) s_io_state = IO_IDLE;
    ++s_io_seq;
    pthread_mutex_unlock(&s_io_mutex);
    send_all_blocking(fd, k_busy, sizeof k_busy - 1);
}

static void* io_thread_main(void* arg) {
    const int listen_fd = (int)(intptr_t)arg;
    while (__atomic_load_n(&s_io_running, __ATOMIC_ACQUIRE)) {
        int fd = accept(listen_fd, NULL, NULL);
        if (fd < 0) {
            if (!__atomic_load_n(&s_io_running, __ATOMIC_ACQUIRE)) break;
            struct timespec ts = {0, 5000000};
            nanosleep(&ts, NULL);
            continue;
        }
        struct timeval tv = {10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        serve_connection(fd);
        close(fd);
    }
    return NULL;
}

void debug_server_set_cpu(struct CPUState* cpu) {
    s_cpu = cpu;
    debug_cpu_ptr = cpu;
}

static int listen_on(int port, char* why, size_t why_size) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        s_listen_err = errno;
        snprintf(why, why_size, "cannot open a socket: %s", strerror(errno));
        return -1;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons((uint16_t)port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, (struct sockaddr*)&addr, sizeof addr) != 0 || listen(fd, 16) != 0) {
        s_listen_err = errno;
        snprintf(why, why_size, "cannot listen on 127.0.0.1:%d: %s", port, strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

int debug_server_start(int port, const char* token, const char* out_dir, char* why, size_t why_size) {
    if (why_size) why[0] = '\0';
    if (s_started) return s_listen >= 0;
    if (port > 0) s_port = port;
    if (!token || strnlen(token, DBG_TOKEN_DIGITS + 1) != DBG_TOKEN_DIGITS) {
        snprintf(why, why_size, "no access token");
        return 0;
    }
    memcpy(s_token, token, DBG_TOKEN_DIGITS + 1);
    if (!dbg_out_set_dir(out_dir, why, why_size)) return 0;
    dbg_memory_init();
    dbg_read_watch_init();
    fntrace_arm_from_env("PSX_FNTRACE_ARM"); /* the function-entry trace's arm list */
    s_listen = listen_on(s_port, why, why_size);
    if (s_listen < 0) return 0;
    s_started = 1;
    printf("zandrel: debug server LISTENING on 127.0.0.1:%d\n", s_port);
    fflush(stdout);
    dbg_profiling_start_sampler();
    if (dbg_reply_alloc()) {
        __atomic_store_n(&s_io_running, 1, __ATOMIC_RELEASE);
        if (pthread_create(&s_io_thread, NULL, io_thread_main, (void*)(intptr_t)s_listen) == 0) {
            s_io_thread_started = 1;
        } else {
            __atomic_store_n(&s_io_running, 0, __ATOMIC_RELEASE);
            fprintf(stderr, "zandrel: debug server: the I/O thread could not start\n");
        }
    } else {
        fprintf(stderr, "zandrel: debug server: no memory for the reply buffer\n");
    }
    dbg_history_init();
    dbg_gpu_init();
    dbg_run_control_init();
    return 1;
}

void debug_server_poll(void) {
    static char req[DBG_REQ_MAX + 1];
    starvation_watchdog_heartbeat();
    if (!s_io_thread_started || dbg_in_command()) return;
    /* Idle cost: one uncontended lock. */
    pthread_mutex_lock(&s_io_mutex);
    if (s_io_state != IO_POSTED) {
        pthread_mutex_unlock(&s_io_mutex);
        return;
    }
    memcpy(req, s_io_req, sizeof req);
    uint64_t seq = s_io_seq;
    s_io_state = IO_RUNNING;
    pthread_mutex_unlock(&s_io_mutex);

    int id = json_get_int(req, "id", 0);
    dbg_reply_begin();
    if (req[0]) {
        ls_suppress_begin();
        dbg_dispatch(req);
        ls_suppress_end();
    }
    dbg_reply_end(id);
    ++s_served;

    pthread_mutex_lock(&s_io_mutex);
    if (s_io_seq == seq) {
        s_io_done_seq = seq;
        s_io_state = IO_DONE;
    } else {
        s_io_state = IO_IDLE; /* its client gave up */
    }
    pthread_cond_broadcast(&s_io_resp_cv);
    pthread_mutex_unlock(&s_io_mutex);
}

void debug_server_shutdown(void) {
    __atomic_store_n(&s_io_running, 0, __ATOMIC_RELEASE);
    /* Shutting the listener down wakes an accept (and makes a later one fail at once); the
     * socket is closed only once the I/O thread has ended, so it never accepts on a reused
     * descriptor. */
    if (s_listen >= 0) shutdown(s_listen, SHUT_RDWR);
    if (s_io_thread_started) {
        pthread_mutex_lock(&s_io_mutex);
        pthread_cond_broadcast(&s_io_resp_cv);
        pthread_mutex_unlock(&s_io_mutex);
        pthread_join(s_io_thread, NULL);
        s_io_thread_started = 0;
    }
    if (s_listen >= 0) {
        close(s_listen);
        s_listen = -1;
    }
}

void debug_server_get_status(int* listening, int* port, int* last_error) {
    if (listening) *listening = s_listen >= 0 ? 1 : 0;
    if (port) *port = s_port;
    if (last_error) *last_error = s_listen_err;
}

int debug_server_is_connected(void) { return 0; }
uint64_t debug_server_get_tcp_stall_ms(void) {
    return __atomic_load_n(&s_tcp_send_stall_ms, __ATOMIC_RELAXED);
}
uint64_t debug_server_get_tcp_drops(void) { return 0; }

void dbg_request_quit(void) { s_quit_requested = 1; }
int debug_server_quit_requested(void) { return s_quit_requested; }
uint64_t debug_server_served_count(void) { return s_served; }

uint32_t debug_guest_ra(void) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[31] : 0u; }
uint32_t debug_guest_sp(void) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[29] : 0u; }
