/* Controllers behind the serial port: the digital (0x41), analog (0x73) and configuration (0xF3)
 * protocol with its commands and rumble motors, and the pad state the host sets every frame. */
#include <string.h>

#include "sio_internal.h"

/* Controller bytes arrive one at a time through pad_process_byte, which walks three states: 0
   waits for the 0x01 address, 1 takes the command and builds the complete answer in pad_response,
   2 returns that answer byte by byte while reading the incoming bytes as parameters. Replies leave
   through sio_answer, whose second argument is 1 while the exchange goes on. Host setters change
   the per-pad arrays at any moment, but on_command copies buttons and sticks once, so a change
   made during an exchange shows in the next poll. Configuration mode, analog mode and the rumble
   map outlive an exchange; only pad_reset and the paths that set them change them. */
static uint16_t pad_buttons[4];
/* Stored as left x, left y, right x, right y, while the answer sends the right stick first; 0x80
   is the centre. */
static uint8_t pad_stick[4][4];
uint8_t pad_analog[4];
uint8_t pad_connected;
static uint8_t pad_supports_config[4];
uint8_t pad_in_config[4];
/* While set, a host request in pad_type_req stays pending instead of changing the mode; command
   0x44 sets and clears it. */
static uint8_t analog_mode_locked[4];
/* -1 means no request, 0 asks for digital and 1 for analog. */
int8_t pad_type_req[4];
/* Entry n says which motor the poll's parameter at answer index n + 2 drives: 0 the small one, 1
   the large one, other values neither. */
uint8_t pad_rumble_map[4][6];
uint8_t pad_rumble_small[4], pad_rumble_large[4];
int pad_state;
int pad_active_logical;
uint8_t pad_current_cmd;
uint8_t pad_response[34];
uint8_t pad_response_len, pad_response_idx;
static int g_pad_legacy_cfg;
static int sio_multitap_analog_hack;

static int pad_ok(int pad) { return pad >= 0 && pad < 4; }

/* Ends only the exchange. The mode flags and the rumble map stay, since the guest enters
   configuration mode in one exchange and uses it in later ones. */
void pad_protocol_idle(void) {
    pad_state = 0;
    pad_response_len = 0;
    pad_response_idx = 0;
    pad_current_cmd = 0;
}

/* Buttons are active low, so 0xFFFF means nothing is pressed. No pad is connected afterwards;
   until the host connects one, state 0 leaves the 0x01 address without an acknowledge. */
void pad_reset(void) {
    for (int p = 0; p < 4; ++p) {
        pad_buttons[p] = 0xFFFFu;
        memset(pad_stick[p], 0x80, 4);
        pad_analog[p] = 0;
        pad_supports_config[p] = 1;
        pad_in_config[p] = 0;
        analog_mode_locked[p] = 0;
        pad_type_req[p] = -1;
        memset(pad_rumble_map[p], 0xFF, 6);
        pad_rumble_small[p] = pad_rumble_large[p] = 0;
    }
    pad_connected = 0;
    pad_active_logical = 0;
    memset(pad_response, 0, sizeof pad_response);
    pad_protocol_idle();
}

static void finish_exchange(void) {
    pad_protocol_idle();
    sio_answer(0xFF, 0);
}

/* Sends byte 0 at once as the reply to the command byte, which is why on_command has already set
   pad_response_idx to 1. The length must fit the 34-byte buffer; callers pass 4 or 8. */
static void set_answer(const uint8_t* bytes, uint8_t len) {
    memcpy(pad_response, bytes, len);
    pad_response_len = len;
    pad_state = 2;
    sio_answer(pad_response[0], 1);
}

