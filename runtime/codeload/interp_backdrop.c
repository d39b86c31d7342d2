/* Backdrop classification for interpreted code: finds the compiled form of camera / 80 (camera x
 * 0x66666667 >> 37, the camera read from the scratchpad halfword 0x1F800176) followed by two
 * additions of different constants, the first and last column of a background-scroll window, and
 * widens those columns through the widescreen module. Decisions are cached per address. */
#include <stdint.h>

#include "gpu_widescreen.h"
#include "interp_internal.h"
#include "mips_insn.h"
#include "psx_dirty_ram.h"

/* Recognises backdrop column additions from the instruction words alone and replaces their
   results. interp_ws_backdrop_rewrite asks interp_ws_backdrop_kind, which answers from the cache
   or has classify scan a window of code. For a MULT, classify traces both operands backwards with
   find_writer, const_of and is_camera; pairs_after_mult then walks forwards to the two additions.
   Kind 0 is an ordinary instruction, 1 the column with the smaller constant and 2 the one with the
   larger. No register value enters the classification, so it holds until the code changes. */
#define BD_CACHE_SIZE 8192u
#define BD_AFTER 516u
#define BD_MAX_SITES 32
#define BD_CAMERA_ADDR 0x1F800176u
#define BD_RECIPROCAL 0x66666667u

uint32_t g_ws_backdrop_lo, g_ws_backdrop_hi;

typedef struct BdCacheEntry {
    uint32_t addr, gen, word;
    uint8_t kind;
    uint16_t magnitude;
} BdCacheEntry;
static BdCacheEntry s_bd_cache[BD_CACHE_SIZE];

typedef struct BdSite {
    uint32_t addr;
    uint8_t kind;
    uint16_t magnitude;
} BdSite;

/* A run of n code words; index i stands for the address start + 4 * i, with start passed
   separately where it is needed. */
typedef struct BdWindow {
    const uint32_t* w;
    int n;
} BdWindow;

static int is_j(uint32_t x) { return mips_op(x) == 2u; }
static int is_jal(uint32_t x) { return mips_op(x) == 3u; }
static int is_jalr(uint32_t x) { return mips_op(x) == 0u && mips_funct(x) == 9u; }
static int is_jr(uint32_t x) { return mips_op(x) == 0u && mips_funct(x) == 8u; }
static int is_cond_branch(uint32_t x) {
    const uint32_t op = mips_op(x);
    return op == 1u || (op >= 4u && op <= 7u);
}
static int is_addiu(uint32_t x) { return mips_op(x) == 8u || mips_op(x) == 9u; }
static int is_special(uint32_t x, uint32_t fn) { return mips_op(x) == 0u && mips_funct(x) == fn; }

/* The register an instruction writes, or -1. */
static int writer_of(uint32_t x) {
    /* Stores, branches, MULT and DIV give -1, as HI and LO are not tracked. A NOP gives 0, so
       callers must rule out r0 themselves. */
    const uint32_t op = mips_op(x);
    if (op == 0u) {
        const uint32_t f = mips_funct(x);
        if (f < 8u || f == 9u || f == 0x10u || f == 0x12u || (f >= 0x20u && f <= 0x2Bu))
            return (int)mips_rd(x);
        return -1;
    }
    if (op > 0x26u) return -1;
    if ((op == 0x10u || op == 0x12u) && mips_rs(x) <= 2u) return (int)mips_rt(x);
    if ((op >= 8u && op <= 15u) || op >= 32u) return (int)mips_rt(x);
    return -1;
}

/* Index of the instruction that last wrote r before index i, or -1 (step 1). */
static int find_writer(const BdWindow* win, int i, uint32_t r) {
    /* The guard ends walks that make no progress: a branch at pos - 1 with offset 0, in the delay
       slot of a J, targets pos itself and would send the walk one step forward again and again. */
    int pos = i, guard = 2 * win->n + 2;
    while (pos > 0 && guard-- > 0) {
        /* When pos - 1 is the delay slot of a J, pos is reached only by a branch: the delay slot
         * is not on that path, so continue from the branch's own delay slot. */
        if (pos >= 2 && is_j(win->w[pos - 2])) {
            int found = -1, count = 0;
            /* Branch offsets count from the delay slot: a branch at index 10 with offset 5 targets
               16. With no such branch, or several, the path to pos is unknown and the search
               fails. Otherwise pos becomes found + 2, so that the branch's delay slot is read
               next. */
            for (int b = 0; b < pos; ++b) {
                const uint32_t x = win->w[b];
                if (is_cond_branch(x) && b + 1 + mips_simm(x) == pos) {
                    found = b;
                    ++count;
                }
            }
            if (count != 1) return -1;
            pos = found + 2;
            if (pos > win->n) return -1;
        }
        const int k = pos - 1;
        const uint32_t x = win->w[k];
        const int callee_saved = r >= 16u && r <= 23u;
        if (is_jal(x) || is_jalr(x)) {
            /* By the calling convention s0 to s7 survive a call, so the walk may pass it for them;
               another register's value is unknown after it. */
            if (!callee_saved) return -1;
            if (is_jalr(x) && mips_rd(x) == r) return k;
        } else if (r != 0u && writer_of(x) == (int)r) {
            return k;
        }
        pos = k;
    }
    return -1;
}

