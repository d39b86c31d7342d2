/* Widescreen census and debug record: a per-primitive ring of recent frames that can be written
 * as CSV for tuning the heuristics, and a snapshot of every widescreen decision and counter that
 * the host keeps with each presented frame and the debug server prints. */
#include <stdio.h>
#include <stdlib.h>

#include "gpu_internal.h"
#include "ws_internal.h"

/* The ring holds 2,097,152 records of 24 bytes, about 48 MiB, so it is allocated only when the
   first command is noted. A record's slot is its sequence number modulo this size. */
#define CENSUS_SLOTS (1u << 21)

/* Coordinates are cut to 16 bits when stored, so a value outside -32768..32767 wraps in the
   record. */
typedef struct CensusRecord {
    uint32_t frame, src_addr;
    int16_t cam_x, cam_y, x, y, xmin, xmax, base_x;
    uint8_t opcode, tagged;
} CensusRecord;

static CensusRecord* s_census;
/* Counts records written since start, not slots in use. It keeps growing after the ring has
   wrapped, and the writer derives the oldest surviving record from it. */
static uint64_t s_census_seq;
static int s_census_on = 1;

/* Switching the census off keeps the ring and its sequence number, so rows already recorded can
   still be written. After a failed allocation has switched it off, setting it on again makes the
   next command retry. */
void gpu_ws_census_set(int on) { s_census_on = on != 0; }
uint64_t gpu_ws_census_seq(void) { return s_census_seq; }

void ws_census_note_command(uint32_t opcode, int32_t x0, int32_t y0) {
    if (!s_census_on) return;
    if (!s_census) {
        s_census = (CensusRecord*)calloc(CENSUS_SLOTS, sizeof(CensusRecord));
        if (!s_census) {
            s_census_on = 0;
            return;
        }
    }
    const GpuState* g = &g_gpu;
    int32_t mn = x0, mx = x0;
    /* Only polygon commands have their other vertices scanned. For other opcodes xmin and xmax
       both stay at x0, so a rectangle's width does not show in the record. */
    if (opcode >= 0x20 && opcode <= 0x3F) {
        const int n = (opcode & 0x08u) ? 4 : 3;
        /* Words from one vertex to the next: the position, plus one if textured (bit 2) and one if
           shaded (bit 4). Opcode 0x2C has 4 vertices and stride 2, so vertices 1 to 3 are read
           from words 3, 5 and 7; 0x3C has stride 3 and reads words 4, 7 and 10. */
        const uint32_t stride = 1u + ((opcode >> 2) & 1u) + ((opcode >> 4) & 1u);
        for (int i = 1; i < n; ++i) {
            int32_t x, y;
            parse_vertex(g->gp0_cmd_buf[1u + (uint32_t)i * stride], &x, &y);
            if (x < mn) mn = x;
            if (x > mx) mx = x;
        }
    }
    CensusRecord* r = &s_census[s_census_seq % CENSUS_SLOTS];
    r->frame = ws_frame();
    r->src_addr = g->gp0_cmd_source_addr;
    /* Both values come from fixed guest scratchpad addresses and are sampled as the command is
       noted, so they can differ between primitives of one frame. */
    r->cam_x = (int16_t)psx_read_half(0x1F800176u);
    r->cam_y = (int16_t)psx_read_half(0x1F800186u);
    r->x = (int16_t)x0;
    r->y = (int16_t)y0;
    r->xmin = (int16_t)mn;
    r->xmax = (int16_t)mx;
    r->base_x = (int16_t)g->draw_area_left;
    r->opcode = (uint8_t)opcode;
    /* The tag is looked up only in modes 1 and 2; in other modes the column is 0. */
    r->tagged = (uint8_t)((ws_mode == 1 || ws_mode == 2) && ws_packet_tagged());
    ++s_census_seq;
}

/* Returns the number of data rows, or -1 for a null or failing stream. The frame range includes
   both ends, and the header is written even when nothing was recorded, so an empty census still
   gives a valid CSV. */
