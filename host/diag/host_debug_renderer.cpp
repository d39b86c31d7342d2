// The debug server's view of the renderers (see host_debug_renderer.h): the OpenGL renderer's
// getters, and the host's present ring, copied into the server's own records.
#include "host_debug_renderer.h"

#include <SDL3/SDL_timer.h>

#include <cstring>

#include "gl_diagnostics.h"
#include "gl_renderer.h"
#include "gl_render_pass.h"
#include "host_diag.h"
#include "host_render_pass.h"

namespace {

// Gives 0 and leaves *out untouched when the ring getter has no event to hand over for seq;
// otherwise overwrites the whole record and gives 1. The record is filled by position, so the
// values must stay in DebugCohEvent's member order: two swapped members of the same type would
// still compile and be mislabelled.
int coh_copy(uint64_t seq, DebugCohEvent* out) {
  GlCoherenceEvent e{};
  if (!gl_renderer_coh_get(seq, &e)) return 0;
  *out = DebugCohEvent{e.frame, e.kind, e.x0, e.y0, e.x1, e.y1};
  return 1;
}

// Same contract as coh_copy. The rectangles are flattened into one group, source x, y, w, h at
// places 0 to 3 and destination at 4 to 7, and surf_sampled travels as the fourth value after the
// three surface colours.
int gl_present_copy(uint64_t seq, DebugGlPresent* out) {
  GlPresentEvent e{};
  if (!gl_renderer_pres_get(seq, &e)) return 0;
  *out = DebugGlPresent{e.frame,
                        e.time_ms,
                        e.kind,
                        {e.win_rgb[0], e.win_rgb[1], e.win_rgb[2]},
                        e.gl_error,
                        {e.src_x, e.src_y, e.src_w, e.src_h, e.dst_x, e.dst_y, e.dst_w, e.dst_h},
                        {e.surf_rgb[0], e.surf_rgb[1], e.surf_rgb[2], e.surf_sampled}};
  return 1;
}

// SDL counts milliseconds in 64 bits; the cast keeps the low 32, so the value wraps to 0 after
// about 49.7 days. Unsigned subtraction of two readings still gives the right interval across one
// wrap.
uint32_t ticks_ms() { return static_cast<uint32_t>(SDL_GetTicks()); }

// Same contract as coh_copy, reading the host's present ring. The literal 0 fills the record's
// seventh member, which has no source in the entry; dropping it would shift ws_game_mode and
// everything after it by one place.
int present_copy(uint64_t seq, DebugPresentRecord* out) {
  PresentRingEntry e{};
  if (!present_ring_get(seq, &e)) return 0;
  *out = DebugPresentRecord{e.frame,
                            e.width,
                            e.rows,
                            e.buffer_width,
                            e.nw_offset,
                            e.kind,
                            0,
                            e.ws_game_mode,
                            e.ws_native_43,
                            e.frames_since_tag,
                            e.gte_vertices,
                            e.overhead_scenes};
  return 1;
}

// The renderer keeps no frame-performance samples; its record's fields are counts and figures
// in the server's order.
int perf_aggregate(int group, double out[DBG_PERF_FIELDS]) {
  // Zeroed first, so a field the renderer does not fill reaches the server as 0.0.
  uint64_t raw[DBG_PERF_FIELDS] = {};
  const int samples = gl_renderer_perf_aggregate(group, raw);
  // The conversion is exact up to 2^53; larger counts are rounded.
  for (int i = 0; i < DBG_PERF_FIELDS; ++i) out[i] = static_cast<double>(raw[i]);
  return samples;
}

void batch_diag(uint64_t out[8]) {
  GlBatchDiag d{};
  gl_renderer_batch_diag(&d);
  out[0] = d.total;
  // The length comes from the source, and out is really a bare pointer, so nothing checks the fit:
  // reason may hold at most seven 64-bit values, 56 bytes, behind the total in out[0].
  std::memcpy(out + 1, d.reason, sizeof d.reason);
}

// Merges the host's pass statistics (st), the renderer's pass figures (d) and a few single
// getters. The result is built in a zeroed local and assigned once at the end, so nothing from the
// caller's earlier record survives.
void pass_stats(DebugRenderPassStats* out) {
  RenderPassStats st{};
  render_pass_get_stats(&st);
  GlPassDiag d{};
  gl_renderer_pass_diag(&d);
  DebugRenderPassStats r{};
  r.plans = st.plans;
  r.planned = st.planned;
  r.wanted = st.wanted;
  r.refused = st.refused;
  r.passes = st.passes;
  r.faults = st.faults;
  r.discarded = st.discarded;
  r.watchdog = st.watchdog;
  r.vram_leaks = st.vram_leaks;
  r.aborted = st.aborted;
  r.verify_checks = st.verify_checks;
  r.verify_mismatch = st.verify_mismatch;
  // Sized by the destination, so st.dropped must be at least as large as r.dropped and use the
  // same element type and order.
  std::memcpy(r.dropped, st.dropped, sizeof r.dropped);
  r.last_pass_ms = st.last_pass_ms;
  r.avg_pass_ms = st.avg_pass_ms;
  r.avg_begin_ms = st.avg_begin_ms;
  r.avg_guest_ms = st.avg_guest_ms;
  r.avg_end_ms = st.avg_end_ms;
  r.avg_restore_ms = st.avg_restore_ms;
  r.guest_cycles_last = st.guest_cycles_last;
  r.disabled = static_cast<int>(st.disabled);
  r.promotions = d.promotions;
  r.presents = d.presents;
  r.blends = d.blends;
  r.expired = d.expired;
  r.late = d.late;
  r.unmatched = d.unmatched;
  r.early = d.early;
  r.cost_us = d.cost_us;
  r.cost_rewarms = d.cost_rewarms;
  r.frame_images = d.frame_images;
  r.journaled = gl_renderer_pass_journaled();
  // One call supplies two members: its return value, and image_bytes through the pointer.
  r.image_textures = gl_renderer_pass_image_textures(&r.image_bytes);
  r.status = psx_mod_render_pass_status();
  r.backups_reused = gl_renderer_pass_backups_reused();
  *out = r;
}

// Unlike the ring copies, the result is the renderer's own return value passed through, not a
// found flag.
int scale_info(DebugScaleInfo* out) {
  GlScaleInfo g;
  const int raster = gl_renderer_scale_info(&g);
  *out = DebugScaleInfo{g.gpu_limit,     g.max_reachable, g.clamp_reason,  g.alloc_retries,
                        g.budget_mib,    g.surface_w,     g.surface_h,     g.surface_scale,
                        g.hires_windows, g.tile_x0,       g.tile_native_w, g.tile_w,
                        g.tile_h,        g.tile_growths,  g.tile_count,    g.tile_mib};
  return raster;
}

// Renderer functions whose signature already fits a slot are entered directly; the wrappers above
// adapt the rest. Designated initialisers must follow the member order of DebugRendererOps.
const DebugRendererOps k_ops = {
    .coh_total = gl_renderer_coh_total,
    .coh_get = coh_copy,
    .gl_present_total = gl_renderer_pres_total,
    .gl_present_get = gl_present_copy,
    .ticks_ms = ticks_ms,
    .present_total = present_ring_total,
    .present_get = present_copy,
    .perf_aggregate = perf_aggregate,
    .prim_split = gl_renderer_perf_prim_split,
    .batch_diag = batch_diag,
    .set_ws_ablate = gl_renderer_set_ws_ablate,
    .get_ws_ablate = gl_renderer_get_ws_ablate,
    .interp_diag = gl_renderer_interpolation_diag,
    .interp_source_diag = gl_renderer_interpolation_source_diag,
    .set_wide_fast = gl_renderer_set_wide_fast,
    .get_wide_fast = gl_renderer_get_wide_fast,
    .set_texwin_batch = gl_renderer_set_texture_window_batching,
    .get_texwin_batch = gl_renderer_get_texture_window_batching,
    .fbo_peek = gl_renderer_fbo_peek,
    .vram_diff = gl_renderer_vram_diff,
    .diag = gl_renderer_diag,
    .pass_stats = pass_stats,
    .pass_dump_arm = gl_renderer_pass_dump_arm,
    .pass_force_refuse = gl_renderer_pass_force_refuse,
    .pass_status = psx_mod_render_pass_status,
    .scale_info = scale_info,
};

}  // namespace

// The table is constant and lives for the whole run, so its address can be registered and kept;
// host_debug_server_start does so before it starts the server.
const DebugRendererOps& host_debug_renderer_ops() { return k_ops; }
