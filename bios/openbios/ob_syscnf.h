/* SYSTEM.CNF of a boot disc ("BOOT = cdrom:\NAME.EXE;1 args", "TCB = 4", "EVENT = 10",
 * "STACK = 801FFFF0"; numbers in hexadecimal) and the PS-X EXE header the boot loads. */
#ifndef OB_SYSCNF_H
#define OB_SYSCNF_H

#include "ob_types.h"

#define OB_SYSCNF_PATH_MAX 64u
#define OB_SYSCNF_ARG_MAX 128u

enum {
    OB_CNF_OK = 0,
    OB_CNF_NO_BOOT = -1,
    OB_CNF_PATH_TOO_LONG = -2,
    OB_CNF_BAD_DEVICE = -3,
};

typedef struct ObSysCnf {
    char boot[OB_SYSCNF_PATH_MAX]; /* path on the disc, device prefix removed */
    char arg[OB_SYSCNF_ARG_MAX];   /* the rest of the BOOT line */
    uint32_t tcb;
    uint32_t event;
    uint32_t stack;
} ObSysCnf;

/* Parses len bytes (no terminator needed). Defaults: TCB 4, EVENT 0x10, STACK 0x801FFF00. */
int ob_syscnf_parse(const char* text, uint32_t len, ObSysCnf* out);

/* PS-X EXE header fields (offsets 0x10..0x37 of the 2048-byte header). */
typedef struct ObExeHeader {
    uint32_t pc0, gp0;
    uint32_t t_addr, t_size;
    uint32_t d_addr, d_size;
    uint32_t b_addr, b_size;
    uint32_t s_addr, s_size;
} ObExeHeader;

enum {
    OB_EXE_OK = 0,
    OB_EXE_BAD_MAGIC = -1,
    OB_EXE_BAD_TEXT = -2,
    OB_EXE_BAD_ENTRY = -3,
};

/* Checks the magic and that the text lands in user RAM [0x10000, ram_bytes) and holds the entry. */
int ob_exe_parse(const uint8_t* hdr, ObExeHeader* out, uint32_t ram_bytes);

#endif