static void answer_config(int p, uint8_t cmd) {
    static const uint8_t fixed[][8] = {
        {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, /* 0x44 */
        {0xF3, 0x5A, 0x03, 0x00, 0x01, 0x02, 0x01, 0x00}, /* 0x45 */
        {0xF3, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A}, /* 0x46 */
        {0xF3, 0x5A, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00}, /* 0x47 */
    };
    uint8_t a[8] = {0xF3, 0x5A, 0, 0, 0, 0, 0, 0};
    if (cmd >= 0x44 && cmd <= 0x47) {
        memcpy(a, fixed[cmd - 0x44], 8);
        if (cmd == 0x45) a[3] = pad_analog[p] ? 0x01 : 0x00;
    } else if (cmd == 0x4C) {
        a[5] = 0x04;
    } else if (cmd == 0x4D && !g_pad_legacy_cfg) {
        /* This copies the old map before on_answer_byte stores the new one, so the guest gets the
           previous mapping back while it writes its own. */
        memcpy(a + 2, pad_rumble_map[p], 6);
    }
    set_answer(a, 8);
}

static void on_command(uint8_t c) {
    pad_current_cmd = c;
    pad_response_idx = 1;
    int p = pad_active_logical;
    if (!pad_ok(p) || !(pad_connected & (1u << p))) {
        finish_exchange();
        return;
    }
    /* Configuration mode takes precedence over analog mode. The low nibble of the identifier
       counts the 16-bit words after 0x5A: 0x41 has one, 0x73 and 0xF3 have three. */
    uint8_t id = pad_in_config[p] ? 0xF3 : pad_analog[p] ? 0x73 : 0x41;
    uint8_t a[8] = {id,
                    0x5A,
                    (uint8_t)pad_buttons[p],
                    (uint8_t)(pad_buttons[p] >> 8),
                    pad_stick[p][2],
                    pad_stick[p][3],
                    pad_stick[p][0],
                    pad_stick[p][1]};
    if (c == 0x42) {
        /* A digital pad ends after the buttons; the sticks follow only in the 8-byte forms.
           Buttons go low byte first, so 0xFFFE is sent as 0xFE, 0xFF. */
        set_answer(a, (!pad_analog[p] && !pad_in_config[p]) ? 4 : 8);
        return;
    }
    if (!pad_supports_config[p]) {
        finish_exchange();
        return;
    }
    /* Outside configuration mode this answers exactly like a poll. The mode itself changes later,
       when on_answer_byte sees the parameter at index 2, so the answer under way keeps its old
       identifier and length. */
    if (c == 0x43) {
        if (g_pad_legacy_cfg) {
            const uint8_t legacy[8] = {0xF3, 0x5A, 0, 0, 0, 0, 0, 0};
            set_answer(legacy, 8);
        } else if (pad_in_config[p]) {
            memset(a + 2, 0, 6);
            set_answer(a, 8);
        } else {
            set_answer(a, pad_analog[p] ? 8 : 4);
        }
        return;
    }
    int listed;
    if (g_pad_legacy_cfg) {
        listed = c == 0x45 || c == 0x46 || c == 0x47 || c == 0x4C || c == 0x4D;
    } else {
        listed =
            pad_in_config[p] && ((c >= 0x44 && c <= 0x47) || c == 0x4C || c == 0x4D || c == 0x4F);
    }
    if (!listed) {
        finish_exchange();
        return;
    }
    answer_config(p, c);
}

/* The index is that of the answer byte about to be sent, so index 2 is the fourth byte of the
   exchange, after address, command and one filler. With a map starting 0x00, 0x01, a poll's byte
   at index 2 sets the small motor and the one at index 3 the large motor. */
static void on_answer_byte(uint8_t b) {
    int p = pad_active_logical;
    uint8_t i = pad_response_idx;
    if (pad_ok(p)) {
        if (pad_current_cmd == 0x42 && i >= 2 && i <= 7) {
            uint8_t m = pad_rumble_map[p][i - 2];
            if (m == 0)
                pad_rumble_small[p] = b;
            else if (m == 1)
                pad_rumble_large[p] = b;
        } else if (pad_current_cmd == 0x4D && i >= 2 && i <= 7) {
            pad_rumble_map[p][i - 2] = b;
        }
        if (!g_pad_legacy_cfg) {
            if (pad_current_cmd == 0x43 && i == 2) {
                /* A value other than 0x01 leaves configuration mode. */
                pad_in_config[p] = b == 0x01;
            } else if (pad_current_cmd == 0x44 && i == 2) {
                /* The guest's own choice of mode cancels a host request that is still waiting. */
                pad_analog[p] = b == 0x01;
                pad_type_req[p] = -1;
            } else if (pad_current_cmd == 0x44 && i == 3) {
                if (b == 0x03)
                    analog_mode_locked[p] = 1;
                else if (b == 0x02)
                    analog_mode_locked[p] = 0;
            }
        }
    }
    if (i >= pad_response_len) {
        finish_exchange();
        return;
    }
    pad_response_idx = (uint8_t)(i + 1);
    int more = pad_response_idx < pad_response_len;
    sio_answer(pad_response[i], more);
    /* With a 4-byte answer, index 3 is sent without a further acknowledge and the state returns to
       0, so the next byte is taken as an address. */
    if (!more) pad_protocol_idle();
}

void pad_process_byte(uint8_t b) {
    switch (pad_state) {
    case 0:
        /* Host requests are applied only between exchanges, so identifier and answer length cannot
           change halfway. A locked or configuring pad keeps its request for later. */
        for (int p = 0; p < 4; ++p) {
            if (pad_type_req[p] >= 0 && !analog_mode_locked[p] && !pad_in_config[p]) {
                pad_analog[p] = (uint8_t)pad_type_req[p];
                pad_type_req[p] = -1;
            }
        }
        if (b == 0x01 && (pad_connected & (1u << sio_selected_slot))) {
            pad_active_logical = sio_selected_slot;
            pad_state = 1;
            sio_answer(0xFF, 1);
        } else {
            sio_answer(0xFF, 0);
        }
        return;
    case 1: on_command(b); return;
    case 2: on_answer_byte(b); return;
    default: finish_exchange(); return;
    }
}

/* ---- State interface for the host ---- */

void sio_connect_pad(int pad) { sio_set_pad_connected(pad, 1); }

void sio_set_pad_connected(int pad, int connected) {
    if (!pad_ok(pad)) return;
    if (connected) {
        pad_connected |= (uint8_t)(1u << pad);
    } else {
        pad_connected &= (uint8_t) ~(1u << pad);
        pad_rumble_small[pad] = pad_rumble_large[pad] = 0;
    }
}

void sio_set_pad_config_capable(int pad, int capable) {
    if (!pad_ok(pad)) return;
    pad_supports_config[pad] = capable != 0;
    if (!capable) {
        pad_in_config[pad] = 0;
        pad_rumble_small[pad] = pad_rumble_large[pad] = 0;
    }
}

void sio_set_pad_state(uint16_t buttons) { pad_buttons[0] = buttons; }
void sio_set_pad_state_slot(int pad, uint16_t buttons) {
    if (pad_ok(pad)) pad_buttons[pad] = buttons;
}

void sio_set_pad_sticks(int pad, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (!pad_ok(pad)) return;
    pad_stick[pad][0] = lx;
    pad_stick[pad][1] = ly;
    pad_stick[pad][2] = rx;
    pad_stick[pad][3] = ry;
}

/* Switches the mode at once, even when the guest has locked it, and drops a pending request;
   sio_request_pad_type is the variant that respects the lock. */
void sio_set_pad_analog(int pad, int analog, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (!pad_ok(pad)) return;
    pad_analog[pad] = analog != 0;
    pad_type_req[pad] = -1;
    sio_set_pad_sticks(pad, lx, ly, rx, ry);
}

void sio_request_pad_type(int pad, int analog) {
    if (!pad_ok(pad)) return;
    /* Asking for the mode already in force clears an earlier opposite request. Both sides are
       reduced to 0 or 1 first, so 5 counts as analog. */
    pad_type_req[pad] = (int8_t)(((analog != 0) == (pad_analog[pad] != 0)) ? -1 : (analog != 0));
}

uint16_t sio_get_pad_buttons(void) { return pad_buttons[0]; }
int sio_get_pad_buttons_slot(int pad) { return pad_ok(pad) ? pad_buttons[pad] : -1; }
int sio_get_pad_connected(int pad) { return pad_ok(pad) ? (pad_connected >> pad) & 1 : 0; }
int sio_get_pad_analog(int pad) { return pad_ok(pad) ? pad_analog[pad] != 0 : 0; }

void sio_get_pad_sticks(int pad, uint8_t out[4]) {
    if (!out) return;
    if (pad_ok(pad))
        memcpy(out, pad_stick[pad], 4);
    else
        memset(out, 0x80, 4);
}

uint8_t sio_get_pad_rumble(int pad, uint8_t* small_motor, uint8_t* large_motor) {
    uint8_t s = 0, l = 0;
    if (pad_ok(pad) && (pad_connected & (1u << pad))) {
        s = pad_rumble_small[pad];
        l = pad_rumble_large[pad];
    }
    if (small_motor) *small_motor = s;
    if (large_motor) *large_motor = l;
    return l;
}

void sio_set_legacy_cfg(int on) {
    g_pad_legacy_cfg = on != 0;
    /* Legacy mode never updates this flag, so a pad left at 1 would keep answering polls as 0xF3. */
    memset(pad_in_config, 0, sizeof pad_in_config);
}
int sio_get_legacy_cfg(void) { return g_pad_legacy_cfg; }

void sio_set_multitap(int value) { (void)value; }
void sio_set_multitap_port(int value) { (void)value; }
int sio_get_multitap(void) { return 0; }
int sio_get_multitap_port(void) { return 0; }
int sio_pad_on_multitap(int pad) {
    (void)pad;
    return 0;
}
void sio_set_multitap_analog(int on) { sio_multitap_analog_hack = on; }
int sio_get_multitap_analog(void) { return sio_multitap_analog_hack; }

void sio_netplay_canonicalize_session_pads(int players) {
    pad_protocol_idle();
    sio_selected_slot = 0;
    pad_active_logical = 0;
    memset(pad_response, 0, sizeof pad_response);
    if (sio_active_device == SIO_DEV_PAD) sio_active_device = SIO_DEV_NONE;
    /* The count is held between 2 and 4: one player still connects pads 0 and 1, and seven connect
       all four. */
    int n = players < 4 ? players : 4;
    if (n < 2) n = 2;
    for (int p = 0; p < 4; ++p) {
        int on = p < n;
        if (on)
            pad_connected |= (uint8_t)(1u << p);
        else
            pad_connected &= (uint8_t) ~(1u << p);
        pad_analog[p] = 0;
        pad_buttons[p] = 0xFFFFu;
        pad_in_config[p] = 0;
        pad_type_req[p] = -1;
        pad_rumble_small[p] = pad_rumble_large[p] = 0;
        memset(pad_stick[p], 0x80, 4);
        if (on) {
            pad_supports_config[p] = 1;
            analog_mode_locked[p] = 0;
            memset(pad_rumble_map[p], 0xFF, 6);
        }
    }
}
