/* Netplay BIOS agreement: from what each player has and asks for, which BIOS a whole session
 * boots (the open BIOS or one common retail dump) or a refusal naming the disagreeing images;
 * and the CRC-32 texts of BIOS images. Pure computation. Plain C, usable from C and C++. */
#ifndef NETPLAY_BIOS_H
#define NETPLAY_BIOS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What one player brings (six u32 in this order). */
typedef struct NetplayBiosPlayer {
    uint32_t present;
    uint32_t has_openbios;
    uint32_t has_dump;
    uint32_t wants_openbios;
    uint32_t dump_crc;
    uint32_t wants_dump;
} NetplayBiosPlayer;

#define NETPLAY_BIOS_OPENBIOS 0u
#define NETPLAY_BIOS_DUMP 1u
#define NETPLAY_BIOS_REFUSE 2u

typedef struct NetplayBiosSettlement {
    uint32_t kind; /* NETPLAY_BIOS_* */
    uint32_t crc;  /* the common dump's CRC-32 for NETPLAY_BIOS_DUMP, else 0 */
    int32_t first; /* player indices behind a refusal, -1 for none */
    int32_t second;
} NetplayBiosSettlement;

NetplayBiosSettlement netplay_bios_settle(const NetplayBiosPlayer* players, int count);
/* "openbios" for kind 0, "scph1001" for kind 1, "" otherwise. */
const char* netplay_bios_token(uint32_t kind);
void netplay_bios_format_crc(uint32_t crc, char* text, size_t size);
/* The CRC written as exactly eight hex digits (blanks around allowed), else 0. */
uint32_t netplay_bios_parse_crc(const char* text);
/* The known retail image's label for the CRC, else "BIOS %08x". */
void netplay_bios_describe_crc(uint32_t crc, char* text, size_t size);
void netplay_bios_describe_refusal(const NetplayBiosSettlement* settlement,
                                   const NetplayBiosPlayer* players, int count, char* text,
                                   size_t size);

#ifdef __cplusplus
}
#endif

#endif
