/* MDEC block decoding: run-length decoding with dequantisation, the two-pass fixed-point IDCT
 * (SSE2 multiply-add path and the plain reference), YCbCr to RGB, the 4/8/15/24-bit output
 * formats and the start-up self-check that holds the fast paths to the plain formulas. */
#include <stdlib.h>
#include <string.h>

#include "cpu_state.h"
#include "mdec_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
/* Decodes the received parameters into output bytes. mdec_execute_decode carries one read position
   through the blocks; mdec_decode_rle_block advances it and leaves each block transformed, and the
   pixels are then appended at mdec.output_length. One-component depths write each block directly,
   while colour depths gather six blocks before emit_macroblock joins them. The faster transform
   and row encoder must match their reference versions bit for bit, which mdec_self_check tests by
   aborting on a difference. */
#define MDEC_HAVE_SSE2 1
#endif

/* JPEG zigzag order with rows and columns exchanged. */
static const uint8_t zigzag_to_linear[64] = {
    0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40, 33, 26, 19, 12, 5,  6,
    13, 20, 27, 34, 41, 48, 56, 49, 42, 35, 28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58,
    51, 44, 37, 30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63};

/* Row order with rows and columns exchanged, as the block holds its terms. */
static const uint8_t plain_to_linear[64] = {
    0,  8,  16, 24, 32, 40, 48, 56, 1,  9,  17, 25, 33, 41, 49, 57, 2,  10, 18, 26, 34, 42,
    50, 58, 3,  11, 19, 27, 35, 43, 51, 59, 4,  12, 20, 28, 36, 44, 52, 60, 5,  13, 21, 29,
    37, 45, 53, 61, 6,  14, 22, 30, 38, 46, 54, 62, 7,  15, 23, 31, 39, 47, 55, 63};

/* Flipping the sign bit and subtracting it extends the sign: for 10 bits, 0x3FF becomes 0x1FF, and
   511 - 512 is -1. Higher bits of v are ignored. */
static int32_t sext(uint32_t v, int bits) {
    uint32_t m = 1u << (bits - 1);
    v &= (1u << bits) - 1u;
    return (int32_t)(v ^ m) - (int32_t)m;
}
static int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

/* With c = 5 and q = 10, 50 >> 3 is 6, times 16 is 96, and the pull of 8 towards zero gives 88. */
static int32_t dequant(int32_t c, int32_t q) {
    if (q == 0) return c * 32;
    int32_t v = ((c * q) >> 3) * 16;
    if (c > 0)
        v -= 8;
    else if (c < 0)
        v += 8;
    return v;
}

static void idct_block(int16_t block[64], const int16_t scale[64]);

/* The caller must make sure *pos is below mdec.available, as the first halfword is read without a
   check. Input that ends inside a block leaves the remaining terms zero, and the block is still
   transformed. */
int mdec_decode_rle_block(const uint8_t* q, int16_t block[64], uint32_t* pos) {
    const uint16_t* in = (const uint16_t*)mdec.params;
    uint32_t avail = mdec.available;
    ++mdec.blocks;
    memset(block, 0, 64 * sizeof block[0]);
    uint16_t h = in[(*pos)++];
    while (h == 0xFE00u && *pos < avail) h = in[(*pos)++];
    /* The DC word carries the block's quantiser scale; the DC term itself ignores it, every AC
     * term of the block is scaled by it (an AC word's top six bits are its run length). Scale 0
     * is the hardware's unquantised form: every term, the DC one too, is c x 32 without the
     * table, and the terms come in plain row order instead of zigzag order. */
    int32_t q_scale = (int32_t)(h >> 10);
    const uint8_t* order = q_scale == 0 ? plain_to_linear : zigzag_to_linear;
    int32_t dc = sext(h, 10);
    int32_t v;
    if (q[0] == 0 || q_scale == 0) {
        v = dc * 32;
    } else {
        /* The DC term has no shift by 3: dc = 10 with q[0] = 2 gives 320 - 8 = 312. */
        v = dc * q[0] * 16;
        if (dc > 0)
            v -= 8;
        else if (dc < 0)
            v += 8;
    }
    /* Clamped before it is narrowed: 511 x 255 x 16 is over two million and would wrap in 16 bits. */
    block[0] = (int16_t)clamp(v, -16384, 16383);
    uint32_t k = 0;
    while (*pos < avail) {
        h = in[(*pos)++];
        if (h == 0xFE00u) break;
        /* The run counts the zero terms skipped: from k = 0, a run of 2 lands on k = 3 and leaves
           1 and 2 zero. */
        k += (h >> 10) + 1u;
        if (k > 63u) break;
        int32_t c = sext(h, 10);
        /* The table is indexed by position in the stream, while the block is indexed through
           order. A scale of 0 makes qq 0, which sends dequant to its c x 32 form. */
        int32_t qq = (int32_t)q[k] * q_scale;
        block[order[k]] = (int16_t)clamp(dequant(c, qq), -16384, 16383);
        /* Ends without looking for an end code. If one follows, the skip loop at the start of the
           next block takes it as padding. */
        if (k == 63u) break;
    }
    idct_block(block, mdec.scale);
    return 1;
}