/* Constant value of r before index i (step 2). */
static int const_of(const BdWindow* win, int i, uint32_t r, int depth, uint32_t* out) {
    if (r == 0u) {
        *out = 0;
        return 1;
    }
    if (depth <= 0) return 0;
    const int k = find_writer(win, i, r);
    if (k < 0) return 0;
    const uint32_t x = win->w[k];
    uint32_t v;
    switch (mips_op(x)) {
    /* LUI 0x6666 followed by ORI 0x6667 yields 0x66660000 and then 0x66666667. Recursion starts
       from k, not i, so an instruction that reads and writes the same register resolves to its
       earlier value. */
    case 0x0F: *out = mips_imm(x) << 16; return 1;
    case 0x0D:
        if (!const_of(win, k, mips_rs(x), depth - 1, &v)) return 0;
        *out = v | mips_imm(x);
        return 1;
    case 0x08:
    case 0x09:
        if (!const_of(win, k, mips_rs(x), depth - 1, &v)) return 0;
        *out = v + mips_simm_u32(x);
        return 1;
    case 0x00:
        if ((mips_funct(x) == 0x21u || mips_funct(x) == 0x25u) &&
            ((mips_rs(x) == 0u) != (mips_rt(x) == 0u)))
            return const_of(win, k, mips_rs(x) == 0u ? mips_rt(x) : mips_rs(x), depth - 1, out);
        return 0;
    default: return 0;
    }
}

/* Whether r before index i is the camera halfword or derived from it by moves (step 3). */
static int is_camera(const BdWindow* win, int i, uint32_t r, int depth) {
    if (depth <= 0 || r == 0u) return 0;
    const int k = find_writer(win, i, r);
    if (k < 0) return 0;
    const uint32_t x = win->w[k];
    const uint32_t op = mips_op(x);
    if (op == 0x21u || op == 0x25u) { /* LH, LHU */
        uint32_t base;
        return const_of(win, k, mips_rs(x), 8, &base) &&
               ((base + mips_simm_u32(x)) & 0x1FFFFFFFu) == BD_CAMERA_ADDR;
    }
    /* The added constant is not checked: a camera position with an offset still counts as the
       camera. */
    if (is_addiu(x)) return is_camera(win, k, mips_rs(x), depth - 1);
    if (op == 0u) {
        const uint32_t f = mips_funct(x);
        if (f == 0x25u && mips_rs(x) != 0u && mips_rt(x) != 0u) return 0;
        /* ADDU accepts the camera on either side, SUBU only as the value subtracted from. OR got
           this far only as a move, with an r0 operand. */
        if (f == 0x21u || f == 0x23u || f == 0x25u) {
            if (is_camera(win, k, mips_rs(x), depth - 1)) return 1;
            return f != 0x23u && is_camera(win, k, mips_rt(x), depth - 1);
        }
    }
    return 0;
}

static int reciprocal_operand(const BdWindow* win, int mult, uint32_t r) {
    const int k = find_writer(win, mult, r);
    uint32_t v;
    return k >= 0 && mult - k <= 48 && const_of(win, mult, r, 8, &v) && v == BD_RECIPROCAL;
}

static void add_site(BdSite* sites, int* count, uint32_t addr, uint8_t kind, uint16_t mag) {
    /* The first pair to claim an address keeps it, and sites beyond the table's 32 are dropped. */
    for (int i = 0; i < *count; ++i)
        if (sites[i].addr == addr) return;
    if (*count >= BD_MAX_SITES) return;
    sites[*count].addr = addr;
    sites[*count].kind = kind;
    sites[*count].magnitude = mag;
    ++*count;
}

/* The sign fix-up after a copy of U into d: SLL U,U,16; BGEZ U,+3; ADDIU U,d,imm; ADDU d,r0,r0;
 * ADDIU U,d,imm (both ADDIU words equal). */
