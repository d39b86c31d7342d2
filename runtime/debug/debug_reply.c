/* Request field readers and reply writers of the debug server. A field is found by a plain
 * search for its quoted key; a reply is a sequence of text pieces, each followed by a line feed,
 * that together form one JSON document. */
#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "debug_internal.h"
#include "debug_reply.h"

static char* s_resp_buf;
static size_t s_resp_cap;
static size_t s_resp_len;
static int s_in_command;
/* A piece did not fit under the cap: the reply is replaced by an error when the command ends. */
static int s_resp_overflow;

long long dbg_parse_prefixed(const char* s) {
    int neg = 0;
    if (*s == '-') {
        neg = 1;
        ++s;
    }
    long long v;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        v = (long long)strtoull(s + 2, NULL, 16);
    else if (s[0] == '0')
        v = (long long)strtoull(s, NULL, 8);
    else
        v = (long long)strtoull(s, NULL, 10);
    return neg ? -v : v;
}

/* The first quoted occurrence of key, then past blanks and colons; NULL when absent. */
static const char* find_value(const char* req, const char* key) {
    char quoted[128];
    int n = snprintf(quoted, sizeof quoted, "\"%s\"", key);
    if (n < 0 || (size_t)n >= sizeof quoted) return NULL;
    const char* p = strstr(req, quoted);
    if (!p) return NULL;
    p += n;
    while (*p == ' ' || *p == ':') ++p;
    return p;
}

int json_get_int(const char* req, const char* key, int def) {
    if (!req || !key) return def;
    const char* p = find_value(req, key);
    if (!p) return def;
    if (*p == '"') ++p;
    /* Switches may be written as JSON booleans. */
    if (strncmp(p, "true", 4) == 0) return 1;
    if (strncmp(p, "false", 5) == 0) return 0;
    if (!(isdigit((unsigned char)*p) || *p == '-')) return def;
    if (*p == '-' && !isdigit((unsigned char)p[1])) return def;
    return (int)(int32_t)(uint32_t)(unsigned long long)dbg_parse_prefixed(p);
}

char* json_get_str(const char* req, const char* key, char* out, size_t size) {
    if (!req || !key || !out || size == 0) return NULL;
    const char* p = find_value(req, key);
    if (!p) return NULL;
    size_t n = 0;
    if (*p == '"') {
        ++p;
        while (p[n] && p[n] != '"' && n < size - 1) ++n;
        memcpy(out, p, n);
        out[n] = '\0';
        return out;
    }
    while (p[n] && p[n] != ',' && p[n] != '}' && p[n] != ' ' && n < size - 1) ++n;
    memcpy(out, p, n);
    out[n] = '\0';
    int all_digits = n > 0;
    for (size_t i = 0; i < n; ++i)
        if (!isdigit((unsigned char)out[i])) all_digits = 0;
    if (all_digits) {
        unsigned long long v = strtoull(out, NULL, 10);
        char tmp[32];
        snprintf(tmp, sizeof tmp, "0x%llX", v);
        snprintf(out, size, "%s", tmp);
    }
    return out;
}

int dbg_get_hex(const char* req, const char* key, uint32_t* out) {
    char buf[32];
    if (!json_get_str(req, key, buf, sizeof buf)) return 0;
    const char* p = buf;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    uint32_t v = 0;
    for (; isxdigit((unsigned char)*p); ++p)
        v = (v << 4) |
            (uint32_t)(isdigit((unsigned char)*p) ? *p - '0'
                                                  : (tolower((unsigned char)*p) - 'a' + 10));
    *out = v;
    return 1;
}

void json_escape_string(char* out, size_t size, const char* in) {
    if (!out || size == 0) return;
    size_t o = 0;
    out[0] = '\0';
    if (!in) return;
    for (const unsigned char* p = (const unsigned char*)in; *p; ++p) {
        char esc[8];
        size_t n;
        if (*p == '"' || *p == '\\') {
            esc[0] = '\\';
            esc[1] = (char)*p;
            n = 2;
        } else if (*p < 0x20) {
            snprintf(esc, sizeof esc, "\\u%04X", *p);
            n = 6;
        } else {
            esc[0] = (char)*p;
            n = 1;
        }
        if (o + n + 1 > size) break;
        memcpy(out + o, esc, n);
        o += n;
    }
    out[o] = '\0';
}

