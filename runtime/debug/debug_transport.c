/* The debug server's transport: a TCP listener on 127.0.0.1, an I/O thread that takes one request
 * line per connection, and the hand-over to the emulation thread, which runs the command inside
 * debug_server_poll. Machine state is touched only by the emulation thread.
 *
 * The I/O thread never waits on one peer: it polls every open connection, each with its own
 * time limits (the whole request line, the wait for the emulation thread, the reply send), so a
 * silent or slow client delays nobody else. Every request must carry the token written at
 * start-up, checked as soon as its line is complete; one without it runs nothing. Complete
 * requests queue in arrival order and go to the emulation thread one at a time; each posted
 * request gets a number, and a reply is sent only to the connection whose request it answers: a
 * request that timed out is withdrawn, and one that still runs finishes unseen. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "debug_internal.h"
#include "debug_recorders.h"
#include "debug_reply.h"
#include "debug_wtrace.h"
#include "cpu_state.h"
#include "fntrace.h"
#include "interp_api.h"
#include "psx_latency_rings.h"

struct CPUState* s_cpu;

enum { IO_IDLE = 0, IO_POSTED = 1, IO_DONE = 2, IO_RUNNING = 3 };

static int s_port = 4370;
static int s_listen = -1;
static int s_listen_err;
static int s_io_running; /* read by the I/O thread: atomic accesses */
static pthread_t s_io_thread;
static int s_io_thread_started;
static pthread_mutex_t s_io_mutex = PTHREAD_MUTEX_INITIALIZER;
static int s_started;
static int s_io_state;
static uint64_t s_io_seq;      /* number of the posted request */
static uint64_t s_io_done_seq; /* number of the request whose reply is ready */
static char s_io_req[DBG_REQ_MAX + 1];
static char s_token[DBG_TOKEN_DIGITS + 1];
static uint64_t s_tcp_send_stall_ms;
static int s_quit_requested; /* emulation thread only */
static uint64_t s_served;    /* commands run by the emulation thread */

static const char k_busy[] = "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n";
static const char k_unauthorized[] = "{\"ok\":false,\"error\":\"unauthorized\"}\n";
static const char k_too_long[] = "{\"ok\":false,\"error\":\"request longer than 8191 bytes\"}\n";

static uint64_t mono_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

