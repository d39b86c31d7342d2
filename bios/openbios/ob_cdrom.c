/* CD-ROM controller driver by polling: commands through the bank-switched host interface,
 * ReadN of 2048-byte data sectors through the data FIFO, Pause at the end. Interrupt line 2 is
 * never unmasked by the kernel, so polling the controller's own flags is race-free. */
#include "ob_kernel.h"

#define CD_HSTS 0x1F801800u
#define CD_REG1 0x1F801801u
#define CD_REG2 0x1F801802u
#define CD_REG3 0x1F801803u
#define OB_CD_SPIN 0x800000u

static int s_cd_ready;
static uint8_t s_cd_stat;

static void ob_cd_bank(uint32_t b) { OB_IO8(CD_HSTS) = (uint8_t)b; }

static void ob_cd_ack(void) {
    ob_cd_bank(1);
    OB_IO8(CD_REG3) = 0x1F;
    ob_cd_bank(0);
}

/* Waits for the next controller interrupt; returns its type (1..5) or 0 on timeout, with the
 * response bytes drained into resp (up to max). */
static int ob_cd_wait_int(uint8_t* resp, uint32_t max) {
    uint32_t n;
    int type = 0;
    ob_cd_bank(1);
    for (n = 0; n < OB_CD_SPIN; n++) {
        type = OB_IO8(CD_REG3) & 7;
        if (type) break;
    }
    uint32_t got = 0;
    while ((OB_IO8(CD_HSTS) & 0x20u) && got < 16u) {
        uint8_t b = OB_IO8(CD_REG1);
        if (resp && got < max) resp[got] = b;
        got++;
    }
    if (got > 0 && resp && max > 0) s_cd_stat = resp[0];
    ob_cd_bank(0);
    return type;
}

/* Sends a command; returns the first interrupt type (3 acknowledged, 5 error, 0 timeout). */
static int ob_cd_command(uint8_t cmd, const uint8_t* params, uint32_t n, uint8_t* resp) {
    ob_cd_ack();
    for (uint32_t i = 0; i < OB_CD_SPIN && (OB_IO8(CD_HSTS) & 0x80u); i++) {}
    ob_cd_bank(1);
    OB_IO8(CD_REG3) = 0x40; /* clear the parameter FIFO */
    ob_cd_bank(0);
    for (uint32_t i = 0; i < n; i++) OB_IO8(CD_REG2) = params[i];
    OB_IO8(CD_REG1) = cmd;
    int type = ob_cd_wait_int(resp, 16);
    ob_cd_ack();
    return type;
}

static int ob_cd_command_complete(uint8_t cmd, const uint8_t* params, uint32_t n) {
    uint8_t resp[16];
    if (ob_cd_command(cmd, params, n, resp) != 3) return 0;
    for (int tries = 0; tries < 8; tries++) {
        int t = ob_cd_wait_int(resp, sizeof resp);
        ob_cd_ack();
        if (t == 2) return 1;
        if (t == 5 || t == 0) return 0;
    }
    return 0;
}

int ob_cd_init(void) {
    ob_cd_bank(1);
    OB_IO8(CD_REG2) = 0x1F; /* interrupt enables; the CPU line itself stays masked */
    ob_cd_ack();
    uint8_t mode = 0x80; /* double speed, 2048-byte data sectors */
    s_cd_ready = ob_cd_command_complete(0x0A, NULL, 0) && ob_cd_command(0x0E, &mode, 1, NULL) == 3;
    return s_cd_ready;
}

int ob_cd_get_status(void) { return s_cd_stat; }

static uint8_t ob_bcd(uint32_t v) { return (uint8_t)(((v / 10u) << 4) | (v % 10u)); }

static void ob_cd_pause(void) {
    uint8_t resp[16];
    ob_cd_ack();
    OB_IO8(CD_REG1) = 0x09;
    for (int tries = 0; tries < 16; tries++) {
        int t = ob_cd_wait_int(resp, sizeof resp);
        ob_cd_ack();
        if (t == 2 || t == 5 || t == 0) return;
    }
}

/* Reads count 2048-byte sectors from lba into dst; 1 on success. */
int ob_cd_read_sectors(uint32_t lba, uint32_t count, void* dst) {
    uint8_t* out = dst;
    if (!s_cd_ready && !ob_cd_init()) return 0;
    if (count == 0) return 1;
    uint32_t f = lba + 150u;
    uint8_t loc[3] = {ob_bcd(f / 4500u), ob_bcd((f / 75u) % 60u), ob_bcd(f % 75u)};
    uint8_t resp[16];
    if (ob_cd_command(0x02, loc, 3, resp) != 3) return 0;
    if (ob_cd_command(0x06, NULL, 0, resp) != 3) return 0;
    uint32_t done = 0;
    while (done < count) {
        int t = ob_cd_wait_int(resp, sizeof resp);
        if (t != 1) {
            ob_cd_ack();
            break;
        }
        OB_IO8(CD_REG3) = 0x80; /* BFRD: the sector buffer is read through RDDATA */
        for (uint32_t n = 0; n < OB_CD_SPIN && !(OB_IO8(CD_HSTS) & 0x40u); n++) {}
        for (uint32_t i = 0; i < 2048u; i++) out[done * 2048u + i] = OB_IO8(CD_REG2);
        OB_IO8(CD_REG3) = 0x00;
        ob_cd_ack();
        done++;
    }
    ob_cd_pause();
    return done == count;
}