void append_word_array(char* buf, size_t size, size_t* pos, const uint32_t* words, uint32_t count) {
    if (!buf || !pos || size < 18 || *pos + 2 >= size) return;
    size_t p = *pos;
    buf[p++] = '[';
    for (uint32_t i = 0; i < count && p + 16 < size; ++i) {
        int n = snprintf(buf + p, size - p, "%s\"0x%08X\"", i ? "," : "", words[i]);
        if (n < 0 || (size_t)n >= size - p) break;
        p += (size_t)n;
    }
    buf[p++] = ']';
    buf[p] = '\0';
    *pos = p;
}

static void append_piece(const char* text, size_t n) {
    if (!s_in_command || s_resp_overflow) return;
    size_t need = s_resp_len + n + 2;
    if (need > DBG_REPLY_CAP) {
        s_resp_overflow = 1;
        return;
    }
    if (need > s_resp_cap) {
        size_t cap = s_resp_cap ? s_resp_cap : 65536;
        while (cap < need) cap *= 2;
        if (cap > DBG_REPLY_CAP) cap = DBG_REPLY_CAP;
        char* grown = realloc(s_resp_buf, cap);
        if (!grown) {
            s_resp_overflow = 1;
            return;
        }
        s_resp_buf = grown;
        s_resp_cap = cap;
    }
    memcpy(s_resp_buf + s_resp_len, text, n);
    s_resp_buf[s_resp_len + n] = '\n';
    s_resp_buf[s_resp_len + n + 1] = '\0';
    s_resp_len += n + 1;
}

void debug_server_send_line(const char* text) {
    if (text) append_piece(text, strlen(text));
}

void debug_server_send_fmt(const char* fmt, ...) {
    if (!s_in_command) return;
    char local[65536];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(local, sizeof local, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    if ((size_t)n < sizeof local) {
        append_piece(local, (size_t)n);
        return;
    }
    char* big = malloc((size_t)n + 1);
    if (!big) {
        s_resp_overflow = 1;
        return;
    }
    va_start(ap, fmt);
    vsnprintf(big, (size_t)n + 1, fmt, ap);
    va_end(ap);
    append_piece(big, (size_t)n);
    free(big);
}

void dbg_refuse(int id, const char* msg) {
    char esc[512];
    json_escape_string(esc, sizeof esc, msg);
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, esc);
}

int dbg_buf_init(DbgBuf* b, size_t cap) {
    b->p = malloc(cap);
    b->cap = b->p ? cap : 0;
    b->len = 0;
    if (b->p) b->p[0] = '\0';
    return b->p != NULL;
}

int dbg_buf_add(DbgBuf* b, size_t reserve, const char* fmt, ...) {
    if (!b->p || b->len + reserve >= b->cap) return 0;
    size_t room = b->cap - b->len - reserve;
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(b->p + b->len, room, fmt, ap);
    va_end(ap);
    if (n < 0 || (size_t)n >= room) {
        b->p[b->len] = '\0';
        return 0;
    }
    b->len += (size_t)n;
    return 1;
}

void dbg_buf_free(DbgBuf* b) {
    free(b->p);
    b->p = NULL;
    b->cap = b->len = 0;
}

/* ---- Used by the transport around one command ------------------------------------------------ */

int dbg_reply_alloc(void) {
    if (s_resp_buf) return 1;
    s_resp_buf = malloc(65536);
    if (!s_resp_buf) return 0;
    s_resp_cap = 65536;
    s_resp_buf[0] = '\0';
    return 1;
}

void dbg_reply_begin(void) {
    s_resp_len = 0;
    s_resp_overflow = 0;
    if (s_resp_buf) s_resp_buf[0] = '\0';
    s_in_command = 1;
}

void dbg_reply_end(int id) {
    s_in_command = 0;
    if (s_resp_overflow) {
        /* Never hand out a cut document: the client learns that the answer did not fit. */
        s_in_command = 1;
        s_resp_overflow = 0;
        s_resp_len = 0;
        dbg_refuse(id, "reply too large (ask for fewer entries)");
        s_in_command = 0;
    }
}

int dbg_in_command(void) { return s_in_command; }
const char* dbg_reply_text(void) { return s_resp_buf ? s_resp_buf : ""; }
size_t dbg_reply_len(void) { return s_resp_len; }
