/* Netplay BIOS agreement: every player of a session must boot the same BIOS, so either everyone
 * has the open BIOS, or everyone holds the same retail dump (same CRC-32); otherwise the session
 * is refused with the images named. Also the CRC-32 texts used in those messages. */
#include <stdio.h>
#include <string.h>

#include "netplay_bios.h"

/* Retail images a session can agree on, by the CRC-32 of the whole 512 KiB ROM. */
typedef struct KnownBiosImage {
    /* The loop in netplay_bios_describe_crc matches on crc32 and prints label; the agreement
       itself is worked out without reading this record. */
    const char* id;
    const char* label;
    uint32_t crc32;
    uint32_t size;
} KnownBiosImage;

/* Searched from the top by netplay_bios_describe_crc. An image that is absent here can still be
   agreed on, since netplay_bios_settle compares the players' CRCs with one another and not with
   this table; it is then named by its CRC in messages. */
static const KnownBiosImage kKnownImages[] = {
    {"SCPH1001", "SCPH-1001", 0x37157331u, 524288u},
    {"SCPH5500", "SCPH-5500", 0xFF3EEB8Cu, 524288u},
    {"SCPH5501", "SCPH-5501", 0x8D8CB7E4u, 524288u},
    {"SCPH5552", "SCPH-5552", 0xD786F0B9u, 524288u},
};

/* One pass over the players gathers two answers: whether all hold the same usable dump, and
   whether all present ones have the open BIOS. A common dump wins unless the open BIOS was asked
   for and no dump was; without a common dump the open BIOS is the fallback, and a refusal comes
   last. A null or empty player list settles on the open BIOS. */
NetplayBiosSettlement netplay_bios_settle(const NetplayBiosPlayer* players, int count) {
    NetplayBiosSettlement out = {NETPLAY_BIOS_OPENBIOS, 0u, -1, -1};
    if (!players || count <= 0) return out;

    int agree = 1;
    int ref = -1;
    uint32_t ref_crc = 0;
    int everyone_has_openbios = 1, openbios_asked = 0, dump_asked = 0;
    for (int i = 0; i < count; ++i) {
        const NetplayBiosPlayer* p = &players[i];
        int fails = 0, differs = 0;
        /* A zero CRC counts as no dump, which fits netplay_bios_parse_crc giving 0 for unreadable
           text. An absent player also breaks the dump agreement. */
        if (!p->present || !p->has_dump || p->dump_crc == 0) {
            fails = 1;
        } else if (ref < 0) {
            /* The first usable dump becomes the reference for the players after it. */
            ref = i;
            ref_crc = p->dump_crc;
        } else if (p->dump_crc != ref_crc) {
            fails = 1;
            differs = 1;
        }
        /* Only the first failure is recorded. With CRCs A, A, B the pair is 0 and 2; with A, none,
           B it is 1 and -1, and the later mismatch no longer changes it. */
        if (fails && agree) {
            agree = 0;
            out.first = differs ? ref : i;
            out.second = differs ? i : -1;
        }
        if (p->present) {
            if (!p->has_openbios) everyone_has_openbios = 0;
            /* A player who sets both wishes counts for the open BIOS only. */
            if (p->wants_openbios)
                openbios_asked = 1;
            else if (p->wants_dump && p->has_dump)
                dump_asked = 1;
        }
    }

    /* With count above zero, agreement means player 0 set the reference, so ref_crc is non-zero
       here. */
    if (agree) {
        out.first = out.second = -1;
        if (everyone_has_openbios && openbios_asked && !dump_asked) return out;
        out.kind = NETPLAY_BIOS_DUMP;
        out.crc = ref_crc;
        return out;
    }
    if (everyone_has_openbios) {
        /* The loop has already stored who broke the agreement; the indices must be cleared because
           they belong to a refusal only. */
        out.first = out.second = -1;
        return out;
    }
    out.kind = NETPLAY_BIOS_REFUSE;
    return out;
}

const char* netplay_bios_token(uint32_t kind) {
    switch (kind) {
    case NETPLAY_BIOS_OPENBIOS: return "openbios";
    case NETPLAY_BIOS_DUMP: return "scph1001";
    default: return "";
    }
}

/* Zero, the value for no CRC, becomes empty text; 0x1A becomes "0000001a", which
   netplay_bios_parse_crc reads back. */
void netplay_bios_format_crc(uint32_t crc, char* text, size_t size) {
    if (!text || !size) return;
    if (crc == 0)
        text[0] = '\0';
    else
        snprintf(text, size, "%08x", crc);
}

static int hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

uint32_t netplay_bios_parse_crc(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    uint32_t crc = 0;
    for (int i = 0; i < 8; ++i, ++p) {
        /* The terminating NUL is not a hex digit, so text shorter than eight digits returns here
           before p can pass its end. */
        if (!hex_digit(*p)) return 0;
        /* Setting bit 0x20 folds upper case to lower: 'B' becomes 'b', and 'b' - 'a' + 10 gives
           11. */
        int d = (*p <= '9') ? *p - '0' : ((*p | 0x20) - 'a' + 10);
        crc = (crc << 4) | (uint32_t)d;
    }
    /* Only blanks and line ends may follow, so a ninth digit makes the whole text invalid. */
    for (; *p; ++p) {
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return 0;
    }
    return crc;
}

void netplay_bios_describe_crc(uint32_t crc, char* text, size_t size) {
    if (!text || !size) return;
    for (size_t i = 0; i < sizeof kKnownImages / sizeof kKnownImages[0]; ++i) {
        if (kKnownImages[i].crc32 == crc) {
            snprintf(text, size, "%s", kKnownImages[i].label);
            return;
        }
    }
    snprintf(text, size, "BIOS %08x", crc);
}

void netplay_bios_describe_refusal(const NetplayBiosSettlement* settlement,
                                   const NetplayBiosPlayer* players, int count, char* text,
                                   size_t size) {
    if (!text || !size) return;
    text[0] = '\0';
    if (!settlement || settlement->kind != NETPLAY_BIOS_REFUSE) return;
    int a = settlement->first, b = settlement->second;
    /* Two images can be named only when both indices are valid. A refusal caused by a player
       without a usable dump has second at -1 and takes the general text below. */
    if (players && a >= 0 && a < count && b >= 0 && b < count) {
        char name_a[32], name_b[32];
        netplay_bios_describe_crc(players[a].dump_crc, name_a, sizeof name_a);
        netplay_bios_describe_crc(players[b].dump_crc, name_b, sizeof name_b);
        snprintf(text, size,
                 "Players use different BIOS images (%s and %s), and not everyone has OpenBIOS. "
                 "Use the same BIOS dump.",
                 name_a, name_b);
        return;
    }
    snprintf(text, size, "%s",
             "A player has no usable BIOS dump for this game (or an older build), and not "
             "everyone has OpenBIOS.");
}
