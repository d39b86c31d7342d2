/* SPU diagnostics: the event ring (key on/off, end flags, interrupts) and the read-only views the
 * debug server asks for (global and per-voice state, counters, sound-RAM peek). Nothing here
 * changes the SPU. */
#include "spu_internal.h"

#include <string.h>

#include "cpu_state.h"

/* Event recording and the state views share no data: spu_event_record writes one ring slot per
   event, and spu_event_get copies the latest slots out, oldest first. The view functions read
   g_spu and the register file into a struct owned by the caller, clearing it first so that a field
   they leave unset reads as zero. Some fields show raw register values and others the live state
   behind them, so scales and units differ between neighbouring fields. */
static SpuEvent s_events[SPU_EVENT_RING_ENTRIES];
/* Runs freely and is masked at each use, so SPU_EVENT_RING_ENTRIES must be a power of two; the
   32-bit wrap then also continues at the right slot. */
static uint32_t s_event_idx;
/* Events recorded since the last reset, and also the number the next event receives, so the first
   one is 0. */
static uint64_t s_event_seq;

void spu_event_record(int kind, int voice, uint32_t addr) {
    SpuEvent* e = &s_events[s_event_idx & (SPU_EVENT_RING_ENTRIES - 1u)];
    /* A reused slot still holds an older event; without the clear, an event with no voice would
       show that event's registers. */
    memset(e, 0, sizeof *e);
    e->seq = s_event_seq;
    e->frame = (uint32_t)s_frame_count;
    e->kind = (uint8_t)kind;
    e->v = (uint8_t)voice;
    e->addr = addr;
    /* Interrupt events pass voice 255, which fails this test and leaves the register fields zero. */
    if (voice >= 0 && voice < SPU_VOICE_COUNT) {
        e->pitch = spu_voice_reg(voice, SPU_V_PITCH);
        e->adsr_lo = spu_voice_reg(voice, SPU_V_ADSR_LO);
        e->adsr_hi = spu_voice_reg(voice, SPU_V_ADSR_HI);
        e->vol_l = spu_voice_reg(voice, SPU_V_VOL_L);
        e->vol_r = spu_voice_reg(voice, SPU_V_VOL_R);
    }
    ++s_event_idx;
    ++s_event_seq;
}

uint64_t spu_event_total(void) { return s_event_seq; }

int spu_event_get(SpuEvent* out, int n) {
    if (!out || n <= 0) return 0;
    uint64_t count = (uint64_t)n;
    /* After three events a request for ten returns three, from slots 0 to 2; once the ring has
       wrapped, its size is the limit. */
    if (count > s_event_seq) count = s_event_seq;
    if (count > SPU_EVENT_RING_ENTRIES) count = SPU_EVENT_RING_ENTRIES;
    /* The newest event sits just before the write index. */
    for (uint64_t i = 0; i < count; ++i)
        out[i] = s_events[(s_event_idx - count + i) & (SPU_EVENT_RING_ENTRIES - 1u)];
    return (int)count;
}

void spu_event_reset(void) {
    memset(s_events, 0, sizeof s_events);
    s_event_idx = 0;
    s_event_seq = 0;
}

static uint32_t active_mask(void) {
    uint32_t m = 0;
    for (int k = 0; k < SPU_VOICE_COUNT; ++k)
        if (g_spu.voices[k].active) m |= 1u << k;
    return m;
}

/* The cast comes before the shift because a 16-bit value would otherwise be promoted to int and
   its top bit shifted into the sign. */
static uint32_t reg_pair(uint32_t address) {
    return (uint32_t)spu_reg_at(address) | (uint32_t)spu_reg_at(address + 2u) << 16;
}

/* Main volume as the debug view shows it: half the sweep level, or the register's 15-bit value. */
static int16_t main_view(uint32_t address, int side) {
    /* For a fixed volume, the shift left drops bit 15 and the signed shift right extends bit 14:
       0x3FFF shows as 16383, 0x4000 as -16384. */
    uint16_t reg = spu_reg_at(address);
    if (reg & 0x8000u) return (int16_t)(g_spu.sweep_main_env[side].level >> 1);
    return (int16_t)((int16_t)(uint16_t)(reg << 1) >> 1);
}

void spu_debug_info(SpuDebugInfo* out) {
    if (!out) return;
    memset(out, 0, sizeof *out);
    out->ctrl = spu_reg_at(SPU_A_CTRL);
    out->active_mask = active_mask();
    out->main_l = main_view(SPU_A_MAIN_VOL_L, 0);
    out->main_r = main_view(SPU_A_MAIN_VOL_R, 1);
    out->cd_l = (int16_t)spu_reg_at(SPU_A_CD_VOL_L);
    out->cd_r = (int16_t)spu_reg_at(SPU_A_CD_VOL_R);
    out->key_on_count = g_spu.key_on_count;
    out->render_frames = g_spu.render_frames;
    out->nonzero_frames = g_spu.nonzero_frames;
    out->last_peak = g_spu.last_peak;
    out->peak = g_spu.peak;
    spu_cd_audio_stats(&out->cd_frames, &out->cd_push_frames, &out->cd_overflow_frames,
                       &out->cd_underflow_frames);
}

