/* Guest program: finds DATA.BIN in the disc's ISO9660 root and reads it whole through the CD-ROM
   ports (Setmode, Setloc, ReadN with one INT1 per sector, the data port, Pause), polling the
   interrupt flag with interrupts off, then checks every byte against the pattern the build wrote
   and GetlocL against the last sector read. */
#include "guest.h"

#define CD_PORT(n) (*(volatile uint8_t*)(0x1F801800u + (n)))
#define POLL_LIMIT 20000000u

static uint8_t s_sector[2048];
static uint8_t s_resp[16];
static int s_resp_n;

/* The pattern the build wrote into DATA.BIN. */
static uint8_t pattern(uint32_t i) { return (uint8_t)(i * 7u + (i >> 8) * 3u + 1u); }

static void cd_index(int i) { CD_PORT(0) = (uint8_t)i; }

static void cd_ack(void) {
    cd_index(1);
    CD_PORT(3) = 0x1F;
    cd_index(0);
}

/* Waits for the next interrupt, takes its response bytes; returns its type (0 on a timeout). */
static int cd_wait(void) {
    uint32_t n = 0;
    int type = 0;
    cd_index(1);
    while ((type = CD_PORT(3) & 7) == 0) {
        if (++n == POLL_LIMIT) {
            cd_index(0);
            return 0;
        }
    }
    cd_index(0);
    s_resp_n = 0;
    while ((CD_PORT(0) & 0x20) && s_resp_n < 16) s_resp[s_resp_n++] = CD_PORT(1);
    return type;
}

static int cd_command(uint8_t cmd, const uint8_t* params, int count) {
    cd_index(0);
    for (int i = 0; i < count; ++i) CD_PORT(2) = params[i];
    CD_PORT(1) = cmd;
    const int type = cd_wait();
    cd_ack();
    return type;
}

static uint8_t bcd(uint32_t n) { return (uint8_t)((n / 10u) * 16u + n % 10u); }

static int cd_setloc(uint32_t lba) {
    const uint32_t a = lba + 150u;
    const uint8_t msf[3] = {bcd(a / 4500u), bcd((a / 75u) % 60u), bcd(a % 75u)};
    return cd_command(0x02, msf, 3) == 3;
}

/* Reads `count` sectors from `lba` in one stream; `sink` takes each sector. */
static int cd_read(uint32_t lba, uint32_t count, void (*sink)(uint32_t index)) {
    if (!cd_setloc(lba) || cd_command(0x06, 0, 0) != 3) return 0;
    for (uint32_t k = 0; k < count; ++k) {
        if (cd_wait() != 1) return 0;
        CD_PORT(3) = 0x80; /* request the sector's data */
        for (int i = 0; i < 2048; ++i) s_sector[i] = CD_PORT(2);
        CD_PORT(3) = 0x00;
        cd_ack();
        sink(k);
    }
    if (cd_command(0x09, 0, 0) != 3) return 0;
    if (cd_wait() != 2) return 0;
    cd_ack();
    return 1;
}

static uint32_t le32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static uint8_t s_dir[2048];
static uint32_t s_file_size, s_bad, s_checked;

static void keep_sector(uint32_t index) {
    (void)index;
    memcpy(s_dir, s_sector, sizeof s_dir);
}

static void check_sector(uint32_t index) {
    for (uint32_t i = 0; i < 2048u; ++i) {
        const uint32_t at = index * 2048u + i;
        if (at >= s_file_size) break;
        if (s_sector[i] != pattern(at)) ++s_bad;
        ++s_checked;
    }
}

int main(void) {
    static const uint8_t mode[1] = {0x80};
    guest_check("cdrom_init", cd_command(0x0A, 0, 0) == 3 && cd_wait() == 2);
    cd_ack();
    guest_check("cdrom_setmode", cd_command(0x0E, mode, 1) == 3);

    /* Primary volume descriptor, then the root directory's first sector. */
    if (!guest_check("cdrom_read_pvd",
                     cd_read(16, 1, keep_sector) && memcmp(s_dir + 1, "CD001", 5) == 0))
        return 0;
    const uint32_t root_lba = le32(s_dir + 156 + 2);
    if (!guest_check("cdrom_read_root", cd_read(root_lba, 1, keep_sector))) return 0;
    uint32_t file_lba = 0;
    for (uint32_t off = 0; off < 2048u && s_dir[off] != 0; off += s_dir[off]) {
        const uint8_t name_len = s_dir[off + 32];
        if (name_len == 10 && memcmp(s_dir + off + 33, "DATA.BIN;1", 10) == 0) {
            file_lba = le32(s_dir + off + 2);
            s_file_size = le32(s_dir + off + 10);
        }
    }
    if (!guest_check("cdrom_find_file", file_lba != 0 && s_file_size != 0)) return 0;
    guest_printf("DATA.BIN at %u, %u bytes\n", file_lba, s_file_size);

    const uint32_t sectors = (s_file_size + 2047u) / 2048u;
    guest_check("cdrom_read_file", cd_read(file_lba, sectors, check_sector));
    guest_printf("checked %u bytes, %u wrong\n", s_checked, s_bad);
    guest_check("cdrom_file_bytes", s_checked == s_file_size && s_bad == 0);

    /* GetlocL names the last sector read: its absolute address in BCD, mode 2. */
    const uint32_t last = file_lba + sectors - 1u + 150u;
    const int type = cd_command(0x10, 0, 0);
    guest_check("cdrom_getlocl", type == 3 && s_resp_n == 8 && s_resp[0] == bcd(last / 4500u) &&
                                     s_resp[1] == bcd((last / 75u) % 60u) &&
                                     s_resp[2] == bcd(last % 75u) && s_resp[3] == 2);
    return 0;
}
