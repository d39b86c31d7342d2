/* CD-ROM controller ports: the register banks behind 0x1F801800-0x1F801803, the response FIFO
 * and interrupt presentation (a response reaches interrupt line 2 once, 5000 cycles after it was
 * made), acknowledge, the one-slot command queue, the tray cycle, and `cdrom_init`. */
#include <string.h>

#include "cdrom_internal.h"
#include "cpu_state.h"
#include "event_ring.h"
#include "interrupts.h"
#include "psx_device_service.h"
#include "spu_state.h"

/* The volume matrices start at unity and survive `cdrom_init`. */
CdromController g_cd = {
    .cd_pending_vol = {0x80, 0x00, 0x00, 0x80},
    .cd_decode_vol = {0x80, 0x00, 0x00, 0x80},
    .irq_enable = 0x1F,
    .s_setloc_lba = -1,
    .last_sector_lba = -1,
    .xa_stream_file = 0xFF,
    .xa_stream_channel = 0xFF,
    .xa_stream_coding = 0xFF,
};

/* The tray counts as open for the whole countdown from `begin_tray_open_cycle` until
   `process_lid_state` clears `closing`, so a mounted image reads as absent during that time. */
int cd_tray_open(void) { return g_cd.s_lid.closing != 0; }

int cdrom_has_disc(void) { return g_cd.iso_handle != NULL && !cd_tray_open(); }

int cd_read_position_lba(void) { return cd_msf_lba(g_cd.read_min, g_cd.read_sec, g_cd.read_sect); }

/* ---- Responses and interrupts ---------------------------------------------------------------- */

void cd_response_clear(void) {
    g_cd.response_read = 0;
    g_cd.response_count = 0;
}

/* The FIFO fills from index 0 and does not wrap: bytes past the sixteenth are dropped, and room
   returns only with `cd_response_clear`. */
void cd_response_push(uint8_t b) {
    if (g_cd.response_count < 16) g_cd.response_fifo[g_cd.response_count++] = b;
}

/* Offers the current response's interrupt to the interrupt controller; `after_response` notes a
 * masked interrupt in the trace. */
static void fire_cdrom_irq(int after_response) {
    if (g_cd.irq_flag == 0) return;
    /* A masked code leaves the latch clear, so it is held rather than lost, and a later call
       raises it once the guest enables it. Code 5 with the mask at 0x02 gives 0 and waits; with
       0x04 it passes. */
    if ((g_cd.irq_flag & g_cd.irq_enable & 7u) == 0) {
        if (after_response) trace_cdrom(CD_TR_IRQ_MASKED, 0, g_cd.irq_flag, 0);
        return;
    }
    /* `set_irq` has just moved the due time into the future, so its own call ends here; the raise
       comes from a later `present_cdrom_irq` in `cdrom_advance`. */
    if (psx_cycle_count < g_cd.cdrom_irq_present_due) return;
    /* `present_cdrom_irq` runs twice in each device step; without the latch one response would
       raise the line again and again until acknowledged. */
    if (g_cd.cdrom_intc_request_latched) return;
    psx_irq_raise(PSX_IRQ_CDROM, g_cd.irq_flag);
    g_cd.cdrom_intc_request_latched = 1;
    g_cd.cdrom_intc_latched_generation = g_cd.cdrom_irq_generation;
    event_ring_record(EVENT_RING_ISTAT_RAISE, PSX_IRQ_CDROM);
    trace_cdrom(CD_TR_FIRE_IRQ, 0, g_cd.irq_flag, 0);
    if (g_cd.irq_flag == 1) cd_timing_note_intc();
}

void present_cdrom_irq(void) { fire_cdrom_irq(0); }

uint32_t g_cd_overwrite_count;
uint8_t g_cd_overwrite_first_prev, g_cd_overwrite_first_new, g_cd_overwrite_last_prev,
    g_cd_overwrite_last_new;
uint32_t g_cd_overwrite_first_frame, g_cd_overwrite_last_frame;

/* A new interrupt code replaces one the guest has not acknowledged yet: counted with the first
 * and the last case, for the debug server. */