static int sign_fixup_at(const BdWindow* win, int k, uint32_t u, uint32_t d) {
    /* These five words replace a negative quotient by 0. With d = -2 and imm = 20, U first becomes
       18 in the branch's delay slot; the branch falls through, d is cleared and U becomes 20. */
    if (k + 5 > win->n) return 0;
    const uint32_t* w = &win->w[k];
    const uint32_t addiu_w = (9u << 26) | (d << 21) | (u << 16);
    return w[0] == ((u << 16) | (u << 11) | (16u << 6)) &&
           w[1] == ((1u << 26) | (u << 21) | (1u << 16) | 3u) && (w[2] & 0xFFFF0000u) == addiu_w &&
           w[3] == ((d << 11) | 0x21u) && w[4] == w[2];
}

/* Steps 5 and 6 after the MULT at index m. */
static void pairs_after_mult(const BdWindow* win, uint32_t start, int m, BdSite* sites,
                             int* count) {
    int k = m + 1, mfhi_reg = -1, sra = -1;
    uint32_t u = 0;
    for (; k < win->n && k <= m + 16; ++k) {
        const uint32_t x = win->w[k];
        if (is_cond_branch(x) || is_j(x) || is_jal(x) || is_jr(x) || is_jalr(x)) return;
        /* MFHI drops the low 32 bits of the product and SRA 5 five more, 37 in all: a camera of
           800 gives 10. Both must come within 16 words of the MULT, with no jump or branch before
           them. */
        if (is_special(x, 0x10u))
            mfhi_reg = (int)mips_rd(x);
        else if (mfhi_reg > 0 && is_special(x, 0x03u) && mips_shamt(x) == 5u &&
                 mips_rt(x) == (uint32_t)mfhi_reg) {
            sra = k;
            u = mips_rd(x);
            break;
        }
    }
    if (sra < 0 || u == 0u) return;
    /* Both additions must lie within 8 words of the SRA, or 14 when the sign fix-up takes up some
       of them. */
    int limit = 8, have_first = 0, end_after = -1;
    uint32_t first_addr = 0, first_target = 0;
    int32_t first_imm = 0;
    for (k = sra + 1; k < win->n && k <= sra + limit; ++k) {
        const uint32_t x = win->w[k];
        const uint32_t addr = start + 4u * (uint32_t)k;
        int site = 0;
        uint32_t target = 0;
        int32_t imm = 0;
        if (is_addiu(x) && mips_rs(x) == u && mips_rt(x) != u) {
            site = 1;
            target = mips_rt(x);
            imm = mips_simm(x);
        } else if ((is_special(x, 0x21u) || is_special(x, 0x25u)) && mips_rd(x) != u &&
                   ((mips_rs(x) == u && mips_rt(x) == 0u) ||
                    (mips_rt(x) == u && mips_rs(x) == 0u))) {
            if (!have_first && sign_fixup_at(win, k + 1, u, mips_rd(x))) {
                k += 5;
                limit = 14;
                continue;
            }
            /* A plain copy is a column with constant 0, unless it overwrites the first column's
               register, which ends the search below. */
            if (!have_first || mips_rd(x) != first_target) {
                site = 1;
                target = mips_rd(x);
            }
        }
        if (site && target != 0u) {
            if (!have_first) {
                have_first = 1;
                first_addr = addr;
                first_target = target;
                first_imm = imm;
            } else if (imm != first_imm) {
                /* Constants -1 then 21 give delta 22: the first site gets kind 1, the second kind
                   2, both with magnitude 22. In the opposite order the kinds swap. Two 16-bit
                   immediates differ by at most 65535, so the magnitude fits. Equal constants make
                   no pair and the scan goes on. */
                const int32_t delta = imm - first_imm;
                const uint16_t mag = (uint16_t)(delta < 0 ? -delta : delta);
                add_site(sites, count, first_addr, delta > 0 ? 1u : 2u, mag);
                add_site(sites, count, addr, delta > 0 ? 2u : 1u, mag);
                return;
            }
        } else if (!have_first &&
                   ((is_special(x, 0x21u) && mips_rs(x) != 0u && mips_rt(x) != 0u &&
                     (mips_rs(x) == u || mips_rt(x) == u)) ||
                    (is_special(x, 0x23u) && (mips_rs(x) == u || mips_rt(x) == u)))) {
            /* An offset added before the first column moves both columns alike, so the scan goes
               on with the sum's register as u. */
            u = mips_rd(x);
            if (u == 0u) return;
        } else {
            const int wr = writer_of(x);
            if (wr > 0 && ((uint32_t)wr == u || (have_first && (uint32_t)wr == first_target)))
                return;
        }
        /* The delay slot of a J still runs before the jump, so it is examined before the scan
           stops. */
        if (k == end_after) return;
        if (is_j(x))
            end_after = k + 1;
        else if (is_cond_branch(x) || is_jal(x) || is_jr(x) || is_jalr(x))
            return;
    }
}