int gpu_ws_census_write(FILE* f, uint32_t first_frame, uint32_t last_frame) {
    if (!f) return -1;
    int rows = 0;
    fputs("frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n", f);
    if (!s_census) return ferror(f) ? -1 : 0;
    /* Once the ring has wrapped, only the newest CENSUS_SLOTS records exist. With a sequence of
       2,097,162 the loop starts at record 10, the oldest one not overwritten, and rows come out in
       the order they were noted. */
    const uint64_t n = s_census_seq < CENSUS_SLOTS ? s_census_seq : CENSUS_SLOTS;
    for (uint64_t i = s_census_seq - n; i < s_census_seq; ++i) {
        const CensusRecord* r = &s_census[i % CENSUS_SLOTS];
        if (r->frame < first_frame || r->frame > last_frame) continue;
        fprintf(f, "%u,0x%08X,%d,%d,%d,%d,%d,%d,%d,0x%02X,%u\n", r->frame, r->src_addr, r->cam_x,
                r->cam_y, r->x, r->y, r->xmin, r->xmax, r->base_x, r->opcode, r->tagged);
        ++rows;
    }
    return ferror(f) ? -1 : rows;
}

void gpu_ws_get_debug(GpuWsDebug* out) {
    if (!out) return;
    /* Taken once and reused below, so that the wide and active fields rest on the same 4:3
       decision. */
    const int native43 = gpu_ws_present_native_43();
    const int wide = ws_mode == 2 && !native43;
    out->configured = ws_squeeze_active();
    out->active = out->configured && !native43;
    out->game_mode = ws_game_mode();
    out->present_native_43 = native43;
    out->x_margin = psx_ws_x_margin();
    /* Same rule as psx_ws_activation_margin, applied to the margin just stored: a margin of 0
       stays 0 and does not become the bare guard. */
    out->activation_margin = out->x_margin > 0 ? out->x_margin + ws_activation_guard_pixels : 0;
    out->squash_num = ws_xnum;
    out->squash_den = ws_xden;
    out->mode = ws_mode;
    /* The configured offset is per side, so the extra width is twice that; it is 0 on a frame
       shown as 4:3. */
    out->nw_extra = wide ? 2 * ws_nw_configured_offset() : 0;
    out->view_anchor = ws_view_configured();
    WsView v;
    ws_view_current(&v);
    out->view_left = v.left;
    out->view_right = v.right;
    out->view_shift = v.shift;
    out->view_padding[0] = v.pad_left;
    out->view_padding[1] = v.pad_right;
    out->cur_frame = s_frame_count;
    out->bg2d_generations = g_bg2d_host_generation;
    out->last_tag_frame = ws_last_tag_stamp;
    out->last_3d_frame = ws_last_3d_stamp;
    out->gte_verts = ws_gte_prev_verts;
    out->last_world3d_frame = ws_sust_world3d_stamp;
    out->ovh_prims = ws_ovh_prev;
    out->last_ovh_frame = ws_sust_ovh_stamp;
    out->auto_ui_configured = ws_auto_ui_squash;
    out->auto_ui_in_place = ws_auto_ui_in_place;
    out->auto_ui_dense = ws_auto_ui_dense;
    /* 0xFFFF in the prepass rank means that there is none and is reported as -1. */
    out->auto_ui_ot_rank = ws_ui_prepass_rank == 0xFFFFu ? -1 : (int32_t)ws_ui_prepass_rank;
    out->auto_ui_candidates = ws_auto_ui_candidate_count;
    out->auto_ui_transforms = ws_auto_ui_transform_count;
    const WsConeStats* c = &ws_aspect_cone_stats;
    out->cone_calls = c->calls;
    out->cone_identity_43 = c->identity_43;
    out->cone_vanilla_keep = c->vanilla_keep;
    out->cone_visible_keep = c->visible_keep;
    out->cone_guard_keep = c->guard_keep;
    out->cone_hysteresis_keep = c->hysteresis_keep;
    out->cone_outside_reject = c->outside_reject;
    out->cone_queue_reject = c->queue_reject;
    for (int i = 0; i < 3; ++i) out->cone_queue_highwater[i] = ws_aspect_cone_queue_highwater[i];
    out->angle_calls = ws_angle_calls;
    out->angle_identity_43 = ws_angle_43_identity;
    out->angle_max_vanilla = ws_angle_max_vanilla;
    out->angle_max_widened = ws_angle_max_widened;
}