static void note_overwrite(uint8_t prev, uint8_t type) {
    const uint32_t frame = (uint32_t)s_frame_count;
    if (g_cd_overwrite_count++ == 0) {
        g_cd_overwrite_first_prev = prev;
        g_cd_overwrite_first_new = type;
        g_cd_overwrite_first_frame = frame;
    }
    g_cd_overwrite_last_prev = prev;
    g_cd_overwrite_last_new = type;
    g_cd_overwrite_last_frame = frame;
}

/* Runs after `cd_respond` has filled the FIFO. The old code must be noted before it is replaced,
   and clearing the latch gives the new response a raise of its own even if the former one was
   never acknowledged. */
static void set_irq(uint8_t type) {
    if (g_cd.irq_flag != 0) note_overwrite(g_cd.irq_flag, type);
    g_cd.irq_flag = type;
    g_cd.cdrom_irq_present_due = psx_cycle_count + CD_PRESENT_DELAY;
    g_cd.cdrom_intc_request_latched = 0;
    ++g_cd.cdrom_irq_generation;
    trace_cdrom(CD_TR_SET_IRQ, 0, type, 0);
    event_ring_record_aux(EVENT_RING_DEQ, 19, type);
    fire_cdrom_irq(1);
}

void cd_respond(const uint8_t* bytes, int n, uint8_t type) {
    cd_response_clear();
    for (int i = 0; i < n; ++i) cd_response_push(bytes[i]);
    set_irq(type);
}

void cd_respond_stat(uint8_t type) { cd_respond(&g_cd.stat_reg, 1, type); }

/* ---- Tray cycle ------------------------------------------------------------------------------ */

static void tray_open_notice(void) {
    static const uint8_t notice[2] = {0x11, 0x08};
    cd_respond(notice, 2, 5);
    g_cd.s_lid_irq_pending = 0;
}

void begin_tray_open_cycle(void) {
    psx_devices_settle(); /* the host may open the tray between two service points */
    cd_stop_read();
    cd_stop_all_audio();
    g_cd.stat_reg = CD_STAT_SHELL | CD_STAT_ERROR;
    g_cd.s_lid.close_due = psx_cycle_count + CD_TRAY_CYCLE;
    g_cd.s_lid.closing = 1;
    g_cd.s_lid.shell_latch = 1;
    /* Set before the test below, so the notice is kept when an interrupt is still unacknowledged;
       `acknowledge` or `process_lid_state` then sends it. */
    g_cd.s_lid_irq_pending = 1;
    g_cd.pending_dataready = 0;
    g_cd.pending_dataready_stat = 0;
    g_cd.pending_present_due = 0;
    cd_timing_drop_deferred();
    trace_cdrom(CD_TR_OVERWRITE, 0, CD_TRAY_CYCLE, 0);
    if (g_cd.irq_flag == 0) tray_open_notice();
    psx_devices_note_touched();
}

void process_lid_state(void) {
    if (g_cd.s_lid_irq_pending) {
        /* The closing waits behind the notice, so the guest always sees the tray open first. */
        if (g_cd.irq_flag != 0) return;
        tray_open_notice();
    }
    if (g_cd.s_lid.closing && psx_cycle_count >= g_cd.s_lid.close_due) {
        const int disc = g_cd.iso_handle != NULL;
        g_cd.s_lid.closing = 0;
        g_cd.s_lid.close_due = 0;
        /* Keeps bits 1 to 4 and drops the rest, the error bit among them. Bit 0x10 stays set after
           closing and 0x02 is added only with a disc: 0x11 becomes 0x12 with an image mounted,
           0x10 without. */
        g_cd.stat_reg = (uint8_t)((g_cd.stat_reg & 0x1Eu) | (disc ? 0x12u : 0x10u));
        trace_cdrom(CD_TR_TRAY_CLOSED, 0, (uint32_t)disc, 0);
    }
}

/* ---- Command entry and acknowledge ----------------------------------------------------------- */

