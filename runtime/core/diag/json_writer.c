/* Bounded JSON text builder: whole pieces or a failed writer, escaped strings, and a finish that
 * turns a failed text into the empty string. The convention it serves is in json_writer.h. */
#include "json_writer.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

void jw_init(JsonWriter* w, char* buf, size_t size) {
    w->buf = buf;
    w->size = buf ? size : 0;
    w->len = 0;
    w->failed = w->size == 0;
    if (!w->failed) buf[0] = '\0';
}

static void jw_fail(JsonWriter* w) {
    w->failed = 1;
    if (w->size > 0) w->buf[w->len] = '\0';
}

void jw_printf(JsonWriter* w, const char* fmt, ...) {
    if (w->failed) return;
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(w->buf + w->len, w->size - w->len, fmt, ap);
    va_end(ap);
    if (n < 0 || (size_t)n >= w->size - w->len) {
        jw_fail(w);
        return;
    }
    w->len += (size_t)n;
}

size_t jw_utf8_length(const char* text) {
    const unsigned char* p = (const unsigned char*)text;
    const unsigned char c = p[0];
    size_t n;
    unsigned char lo = 0x80, hi = 0xBF; /* range of the second byte */
    if (c >= 0x01 && c <= 0x7F) return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0)
            lo = 0xA0; /* no overlong forms */
        else if (c == 0xED)
            hi = 0x9F; /* no surrogates */
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F; /* nothing past U+10FFFF */
    } else {
        return 0;
    }
    /* A terminator fails the range test, so nothing past it is read. */
    if (p[1] < lo || p[1] > hi) return 0;
    for (size_t i = 2; i < n; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return n;
}

void jw_string(JsonWriter* w, const char* text) {
    if (w->failed) return;
    const size_t start = w->len;
    const unsigned char* p = (const unsigned char*)(text ? text : "");
    char esc[8];
    /* Room for the closing quote and the terminator stays free while the body is copied. */
    if (w->size - w->len < 3) goto no_room;
    w->buf[w->len++] = '"';
    while (*p) {
        const char* piece = esc;
        size_t n;
        if (*p == '"' || *p == '\\') {
            esc[0] = '\\';
            esc[1] = (char)*p;
            n = 2;
            p += 1;
        } else if (*p < 0x20) {
            snprintf(esc, sizeof esc, "\\u%04x", *p);
            n = 6;
            p += 1;
        } else if ((n = jw_utf8_length((const char*)p)) != 0) {
            piece = (const char*)p;
            p += n;
        } else {
            memcpy(esc, "\\ufffd", 6); /* a stray byte: JSON text must be UTF-8 */
            n = 6;
            p += 1;
        }
        if (w->size - w->len < n + 2) goto no_room;
        memcpy(w->buf + w->len, piece, n);
        w->len += n;
    }
    w->buf[w->len++] = '"';
    w->buf[w->len] = '\0';
    return;
no_room:
    w->len = start;
    jw_fail(w);
}

size_t jw_room(const JsonWriter* w) { return w->failed ? 0 : w->size - w->len; }

int jw_finish(JsonWriter* w) {
    if (w->failed) {
        if (w->size > 0) w->buf[0] = '\0';
        w->len = 0;
        return 0;
    }
    return (int)w->len;
}