void spu_get_voice_state(int voice, SpuVoiceState* out) {
    if (!out) return;
    memset(out, 0, sizeof *out);
    /* The struct is already cleared here, so a bad voice number yields all zeros, not stale data. */
    if (voice < 0 || voice >= SPU_VOICE_COUNT) return;
    const SpuVoice* v = &g_spu.voices[voice];
    out->active = (uint32_t)v->active;
    out->vol_l = spu_voice_reg(voice, SPU_V_VOL_L);
    out->vol_r = spu_voice_reg(voice, SPU_V_VOL_R);
    out->pitch = spu_voice_reg(voice, SPU_V_PITCH);
    out->start = spu_voice_reg(voice, SPU_V_START);
    out->adsr_lo = spu_voice_reg(voice, SPU_V_ADSR_LO);
    out->adsr_hi = spu_voice_reg(voice, SPU_V_ADSR_HI);
    /* This is the raw register in 8-byte units, while repeat_addr below is a byte address. */
    out->loop = spu_voice_reg(voice, SPU_V_REPEAT);
    out->cur_addr = v->cur_addr;
    out->repeat_addr = v->repeat_addr;
    out->flags = v->block_flags;
    out->sample_idx = (uint8_t)v->sample_idx;
    out->phase = (uint16_t)v->pitch_counter;
    out->env = v->env_level;
    out->env_phase = v->env_phase;
    /* Uses the register value copied above and keeps the doubled scale: a fixed 0x1000 shows as
       0x2000, unlike main_view, which halves. */
    out->vol_cur_l = spu_volume_in_use(out->vol_l, &g_spu.sweep_voice_env[voice][0]);
    out->vol_cur_r = spu_volume_in_use(out->vol_r, &g_spu.sweep_voice_env[voice][1]);
}

void spu_get_global_state(SpuGlobalState* out) {
    if (!out) return;
    memset(out, 0, sizeof *out);
    out->ctrl = spu_reg_at(SPU_A_CTRL);
    out->main_l = spu_reg_at(SPU_A_MAIN_VOL_L);
    out->main_r = spu_reg_at(SPU_A_MAIN_VOL_R);
    /* The latches keep all 16 bits written to the high register, so bits with no voice are masked
       off. */
    out->kon = g_spu.kon_latch & 0xFFFFFFu;
    out->koff = g_spu.koff_latch & 0xFFFFFFu;
    out->pmon = reg_pair(SPU_A_PMON);
    out->non = reg_pair(SPU_A_NON);
    out->eon = reg_pair(SPU_A_EON);
    out->endx = g_spu.endx_latch & 0xFFFFFFu;
    out->active_mask = active_mask();
    out->irq_flag = g_spu.irq_flag;
    out->reverb_on = (spu_reg_at(SPU_A_CTRL) & SPU_CTRL_REVERB_WRITE) ? 1 : 0;
    /* The register counts 8-byte units: 0x0200 means byte address 0x1000. */
    out->irq_addr = (uint32_t)spu_reg_at(SPU_A_IRQ_ADDR) * 8u;
    out->reverb_mbase = ((uint32_t)spu_reg_at(SPU_A_REV_BASE) * 8u) & 0x7FFFFu;
    out->reverb_cur = g_spu.rev_cur;
    out->capture_pos = g_spu.capture_pos;
    out->noise_lfsr = g_spu.noise_lfsr;
    for (int k = 0; k < SPU_VOICE_COUNT; ++k) {
        if (spu_voice_reg(k, SPU_V_VOL_L) & 0x8000u) out->sweep_l_mask |= 1u << k;
        if (spu_voice_reg(k, SPU_V_VOL_R) & 0x8000u) out->sweep_r_mask |= 1u << k;
    }
    if (spu_reg_at(SPU_A_MAIN_VOL_L) & 0x8000u) out->sweep_main |= 1u;
    if (spu_reg_at(SPU_A_MAIN_VOL_R) & 0x8000u) out->sweep_main |= 2u;
}

/* Copies straight from sound RAM without spu_irq_check, so a peek cannot raise the SPU interrupt.
   The length is cut at the end of RAM and the count copied is returned. */
uint32_t spu_ram_peek(uint32_t address, void* dst, uint32_t length) {
    if (!dst || address > 0x7FFFFu) return 0;
    uint32_t n = SPU_RAM_BYTES - address;
    if (length < n) n = length;
    memcpy(dst, &g_spu.spu_ram[address], n);
    return n;
}
