/* Interrupt controller: raising lines into I_STAT, mirroring pending unmasked lines into Cause
 * bit 10, the VBlank phase with its service (held back during exceptions and memory-card
 * transfers), the audio sample events, and the module's init, restore resync and getters. */
#include "exception_state.h"
#include "interrupts.h"

#include <stdlib.h>

#include "cpu_state.h"
#include "event_ring.h"
#include "psx_device_hooks.h"
#include "psx_device_service.h"
#include "psx_gpu_hooks.h"
#include "psx_parity_trace.h"
#include "root_counters.h"
#include "psx_env.h"

static uint32_t* s_cause_ptr;
static void (*s_midframe_audio_pump)(void);
static uint32_t cycles_since_vblank;
static uint32_t last_sio_seq_seen;
static uint64_t last_sio_progress_cycle;
uint64_t g_vblank_raise_count;
int dispatch_count;
static int s_spu_sample_events = -1;

static uint64_t g_spu_sample_deadline_queries, g_spu_sample_service_checks,
    g_spu_sample_enabled_services, g_spu_sample_deferred_mismatches, g_spu_sample_service_pumps;
uint64_t g_spu_sample_mode_rejects, g_spu_sample_pump_null_rejects, g_spu_sample_ctrl_rejects,
    g_spu_sample_enabled_queries, g_spu_sample_raw_boundaries;
static uint32_t g_spu_sample_last_query_phase, g_spu_sample_last_query_delta,
    g_spu_sample_last_service_phase;

static const char* const kIrqLineNames[11] = {"vblank", "gpu",  "cdrom", "dma", "timer0", "timer1",
                                              "timer2", "sio0", "sio1",  "spu", "pio"};

const char* psx_irq_line_name(int line) {
    return (line >= 0 && line <= 10) ? kIrqLineNames[line] : "?";
}

uint32_t psx_irq_refresh_cause_ip2(void) {
    psx_irq_quiet_forget(); /* every change of the lines or the mask comes through here */
    if (!s_cause_ptr) return 0;
    if (i_stat & i_mask & 0x7FFu)
        *s_cause_ptr |= 1u << 10;
    else
        *s_cause_ptr &= ~(1u << 10);
    return *s_cause_ptr;
}

void psx_irq_raise(int line, int detail) {
    i_stat |= 1u << (line & 31);
    if (s_cause_ptr) psx_irq_refresh_cause_ip2();
    device_trace_note(line, detail);
}

void psx_irq_set_cause_ptr(uint32_t* cause) {
    s_cause_ptr = cause;
    if (cause) psx_irq_refresh_cause_ip2();
}

void psx_set_midframe_audio_pump(void (*pump)(void)) {
    s_midframe_audio_pump = pump; /* the sample events follow the pump */
    psx_devices_note_touched();
}

void interrupts_note_sio_progress(void) {
    uint32_t seq = psx_device_serial_progress();
    if (seq != last_sio_seq_seen) {
        last_sio_seq_seen = seq;
        last_sio_progress_cycle = psx_get_cycle_count();
    }
}

void interrupts_vblank_service(void) {
    while (cycles_since_vblank >= g_psx_vblank_cycles) {
        uint64_t now = psx_get_cycle_count();
        if (psx_device_card_transfer_active()) {
            /* A memory-card transfer that still makes progress holds the frame back, for at most
             * ten frames after its last progress. */
            uint64_t since = now > last_sio_progress_cycle ? now - last_sio_progress_cycle : 0;
            if (since < 10ull * g_psx_vblank_cycles) return;
        }
        cycles_since_vblank -= g_psx_vblank_cycles;
        dispatch_count = 0;
        event_ring_record_aux(EVENT_RING_DEQ, 16, (int)(uint32_t)now);
        event_ring_record_aux(EVENT_RING_ENQ, 16, (int)(uint32_t)(now + g_psx_vblank_cycles));
        i_stat |= 1u;
        psx_irq_refresh_cause_ip2();
        device_trace_note(0, 0);
        ++g_vblank_raise_count;
        event_ring_record(EVENT_RING_ISTAT_RAISE, 0);
        psx_gpu_vblank();
        if (s_midframe_audio_pump) s_midframe_audio_pump();
    }
}

void interrupts_service_scheduled_events(void) {
    interrupts_note_sio_progress();
    if (!psx_in_exception) interrupts_vblank_service();
}

void interrupts_advance_cycles(uint32_t n) {
    cycles_since_vblank += n;
    interrupts_service_scheduled_events();
}

uint32_t interrupts_cycles_to_vblank(void) {
    return cycles_since_vblank >= g_psx_vblank_cycles ? 0
                                                      : g_psx_vblank_cycles - cycles_since_vblank;
}

