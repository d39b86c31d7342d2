/* The GTE module's plain entry points beyond the five register and command entries of
 * cpu_state.h: state canonicalisation, the replay sandbox, and the enhancement hooks (widescreen
 * horizontal scale with its far-backdrop and dome rules, geometry-correction cache, precise NCLIP,
 * precision timeline) that the host, the GPU, the debug server and run-time code call.
 * Plain C. */
#ifndef PSX_GTE_HOOKS_H
#define PSX_GTE_HOOKS_H

#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- State ---- */
void gte_canonicalize_cpu_state(CPUState* cpu);
uint64_t gte_get_exec_count(void);
int gte_replay_side_effects_begin(void);
void gte_replay_side_effects_end(void);

/* ---- Widescreen horizontal scale, far backdrop and dome ---- */
void gte_set_display_aspect(int32_t num, int32_t den);
/* int gte_ws_set_suppress(int on) is declared in cpu_state.h. */
void gte_ws_set_far_threshold(int32_t threshold);
int32_t gte_ws_get_far_threshold(void);
void gte_ws_get_sz_stats(uint32_t* min_sz, uint32_t* max_sz, uint32_t* count, uint32_t* far_count);
void gte_ws_set_dome_expand(int32_t on, int32_t num, int32_t den);
void gte_ws_configure_dome_sites(const uint32_t* sites, int32_t n);
void gte_dome_probe(int32_t on, int32_t thr);
int32_t gte_dome_probe_dump(int32_t* ra, int32_t* n, int32_t* max_sz, int32_t count);
/* The factor in use, for diagnostics and tests. */
void gte_ws_get_factor(int32_t* xnum, int32_t* xden);
void gte_ws_get_dome(int32_t* on, int32_t* num, int32_t* den);

/* ---- Geometry correction ---- */
void gte_geometry_correction_set(int32_t on);
int32_t gte_geometry_correction_enabled(void);
uint32_t gte_geometry_correction_hits(void);
void gte_geometry_correction_stats(uint32_t* lookups, uint32_t* hits, uint32_t* miss_unrec,
                                   uint32_t* miss_ambig);
int32_t gte_geometry_correction_lookup(uint32_t sxy, int32_t* x, int32_t* y);

/* ---- Precise NCLIP ---- */
/* int gte_nclip_precise_bltz(int32_t mac0) is declared in cpu_state.h. */
int32_t gte_nclip_native_wide_sign(int32_t mac0, int32_t* sign);
void gte_nclip_precise_stats(uint64_t* hits, uint64_t* fallbacks, uint64_t* disagreements);

/* ---- Precision timeline and word hooks ---- */
void gte_precision_tracking_set(int32_t on);
void gte_precision_timeline_invalidate(void);
void gte_precision_speculative_begin(void);
void gte_precision_speculative_end(void);
/* void gte_precision_store_word(uint32_t address, uint32_t reg) is declared in cpu_state.h. */
void gte_precision_invalidate_word(void);
int32_t gte_precision_load_word(uint32_t address, uint32_t raw, int32_t* x, int32_t* y,
                                uint16_t* z);

/* ---- Diagnostic rings (not kept: totals 0, dumps empty) ---- */
uint64_t gte_rtp_ring_total(void);
uint64_t gte_latch_total(void);
uint64_t gte_intpl_ring_total(void);
int32_t gte_rtp_ring_dump_json(char* buffer, int32_t size, int32_t max_entries);
int32_t gte_latch_dump_json(char* buffer, int32_t size, int32_t max_entries);
int32_t gte_intpl_ring_dump_json(char* buffer, int32_t size, int32_t max_entries);
int32_t gte_fstat_dump_json(char* buffer, int32_t size, int32_t max_entries);

#ifdef __cplusplus
}
#endif

#endif
