/* The reply buffer around one command, for the transport. Emulation thread only. */
#ifndef PSX_DEBUG_REPLY_H
#define PSX_DEBUG_REPLY_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

int dbg_reply_alloc(void);
void dbg_reply_begin(void);
/* Ends the command; a reply that outgrew the cap becomes one refusal with the request id. */
void dbg_reply_end(int id);
int dbg_in_command(void);
const char* dbg_reply_text(void);
size_t dbg_reply_len(void);

#ifdef __cplusplus
}
#endif

#endif