/* ---- IDCT ---- */

static int row_zero(const int16_t* r) {
    int v = 0;
    for (int k = 0; k < 8; ++k) v |= r[k];
    return v == 0;
}

/* The sum is unsigned so that overflow wraps as it does in the SSE2 lanes; a signed sum would be
   undefined there. */
static uint32_t dot8_ref(const int16_t* a, const int16_t* b) {
    uint32_t s = 0;
    for (int k = 0; k < 8; ++k) s += (uint32_t)((int32_t)a[k] * (int32_t)b[k]);
    return s;
}

#if MDEC_HAVE_SSE2
/* The multiply-add leaves four pair sums. The first shuffle swaps the halves and the second swaps
   neighbours, so two additions gather the total in the lowest lane. */
static uint32_t dot8(const int16_t* a, const int16_t* b) {
    __m128i p = _mm_madd_epi16(_mm_loadu_si128((const __m128i*)(const void*)a),
                               _mm_loadu_si128((const __m128i*)(const void*)b));
    p = _mm_add_epi32(p, _mm_shuffle_epi32(p, 0x4E));
    p = _mm_add_epi32(p, _mm_shuffle_epi32(p, 0xB1));
    return (uint32_t)_mm_cvtsi128_si32(p);
}
#else
#define dot8 dot8_ref
#endif

/* The first pass stores its result transposed, so the second can again work on whole rows and its
   output lands the right way round. The second pass reads only t, which lets it overwrite block. */
static void idct_with(int16_t block[64], const int16_t scale[64], int skip_zero_rows,
                      uint32_t (*dot)(const int16_t*, const int16_t*)) {
    int16_t t[64];
    for (int r = 0; r < 8; ++r) {
        /* Skipping changes no result: a zero row gives a dot product of 0, and (0 + 0x4000) >> 15
           is 0. */
        if (skip_zero_rows && row_zero(&block[r * 8])) {
            for (int j = 0; j < 8; ++j) t[j * 8 + r] = 0;
            continue;
        }
        for (int j = 0; j < 8; ++j)
            t[j * 8 + r] = (int16_t)((int32_t)(dot(&block[r * 8], &scale[j * 8]) + 0x4000u) >> 15);
    }
    for (int r = 0; r < 8; ++r) {
        if (skip_zero_rows && row_zero(&t[r * 8])) {
            for (int j = 0; j < 8; ++j) block[r * 8 + j] = 0;
            continue;
        }
        for (int j = 0; j < 8; ++j) {
            /* Adding 0x4000 rounds to nearest. The result then wraps to nine bits before the
               clamp: 200 becomes 127, but 300 wraps to -212 and becomes -128. */
            uint32_t s = dot(&t[r * 8], &scale[j * 8]) + 0x4000u;
            block[r * 8 + j] = (int16_t)clamp(sext(s >> 15, 9), -128, 127);
        }
    }
}

void mdec_idct(int16_t block[64], const int16_t scale[64]) { idct_with(block, scale, 1, dot8); }

/* Element by element, no row skipping: the reference the fast path must equal. */
void mdec_idct_reference(int16_t block[64], const int16_t scale[64]) {
    idct_with(block, scale, 0, dot8_ref);
}

/* DC-only transform: the full transform's result when only index 0 is non-zero. */
static void idct_dc_only(int16_t block[64], const int16_t scale[64]) {
    /* Stands for the first column of each row of t in idct_with, the only one that can be non-zero
       here. It must be complete before the second loop overwrites block[0]. */
    int16_t u[8];
    for (int i = 0; i < 8; ++i)
        u[i] = (int16_t)((int32_t)((uint32_t)(block[0] * scale[i * 8]) + 0x4000u) >> 15);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            uint32_t s = (uint32_t)(u[i] * scale[j * 8]) + 0x4000u;
            block[i * 8 + j] = (int16_t)clamp(sext(s >> 15, 9), -128, 127);
        }
}

