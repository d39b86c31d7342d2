/* Pads and memory cards over serial port 0, by polling: InitPAD2/StartPAD2 buffers filled at
 * every VBlank, PAD_init2/PAD_dr, and the basic card calls (_card_info, _card_read,
 * _card_write, _card_status/_card_wait) that transfer one 128-byte sector at once. _card_read
 * and _card_write deliver the low-level card events (F0000011h: 4 done, 100h no answer, 8000h
 * error), _card_info the higher-level ones (F4000001h: the same, and 2000h for a card without
 * the "MC" mark), as SDK card libraries wait for them. The card's changed flag is not modelled:
 * no call reports a new card. */
#include "ob_kernel.h"
#include "ob_pad_dr.h"

#define SIO_DATA 0x1F801040u
#define SIO_STAT 0x1F801044u
#define SIO_MODE 0x1F801048u
#define SIO_CTRL 0x1F80104Au
#define SIO_BAUD 0x1F80104Eu
#define OB_SIO_SPIN 4000u

static uint8_t* s_pad_buf[2];
static uint32_t s_pad_size[2];
static int s_pad_started;
static int s_pad_enable = 1;
static int s_sio_busy;
static uint32_t* s_pad_dr_dest;
static uint8_t s_pad_internal[2][0x22];
static uint32_t s_card_last_error[2];
static uint32_t s_card_last_port;

static void ob_sio_reset(void) {
    OB_IO16(SIO_CTRL) = 0x40u;
    OB_IO16(SIO_MODE) = 0x000Du;
    OB_IO16(SIO_BAUD) = 0x0088u;
    OB_IO16(SIO_CTRL) = 0;
}

static void ob_sio_select(uint32_t port) {
    OB_IO16(SIO_CTRL) = (uint16_t)(0x1003u | ((port & 1u) << 13));
}

static void ob_sio_deselect(void) { OB_IO16(SIO_CTRL) = 0; }

/* Sends one byte and returns the byte received (-1 when nothing arrives). With want_ack, waits
 * for the device's /ACK and returns -2 when it never comes (the device has finished). */
static int ob_sio_xfer(uint8_t out, int want_ack) {
    uint32_t n;
    for (n = 0; n < OB_SIO_SPIN && !(OB_IO16(SIO_STAT) & 1u); n++) {}
    OB_IO8(SIO_DATA) = out;
    for (n = 0; n < OB_SIO_SPIN && !(OB_IO16(SIO_STAT) & 2u); n++) {}
    if (!(OB_IO16(SIO_STAT) & 2u)) return -1;
    int in = OB_IO8(SIO_DATA);
    if (want_ack) {
        for (n = 0; n < OB_SIO_SPIN; n++) {
            if ((OB_IO16(SIO_STAT) & 0x80u) || (OB_IO32(OB_I_STAT) & 0x80u)) break;
        }
        OB_IO16(SIO_CTRL) |= 0x10u;
        OB_IO32(OB_I_STAT) = ~0x80u;
        if (n == OB_SIO_SPIN) return -2;
    }
    return in;
}

/* Reads one pad into buf (status, id, data): status 0 ok, 0xFF no answer. */
static void ob_pad_read(uint32_t port, uint8_t* buf, uint32_t size) {
    uint8_t tmp[0x22];
    for (uint32_t i = 0; i < sizeof tmp; i++) tmp[i] = 0xFF;
    ob_sio_select(port);
    int ok = 0;
    if (ob_sio_xfer(0x01, 1) >= 0) {
        int id = ob_sio_xfer(0x42, 1);
        int z = id >= 0 ? ob_sio_xfer(0x00, 1) : -1;
        if (id >= 0 && z == 0x5A) {
            uint32_t words = (uint32_t)id & 0xFu;
            uint32_t bytes = words ? words * 2u : 32u;
            tmp[1] = (uint8_t)id;
            uint32_t i = 0;
            for (; i < bytes && i + 2u < sizeof tmp; i++) {
                int b = ob_sio_xfer(0x00, i + 1u < bytes);
                if (b < 0 && b != -2) break;
                tmp[2 + i] = (uint8_t)(b < 0 ? 0xFF : b);
                if (b == -2) {
                    i++;
                    break;
                }
            }
            ok = i == bytes;
        }
    }
    ob_sio_deselect();
    tmp[0] = ok ? 0x00 : 0xFF;
    if (!ok) tmp[1] = 0xFF;
    for (uint32_t i = 0; i < size && i < sizeof tmp; i++) buf[i] = tmp[i];
}

