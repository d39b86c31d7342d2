// GTE register file and command entry: the canonical forms of the 64 backing words in CPUState,
// the MFC2/CFC2/MTC2/CTC2 transfer rules, unpack and pack of the working record, gte_execute's
// command table, and the replay sandbox in which commands leave no side effect.
#include <cstdio>

#include "gte_hooks.h"
#include "gte_state.h"
#include "pgxp_precise.h"
#include "psx_gpu_hooks.h"

namespace Zandrel::GTE {
namespace {

// Nonzero from gte_replay_side_effects_begin to the matching end. While it is set, gte_execute and
// gte_write_data still change registers but skip their GPU and PGXP notes, and the widescreen code
// reads it through replay_sandbox_active to hold back its statistics and probe.
int s_gte_replay_sandbox = 0;
uint32_t s_gte_caller_ra = 0;
uint32_t s_gte_replay_saved_caller_ra = 0;

// The cast through int16_t drops the upper half before widening, so 0x12348000 becomes 0xFFFF8000
// and 0x12347FFF becomes 0x00007FFF.
inline uint32_t sext16(uint32_t v) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v)));
}
inline int16_t lo16(uint32_t v) { return static_cast<int16_t>(v); }
inline int16_t hi16(uint32_t v) { return static_cast<int16_t>(v >> 16); }
// Both halves go through uint16_t first. Without that a negative low half would sign-extend over
// the high one: lo = -1, hi = 2 must give 0x0002FFFF.
inline uint32_t pair(int16_t lo, int16_t hi) {
    return static_cast<uint16_t>(lo) | (static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16);
}

// Data registers read back as sign- or zero-extended 16-bit values.
constexpr uint32_t kDataSigned16 =
    (1u << 1) | (1u << 3) | (1u << 5) | (1u << 8) | (1u << 9) | (1u << 10) | (1u << 11);
// OTZ (7) and SZ0 to SZ3 (16 to 19) are unsigned, so a depth of 0x8000 has to read back as 32768
// and not as a negative number.
constexpr uint32_t kDataUnsigned16 = (1u << 7) | (1u << 16) | (1u << 17) | (1u << 18) | (1u << 19);

uint32_t packed_colour_words(const uint32_t* d) {
    return packed_colour(lo16(d[9]), lo16(d[10]), lo16(d[11]));
}

// Bring every derived or narrowed word of the backing into canonical form, so a raw direct store
// by generated code reads back as the hardware would return it.
void canonicalize_backing(CPUState* cpu) {
    uint32_t* d = cpu->gte_data;
    for (uint32_t r = 0; r < 32; ++r) {
        if (kDataSigned16 >> r & 1u)
            d[r] = sext16(d[r]);
        else if (kDataUnsigned16 >> r & 1u)
            d[r] &= 0xFFFFu;
    }
    // Words 15, 28, 29 and 31 hold no state of their own. Each is rebuilt from its source (SXY2,
    // IR1 to IR3, LZCS), so whatever a raw store left in one of them is replaced here.
    d[15] = d[14];
    d[28] = d[29] = packed_colour_words(d);
    d[31] = leading_bit_count(d[30]);
    for (uint32_t r = 0; r < 32; ++r)
        if (kCtrl16Mask >> r & 1u) cpu->gte_ctrl[r] = sext16(cpu->gte_ctrl[r]);
}

// Nine elements sit in five words, two to a word with the lower index in the low half. Rows
// therefore straddle words: word 1 holds m[2] and m[3]. The upper half of the fifth word is
// ignored.
void unpack_matrix(const uint32_t* c, int16_t* m) {
    for (int i = 0; i < 4; ++i) {
        m[2 * i] = lo16(c[i]);
        m[2 * i + 1] = hi16(c[i]);
    }
    m[8] = lo16(c[4]);
}

