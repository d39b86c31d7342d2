/* SHA-256 compression and streaming behind psx_sha256.h. Whole input blocks are compressed
 * straight from the caller's buffer; only a partial block is ever copied into the context. */
#include "psx_sha256.h"

#include <string.h>

/* Computes a SHA-256 digest of a message given whole or in pieces. A context takes one init, then
   updates, then one final, and the digest depends on the joined bytes, not on where they were
   split. Update feeds full 64-byte blocks to the compression step, which folds them into the eight
   state words, and holds the remainder for the next call. Final pads that remainder and writes the
   state out big-endian. */
static const uint32_t K[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u,
    0xab1c5ed5u, 0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu,
    0x9bdc06a7u, 0xc19bf174u, 0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu,
    0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau, 0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u,
    0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u, 0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu,
    0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u, 0xa2bfe8a1u, 0xa81a664bu,
    0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u, 0x19a4c116u,
    0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u,
    0xc67178f2u};

/* n must stay within 1 to 31, since at 0 the left shift would be by 32, which C leaves undefined.
   The callers here pass constants from 2 to 25. */
static uint32_t rotr(uint32_t x, unsigned n) { return (x >> n) | (x << (32u - n)); }

static void block(uint32_t state[8], const uint8_t* p) {
    uint32_t w[64];
    uint32_t a, b, c, d, e, f, g, h;
    int i;
    /* Words are big-endian on any host: bytes 61 62 63 80 give 0x61626380. Reading byte by byte
       also means p needs no alignment. */
    for (i = 0; i < 16; ++i)
        w[i] = (uint32_t)p[4 * i] << 24 | (uint32_t)p[4 * i + 1] << 16 |
               (uint32_t)p[4 * i + 2] << 8 | (uint32_t)p[4 * i + 3];
    /* Each word depends on words up to 16 places back, so the schedule must be filled in rising
       order. */
    for (i = 16; i < 64; ++i) {
        uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    a = state[0];
    b = state[1];
    c = state[2];
    d = state[3];
    e = state[4];
    f = state[5];
    g = state[6];
    h = state[7];
    for (i = 0; i < 64; ++i) {
        uint32_t t1 =
            h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
        uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        /* The shift runs from h upwards so that each variable is copied before it is overwritten;
           t1 and t2 were taken from the old values. */
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    /* Adding to the old state, modulo 2^32, chains this block to the ones before it. */
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

void psx_sha256_init(PsxSha256Ctx* ctx) {
    static const uint32_t initial[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                        0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};
    memcpy(ctx->state, initial, sizeof initial);
    ctx->total_len = 0;
    ctx->block_len = 0;
    memset(ctx->block, 0, sizeof ctx->block);
}

void psx_sha256_update(PsxSha256Ctx* ctx, const void* data, uint64_t length) {
    const uint8_t* p = (const uint8_t*)data;
    /* A null pointer counts as empty input whatever the length, so total_len stays unchanged. */
    if (length == 0 || p == NULL) return;
    ctx->total_len += length;
    if (ctx->block_len > 0) {
        uint64_t take = 64 - ctx->block_len;
        if (take > length) take = length;
        memcpy(ctx->block + ctx->block_len, p, (size_t)take);
        ctx->block_len += take;
        p += take;
        length -= take;
        /* The block is still short, so all the input has been taken. */
        if (ctx->block_len < 64) return;
        block(ctx->state, ctx->block);
        ctx->block_len = 0;
    }
    /* The context holds no bytes at this point, so full blocks can skip the copy. */
    for (; length >= 64; p += 64, length -= 64) block(ctx->state, p);
    if (length > 0) {
        memcpy(ctx->block, p, (size_t)length);
        ctx->block_len = length;
    }
}

void psx_sha256_final(PsxSha256Ctx* ctx, uint8_t out[32]) {
    uint64_t bits = ctx->total_len * 8u;
    size_t n = (size_t)ctx->block_len;
    int i;
    /* At most 63 bytes are held between calls, so the marker byte has room. With 55 held, n
       becomes 56 and one block is enough; with 56 held, n becomes 57 and a second is needed. */
    ctx->block[n++] = 0x80;
    if (n > 56) { /* no room for the length: it goes into a second block */
        memset(ctx->block + n, 0, 64 - n);
        block(ctx->state, ctx->block);
        n = 0;
    }
    memset(ctx->block + n, 0, 56 - n);
    /* The length is in bits, highest byte first: a 3-byte message stores 24 in byte 63 and zeros
       in bytes 56 to 62. */
    for (i = 0; i < 8; ++i) ctx->block[56 + i] = (uint8_t)(bits >> (56 - 8 * i));
    block(ctx->state, ctx->block);
    ctx->block_len = 0;
    for (i = 0; i < 8; ++i) {
        out[4 * i] = (uint8_t)(ctx->state[i] >> 24);
        out[4 * i + 1] = (uint8_t)(ctx->state[i] >> 16);
        out[4 * i + 2] = (uint8_t)(ctx->state[i] >> 8);
        out[4 * i + 3] = (uint8_t)ctx->state[i];
    }
}

void psx_sha256_compute(const void* data, uint64_t length, uint8_t out[32]) {
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    psx_sha256_update(&ctx, data, length);
    psx_sha256_final(&ctx, out);
}