void ob_pad_card_vblank(void) {
    if (!s_pad_started || !s_pad_enable || s_sio_busy) return;
    for (uint32_t p = 0; p < 2u; p++)
        if (s_pad_buf[p])
            ob_pad_read(p, s_pad_buf[p], s_pad_size[p] < 0x22u ? s_pad_size[p] : 0x22u);
    if (s_pad_dr_dest) *s_pad_dr_dest = ob_pad_dr();
}

int ob_init_pad2(uint8_t* b1, uint32_t s1, uint8_t* b2, uint32_t s2) {
    s_pad_buf[0] = b1;
    s_pad_buf[1] = b2;
    s_pad_size[0] = s1;
    s_pad_size[1] = s2;
    for (uint32_t i = 0; b1 && i < s1; i++) b1[i] = 0;
    for (uint32_t i = 0; b2 && i < s2; i++) b2[i] = 0;
    s_pad_enable = 1;
    ob_sio_reset();
    return 1;
}

int ob_start_pad2(void) {
    s_pad_started = 1;
    OB_IO32(OB_I_MASK) |= 1u;
    return 1;
}

int ob_stop_pad2(void) {
    s_pad_started = 0;
    return 1;
}

int ob_pad_init2(uint32_t type, uint32_t* dest, uint32_t u1, uint32_t u2) {
    (void)u1;
    (void)u2;
    if (type != 0x20000000u && type != 0x20000001u) return 0;
    ob_init_pad2(s_pad_internal[0], 0x22, s_pad_internal[1], 0x22);
    ob_start_pad2();
    s_pad_dr_dest = dest;
    return 2;
}

/* Pad 1 buttons in the low half, pad 2 in the high half (ob_pad_dr_halfword). */
uint32_t ob_pad_dr(void) {
    return ob_pad_dr_halfword(s_pad_internal[0]) | ob_pad_dr_halfword(s_pad_internal[1]) << 16;
}

int ob_init_card2(uint32_t pad_enable) {
    s_pad_enable = pad_enable != 0;
    ob_sio_reset();
    return 1;
}

int ob_start_card2(void) { return 1; }
int ob_stop_card2(void) { return 1; }
int ob_bu_init(void) { return 1; }
/* The port (00h or 10h) of the most recent card command. */
int ob_card_chan(void) { return (int)s_card_last_port; }
int ob_new_card(void) { return 1; }

#define OB_CARD_DONE 0x0004u
#define OB_CARD_NO_ANSWER 0x0100u
#define OB_CARD_UNFORMATTED 0x2000u
#define OB_CARD_ERROR 0x8000u

static void ob_card_note(uint32_t slot, uint32_t spec) {
    s_card_last_error[slot] = spec == OB_CARD_DONE ? 0u : spec;
    s_card_last_port = slot << 4;
}

/* One card command header: 81h, cmd, then the two ID bytes. 1 on success. */
static int ob_card_begin(uint32_t slot, uint8_t cmd) {
    ob_sio_select(slot);
    if (ob_sio_xfer(0x81, 1) < 0) return 0;
    if (ob_sio_xfer(cmd, 1) < 0) return 0;
    if (ob_sio_xfer(0x00, 1) != 0x5A) return 0;
    if (ob_sio_xfer(0x00, 1) != 0x5D) return 0;
    return 1;
}