void pack_matrix(const int16_t* m, uint32_t* c) {
    for (int i = 0; i < 4; ++i) c[i] = pair(m[2 * i], m[2 * i + 1]);
    // The lone ninth element is stored sign-extended, which matches the entries 4, 12 and 20 of
    // kCtrl16Mask, so a packed word is already in canonical form.
    c[4] = static_cast<uint32_t>(int32_t(m[8]));
}

// Bit 31 is computed and cannot be written: it is dropped by the mask, then set when an error bit
// is present. So 0x00002000 becomes 0x80002000, 0x00001000 stays as it is, and 0x80000000 alone
// becomes 0.
uint32_t flag_from_word(uint32_t v) {
    uint32_t f = v & kFlagWritableMask;
    if (f & kFlagErrorMask) f |= 0x80000000u;
    return f;
}

using Command = void (*)(GTEState*, uint32_t);

struct CommandEntry {
    uint8_t number;
    Command run;
};

constexpr CommandEntry kCommands[] = {
    {0x01, gte_rtps},  {0x06, gte_nclip}, {0x0C, gte_op},    {0x10, gte_dpcs}, {0x11, gte_intpl},
    {0x12, gte_mvmva}, {0x13, gte_ncds},  {0x14, gte_cdp},   {0x16, gte_ncdt}, {0x1B, gte_nccs},
    {0x1C, gte_cc},    {0x1E, gte_ncs},   {0x20, gte_nct},   {0x28, gte_sqr},  {0x29, gte_dpcl},
    {0x2A, gte_dpct},  {0x2D, gte_avsz3}, {0x2E, gte_avsz4}, {0x30, gte_rtpt}, {0x3D, gte_gpf},
    {0x3E, gte_gpl},   {0x3F, gte_ncct},
};

// Spreads the sparse list into a 64-entry array at compile time, so gte_execute finds a command
// with one index. Numbers absent from kCommands stay null, which is how an undefined command is
// recognised. A number above 63 would not compile, but a duplicate would silently take the later
// entry.
struct CommandTable {
    Command by_number[64] = {};
    constexpr CommandTable() {
        for (const CommandEntry& e : kCommands) by_number[e.number] = e.run;
    }
};

constexpr CommandTable kCommandTable{};

// A command number the console does not define (the N/A rows of the command table): the hardware
// reference gives it no effect, so the registers stay as they are. It is counted and reported on
// standard error (the first ones, then every power of two), never passed over silently.
uint64_t s_undefined_commands = 0;
void undefined_command(uint32_t cmd) {
    const uint64_t n = ++s_undefined_commands;
    // n & (n - 1) clears the lowest set bit and so is zero just for powers of two: after the
    // sixteenth report the next ones come at 32, 64 and 128.
    if (n <= 16u || (n & (n - 1u)) == 0u)
        std::fprintf(stderr,
                     "zandrel: GTE command 0x%02X (word 0x%08X) is undefined on the console and "
                     "changes nothing (%llu so far)\n",
                     cmd & 0x3Fu, cmd, static_cast<unsigned long long>(n));
}

}  // namespace

bool replay_sandbox_active() { return s_gte_replay_sandbox != 0; }
uint32_t caller_ra() { return s_gte_caller_ra; }

// Counts the leading bits equal to the sign bit. Negative values are inverted so that clz can
// count them: 0xF0000000 becomes 0x0FFFFFFF and gives 4. Zero and all ones return early because
// both would reach __builtin_clz as 0, for which its result is undefined.
uint32_t leading_bit_count(uint32_t value) {
    if (value == 0u || value == 0xFFFFFFFFu) return 32;
    if (value & 0x80000000u) value = ~value;
    return static_cast<uint32_t>(__builtin_clz(value));
}

