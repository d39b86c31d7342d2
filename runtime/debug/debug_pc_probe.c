/* PC probes: up to 16 guest PCs whose hits are counted, with the first samples of each; armed
 * from PSX_PC_PROBE / PSX_ND_INTRO_PROBE at start-up or by pc_probe_arm. A hit is a dispatch to the
 * PC (the machine core's dispatch trace) or a probe point of the BIOS image at it. The game-specific
 * sample fields (mode, depth, ordering-table base and index) have no source here and stay 0. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cpu_state.h"
#include "debug_commands.h"
#include "debug_internal.h"
#include "psx_env.h"

/* Counts how often chosen guest PCs are reached and keeps register samples from the earliest hits.
   Both ways of arming first empty the tables, then feed presets and listed addresses through
   add_pc, and set s_armed last, once at least one PC was accepted. From then on dbg_pc_probe_hit
   updates the matching slot, and the dump handler prints the slots and samples in the order they
   were filled. */
#define PROBE_SLOTS 16
#define PROBE_SAMPLES 64

typedef struct PcProbeSlot {
    uint32_t pc;
    uint64_t count;
    /* The last_ fields are overwritten at each hit. t0_zero and t0_nonzero split the hits by
       whether that register was 0. */
    uint32_t last_t0, last_fp, last_v0, last_mode, last_depth, last_ot_base, last_ot_index,
        last_frame, t0_zero, t0_nonzero;
} PcProbeSlot;

typedef struct PcProbeSample {
    uint32_t pc, frame, t0, fp, v0, mode, depth, ot_base, ot_index;
} PcProbeSample;

static PcProbeSlot s_slots[PROBE_SLOTS];
static int s_n, s_armed;
static PcProbeSample s_samples[PROBE_SAMPLES];
/* s_sample_max is the limit in force, at most PROBE_SAMPLES: 48 when armed from the environment, 1
   to 64 when armed by request. All slots share this one budget. */
static uint32_t s_sample_n, s_sample_max = 32;

/* Each row is one preset of up to nine PCs. Shorter rows end in 0, which add_pc ignores. */
static const uint32_t k_presets[5][9] = {
    {0x80044580, 0x80044C80, 0x80044CB0, 0x80044CDC, 0x80044D10, 0x80044D18, 0x80044DA4, 0x80044E58,
     0x80044EC8},
    {0x80044580, 0x800440A0, 0x80044120, 0x80044154, 0x800441A8, 0x800441C0, 0x80044268, 0x80044DA4,
     0},
    {0x8006A52C, 0x8006A564, 0x8006A57C, 0x8006A590, 0x8006A5B4, 0x8006A610, 0x8006A69C, 0x8006A6B8,
     0},
    {0x8006A608, 0x80023094, 0x80053E10, 0x800440A0, 0x80044580, 0x800441A8, 0x80052F98, 0x800444EC,
     0x80044DA4},
    {0x8006AAF0, 0x8006AB58, 0x8006ACE0, 0x8006A52C, 0x8006A608, 0x8006AE90, 0x8006AD20, 0x80044580,
     0},
};

/* Disarms as well as empties, but leaves s_sample_max alone, so a caller that arms again sets it
   afterwards. */
static void clear_tables(void) {
    memset(s_slots, 0, sizeof s_slots);
    memset(s_samples, 0, sizeof s_samples);
    s_n = 0;
    s_sample_n = 0;
    s_armed = 0;
}

static void add_pc(uint32_t pc) {
    /* PCs are kept without their top three bits, as dbg_pc_probe_hit compares them: 0x80044580 is
       stored as 0x00044580. */
    pc &= 0x1FFFFFFFu;
    /* Zero is padding, not a PC. Once 16 slots are in use, further PCs are dropped without a
       message. */
    if (pc == 0 || s_n >= PROBE_SLOTS) return;
    for (int i = 0; i < s_n; ++i)
        if (s_slots[i].pc == pc) return;
    s_slots[s_n++].pc = pc;
}

static void add_preset(int which) {
    /* Presets 2 to 5 select rows 1 to 4; any other number, 1 included, selects row 0. */
    const int p = which >= 2 && which <= 5 ? which - 1 : 0;
    for (int i = 0; i < 9; ++i) add_pc(k_presets[p][i]);
}

static void add_list(const char* text) {
    char buf[512];
    /* strtok writes into the text it splits, so it works on a copy. The copy holds at most 511
       characters of the list. */
    snprintf(buf, sizeof buf, "%s", text);
    for (char* tok = strtok(buf, ", \t\n"); tok; tok = strtok(NULL, ", \t\n"))
        add_pc((uint32_t)dbg_parse_prefixed(tok));
}