static void command_entry(uint8_t cmd) {
    /* A command runs at once only while no interrupt is outstanding; otherwise it waits for
       `cd_run_queued`, since its response would replace the one the guest has still to take. */
    if (g_cd.irq_flag == 0) {
        exec_command(cmd);
        return;
    }
    /* One queue slot: a later command replaces an earlier one that has not run. */
    g_cd.queued_cmd.cmd = cmd;
    memcpy(g_cd.queued_cmd.params, g_cd.param_fifo, sizeof g_cd.queued_cmd.params);
    g_cd.queued_cmd.param_count = g_cd.param_count;
    g_cd.queued_cmd.queued = 1;
    g_cd.param_count = 0;
    trace_cdrom(CD_TR_QUEUE, 0, cmd, 0);
    record_command_history(CD_TR_QUEUE, cmd, g_cd.queued_cmd.params, g_cd.queued_cmd.param_count);
    cd_bisect_cmd_log("QUEUE", cmd, g_cd.queued_cmd.params, g_cd.queued_cmd.param_count, 0, -1);
}

void cd_run_queued(void) {
    if (!g_cd.queued_cmd.queued || g_cd.irq_flag != 0) return;
    memcpy(g_cd.param_fifo, g_cd.queued_cmd.params, sizeof g_cd.param_fifo);
    g_cd.param_count = g_cd.queued_cmd.param_count;
    const uint8_t cmd = g_cd.queued_cmd.cmd;
    memset(&g_cd.queued_cmd, 0, sizeof g_cd.queued_cmd);
    exec_command(cmd);
}

/* Each set bit in `v` clears the same bit of the code, so code 3 acknowledged with 0x01 leaves 2
   and still blocks. Once the code is 0, waiting work follows in order: tray notice, due `pending`
   work, queued command. An interrupt raised by one holds back those behind it. */
static void acknowledge(uint8_t v) {
    const uint8_t before = g_cd.irq_flag;
    g_cd.irq_flag = (uint8_t)(g_cd.irq_flag & ~(v & 0x1Fu));
    if ((before & 0x1Fu) != 0 && (g_cd.irq_flag & 0x1Fu) == 0) {
        g_cd.cdrom_intc_request_latched = 0;
        if (g_cd.s_lid_irq_pending) tray_open_notice();
    }
    if (v & 0x40u) g_cd.param_count = 0;
    /* The held INT1 follows 500 cycles after the acknowledge rather than at once. A due time
       already set is left alone, so repeated acknowledges do not push it back. */
    if (g_cd.pending_dataready && g_cd.pending_present_due == 0)
        g_cd.pending_present_due = psx_cycle_count + 500u;
    if (cd_pending_due()) {
        if (g_cd.irq_flag != 0) return;
        process_pending();
    }
    cd_run_queued();
}

/* ---- Port access ----------------------------------------------------------------------------- */

static int port_of(uint32_t address) {
    /* Masking off the top three address bits folds the segment mirrors together: 0xBF801803
       matches 0x1F801800 and gives port 3. */
    return ((address & 0x1FFFFFFCu) == 0x1F801800u) ? (int)(address & 3u) : -1;
}

/* Bits 0x08 and 0x10 describe the parameter FIFO (empty, has room), 0x20 unread response bytes,
   0x40 unread sector data and 0x80 a queued command. An idle controller with bank 0 selected reads
   0x18. */
static uint8_t status_register(void) {
    uint8_t s = g_cd.index_reg;
    if (g_cd.param_count == 0) s |= 0x08u;
    if (g_cd.param_count < 16) s |= 0x10u;
    if (g_cd.response_read < g_cd.response_count) s |= 0x20u;
    if (g_cd.request_reg & 0x80u) {
        if (cd_slot_unread(cd_current_slot())) {
            s |= 0x40u;
        } else {
            for (int i = 0; i < CD_RING_SLOTS; ++i) {
                if (i != (g_cd.s_ring_read & 7) && cd_slot_unread(&g_cd.s_sector_ring[i])) {
                    cd_count_starved();
                    break;
                }
            }
        }
    }
    if (g_cd.queued_cmd.queued) s |= 0x80u;
    return s;
}

static uint8_t data_byte(void) {
    CdromSlot* slot = cd_current_slot();
    if (!(g_cd.request_reg & 0x80u)) return 0;
    /* The data port and `cdrom_dma_read` share `pos`, so each goes on where the other stopped. */
    if (cd_slot_unread(slot)) return slot->data[slot->pos++];
    if (g_cd.s_ring_read != g_cd.s_ring_write) cd_count_starved();
    return 0;
}

/* Reads have side effects: port 1 takes a response byte and port 2 a data byte, so an extra read,
   say from a debugger, changes what the guest sees next. */