// Each component is IR / 128 limited to 0..31, in five bits with IR1 lowest. An IR of 0x0380 gives
// 7, 0x1000 gives 32 and is held at 31, and a negative value gives 0. Without the limits one
// component would spill into its neighbour.
uint32_t packed_colour(int16_t ir1, int16_t ir2, int16_t ir3) {
    auto component = [](int16_t ir) -> uint32_t {
        if (ir <= 0) return 0;
        const int c = ir >> 7;
        return static_cast<uint32_t>(c > 31 ? 31 : c);
    };
    return component(ir1) | component(ir2) << 5 | component(ir3) << 10;
}

static void unpack_ctrl(const uint32_t* c, GTEState* s) {
    unpack_matrix(c + 0, s->rt);
    unpack_matrix(c + 8, s->llm);
    unpack_matrix(c + 16, s->lcm);
    for (int i = 0; i < 3; ++i) {
        s->tr[i] = static_cast<int32_t>(c[5 + i]);
        s->bk[i] = static_cast<int32_t>(c[13 + i]);
        s->fc[i] = static_cast<int32_t>(c[21 + i]);
    }
    s->ofx = static_cast<int32_t>(c[24]);
    s->ofy = static_cast<int32_t>(c[25]);
    s->h = static_cast<uint16_t>(c[26]);
    s->dqa = lo16(c[27]);
    s->dqb = static_cast<int32_t>(c[28]);
    s->zsf3 = lo16(c[29]);
    s->zsf4 = lo16(c[30]);
    // The summary bit 31 is left out of the record. pack_ctrl writes s->flag as it stands, so bit
    // 31 reaches the backing after a command only if it was set again in the record.
    s->flag = c[31] & kFlagWritableMask;
}

// Fills each of the 32 control words, which gte_ctc2 and gte_cfc2 rely on when they hand in an
// uninitialised array.
static void pack_ctrl(const GTEState* s, uint32_t* c) {
    pack_matrix(s->rt, c + 0);
    pack_matrix(s->llm, c + 8);
    pack_matrix(s->lcm, c + 16);
    for (int i = 0; i < 3; ++i) {
        c[5 + i] = static_cast<uint32_t>(s->tr[i]);
        c[13 + i] = static_cast<uint32_t>(s->bk[i]);
        c[21 + i] = static_cast<uint32_t>(s->fc[i]);
    }
    c[24] = static_cast<uint32_t>(s->ofx);
    c[25] = static_cast<uint32_t>(s->ofy);
    c[26] = sext16(s->h);  // the hardware sign-extends H on read
    c[27] = static_cast<uint32_t>(int32_t(s->dqa));
    c[28] = static_cast<uint32_t>(s->dqb);
    c[29] = static_cast<uint32_t>(int32_t(s->zsf3));
    c[30] = static_cast<uint32_t>(int32_t(s->zsf4));
    c[31] = s->flag;
}

void unpack(const CPUState* cpu, GTEState* s) {
    const uint32_t* d = cpu->gte_data;
    for (int i = 0; i < 3; ++i) s->v[i] = {lo16(d[2 * i]), hi16(d[2 * i]), lo16(d[2 * i + 1])};
    s->sxy[0] = d[12];
    s->sxy[1] = d[13];
    s->sxy[2] = d[14];
    s->sxy[3] = d[14];  // SXYP mirrors SXY2, whatever a raw store left in its word
    for (int i = 0; i < 4; ++i) s->sz[i] = static_cast<uint16_t>(d[16 + i]);
    s->rgbc = d[6];
    for (int i = 0; i < 3; ++i) s->rgb[i] = d[20 + i];
    s->res1 = d[23];
    for (int i = 0; i < 4; ++i) {
        s->ir[i] = lo16(d[8 + i]);
        s->mac[i] = static_cast<int32_t>(d[24 + i]);
    }
    s->otz = static_cast<uint16_t>(d[7]);
    s->lzcs = d[30];
    // Taken from LZCS and not from word 31, since a raw store to word 30 leaves the old count in
    // word 31.
    s->lzcr = leading_bit_count(d[30]);
    unpack_ctrl(cpu->gte_ctrl, s);
}