void dbg_pc_probe_init(void) {
    const char* nd = psx_env("PSX_ND_INTRO_PROBE");
    const char* list = psx_env("PSX_PC_PROBE");
    /* A preset value beginning with 0 counts as off, so "0x2" does not select preset 2. */
    const int nd_on = nd && nd[0] && nd[0] != '0', list_on = list && list[0];
    if (!nd_on && !list_on) return;
    clear_tables();
    s_sample_max = 48;
    if (nd_on) add_preset((int)dbg_parse_prefixed(nd));
    if (list_on) add_list(list);
    if (s_n > 0) {
        s_armed = 1;
        printf("zandrel: pc_probe armed (%d pcs)\n", s_n);
        fflush(stdout);
    }
}

void dbg_pc_probe_hit(uint32_t pc, const CPUState* c) {
    if (!s_armed) return;
    const uint32_t p = pc & 0x1FFFFFFFu;
    for (int i = 0; i < s_n; ++i) {
        PcProbeSlot* s = &s_slots[i];
        if (s->pc != p) continue;
        /* Without a CPU state the registers are taken as 0, and the hit still counts, under
           t0_zero. */
        const uint32_t t0 = c ? c->gpr[8] : 0, fp = c ? c->gpr[30] : 0, v0 = c ? c->gpr[2] : 0;
        ++s->count;
        s->last_t0 = t0;
        s->last_fp = fp;
        s->last_v0 = v0;
        s->last_frame = (uint32_t)s_frame_count;
        if (t0)
            ++s->t0_nonzero;
        else
            ++s->t0_zero;
        /* Sampling stops at the limit while the counters go on, so the samples show the first hits
           and the slot shows the latest. */
        if (s_sample_n < s_sample_max && s_sample_n < PROBE_SAMPLES)
            s_samples[s_sample_n++] =
                (PcProbeSample){p, (uint32_t)s_frame_count, t0, fp, v0, 0, 0, 0, 0};
        /* add_pc admits no duplicates, so no later slot can match. */
        return;
    }
}

void h_pc_probe_arm(int id, const char* req) {
    int n = json_get_int(req, "n", 32);
    if (n < 1) n = 1;
    if (n > PROBE_SAMPLES) n = PROBE_SAMPLES;
    const int nd = json_get_int(req, "nd_intro", 0);
    /* The previous set is dropped before the new PCs are read, so a request that names none is
       refused and leaves nothing armed. */
    clear_tables();
    s_sample_max = (uint32_t)n;
    /* The preset goes in first and takes at most nine slots, which leaves at least seven for the
       pcs list. */
    if (nd) add_preset(nd);
    char pcs[512];
    if (json_get_str(req, "pcs", pcs, sizeof pcs)) add_list(pcs);
    if (s_n == 0) {
        dbg_refuse(id, "pc_probe_arm needs pcs=... and/or nd_intro=1..5");
        return;
    }
    s_armed = 1;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"armed\":1,\"n_pcs\":%d,\"sample_max\":%u,\"nd_intro\":%d}", id,
        s_n, s_sample_max, nd);
}

void h_pc_probe_dump(int id, const char* req) {
    (void)req;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"armed\":%d,\"n_pcs\":%d,\"sample_max\":%u,\"samples_n\":%u,"
        "\"slots\":[",
        id, s_armed, s_n, s_sample_max, s_sample_n);
    for (int i = 0; i < s_n; ++i) {
        const PcProbeSlot* s = &s_slots[i];
        debug_server_send_fmt(
            "%s{\"pc\":\"0x%08X\",\"count\":%llu,\"t0_zero\":%u,\"t0_nonzero\":%u,\"last_t0\":\"0x%"
            "08X\","
            "\"last_fp\":\"0x%08X\",\"last_v0\":\"0x%08X\",\"last_mode\":\"0x%08X\",\"last_depth\":"
            "\"0x%08X\","
            "\"last_ot_base\":\"0x%08X\",\"last_ot_index\":\"0x%08X\",\"last_frame\":%u}",
            i ? "," : "", s->pc, (unsigned long long)s->count, s->t0_zero, s->t0_nonzero,
            s->last_t0, s->last_fp, s->last_v0, s->last_mode, s->last_depth, s->last_ot_base,
            s->last_ot_index, s->last_frame);
    }
    debug_server_send_line("],\"samples\":[");
    /* Samples of all probed PCs are mixed here in order of arrival; pc tells which probe each
       belongs to. */
    for (uint32_t i = 0; i < s_sample_n; ++i) {
        const PcProbeSample* s = &s_samples[i];
        debug_server_send_fmt(
            "%s{\"pc\":\"0x%08X\",\"frame\":%u,\"t0\":\"0x%08X\",\"fp\":\"0x%08X\",\"v0\":\"0x%"
            "08X\","
            "\"mode\":\"0x%08X\",\"depth\":\"0x%08X\",\"ot_base\":\"0x%08X\",\"ot_index\":\"0x%"
            "08X\"}",
            i ? "," : "", s->pc, s->frame, s->t0, s->fp, s->v0, s->mode, s->depth, s->ot_base,
            s->ot_index);
    }
    debug_server_send_line("]}");
}

void h_pc_probe_clear(int id, const char* req) {
    (void)req;
    /* This removes the probed PCs along with their counts, so probing resumes only after a new arm
       request. */
    clear_tables();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}
