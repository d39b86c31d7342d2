// The GTE's unpacked working record GTEState and the C++ operations of the GTE module: unpack and
// pack against the CPUState backing, the register transfer rules on a working record, and every
// command. CPUState's gte_data / gte_ctrl stay the only persistent GTE state; a GTEState lives for
// one command. The plain entry points generated code calls are declared in cpu_state.h.
#pragma once

#include <cstdint>

#include "cpu_state.h"

namespace Zandrel::GTE {

struct GTEVertex {
    int16_t vx, vy, vz;
};

struct GTEState {
    GTEVertex v[3];
    uint32_t sxy[4];  // SXY0, SXY1, SXY2, SXYP
    uint16_t sz[4];
    uint32_t rgbc;
    uint32_t rgb[3];
    uint32_t res1;
    int16_t rt[9];
    int32_t tr[3];
    int16_t llm[9];
    int32_t bk[3];
    int16_t lcm[9];
    int32_t fc[3];
    int32_t ofx, ofy;
    uint16_t h;
    int16_t dqa;
    int32_t dqb;
    int16_t zsf3, zsf4;
    int16_t ir[4];
    int32_t mac[4];
    uint16_t otz;
    uint32_t lzcs;
    uint32_t lzcr;
    uint32_t flag;
};

// Command word fields.
constexpr uint32_t kCmdSf = 1u << 19;
constexpr uint32_t kCmdLm = 1u << 10;
// FLAG bits that raise the summary bit 31, and the bits software can hold.
constexpr uint32_t kFlagErrorMask = 0x7F87E000u;
constexpr uint32_t kFlagWritableMask = 0x7FFFF000u;
// Control registers held as 16 bits: 4, 12, 20, 26, 27, 29, 30.
constexpr uint32_t kCtrl16Mask = 0x6C101010u;

// ---- Register file (gte_transfer.cpp) ----
uint32_t leading_bit_count(uint32_t value);
uint32_t packed_colour(int16_t ir1, int16_t ir2, int16_t ir3);
void unpack(const CPUState* cpu, GTEState* s);
void pack(const GTEState* s, CPUState* cpu);
void gte_mtc2(GTEState* s, uint8_t reg, uint32_t value);
uint32_t gte_mfc2(const GTEState* s, uint8_t reg);
void gte_ctc2(GTEState* s, uint8_t reg, uint32_t value);
uint32_t gte_cfc2(const GTEState* s, uint8_t reg);
// True while an overlay shadow replay runs: registers change, nothing else does.
bool replay_sandbox_active();
uint32_t caller_ra();

// ---- Geometry commands (gte_geometry.cpp) ----
// The reciprocal seed table of the perspective division (257 entries), filled on first use.
const uint8_t* division_table();
uint32_t rtp_divide(uint16_t h, uint16_t sz3, bool* overflow);
void gte_rtps_internal(GTEState* s, const GTEVertex* v, bool last, uint32_t cmd);
void gte_rtps(GTEState* s, uint32_t cmd);
void gte_rtpt(GTEState* s, uint32_t cmd);
void gte_nclip(GTEState* s, uint32_t cmd);
void gte_avsz3(GTEState* s, uint32_t cmd);
void gte_avsz4(GTEState* s, uint32_t cmd);
void gte_mvmva(GTEState* s, uint32_t cmd);
void gte_op(GTEState* s, uint32_t cmd);
void gte_sqr(GTEState* s, uint32_t cmd);
void gte_gpf(GTEState* s, uint32_t cmd);
void gte_gpl(GTEState* s, uint32_t cmd);

// ---- Lighting and colour commands (gte_lighting.cpp) ----
void light_transform(GTEState* s, const GTEVertex* v, uint32_t cmd);
void light_color(GTEState* s, uint32_t cmd);
void color_multiply(GTEState* s, uint32_t cmd);
void depth_cue_from_mac(GTEState* s, int64_t in1, int64_t in2, int64_t in3, uint32_t cmd);
void push_rgb_from_mac(GTEState* s);
void gte_ncs_internal(GTEState* s, const GTEVertex* v, uint32_t cmd);
void gte_nccs_internal(GTEState* s, const GTEVertex* v, uint32_t cmd);
void gte_ncds_internal(GTEState* s, const GTEVertex* v, uint32_t cmd);
void gte_ncs(GTEState* s, uint32_t cmd);
void gte_nct(GTEState* s, uint32_t cmd);
void gte_nccs(GTEState* s, uint32_t cmd);
void gte_ncct(GTEState* s, uint32_t cmd);
void gte_ncds(GTEState* s, uint32_t cmd);
void gte_ncdt(GTEState* s, uint32_t cmd);
void gte_cc(GTEState* s, uint32_t cmd);
void gte_cdp(GTEState* s, uint32_t cmd);
void gte_dpcs(GTEState* s, uint32_t cmd);
void gte_dpct(GTEState* s, uint32_t cmd);
void gte_dpcl(GTEState* s, uint32_t cmd);
void gte_intpl(GTEState* s, uint32_t cmd);

// ---- Enhancement steps run inside the commands (gte_widescreen.cpp, gte_precision.cpp) ----
// RTPS step 6: may scale the horizontal product x; *num / *den receive the factor used (1/1 when
// none).
int64_t ws_scale_x(const GTEState* s, int64_t x, int64_t* num, int64_t* den);
// RTPS step 9 (outside the sandbox): precise projection, PGXP push and correction record.
struct ProjectionResult {
    int64_t s1, s2, s3;  // the three final MAC sums
    int32_t shift;
    int64_t x, y;  // full 16.16 screen position before the clamp
    int32_t sx2, sy2;
    int64_t num, den;
};
void precision_after_projection(const GTEState* s, const ProjectionResult& r);
// NCLIP extras: culling replacement and precise-sign bookkeeping. Runs after MAC0 and its flags.
void nclip_extras(GTEState* s);
// The precise-sign step of the NCLIP extras, taken when the GPU asks for precise NCLIP.
void nclip_record_precise_sign(const GTEState* s);

}  // namespace Zandrel::GTE