// Overwrites all 64 backing words in canonical form, including the derived ones. A store made
// straight into gte_data or gte_ctrl between unpack and pack is therefore lost.
void pack(const GTEState* s, CPUState* cpu) {
    uint32_t* d = cpu->gte_data;
    for (int i = 0; i < 3; ++i) {
        d[2 * i] = pair(s->v[i].vx, s->v[i].vy);
        d[2 * i + 1] = static_cast<uint32_t>(int32_t(s->v[i].vz));
    }
    d[6] = s->rgbc;
    d[7] = s->otz;
    for (int i = 0; i < 4; ++i) {
        d[8 + i] = static_cast<uint32_t>(int32_t(s->ir[i]));
        d[12 + i] = s->sxy[i];
        d[16 + i] = s->sz[i];
        d[24 + i] = static_cast<uint32_t>(s->mac[i]);
    }
    for (int i = 0; i < 3; ++i) d[20 + i] = s->rgb[i];
    d[23] = s->res1;
    d[28] = d[29] = packed_colour(s->ir[1], s->ir[2], s->ir[3]);
    d[30] = s->lzcs;
    d[31] = s->lzcr;
    pack_ctrl(s, cpu->gte_ctrl);
}

// The transfer rules on a working record. gte_write_data applies the same rules to the backing
// words, so a change to one has to be made in the other as well.
void gte_mtc2(GTEState* s, uint8_t reg, uint32_t value) {
    switch (reg) {
    case 0:
    case 2:
    case 4:
        s->v[reg / 2].vx = lo16(value);
        s->v[reg / 2].vy = hi16(value);
        break;
    case 1:
    case 3:
    case 5: s->v[reg / 2].vz = lo16(value); break;
    case 6: s->rgbc = value; break;
    case 7: s->otz = static_cast<uint16_t>(value); break;
    case 8:
    case 9:
    case 10:
    case 11: s->ir[reg - 8] = lo16(value); break;
    case 12:
    case 13: s->sxy[reg - 12] = value; break;
    // SXY2 and SXYP are kept equal in the record, because pack copies all four sxy entries into
    // words 12 to 15.
    case 14: s->sxy[2] = s->sxy[3] = value; break;
    case 15:
        // The shift has to run from the oldest entry upward, or a value would be overwritten
        // before it is moved. With A, B, C held, writing D leaves B, C, D.
        s->sxy[0] = s->sxy[1];
        s->sxy[1] = s->sxy[2];
        s->sxy[2] = s->sxy[3] = value;
        break;
    case 16:
    case 17:
    case 18:
    case 19: s->sz[reg - 16] = static_cast<uint16_t>(value); break;
    case 20:
    case 21:
    case 22: s->rgb[reg - 20] = value; break;
    case 23: s->res1 = value; break;
    case 24:
    case 25:
    case 26:
    case 27: s->mac[reg - 24] = static_cast<int32_t>(value); break;
    case 28:
        // Spreads a 15-bit colour over IR1 to IR3 as multiples of 128, the inverse of
        // packed_colour: 31 becomes 0x0F80 and reads back as 31. No colour word needs storing,
        // since pack and gte_mfc2 derive it from IR.
        s->ir[1] = static_cast<int16_t>((value & 0x1Fu) << 7);
        s->ir[2] = static_cast<int16_t>(((value >> 5) & 0x1Fu) << 7);
        s->ir[3] = static_cast<int16_t>(((value >> 10) & 0x1Fu) << 7);
        break;
    case 30:
        s->lzcs = value;
        s->lzcr = leading_bit_count(value);
        break;
    default: break;  // ORGB and LZCR are read-only; above 31 is no register
    }
}