/* The production path: blocks without AC terms take the DC-only transform. */
static void idct_block(int16_t block[64], const int16_t scale[64]) {
    int ac = 0;
    for (int i = 1; i < 64; ++i) ac |= block[i];
    if (ac)
        mdec_idct(block, scale);
    else
        idct_dc_only(block, scale);
}

/* ---- Colour ---- */

static int32_t wrap_clamp(int32_t v) { return clamp(sext((uint32_t)v, 9), -128, 127); }

/* Factors are scaled by 256 and 128 rounds. With y = 10, cr = 20 and cb = 0, red is 10 + (7308 >>
   8) = 38, green is 10 + (-3536 >> 8) = -4 and blue stays 10. Green drops low bits of each product
   before the sum, so the two cannot be merged. */
static void ycbcr_to_rgb(int32_t y, int32_t cr, int32_t cb, int32_t rgb[3]) {
    rgb[0] = wrap_clamp(y + ((cr * 359 + 128) >> 8));
    rgb[1] = wrap_clamp(y + ((((cb * -88) & ~31) + ((cr * -183) & ~7) + 128) >> 8));
    rgb[2] = wrap_clamp(y + ((cb * 454 + 128) >> 8));
}

static uint8_t out8(int32_t v, int is_signed) { return (uint8_t)(is_signed ? v : v + 128); }

void mdec_encode_row24_reference(const int16_t y[8], const int16_t cr[4], const int16_t cb[4],
                                 int is_signed, uint8_t out[24]) {
    for (int j = 0; j < 8; ++j) {
        int32_t rgb[3];
        ycbcr_to_rgb(y[j], cr[j / 2], cb[j / 2], rgb);
        for (int c = 0; c < 3; ++c) out[j * 3 + c] = out8(rgb[c], is_signed);
    }
}

#if MDEC_HAVE_SSE2
/* (a, 1) pairs against (k, 128) in one multiply-add give a x k + 128 per 32-bit lane. */
static __m128i pair_lanes(const int32_t v[4], int16_t second) {
    return _mm_setr_epi16((int16_t)v[0], second, (int16_t)v[1], second, (int16_t)v[2], second,
                          (int16_t)v[3], second);
}
/* The two shifts keep the low nine bits with their sign, as sext does. SSE2 has no 32-bit minimum
   or maximum, so compare masks pick between the value and the limit. */
static __m128i wrap_clamp4(__m128i v) {
    v = _mm_srai_epi32(_mm_slli_epi32(v, 23), 23);
    __m128i lo = _mm_set1_epi32(-128), hi = _mm_set1_epi32(127);
    __m128i gt = _mm_cmpgt_epi32(v, hi), lt = _mm_cmplt_epi32(v, lo);
    v = _mm_or_si128(_mm_and_si128(gt, hi), _mm_andnot_si128(gt, v));
    return _mm_or_si128(_mm_and_si128(lt, lo), _mm_andnot_si128(lt, v));
}

void mdec_encode_row24(const int16_t y[8], const int16_t cr[4], const int16_t cb[4], int is_signed,
                       uint8_t out[24]) {
    int32_t yv[8], crv[8], cbv[8];
    for (int j = 0; j < 8; ++j) {
        yv[j] = y[j];
        crv[j] = cr[j / 2];
        cbv[j] = cb[j / 2];
    }
    int32_t comp[3][8];
    for (int half = 0; half < 2; ++half) {
        const int32_t* yy = yv + half * 4;
        const int32_t* rr = crv + half * 4;
        const int32_t* bb = cbv + half * 4;
        __m128i y4 = _mm_loadu_si128((const __m128i*)(const void*)yy);
        __m128i r = _mm_madd_epi16(pair_lanes(rr, 1),
                                   _mm_setr_epi16(359, 128, 359, 128, 359, 128, 359, 128));
        __m128i b = _mm_madd_epi16(pair_lanes(bb, 1),
                                   _mm_setr_epi16(454, 128, 454, 128, 454, 128, 454, 128));
        /* The second factor is 0 here, because the masks must act on the bare products; the
           rounding 128 joins after both are masked. */
        __m128i gb = _mm_and_si128(
            _mm_madd_epi16(pair_lanes(bb, 0), _mm_setr_epi16(-88, 0, -88, 0, -88, 0, -88, 0)),
            _mm_set1_epi32(~31));
        __m128i gr = _mm_and_si128(
            _mm_madd_epi16(pair_lanes(rr, 0), _mm_setr_epi16(-183, 0, -183, 0, -183, 0, -183, 0)),
            _mm_set1_epi32(~7));
        __m128i g = _mm_add_epi32(_mm_add_epi32(gb, gr), _mm_set1_epi32(128));
        __m128i res[3] = {_mm_add_epi32(y4, _mm_srai_epi32(r, 8)),
                          _mm_add_epi32(y4, _mm_srai_epi32(g, 8)),
                          _mm_add_epi32(y4, _mm_srai_epi32(b, 8))};
        for (int c = 0; c < 3; ++c)
            _mm_storeu_si128((__m128i*)(void*)&comp[c][half * 4], wrap_clamp4(res[c]));
    }
    for (int j = 0; j < 8; ++j)
        for (int c = 0; c < 3; ++c) out[j * 3 + c] = out8(comp[c][j], is_signed);
}
#else
void mdec_encode_row24(const int16_t y[8], const int16_t cr[4], const int16_t cb[4], int is_signed,
                       uint8_t out[24]) {
    mdec_encode_row24_reference(y, cr, cb, is_signed, out);
}
#endif

