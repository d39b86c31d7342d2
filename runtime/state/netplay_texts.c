/* User-facing texts of a netplay session's end and of a failed start, and the rule that decides
 * when a boot-digest mismatch has lasted long enough to end the match. */
#include <stdio.h>
#include <string.h>

#include "psx_netplay.h"

/* Pairs the reason id that callers pass with the sentence shown to the player. */
typedef struct ExitReason {
    const char* id;
    const char* message;
} ExitReason;

/* The ids are compared exactly and with case, so a changed spelling here makes
   netplay_exit_reason_text return NULL for callers still using the old one. */
static const ExitReason k_reasons[] = {
    {"netplay_boot_mismatch",
     "The match ended: the players' consoles started differently (different BIOS image or boot "
     "settings)."},
    {"netplay_peer_disconnect", "The match ended: the other player left or stopped responding."},
    {"netplay_load_failed", "The match ended: a player could not load the shared save state."},
    {"netplay_load_stall", "The match ended: loading the shared save state timed out."},
    {"netplay_link_stall", "The match ended: could not connect to the other player in time."},
    {"netplay_admit_stall", "The match ended: the players' games stopped running in step."},
};

/* Returns a string literal that the caller must not free, or NULL for a null or unlisted id, so
   the result has to be tested before printing. */
const char* netplay_exit_reason_text(const char* reason_id) {
    if (!reason_id) return NULL;
    for (size_t i = 0; i < sizeof k_reasons / sizeof k_reasons[0]; ++i) {
        if (strcmp(reason_id, k_reasons[i].id) == 0) return k_reasons[i].message;
    }
    return NULL;
}

/* A since_ms of 0 means no mismatch is being timed and gives 0. Otherwise the match ends once the
   grace period has fully passed, the exact limit included: since 0xFFFFFF00 and now 0x00000100 are
   512 ms apart. */
int netplay_boot_mismatch_final(uint32_t since_ms, uint32_t now_ms, uint32_t grace_ms) {
    /* Unsigned difference: the millisecond tick may wrap between the two readings. */
    return since_ms != 0 && (uint32_t)(now_ms - since_ms) >= grace_ms;
}

/* One system error number as Linux, BSD-derived systems and Windows sockets number it. */
static int errno_is(int e, int linux_no, int bsd_no, int win_no) {
    /* There is no platform test: any of the three numbers matches on every system. */
    return e == linux_no || e == bsd_no || e == win_no;
}

/* Bytes above 0x7E fail, so system messages in UTF-8 with accented letters are rejected, as are
   line breaks. An empty string passes; the caller tests for that itself. */
static int printable_ascii(const char* s) {
    for (; *s; ++s) {
        if ((unsigned char)*s < 0x20 || (unsigned char)*s > 0x7E) return 0;
    }
    return 1;
}

/* Builds one sentence from the most specific cause known. The listen address and the system error
   are prepared first, then the missing library, the result code and the failing stage are tested
   in that order. Longer text is cut to out_size and stays terminated. */
void netplay_start_failure_text(int result_code, int library_present, const char* bind,
                                const char* peer, int failing_stage, int sys_errno,
                                const char* sys_error_text, char* out, size_t out_size) {
    if (!out || !out_size) return;
    out[0] = '\0';
    /* Null addresses become empty strings because strrchr and the formats below need real ones. */
    if (!bind) bind = "";
    if (!peer) peer = "";

    /* Host and port of the listen address, split at the last colon. */
    char host[64] = "", port[64] = "";
    const char* colon = strrchr(bind, ':');
    /* Without a colon, or with a host part of 64 characters or more, host and port both stay
       empty. The last colon is used so that "[::1]:7000" splits into "[::1]" and "7000". */
    if (colon && (size_t)(colon - bind) < sizeof host) {
        size_t host_len = (size_t)(colon - bind);
        if (host_len == 0)
            snprintf(host, sizeof host, "%s", "0.0.0.0");
        else
            snprintf(host, sizeof host, "%.*s", (int)host_len, bind);
        snprintf(port, sizeof port, "%s", colon + 1);
    }

    char detail[128];
    /* The system's own text is quoted only when it is short and plain ASCII; otherwise the number
       stands alone. With 80 characters of text and an 11-character number the result takes 108
       bytes plus the terminator, within the 128 of detail. */
    if (sys_error_text && sys_error_text[0] && strlen(sys_error_text) <= 80 &&
        printable_ascii(sys_error_text)) {
        snprintf(detail, sizeof detail, "(system error %d: %s)", sys_errno, sys_error_text);
    } else {
        snprintf(detail, sizeof detail, "(system error %d)", sys_errno);
    }

    if (!library_present) {
        snprintf(out, out_size, "%s",
                 "This build has no netplay: it was built without the netplay library.");
        return;
    }
    /* This is the one result code for which failing_stage is read. */
    if (result_code == -3) {
        switch (failing_stage) {
        case 1:
            if (errno_is(sys_errno, 13, 13, 10013)) {
                /* The precisions bound what is shown: five characters hold the highest port,
                   65535, and fifteen hold a full dotted IPv4 address. */
                snprintf(out, out_size,
                         "Netplay could not open UDP port %.5s on %.15s (system error %d). The "
                         "operating system does not allow this port. Choose another port and "
                         "start again.",
                         port, host, sys_errno);
            } else if (errno_is(sys_errno, 98, 48, 10048)) {
                snprintf(out, out_size,
                         "Netplay could not open UDP port %.5s on %.15s (system error %d). Another "
                         "program or the operating system holds that port. Choose another port "
                         "and start again.",
                         port, host, sys_errno);
            } else if (errno_is(sys_errno, 99, 49, 10049)) {
                snprintf(out, out_size,
                         "Netplay could not listen on %.15s (system error %d). That address is not "
                         "one of this computer's addresses. Check the listen address and start "
                         "again.",
                         host, sys_errno);
            } else {
                /* Errors without advice of their own show detail, so the system's text reaches the
                   user here. */
                snprintf(out, out_size, "Netplay could not open UDP port %.5s on %.15s %s.", port,
                         host, detail);
            }
            return;
        case 2:
            snprintf(out, out_size,
                     "Netplay could not start: \"%.60s\" is not an address and a port to listen "
                     "on.",
                     bind);
            return;
        case 3:
            snprintf(out, out_size, "Netplay could not open a network socket %s.", detail);
            return;
        case 4:
            snprintf(out, out_size,
                     "Netplay could not start: the other player's address \"%.60s\" could not be "
                     "used.",
                     peer);
            return;
        /* An unlisted stage still yields a sentence, naming only the listen address. */
        default:
            snprintf(out, out_size, "Netplay could not start its connection on %.60s.", bind);
            return;
        }
    }
    if (result_code == -4) {
        snprintf(out, out_size, "%s", "Netplay could not start the online connection.");
        return;
    }
    /* Any other code is printed as a number, so out is filled on every path past the null check. */
    snprintf(out, out_size, "Netplay could not start (code %d).", result_code);
}