uint32_t gte_mfc2(const GTEState* s, uint8_t reg) {
    switch (reg) {
    case 0:
    case 2:
    case 4: return pair(s->v[reg / 2].vx, s->v[reg / 2].vy);
    case 1:
    case 3:
    case 5: return static_cast<uint32_t>(int32_t(s->v[reg / 2].vz));
    case 6: return s->rgbc;
    case 7: return s->otz;
    case 8:
    case 9:
    case 10:
    case 11: return static_cast<uint32_t>(int32_t(s->ir[reg - 8]));
    case 12:
    case 13:
    case 14: return s->sxy[reg - 12];
    case 15: return s->sxy[2];
    case 16:
    case 17:
    case 18:
    case 19: return s->sz[reg - 16];
    case 20:
    case 21:
    case 22: return s->rgb[reg - 20];
    case 23: return s->res1;
    case 24:
    case 25:
    case 26:
    case 27: return static_cast<uint32_t>(s->mac[reg - 24]);
    case 28:
    case 29: return packed_colour(s->ir[1], s->ir[2], s->ir[3]);
    case 30: return s->lzcs;
    case 31: return s->lzcr;
    default: return 0;
    }
}

// Goes through the packed words so that the register layout is written down only in pack_ctrl and
// unpack_ctrl: pack all, replace one word, unpack all. Numbers above 31 are ignored.
void gte_ctc2(GTEState* s, uint8_t reg, uint32_t value) {
    if (reg > 31) return;
    uint32_t c[32];
    pack_ctrl(s, c);
    c[reg] = (kCtrl16Mask >> reg & 1u) ? sext16(value) : value;
    // Kept aside because unpack_ctrl masks off bit 31. Without it, a write to any other control
    // register would clear the summary bit.
    const uint32_t flag = s->flag;
    unpack_ctrl(c, s);
    s->flag = reg == 31 ? flag_from_word(value) : flag;
}

uint32_t gte_cfc2(const GTEState* s, uint8_t reg) {
    if (reg > 31) return 0;
    uint32_t c[32];
    pack_ctrl(s, c);
    return c[reg];
}

}  // namespace Zandrel::GTE

using namespace Zandrel::GTE;