uint32_t interrupts_get_cycles_since_vblank(void) {
    psx_devices_settle();
    return cycles_since_vblank;
}
void interrupts_set_cycles_since_vblank(uint32_t cycles) {
    psx_devices_settle();
    cycles_since_vblank = cycles;
    psx_devices_note_touched();
}

uint32_t cycles_to_next_event(void) {
    uint32_t mask = i_mask;
    psx_devices_settle();
    uint32_t candidates[3] = {
        (mask & 1u) ? interrupts_cycles_to_vblank() : 0xFFFFFFFFu,
        timers_cycles_to_irq(mask),
        psx_device_cycles_to_irq(mask),
    };
    uint32_t best = 0xFFFFFFFFu;
    for (int i = 0; i < 3; ++i)
        if (candidates[i] < best) best = candidates[i];
    return best;
}

static int spu_sample_events_on(void) {
    if (s_spu_sample_events < 0) {
        const char* v = psx_env("PSX_SPU_SAMPLE_EVENTS");
        s_spu_sample_events = (v && v[0] == '0' && v[1] == '\0') ? 0 : 1;
    }
    return s_spu_sample_events;
}

void interrupts_reset_switches(void) { s_spu_sample_events = -1; }

uint32_t psx_spu_sample_event_cycles_to_next(void) {
    ++g_spu_sample_deadline_queries;
    if (!spu_sample_events_on()) {
        ++g_spu_sample_mode_rejects;
        return 0xFFFFFFFFu;
    }
    if (!s_midframe_audio_pump) {
        ++g_spu_sample_pump_null_rejects;
        return 0xFFFFFFFFu;
    }
    if (!(psx_device_spu_ctrl() & 0x40u)) {
        ++g_spu_sample_ctrl_rejects;
        return 0xFFFFFFFFu;
    }
    ++g_spu_sample_enabled_queries;
    uint32_t phase = (uint32_t)(psx_get_cycle_count() % PSX_AUDIO_SAMPLE_CYCLES);
    uint32_t delta = phase ? PSX_AUDIO_SAMPLE_CYCLES - phase : PSX_AUDIO_SAMPLE_CYCLES;
    g_spu_sample_last_query_phase = phase;
    g_spu_sample_last_query_delta = delta;
    return delta;
}

void psx_spu_sample_event_service(void) {
    ++g_spu_sample_service_checks;
    if (!spu_sample_events_on() || !s_midframe_audio_pump) return;
    uint64_t full = psx_get_cycle_count();
    if (psx_device_spu_ctrl() & 0x40u) {
        ++g_spu_sample_enabled_services;
        uint32_t phase = (uint32_t)(psx_cycle_count % PSX_AUDIO_SAMPLE_CYCLES);
        g_spu_sample_last_service_phase = phase;
        if (phase == 0) {
            ++g_spu_sample_raw_boundaries;
            if (full % PSX_AUDIO_SAMPLE_CYCLES) ++g_spu_sample_deferred_mismatches;
        }
        if (full % PSX_AUDIO_SAMPLE_CYCLES == 0) {
            ++g_spu_sample_service_pumps;
            s_midframe_audio_pump();
        }
    } else if (psx_cycle_count % PSX_AUDIO_SAMPLE_CYCLES == 0) {
        ++g_spu_sample_raw_boundaries;
        if (full % PSX_AUDIO_SAMPLE_CYCLES) ++g_spu_sample_deferred_mismatches;
    }
}

void interrupts_init(void) {
    dispatch_count = 0;
    cycles_since_vblank = 0;
    i_stat = 0;
    i_mask = 0;
    psx_irq_quiet_forget();
    g_vblank_raise_count = 0;
    g_psx_dispatch_depth = 0;
    interrupts_delivery_reset(1);
    last_sio_seq_seen = psx_device_serial_progress();
    last_sio_progress_cycle = psx_get_cycle_count();
}

void interrupts_resync_after_restore(void) {
    dispatch_count = 0;
    interrupts_delivery_reset(0);
    last_sio_seq_seen = psx_device_serial_progress();
    last_sio_progress_cycle = psx_get_cycle_count();
    psx_gpu_clear_deferred_present();
}

uint64_t interrupts_cosim_hash(uint64_t h) {
    const uint64_t prime = 0x100000001B3ull;
    for (int i = 0; i < 4; ++i) h = (h ^ ((cycles_since_vblank >> (8 * i)) & 0xFFu)) * prime;
    for (int i = 0; i < 8; ++i) h = (h ^ ((last_sio_progress_cycle >> (8 * i)) & 0xFFu)) * prime;
    h = (h ^ (psx_in_exception & 0xFFu)) * prime;
    return h;
}

void interrupts_cosim_dump(uint32_t* cycles, uint32_t* in_exc) {
    if (cycles) *cycles = cycles_since_vblank;
    if (in_exc) *in_exc = psx_in_exception;
}