int dbg_token_matches(const char* given, const char* token) {
    if (!given || !token || strnlen(token, DBG_TOKEN_DIGITS + 1) != DBG_TOKEN_DIGITS) return 0;
    if (strnlen(given, DBG_TOKEN_DIGITS + 1) != DBG_TOKEN_DIGITS) return 0;
    /* Every digit is compared whatever the earlier ones gave, so the time taken does not tell
     * how much of a guess was right. */
    volatile unsigned diff = 0;
    for (int i = 0; i < DBG_TOKEN_DIGITS; ++i)
        diff |= (unsigned)(unsigned char)(given[i] ^ token[i]);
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

/* Connections the I/O thread holds at once. A request line must be complete within
 * DBG_LINE_MS of its accept, so an idle or trickling peer ties up one slot for a bounded time.
 * When every slot is taken, a newcomer (which has sent nothing yet) may displace only a peer
 * still without a whole line that has had DBG_READ_GRACE_MS to send it, the oldest first; a peer
 * being served is never displaced. Until a slot can be had, further connections wait in the
 * listen queue in their order, so a flood of silent connections delays a client that writes its
 * line soon after connecting, and does not lock it out. */
#define DBG_MAX_CONNS 32
#define DBG_LINE_MS 5000
#define DBG_READ_GRACE_MS 250
#define DBG_LISTEN_BACKLOG 128
#define DBG_REPLY_WAIT_MS 30000
#define DBG_SEND_MS 15000
#define DBG_DRAIN_MS 2000
#define DBG_SHUTDOWN_FLUSH_MS 2000
#define DBG_DRAIN_BYTES (1u << 20)

enum { C_FREE = 0, C_READING, C_QUEUED, C_POSTED, C_SENDING, C_DRAINING };

typedef struct DbgConn {
    int fd;
    int state;
    uint64_t deadline; /* monotonic ms; what happens then depends on the state */
    uint64_t order;    /* queue order of a complete request */
    uint64_t seq;      /* hand-off number while posted */
    uint64_t send_start;
    uint64_t accepted; /* monotonic ms of the accept */
    size_t got;
    char line[DBG_REQ_MAX + 3]; /* a line, its "\r\n" and the NUL */
    char* out;
    size_t out_len, out_sent;
} DbgConn;

static DbgConn s_conns[DBG_MAX_CONNS];
static uint64_t s_queue_order;
static int s_wake[2] = {-1, -1}; /* the emulation thread and shutdown wake the I/O thread */

static void wake_io_thread(void) {
    if (s_wake[1] >= 0) {
        const char b = 1;
        ssize_t r = write(s_wake[1], &b, 1);
        (void)r; /* a full pipe already holds a wake-up */
    }
}

static void conn_close(DbgConn* c) {
    if (c->fd >= 0) close(c->fd);
    free(c->out);
    c->out = NULL;
    c->out_len = c->out_sent = 0;
    c->fd = -1;
    c->state = C_FREE;
    c->got = 0;
}

/* Small fixed answers fit an empty socket buffer: sent at once, never waited for. */
static void conn_send_small(DbgConn* c, const char* text, size_t len) {
    uint64_t start = mono_ms();
    ssize_t n = send(c->fd, text, len, MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)n;
    __atomic_add_fetch(&s_tcp_send_stall_ms, mono_ms() - start, __ATOMIC_RELAXED);
}

static void conn_start_reply(DbgConn* c, char* owned, size_t len) {
    c->out = owned;
    c->out_len = len;
    c->out_sent = 0;
    c->state = C_SENDING;
    c->send_start = mono_ms();
    c->deadline = c->send_start + DBG_SEND_MS;
}

/* Sends what the socket takes now; closes the connection once all is sent, the peer is gone or
 * the send time is spent. */
static void conn_send_more(DbgConn* c) {
    while (c->out_sent < c->out_len) {
        size_t chunk = c->out_len - c->out_sent;
        if (chunk > 1048576) chunk = 1048576;
        ssize_t n = send(c->fd, c->out + c->out_sent, chunk, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) break;
        c->out_sent += (size_t)n;
        starvation_watchdog_heartbeat();
    }
    __atomic_add_fetch(&s_tcp_send_stall_ms, mono_ms() - c->send_start, __ATOMIC_RELAXED);
    conn_close(c);
}

/* 1 with the request in c->line once a whole line is in; 0 while more may come; -1 when the
 * peer went away; -2 when the line passes the limit. */
static int conn_read(DbgConn* c) {
    const size_t cap = sizeof c->line - 1;
    for (;;) {
        ssize_t n = recv(c->fd, c->line + c->got, cap - c->got, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        size_t before = c->got;
        c->got += (size_t)n;
        c->line[c->got] = '\0';
        char* nl = memchr(c->line + before, '\n', (size_t)n);
        if (nl) {
            *nl = '\0';
            size_t k = (size_t)(nl - c->line);
            if (k > 0 && c->line[k - 1] == '\r') c->line[--k] = '\0';
            return k > DBG_REQ_MAX ? -2 : 1;
        }
        if (c->got >= cap) return -2;
    }
}

/* The name in the request's cmd field, 1 when that value is written in double quotes: only
 * {"cmd":"ping"} takes the I/O thread's shortcut; an unquoted {"cmd":ping} runs the ping row. */
static int cmd_value_quoted(const char* req) {
    const char* p = strstr(req, "\"cmd\"");
    if (!p) return 0;
    p += 5;
    while (*p == ' ' || *p == ':') ++p;
    return *p == '"';
}

static void conn_line_complete(DbgConn* c, uint64_t now) {
    if (!dbg_request_authorized(c->line, s_token)) {
        conn_send_small(c, k_unauthorized, sizeof k_unauthorized - 1);
        conn_close(c);
        return;
    }
    char name[64];
    command_name(c->line, name, sizeof name);
    if (strcmp(name, "ping") == 0 && cmd_value_quoted(c->line)) {
        /* Answered here, so a client can tell a live server from a stuck emulation thread. */
        char pong[96];
        int n = snprintf(pong, sizeof pong,
                         "{\"id\":%d,\"ok\":true,\"pong\":true,\"io_thread\":true}\n",
                         json_get_int(c->line, "id", 0));
        conn_send_small(c, pong, (size_t)n);
        conn_close(c);
        return;
    }
    c->state = C_QUEUED;
    c->order = ++s_queue_order;
    c->deadline = now + DBG_REPLY_WAIT_MS;
}

/* Under s_io_mutex: takes a finished reply for its connection, withdraws requests whose time is
 * spent, and posts the oldest queued request when the emulation thread is free. */
static void handoff_locked(uint64_t now) {
    for (int i = 0; i < DBG_MAX_CONNS; ++i) {
        DbgConn* c = &s_conns[i];
        if (c->state != C_POSTED) continue;
        if (s_io_state == IO_DONE && s_io_done_seq == c->seq) {
            size_t len = dbg_reply_len();
            char* copy = malloc(len ? len : 1);
            s_io_state = IO_IDLE;
            if (!copy) {
                static const char k_alloc[] = "{\"ok\":false,\"err\":\"alloc\"}\n";
                conn_send_small(c, k_alloc, sizeof k_alloc - 1);
                conn_close(c);
                continue;
            }
            if (len) memcpy(copy, dbg_reply_text(), len);
            conn_start_reply(c, copy, len);
            conn_send_more(c);
        } else if (now >= c->deadline) {
            /* Given up: a request not yet taken is withdrawn; one that is running finishes
             * unseen. */
            if (s_io_state == IO_POSTED) s_io_state = IO_IDLE;
            ++s_io_seq;
            conn_send_small(c, k_busy, sizeof k_busy - 1);
            conn_close(c);
        }
    }
    for (int i = 0; i < DBG_MAX_CONNS; ++i) {
        DbgConn* c = &s_conns[i];
        if (c->state == C_QUEUED && now >= c->deadline) {
            conn_send_small(c, k_busy, sizeof k_busy - 1);
            conn_close(c);
        }
    }
    if (s_io_state != IO_IDLE) return;
    DbgConn* next = NULL;
    for (int i = 0; i < DBG_MAX_CONNS; ++i)
        if (s_conns[i].state == C_QUEUED && (!next || s_conns[i].order < next->order))
            next = &s_conns[i];
    if (!next) return;
    memcpy(s_io_req, next->line, sizeof s_io_req - 1);
    s_io_req[sizeof s_io_req - 1] = '\0';
    next->seq = ++s_io_seq;
    next->state = C_POSTED;
    s_io_state = IO_POSTED;
}

/* A free slot, or the peer a newcomer may displace (see DBG_READ_GRACE_MS); NULL when there is
 * none, with *retry_at (when not null) lowered to the time the first one will be. */
static DbgConn* slot_for_newcomer(uint64_t now, uint64_t* retry_at) {
    DbgConn* victim = NULL;
    for (int i = 0; i < DBG_MAX_CONNS; ++i) {
        DbgConn* c = &s_conns[i];
        if (c->state == C_FREE) return c;
        if (c->state != C_READING && c->state != C_DRAINING) continue;
        const uint64_t ready = c->accepted + DBG_READ_GRACE_MS;
        if (ready > now) {
            if (retry_at && ready < *retry_at) *retry_at = ready;
            continue;
        }
        if (!victim || c->accepted < victim->accepted) victim = c;
    }
    return victim;
}

static void conn_on_ready(DbgConn* c, short revents, uint64_t now);

static void accept_one(int listen_fd, uint64_t now) {
    int fd = accept4(listen_fd, NULL, NULL, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    struct sockaddr_in peer;
    socklen_t plen = sizeof peer;
    if (getpeername(fd, (struct sockaddr*)&peer, &plen) != 0 || peer.sin_family != AF_INET ||
        (ntohl(peer.sin_addr.s_addr) >> 24) != 127) {
        close(fd); /* only loopback peers are served */
        return;
    }
    DbgConn* slot = slot_for_newcomer(now, NULL);
    if (slot && slot->state != C_FREE) conn_close(slot);
    if (!slot) {
        send(fd, k_busy, sizeof k_busy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        close(fd);
        return;
    }
    memset(slot, 0, offsetof(DbgConn, line));
    slot->fd = fd;
    slot->state = C_READING;
    slot->accepted = now;
    slot->deadline = now + DBG_LINE_MS;
    slot->line[0] = '\0';
    /* A peer that waited in the listen queue may have sent its line already. */
    conn_on_ready(slot, POLLIN, now);
}

static void conn_on_ready(DbgConn* c, short revents, uint64_t now) {
    if (c->state == C_READING && (revents & (POLLIN | POLLHUP | POLLERR))) {
        int r = conn_read(c);
        if (r == 1) {
            conn_line_complete(c, now);
        } else if (r == -1) {
            conn_close(c);
        } else if (r == -2) {
            conn_send_small(c, k_too_long, sizeof k_too_long - 1);
            /* Read what the client still sends (bounded), so closing does not reset the
             * connection before it has read the refusal. */
            shutdown(c->fd, SHUT_WR);
            c->state = C_DRAINING;
            c->got = 0;
            c->deadline = now + DBG_DRAIN_MS;
        }
    } else if (c->state == C_DRAINING && (revents & (POLLIN | POLLHUP | POLLERR))) {
        char sink[4096];
        ssize_t n;
        while ((n = recv(c->fd, sink, sizeof sink, MSG_DONTWAIT)) > 0) {
            c->got += (size_t)n;
            if (c->got > DBG_DRAIN_BYTES) break;
        }
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ||
            c->got > DBG_DRAIN_BYTES)
            conn_close(c);
    } else if (c->state == C_SENDING && (revents & (POLLOUT | POLLHUP | POLLERR))) {
        conn_send_more(c);
    } else if ((c->state == C_QUEUED || c->state == C_POSTED) && (revents & (POLLHUP | POLLERR))) {
        /* The client left before its answer; a posted request still runs, its reply unseen. */
        if (c->state == C_POSTED) {
            pthread_mutex_lock(&s_io_mutex);
            if (s_io_state == IO_POSTED)
                s_io_state = IO_IDLE;
            else if (s_io_state == IO_DONE && s_io_done_seq == c->seq)
                s_io_state = IO_IDLE;
            ++s_io_seq;
            pthread_mutex_unlock(&s_io_mutex);
        }
        conn_close(c);
    }
}

static void expire_connections(uint64_t now) {
    for (int i = 0; i < DBG_MAX_CONNS; ++i) {
        DbgConn* c = &s_conns[i];
        if (now < c->deadline) continue;
        if (c->state == C_READING || c->state == C_DRAINING) {
            conn_close(c); /* no whole line in time: no reply, the slot is free again */
        } else if (c->state == C_SENDING) {
            __atomic_add_fetch(&s_tcp_send_stall_ms, now - c->send_start, __ATOMIC_RELAXED);
            conn_close(c);
        }
    }
}

/* At shutdown: a reply the emulation thread already made (a quit's own, above all) still goes
 * out, within a short bounded time, before the connections close. */
static void flush_finished_replies(void) {
    pthread_mutex_lock(&s_io_mutex);
    handoff_locked(mono_ms());
    pthread_mutex_unlock(&s_io_mutex);
    const uint64_t end = mono_ms() + DBG_SHUTDOWN_FLUSH_MS;
    for (;;) {
        struct pollfd fds[DBG_MAX_CONNS];
        int which[DBG_MAX_CONNS];
        int nfds = 0;
        for (int i = 0; i < DBG_MAX_CONNS; ++i) {
            if (s_conns[i].state != C_SENDING) continue;
            fds[nfds] = (struct pollfd){.fd = s_conns[i].fd, .events = POLLOUT};
            which[nfds++] = i;
        }
        const uint64_t now = mono_ms();
        if (nfds == 0 || now >= end) return;
        if (poll(fds, (nfds_t)nfds, (int)(end - now)) <= 0) continue;
        for (int k = 0; k < nfds; ++k)
            if (fds[k].revents) conn_send_more(&s_conns[which[k]]);
    }
}

static void* io_thread_main(void* arg) {
    const int listen_fd = (int)(intptr_t)arg;
    for (int i = 0; i < DBG_MAX_CONNS; ++i) s_conns[i].fd = -1;
    struct pollfd fds[DBG_MAX_CONNS + 2];
    int which[DBG_MAX_CONNS + 2];
    while (__atomic_load_n(&s_io_running, __ATOMIC_ACQUIRE)) {
        uint64_t now = mono_ms();
        int nfds = 0;
        uint64_t next = now + 1000;
        /* Connections are taken only while one can have a slot; the rest wait in the queue. */
        if (slot_for_newcomer(now, &next)) {
            fds[nfds] = (struct pollfd){.fd = listen_fd, .events = POLLIN};
            which[nfds++] = -1;
        }
        fds[nfds] = (struct pollfd){.fd = s_wake[0], .events = POLLIN};
        which[nfds++] = -2;
        for (int i = 0; i < DBG_MAX_CONNS; ++i) {
            DbgConn* c = &s_conns[i];
            if (c->state == C_FREE) continue;
            short ev = c->state == C_SENDING                             ? POLLOUT
                       : c->state == C_READING || c->state == C_DRAINING ? POLLIN
                                                                         : 0;
            fds[nfds] = (struct pollfd){.fd = c->fd, .events = ev};
            which[nfds++] = i;
            if (c->deadline < next) next = c->deadline;
        }
        int timeout = next > now ? (int)(next - now) : 0;
        int r = poll(fds, (nfds_t)nfds, timeout);
        if (!__atomic_load_n(&s_io_running, __ATOMIC_ACQUIRE)) break;
        now = mono_ms();
        if (r > 0) {
            for (int k = 0; k < nfds; ++k) {
                if (!fds[k].revents) continue;
                if (which[k] == -1) {
                    accept_one(listen_fd, now);
                } else if (which[k] == -2) {
                    char sink[64];
                    while (read(s_wake[0], sink, sizeof sink) > 0) {}
                } else {
                    conn_on_ready(&s_conns[which[k]], fds[k].revents, now);
                }
            }
        } else if (r < 0 && errno != EINTR) {
            struct timespec ts = {0, 5000000};
            nanosleep(&ts, NULL);
        }
        expire_connections(now);
        pthread_mutex_lock(&s_io_mutex);
        handoff_locked(now);
        pthread_mutex_unlock(&s_io_mutex);
    }
    flush_finished_replies();
    for (int i = 0; i < DBG_MAX_CONNS; ++i)
        if (s_conns[i].state != C_FREE) conn_close(&s_conns[i]);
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
    if (bind(fd, (struct sockaddr*)&addr, sizeof addr) != 0 ||
        listen(fd, DBG_LISTEN_BACKLOG) != 0) {
        s_listen_err = errno;
        snprintf(why, why_size, "cannot listen on 127.0.0.1:%d: %s", port, strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

int debug_server_start(int port, const char* token, const char* out_dir, char* why,
                       size_t why_size) {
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
    dbg_pc_probe_init();
    fntrace_arm_from_env("PSX_FNTRACE_ARM"); /* the function-entry trace's arm list */
    s_listen = listen_on(s_port, why, why_size);
    if (s_listen < 0) return 0;
    s_started = 1;
    fntrace_disp_tail(1); /* disp_ring reads the dispatch tail from now on */
    printf("zandrel: debug server LISTENING on 127.0.0.1:%d\n", s_port);
    fflush(stdout);
    dbg_profiling_start_sampler();
    if (s_wake[0] < 0 && pipe2(s_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        s_wake[0] = s_wake[1] = -1;
        fprintf(stderr,
                "zandrel: debug server: the I/O thread could not start (no wake-up pipe: %s)\n",
                strerror(errno));
    } else if (dbg_reply_alloc()) {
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
    dbg_wtrace_init();
    dbg_fntrace_init();
    dbg_bios_init();
    dbg_mmio_init();
    dbg_threads_init();
    dbg_sio_ctrl_init();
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
    pthread_mutex_unlock(&s_io_mutex);
    wake_io_thread();
}

void debug_server_shutdown(void) {
    __atomic_store_n(&s_io_running, 0, __ATOMIC_RELEASE);
    /* Shutting the listener down wakes an accept (and makes a later one fail at once); the
     * socket is closed only once the I/O thread has ended, so it never accepts on a reused
     * descriptor. */
    if (s_listen >= 0) shutdown(s_listen, SHUT_RDWR);
    if (s_io_thread_started) {
        wake_io_thread();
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