static int classify(const uint32_t* words, int n, uint32_t start, uint32_t P, uint16_t* magnitude) {
    const BdWindow win = {words, n};
    BdSite sites[BD_MAX_SITES];
    int count = 0;
    for (int m = 0; m < n; ++m) {
        const uint32_t x = words[m];
        if (!is_special(x, 0x18u) || mips_rs(x) == mips_rt(x)) continue;
        const uint32_t ops[2][2] = {{mips_rs(x), mips_rt(x)}, {mips_rt(x), mips_rs(x)}};
        for (int t = 0; t < 2; ++t) {
            if (reciprocal_operand(&win, m, ops[t][0]) && is_camera(&win, m, ops[t][1], 8)) {
                pairs_after_mult(&win, start, m, sites, &count);
                break;
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        if (sites[i].addr == P) {
            *magnitude = sites[i].magnitude;
            return sites[i].kind;
        }
    }
    *magnitude = 0;
    return 0;
}

int interp_ws_backdrop_kind(uint32_t pc, uint32_t insn, uint32_t* magnitude) {
    /* Addresses 0x8000 bytes apart share a slot and evict each other. The index mask needs
       BD_CACHE_SIZE to be a power of two. */
    BdCacheEntry* e = &s_bd_cache[(pc >> 2) & (BD_CACHE_SIZE - 1u)];
    /* A new code generation or a different word forces a fresh scan. An unused entry has addr 0,
       so pc 0 must never count as a hit. */
    if (e->addr != pc || e->gen != g_dirty_ram_code_gen || e->word != insn || pc == 0u) {
        uint32_t words[BD_AFTER / 2u + 4u], start;
        const uint32_t P = interp_phys(pc);
        const int n = interp_ws_window(P, BD_AFTER, words, &start);
        uint16_t mag = 0;
        e->kind = (uint8_t)(n > 0 ? classify(words, n, start, P, &mag) : 0);
        e->magnitude = mag;
        e->addr = pc;
        e->gen = g_dirty_ram_code_gen;
        e->word = insn;
    }
    *magnitude = e->magnitude;
    return e->kind;
}

static uint32_t read_byte_via_word(CPUState* cpu, uint32_t addr) {
    return (cpu->read_word(addr & ~3u) >> (8u * (addr & 3u))) & 0xFFu;
}

int interp_ws_backdrop_rewrite(CPUState* cpu, uint32_t pc, uint32_t insn) {
    uint32_t m = 0;
    const int k = interp_ws_backdrop_kind(pc, insn, &m);
    /* On 0 no register has been touched and the instruction is still to be executed; on 1 its
       destination is already written. */
    if (k == 0) return 0;
    uint32_t base, dest;
    if (is_addiu(insn)) {
        base = cpu->gpr[mips_rs(insn)] + mips_simm_u32(insn);
        dest = mips_rt(insn);
    } else {
        /* A register-form site has r0 as one operand, so the other one is the whole result. */
        base = mips_rt(insn) != 0u ? cpu->gpr[mips_rt(insn)] : cpu->gpr[mips_rs(insn)];
        dest = mips_rd(insn);
    }
    g_ws_bd_from_interp = 1;
    const uint32_t value = psx_ws_backdrop_value(base, k == 2, (int)m);
    cpu->gpr[dest] = value;
    cpu->gpr[0] = 0;
    const uint32_t s0 = cpu->gpr[16], s4 = cpu->gpr[20];
    const int32_t count = (int16_t)(cpu->gpr[23] & 0xFFFFu);
    /* The upper half of this little-endian word is the signed camera halfword at 0x1F800176. */
    const int32_t camera = (int16_t)(cpu->read_word(0x1F800174u) >> 16);
    psx_ws_backdrop_ring_note(pc, (uint32_t)k, m, base, value, (uint32_t)count, (uint32_t)camera,
                              read_byte_via_word(cpu, s0 + 3u), s4, s0);
    /* Outside 1 to 256 the previous bounds stay in place. A count of 10 reads the word at s4 + 40
       to form the upper bound. */
    if (count >= 1 && count <= 256) {
        g_ws_backdrop_lo = s4;
        g_ws_backdrop_hi = s4 + cpu->read_word(s4 + 4u * (uint32_t)count) + 0x400u;
    }
    return 1;
}