uint8_t cdrom_read(uint32_t address) {
    const int port = port_of(address);
    uint8_t v = 0;
    switch (port) {
    case 0: v = status_register(); break;
    case 1:
        if (g_cd.response_read < g_cd.response_count) v = g_cd.response_fifo[g_cd.response_read++];
        break;
    case 2: v = data_byte(); break;
    case 3: v = (g_cd.index_reg & 1u) ? (uint8_t)(g_cd.irq_flag | 0xE0u) : g_cd.irq_enable; break;
    default: return 0;
    }
    trace_cdrom(CD_TR_READ, address, v, 1);
    return v;
}

void cdrom_write(uint32_t address, uint32_t value, int width) {
    (void)width;
    const int port = port_of(address);
    const uint8_t v = (uint8_t)value;
    if (port < 0) return;
    trace_cdrom(CD_TR_WRITE, address, v, 1);
    const int idx = g_cd.index_reg;
    switch (port) {
    case 0: g_cd.index_reg = v & 3u; break;
    case 1:
        if (idx == 0)
            command_entry(v);
        else if (idx == 3)
            g_cd.cd_pending_vol[3] = v;
        break;
    case 2:
        if (idx == 0) {
            if (g_cd.param_count < 16) g_cd.param_fifo[g_cd.param_count++] = v;
        } else if (idx == 1) {
            /* Unmasking raises nothing here; a response held by the old mask goes out at the next
               `present_cdrom_irq` after its delay. */
            g_cd.irq_enable = v & 0x1Fu;
        } else if (idx == 2) {
            g_cd.cd_pending_vol[0] = v;
        } else {
            g_cd.cd_pending_vol[2] = v;
        }
        break;
    case 3:
        if (idx == 0) {
            g_cd.request_reg = v;
            /* Dropping the data request rewinds the current sector so it can be read again. */
            if (!(v & 0x80u)) cd_current_slot()->pos = 0;
        } else if (idx == 1) {
            acknowledge(v);
        } else if (idx == 2) {
            g_cd.cd_pending_vol[1] = v;
        } else if (v & 0x20u) {
            /* The bank writes above only stage single volumes. Copying all four at once keeps
               `cd_decode_vol` from holding a half-changed matrix. */
            memcpy(g_cd.cd_decode_vol, g_cd.cd_pending_vol, 4);
        }
        break;
    default: break;
    }
}

/* ---- Reset ------------------------------------------------------------------------------------ */

void cdrom_init(const char* image_path) {
    /* Volumes, speed settings other than the divisor and the timing records survive a reset. */
    uint8_t pending_vol[4], decode_vol[4];
    memcpy(pending_vol, g_cd.cd_pending_vol, 4);
    memcpy(decode_vol, g_cd.cd_decode_vol, 4);
    IsoHandle disc = g_cd.iso_handle;
    /* The wipe also clears the disc handle and the -1 and 0xFF markers, so the handle waits in a
       local and the markers are set again below. */
    memset(&g_cd, 0, sizeof g_cd);
    memcpy(g_cd.cd_pending_vol, pending_vol, 4);
    memcpy(g_cd.cd_decode_vol, decode_vol, 4);
    g_cd.last_sector_lba = -1;
    g_cd.irq_enable = 0x1F;
    g_cd.s_setloc_lba = -1;
    g_cd.pending_dataready_slot = 0;
    g_cd.xa_stream_file = g_cd.xa_stream_channel = g_cd.xa_stream_coding = 0xFF;
    g_disc_speed_divisor = 1;
    spu_cd_audio_reset();
    cd_warm_routes_clear();
    cd_timing_drop_deferred();
    /* A null path is a reset that keeps the mounted image; a given path closes the old image
       before opening the new one. If no handle results, the status shows the shell open. */
    if (image_path != NULL) {
        if (disc != NULL) iso_close(disc);
        disc = iso_open(image_path);
    }
    g_cd.iso_handle = disc;
    g_cd.stat_reg = disc != NULL ? CD_STAT_MOTOR : CD_STAT_SHELL;
    cd_debug_clear_on_init();
    trace_cdrom(CD_TR_INIT, 0, disc != NULL ? 1u : 0u, 0);
}