/* One sector read; the event spec of its outcome. */
static uint32_t ob_card_read_sector(uint32_t slot, uint32_t sector, uint8_t* dst) {
    s_sio_busy = 1;
    uint32_t spec = OB_CARD_NO_ANSWER;
    if (ob_card_begin(slot, 0x52)) {
        spec = OB_CARD_ERROR;
        uint8_t msb = (uint8_t)(sector >> 8), lsb = (uint8_t)sector;
        ob_sio_xfer(msb, 1);
        ob_sio_xfer(lsb, 1);
        int a1 = ob_sio_xfer(0, 1), a2 = ob_sio_xfer(0, 1);
        int m = ob_sio_xfer(0, 1), l = ob_sio_xfer(0, 1);
        if (a1 == 0x5C && a2 == 0x5D && m == msb && l == lsb) {
            uint8_t chk = msb ^ lsb;
            int good = 1;
            for (uint32_t i = 0; i < 128u; i++) {
                int b = ob_sio_xfer(0, 1);
                if (b < 0) good = 0;
                dst[i] = (uint8_t)b;
                chk ^= (uint8_t)b;
            }
            int c = ob_sio_xfer(0, 1);
            int end = ob_sio_xfer(0, 0);
            if (good && c == chk && end == 0x47) spec = OB_CARD_DONE;
        }
    }
    ob_sio_deselect();
    s_sio_busy = 0;
    ob_card_note(slot, spec);
    return spec;
}

int ob_card_read(uint32_t port, uint32_t sector, uint8_t* dst) {
    uint32_t slot = (port >> 4) & 1u;
    if (sector > 0x3FFu || dst == NULL) {
        ob_card_note(slot, OB_CARD_ERROR);
        ob_event_deliver(&g_ob_events, 0xF0000011u, OB_CARD_ERROR);
        return 0;
    }
    ob_event_deliver(&g_ob_events, 0xF0000011u, ob_card_read_sector(slot, sector, dst));
    return 1;
}

int ob_card_write(uint32_t port, uint32_t sector, const uint8_t* src) {
    uint32_t slot = (port >> 4) & 1u;
    if (sector > 0x3FFu || src == NULL) {
        ob_card_note(slot, OB_CARD_ERROR);
        ob_event_deliver(&g_ob_events, 0xF0000011u, OB_CARD_ERROR);
        return 0;
    }
    s_sio_busy = 1;
    uint32_t spec = OB_CARD_NO_ANSWER;
    if (ob_card_begin(slot, 0x57)) {
        uint8_t msb = (uint8_t)(sector >> 8), lsb = (uint8_t)sector;
        uint8_t chk = msb ^ lsb;
        ob_sio_xfer(msb, 1);
        ob_sio_xfer(lsb, 1);
        for (uint32_t i = 0; i < 128u; i++) {
            ob_sio_xfer(src[i], 1);
            chk ^= src[i];
        }
        ob_sio_xfer(chk, 1);
        int a1 = ob_sio_xfer(0, 1), a2 = ob_sio_xfer(0, 1);
        int end = ob_sio_xfer(0, 0);
        spec = (a1 == 0x5C && a2 == 0x5D && end == 0x47) ? OB_CARD_DONE : OB_CARD_ERROR;
    }
    ob_sio_deselect();
    s_sio_busy = 0;
    ob_card_note(slot, spec);
    ob_event_deliver(&g_ob_events, 0xF0000011u, spec);
    return 1;
}

/* Presence check: reads sector 0 and looks for the "MC" mark. */
int ob_card_info(uint32_t port) {
    static uint8_t sector[128];
    uint32_t slot = (port >> 4) & 1u;
    uint32_t spec = ob_card_read_sector(slot, 0, sector);
    if (spec == OB_CARD_DONE && (sector[0] != 'M' || sector[1] != 'C')) spec = OB_CARD_UNFORMATTED;
    ob_event_deliver(&g_ob_events, 0xF4000001u, spec);
    return 1;
}

/* The slot is port / 10h. 01h ready, 11h no answer (no card), 21h any other failure. */
int ob_card_status(uint32_t slot) {
    const uint32_t e = s_card_last_error[slot & 1u];
    return e == 0 ? 0x01 : (e == OB_CARD_NO_ANSWER ? 0x11 : 0x21);
}
int ob_card_wait(uint32_t slot) { return ob_card_status(slot); }
