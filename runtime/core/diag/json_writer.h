/* Bounded JSON text builder shared by every report writer that fills a caller's buffer (the debug
 * server's reports, the run report's embedded members, the host's game-options report). Plain C,
 * callable from C and C++.
 *
 * The convention every such writer keeps:
 *  - Strings are escaped (jw_string): quote, backslash and control characters, and any byte that
 *    is not part of a valid UTF-8 sequence (written as \ufffd), so the text is always valid JSON.
 *  - Nothing is ever written past the buffer, and the buffer always ends with a terminator when
 *    its size is at least 1.
 *  - The result is either the whole text, whose brackets are all closed (lists may be shortened by
 *    the writer's own room rules, e.g. "while at least 48 bytes remain"), or, when a piece the text
 *    needs does not fit, the empty string with a length of 0. Empty means "nothing written": the
 *    run report leaves such a member out and callers never receive cut text. A writer whose result
 *    is not a plain length derives it from that empty text the same way it does from any other.
 *  - Member writers (text without the enclosing braces, for a caller to embed) follow the same
 *    rule: only whole members (a writer may end its member list early) or nothing; a caller that
 *    embeds them after other members checks for the empty text before adding its comma.
 */
#ifndef PSX_JSON_WRITER_H
#define PSX_JSON_WRITER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct JsonWriter {
    char* buf;
    size_t size; /* bytes of buf, terminator included */
    size_t len;  /* text written so far */
    int failed;  /* a piece did not fit: the text is void and jw_finish empties it */
} JsonWriter;

/* Starts an empty text in buf (size bytes; a null buffer or size 0 fails at once). */
void jw_init(JsonWriter* w, char* buf, size_t size);

/* Appends one formatted piece whole, or marks the writer failed and appends nothing. */
void jw_printf(JsonWriter* w, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

/* Appends text as a quoted, escaped JSON string (null counts as empty), whole or failed. */
void jw_string(JsonWriter* w, const char* text);

/* Length of the well-formed UTF-8 character at text (1 to 4), or 0 when text starts none (a
 * stray, overlong, surrogate or cut sequence, or the terminator). For writers that copy text
 * under their own rules. */
size_t jw_utf8_length(const char* text);

/* Free bytes left in the buffer, the terminator's included (0 once failed). */
size_t jw_room(const JsonWriter* w);

/* Ends the text: its length, or 0 with the buffer emptied when anything failed to fit. */
int jw_finish(JsonWriter* w);

#ifdef __cplusplus
}
#endif

#endif
