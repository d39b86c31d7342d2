/* PGXP precise geometry: sub-pixel shadow values of guest words, registers and GTE screen
 * coordinates, each tied to the exact 32-bit value it shadows; the hooks that move them, the
 * GTE-side entry points, the precise-vertex queries of the GPU, settings and statistics.
 * Plain C. */
#ifndef PSX_PGXP_PRECISE_H
#define PSX_PGXP_PRECISE_H

#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One shadow slot. flags: bit 0 x valid, bit 1 y valid, bit 2 z valid. */
typedef struct PGXPValue {
    int32_t x; /* 16.16, precise value of the low half of raw */
    int32_t y; /* 16.16, precise value of the high half of raw */
    uint16_t z;
    uint16_t flags;
    uint32_t raw;
    uint32_t gen;
} PGXPValue;

#define PGXP_VALID_X 1u
#define PGXP_VALID_Y 2u
#define PGXP_VALID_Z 4u

typedef struct PgxpStats {
    uint64_t lookups;
    uint64_t dataflow_hit;
    uint64_t fallback_hit;
    uint64_t native;
    uint64_t value_mismatch;
    uint64_t trunc_reject;
    uint64_t tolerance_reject;
    uint64_t w_valid;
    uint64_t produced;
    uint64_t swc2_stores;
    uint64_t ppp_produced;
    uint64_t ppp_window_fallback;
    uint64_t tri_precise;
    uint64_t tri_mixed;
    uint64_t tri_native;
    uint64_t rect_bypass;
    uint64_t rect_partial;
    uint64_t nclip_precise;
    uint64_t nclip_disagree;
    uint64_t nclip_corrected;
} PgxpStats;

/* ---- Settings and state ---- */
extern int32_t g_pgxp_active;
void pgxp_set_enabled(int32_t on);
int32_t pgxp_enabled(void);
int32_t pgxp_active(void);
void pgxp_set_cpu_mode(int32_t on);
int32_t pgxp_cpu_mode(void);
void pgxp_set_tolerance(float pixels);
float pgxp_tolerance(void);
void pgxp_set_position_fallback(int32_t on);
int32_t pgxp_position_fallback(void);
void pgxp_set_preserve_projection(int32_t on);
int32_t pgxp_preserve_projection(void);
void pgxp_set_culling(int32_t on);
int32_t pgxp_culling(void);
void pgxp_invalidate_all(void);
int32_t pgxp_suppress_begin(void);
void pgxp_suppress_end(void);
int32_t pgxp_mod_request(int32_t requested, int32_t cpu_mode, int32_t culling);
int32_t pgxp_mod_requested(int32_t* cpu, int32_t* cull);
int32_t pgxp_mod_request_take(int32_t* cpu, int32_t* cull);
void pgxp_get_stats(PgxpStats* out);
void pgxp_note_rect_bypass(int32_t bypassed);
void pgxp_note_nclip(int32_t disagree, int32_t corrected);
void pgxp_note_triangle(int32_t precise_vertices);

/* ---- Hooks for guest instructions (interpreter and run-time loaded code) ---- */
void psx_pgxp_load(CPUState* cpu, uint32_t instr, uint32_t address, uint32_t value);
void psx_pgxp_store(CPUState* cpu, uint32_t instr, uint32_t address, uint32_t value);
void psx_pgxp_alu(CPUState* cpu, uint32_t instr, uint32_t result, uint32_t op1, uint32_t op2);
void psx_pgxp_muldiv(CPUState* cpu, uint32_t instr, uint32_t hi, uint32_t lo);
void psx_pgxp_cop2(CPUState* cpu, uint32_t instr, uint32_t value, uint32_t address);

/* ---- GTE side ---- */
void pgxp_gte_reg_written(uint32_t reg, uint32_t value);
void pgxp_gte_push_sxy(int32_t x, int32_t y, uint16_t sz, uint32_t sxy2);
void pgxp_store_gte_reg(uint32_t address, uint32_t reg);
int32_t pgxp_get_gte_sxy(uint32_t index, int32_t* x, int32_t* y);
int32_t pgxp_get_gte_sxy_checked(uint32_t index, uint32_t sxy, int32_t check, int32_t* x,
                                 int32_t* y);
int32_t pgxp_gte_nclip_precise(const uint32_t* sxy, int64_t* result, int32_t native_mac0);
int32_t pgxp_project_precise(int64_t s1, int64_t s2, int64_t s3, int32_t shift, int32_t ir1,
                             int32_t ir2, int32_t sz3, int32_t h, int32_t ofx, int32_t ofy,
                             int64_t num, int64_t den, int32_t* px, int32_t* py);
int32_t pgxp_ppp_accept(int32_t px, int32_t py, uint32_t sxy);

/* ---- Queries for the GPU ---- */
uint8_t pgxp_get_precise_vertex(uint32_t address, uint32_t raw, int32_t ix, int32_t iy, int32_t* x,
                                int32_t* y, uint16_t* z);
uint8_t pgxp_probe_precise_vertex(uint32_t address, uint32_t raw, int32_t ix, int32_t iy);
int32_t pgxp_load_precise_word(uint32_t address, uint32_t raw, int32_t* x, int32_t* y, uint16_t* z);

/* ---- Test entry points ---- */
void pgxp_test_seed_gte_sxy(uint32_t index, uint32_t raw, int32_t x, int32_t y, uint16_t z,
                            int32_t current);
void pgxp_test_get_gte_sxy(uint32_t index, uint32_t* raw, int32_t* x, int32_t* y, uint16_t* z,
                           uint8_t* valid);
uint32_t pgxp_test_generation(void);
void pgxp_test_set_generation(uint32_t gen);
uint32_t pgxp_test_suppress_depth(void);
int32_t pgxp_test_active(void);
/* A copy of one slot (0 GPR/HI/LO index 0..33, 1 GTE 0..31, 2 memory word at a guest address);
 * returns 0 when the slot does not exist. For tests and diagnostics. */
int32_t pgxp_test_get_slot(int32_t store, uint32_t index, PGXPValue* out);

#ifdef __cplusplus
}
#endif

#endif