/* Rounds each component to five bits, red lowest: 0 gives 132 >> 3 = 16, while 127 gives 32 and is
   capped at 31. Signed output flips the top bit of each field, so 16 becomes 0. */
uint16_t mdec_pixel15(const int32_t rgb[3], int is_signed, int bit15) {
    uint32_t h = 0;
    for (int c = 0; c < 3; ++c) {
        uint32_t c5 = (uint32_t)(rgb[c] + 128 + 4) >> 3;
        h |= (c5 > 31u ? 31u : c5) << (5 * c);
    }
    if (is_signed) h ^= 0x4210u;
    if (bit15) h |= 0x8000u;
    return (uint16_t)h;
}

/* ---- Decode command ---- */

static int reserve_output(uint32_t bytes) {
    /* Added in 64 bits so that a total past 32 bits is refused instead of wrapping to a small
       request. */
    uint64_t need = (uint64_t)mdec.output_length + bytes;
    if (need > 0xFFFFFFFFu) return 0;
    return mdec_grow((void**)&mdec.output, &mdec.output_capacity, (uint32_t)need, 4096u, 1u);
}

static void emit_macroblock(const int16_t blk[6][64]) {
    /* blk: Cr, Cb, Y1, Y2, Y3, Y4 */
    int depth24 = mdec.depth == 2;
    uint32_t bytes = depth24 ? 768u : 512u;
    if (!reserve_output(bytes)) return;
    /* Taken after the reservation, since growing the buffer may replace mdec.output. */
    uint8_t* o = mdec.output + mdec.output_length;
    for (int i = 0; i < 16; ++i) {
        for (int half = 0; half < 2; ++half) {
            /* Row 9, right half, picks blk[5] (Y4) at its row 1. The chroma offset is 4 x 8 + 4 =
               36, the right half of row 4, as each chroma sample covers 2 x 2 pixels. */
            const int16_t* yb = blk[2 + (i >= 8 ? 2 : 0) + half];
            const int16_t* yrow = &yb[(i % 8) * 8];
            const int16_t* crrow = &blk[0][(i / 2) * 8 + half * 4];
            const int16_t* cbrow = &blk[1][(i / 2) * 8 + half * 4];
            if (depth24) {
                mdec_encode_row24(yrow, crrow, cbrow, mdec.is_signed, o);
                o += 24;
            } else {
                for (int j = 0; j < 8; ++j) {
                    int32_t rgb[3];
                    ycbcr_to_rgb(yrow[j], crrow[j / 2], cbrow[j / 2], rgb);
                    uint16_t h = mdec_pixel15(rgb, mdec.is_signed, mdec.bit15);
                    o[0] = (uint8_t)h;
                    o[1] = (uint8_t)(h >> 8);
                    o += 2;
                }
            }
        }
    }
    mdec.output_length += bytes;
}