extern "C" {

// Runs one command on a local record: unpack, run, pack. An undefined number returns before
// unpack, so the backing is not even brought into canonical form, yet its latency is still passed
// to psx_gte_set.
void gte_execute(CPUState* cpu, uint32_t command) {
    const uint32_t number = command & 0x3Fu;
    const Command run = kCommandTable.by_number[number];
    if (run == nullptr) {
        undefined_command(command);
        psx_gte_set(cpu, psx_gte_cmd_latency(command));
        return;
    }
    GTEState s;
    unpack(cpu, &s);
    // RTPS (0x01) reports one projected vertex and RTPT (0x30) three. A replay repeats work on
    // registers only, so it must not add to the GPU's note.
    if (!s_gte_replay_sandbox && (number == 0x01 || number == 0x30))
        psx_gpu_note_gte_project(number == 0x01 ? 1u : 3u);
    run(&s, command);
    pack(&s, cpu);
    psx_gte_set(cpu, psx_gte_cmd_latency(command));
}

// Computes the canonical value from the raw words without writing to the backing, so a read is
// correct even straight after a raw store by generated code.
uint32_t gte_read_data(CPUState* cpu, uint32_t reg) {
    const uint8_t r = static_cast<uint8_t>(reg);
    if (r > 31) return 0;
    const uint32_t* d = cpu->gte_data;
    if (kDataSigned16 >> r & 1u) return sext16(d[r]);
    if (kDataUnsigned16 >> r & 1u) return d[r] & 0xFFFFu;
    switch (r) {
    case 15: return d[14];
    case 28:
    case 29: return packed_colour_words(d);
    case 31: return leading_bit_count(d[30]);
    default: return d[r];
    }
}

uint32_t gte_read_ctrl(CPUState* cpu, uint32_t reg) {
    const uint8_t r = static_cast<uint8_t>(reg);
    if (r > 31) return 0;
    if (kCtrl16Mask >> r & 1u) return sext16(cpu->gte_ctrl[r]);
    return cpu->gte_ctrl[r];
}

void gte_write_data(CPUState* cpu, uint32_t reg, uint32_t value) {
    const uint8_t r = static_cast<uint8_t>(reg);
    if (r > 31) return;
    // Raw stores may have left other words stale. Tidying them first means that the code below
    // needs to update only the written register and the words derived from it.
    canonicalize_backing(cpu);
    uint32_t* d = cpu->gte_data;
    if (kDataSigned16 >> r & 1u) {
        d[r] = sext16(value);
        // Of the signed registers only IR1 to IR3 (9 to 11) feed the packed colour. IR0 and the
        // three VZ registers do not.
        if (r >= 9) d[28] = d[29] = packed_colour_words(d);
        return;
    }
    if (kDataUnsigned16 >> r & 1u) {
        d[r] = value & 0xFFFFu;
        return;
    }
    switch (r) {
    case 12:
    case 13:
        d[r] = value;
        if (!s_gte_replay_sandbox) pgxp_gte_reg_written(r, value);
        break;
    case 14:
    case 15:
        // Writing SXYP pushes the screen FIFO; only the integer words move, the precise slots
        // of SXY0 and SXY1 stay where they are.
        if (r == 15) {
            d[12] = d[13];
            d[13] = d[14];
        }
        d[14] = d[15] = value;
        if (!s_gte_replay_sandbox) {
            // Both numbers are reported because registers 14 and 15 hold the same value after
            // either write.
            pgxp_gte_reg_written(14, value);
            pgxp_gte_reg_written(15, value);
        }
        break;
    case 28:
        d[9] = (value & 0x1Fu) << 7;
        d[10] = ((value >> 5) & 0x1Fu) << 7;
        d[11] = ((value >> 10) & 0x1Fu) << 7;
        // Equals what packed_colour_words would return, since each five-bit field shifted left by
        // 7 and back is unchanged.
        d[28] = d[29] = value & 0x7FFFu;
        break;
    // The written value is discarded: ORGB is read-only and keeps following IR1 to IR3. Case 31
    // treats LZCR the same way.
    case 29: d[28] = d[29] = packed_colour_words(d); break;
    case 30:
        d[30] = value;
        d[31] = leading_bit_count(value);
        break;
    case 31: d[31] = leading_bit_count(d[30]); break;
    default: d[r] = value; break;
    }
}

void gte_write_ctrl(CPUState* cpu, uint32_t reg, uint32_t value) {
    const uint8_t r = static_cast<uint8_t>(reg);
    if (r > 31) return;
    canonicalize_backing(cpu);
    if (r == 31)
        cpu->gte_ctrl[31] = flag_from_word(value);
    else
        cpu->gte_ctrl[r] = (kCtrl16Mask >> r & 1u) ? sext16(value) : value;
}

void gte_canonicalize_cpu_state(CPUState* cpu) {
    canonicalize_backing(cpu);
    gte_precision_timeline_invalidate();
}

uint64_t gte_get_exec_count(void) { return 0; }

// Returns 1 when this call opened the sandbox and 0 when it was already open. There is no depth
// count, so a caller that got 0 must not call gte_replay_side_effects_end, or it would close the
// outer replay's sandbox early.
int gte_replay_side_effects_begin(void) {
    if (s_gte_replay_sandbox) return 0;
    s_gte_replay_saved_caller_ra = s_gte_caller_ra;
    s_gte_replay_sandbox = 1;
    pgxp_suppress_begin();
    return 1;
}

void gte_replay_side_effects_end(void) {
    if (!s_gte_replay_sandbox) return;
    // Undoes the begin steps in reverse, so PGXP suppression starts and stops while the sandbox
    // flag is still set.
    pgxp_suppress_end();
    s_gte_replay_sandbox = 0;
    s_gte_caller_ra = s_gte_replay_saved_caller_ra;
}

}  // extern "C"