void mdec_execute_decode(void) {
    mdec.output_length = 0;
    mdec.output_position = 0;
    ++g_mdec_decode_count;
    mdec.available = mdec.received;
    mdec.macroblocks = mdec.blocks = mdec.stop_reason = mdec.consumed = 0;
    mdec.output_reads = mdec.output_underflows = 0;
    uint32_t pos = 0;
    if (mdec.depth <= 1u) {
        int16_t block[64];
        /* 8-bit: one byte a pixel. 4-bit: the upper nibble of that byte, two pixels a byte, the
         * first in the low nibble. */
        const int depth4 = mdec.depth == 0u;
        const uint32_t bytes = depth4 ? 32u : 64u;
        while (pos < mdec.available) {
            mdec_decode_rle_block(mdec.luma_q, block, &pos);
            /* A failed reservation drops this block's pixels, but the loop still ends because each
               decode takes at least one halfword. */
            if (!reserve_output(bytes)) continue;
            uint8_t* o = mdec.output + mdec.output_length;
            if (depth4) {
                for (int i = 0; i < 64; i += 2)
                    o[i / 2] = (uint8_t)(out8(block[i], mdec.is_signed) >> 4 |
                                         (out8(block[i + 1], mdec.is_signed) & 0xF0u));
            } else {
                for (int i = 0; i < 64; ++i) o[i] = out8(block[i], mdec.is_signed);
            }
            mdec.output_length += bytes;
            ++mdec.macroblocks;
        }
        mdec.stop_reason = 1;
        mdec.consumed = pos;
        return;
    }
    if (mdec.available == 0u) {
        mdec.stop_reason = 1;
    } else {
        int16_t blk[6][64];
        for (;;) {
            int b;
            for (b = 0; b < 6; ++b) {
                /* The first block needs no test, as the check before the loop and the one after
                   each macroblock ensure input. Padding after the last macroblock is taken as a Cr
                   block, and the decode then stops here with reason 3. */
                if (b > 0 && pos >= mdec.available) break;
                mdec_decode_rle_block(b < 2 ? mdec.chroma_q : mdec.luma_q, blk[b], &pos);
            }
            if (b < 6) {
                mdec.stop_reason = 2u + (uint32_t)b; /* 3 before Cb ... 7 before Y4 */
                break;
            }
            emit_macroblock((const int16_t(*)[64])blk);
            ++mdec.macroblocks;
            if (pos >= mdec.available) {
                mdec.stop_reason = 1;
                break;
            }
        }
    }
    mdec_last_color_decode_cycle = psx_cycle_count;
    mdec.consumed = pos;
}

/* ---- Start-up self-check ---- */

static uint32_t lcg(uint32_t* s) {
    *s = *s * 1664525u + 1013904223u;
    return *s;
}

/* Uses mdec.scale as scratch and sets the sign and depth fields at the end, so it must run before
   a guest has set up the decoder. */
void mdec_self_check(void) {
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            mdec.scale[r * 8 + c] = (int16_t)(((((c - r) % 9) + 9) % 9 - 4) * 256);
    uint32_t state = 0xC0FFEEu;
    for (int b = 0; b < 512; ++b) {
        int16_t fast[64], ref[64];
        for (int i = 0; i < 64; ++i) {
            uint32_t g = lcg(&state);
            /* The first eight blocks hold just a DC term, 0 to 700, so idct_block takes its short
               path; the rest carry pseudo-random terms for the full transform. */
            fast[i] = b < 8 ? (int16_t)(i == 0 ? b * 100 : 0) : (int16_t)((g >> 16) ^ 0x8000u);
        }
        memcpy(ref, fast, sizeof ref);
        idct_block(fast, mdec.scale);
        mdec_idct_reference(ref, mdec.scale);
        if (memcmp(fast, ref, sizeof ref) != 0) abort();
    }
    memset(mdec.scale, 0, sizeof mdec.scale);
    state = 0xBADC0DEEu;
    for (int row = 0; row < 320; ++row) {
        int16_t y[8], cr[4], cb[4];
        for (int i = 0; i < 8; ++i) y[i] = (int16_t)((int32_t)(lcg(&state) % 255u) - 128);
        for (int i = 0; i < 4; ++i) cr[i] = (int16_t)((int32_t)(lcg(&state) % 255u) - 128);
        for (int i = 0; i < 4; ++i) cb[i] = (int16_t)((int32_t)(lcg(&state) % 255u) - 128);
        uint8_t fast[24], ref[24];
        /* Rows 0 to 255 check unsigned output and the last 64 check signed output. */
        int is_signed = row >= 256;
        mdec_encode_row24(y, cr, cb, is_signed, fast);
        mdec_encode_row24_reference(y, cr, cb, is_signed, ref);
        if (memcmp(fast, ref, sizeof ref) != 0) abort();
    }
    mdec.is_signed = 0;
    mdec.depth = 3;
}
