/* Game-shaped guest workload of the recompiled-code benchmark: the control flow real game code
   has and the loop workload lacks. A bytecode loop over a jump-table switch with short cases, a
   quicksort comparing through a function pointer, entities updated through a table of function
   pointers, a long classifier of compare chains (split by the recompiler at its inner targets),
   recursion, many short leaf calls, a loop that writes code and then runs it, and copy, CRC,
   matrix and string kernels. Prints one checksum line; built for the host too (native
   reference), where the written code is replaced by the C it computes. Its first line marks
   where the timed work begins. */
#include "guest.h"

/* Keeps the small helpers as real calls at any optimisation level; inlined, the leaf calls and
   indirect-call targets would vanish from the measured control flow. */
#define NOINLINE __attribute__((noinline))

/* Shared by all users of next_random, so adding, dropping or reordering a draw changes the data
   that follows and the final checksum. */
static uint32_t g_seed;

/* Xorshift generator. Zero maps to itself, so g_seed must be set non-zero before the first call;
   from a non-zero seed the state never reaches zero. */
static NOINLINE uint32_t next_random(void) {
    uint32_t x = g_seed;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return g_seed = x;
}

/* ---- bytecode interpreter: a dense switch the compiler turns into a jump table ---- */

enum {
    OP_PUSH,
    OP_ADD,
    OP_SUB,
    OP_XOR,
    OP_SHL,
    OP_SHR,
    OP_DUP,
    OP_SWAP,
    OP_DROP,
    OP_INC,
    OP_DEC,
    OP_MUL3,
    OP_AND,
    OP_OR,
    OP_NOT,
    OP_JNZ,
    OP_HALT,
    OP_COUNT
};

#define PROGRAM_WORDS 64
/* Opcodes and their operand bytes share this array. Bytes past the copied body stay zero, which
   decodes as OP_PUSH, so the body has to end in OP_HALT. */
static uint8_t g_program[PROGRAM_WORDS];

static void build_program(void) {
    /* A loop body of mixed operations; OP_JNZ jumps back while the counter on top is non-zero. */
    static const uint8_t body[] = {OP_PUSH, 7,       OP_ADD, OP_DUP,  OP_SHL,  OP_XOR, OP_PUSH,
                                   3,       OP_MUL3, OP_OR,  OP_SWAP, OP_DEC,  OP_DUP, OP_SWAP,
                                   OP_SHR,  OP_AND,  OP_NOT, OP_INC,  OP_SWAP, OP_SUB, OP_SWAP,
                                   OP_DUP,  OP_JNZ,  0,      OP_DROP, OP_HALT};
    for (unsigned i = 0; i < sizeof body; ++i) g_program[i] = body[i];
}

/* Interprets g_program on a small stack that starts with two entries, because several operations
   read or write the two topmost slots. Here count is the number of passes through the loop body
   and must be at least 1. */
static NOINLINE uint32_t run_bytecode(uint32_t start, uint32_t count) {
    uint32_t stack[16];
    int sp = 0;
    unsigned pc = 0;
    stack[sp++] = start;
    stack[sp++] = count ^ 0x5A5A;
    for (;;) {
        const uint8_t op = g_program[pc++];
        switch (op) {
        case OP_PUSH:
            stack[sp] = g_program[pc++];
            ++sp;
            /* The operand is mixed with the old top: pushing 7 over 5 leaves 2 on top. */
            stack[sp - 1] ^= stack[sp - 2];
            break;
        case OP_ADD:
            /* Depth does not change: the top is added into the slot below, then the top becomes
               that sum plus one. With 5 below 2, the slots become 7 and 8. */
            --sp;
            stack[sp - 1] += stack[sp];
            ++sp;
            stack[sp - 1] = stack[sp - 2] + 1;
            break;
        case OP_SUB: stack[sp - 2] -= stack[sp - 1] & 0xFF; break;
        case OP_XOR: stack[sp - 2] ^= stack[sp - 1] >> 3; break;
        case OP_SHL: stack[sp - 1] <<= 1; break;
        case OP_SHR: stack[sp - 1] >>= 2; break;
        case OP_DUP:
            stack[sp] = stack[sp - 1];
            ++sp;
            break;
        case OP_SWAP: {
            const uint32_t t = stack[sp - 1];
            stack[sp - 1] = stack[sp - 2];
            stack[sp - 2] = t;
            break;
        }
        case OP_DROP: --sp; break;
        case OP_INC: ++stack[sp - 1]; break;
        case OP_DEC: --stack[sp - 1]; break;
        case OP_MUL3: stack[sp - 1] *= 3; break;
        case OP_AND:
            --sp;
            /* The OR protects the upper half, so the popped value masks just the low 16 bits:
               0x12345678 with 0x00FF popped gives 0x12340078. */
            stack[sp - 1] &= stack[sp] | 0xFFFF0000u;
            break;
        case OP_OR: stack[sp - 2] |= stack[sp - 1] & 0x10; break;
        case OP_NOT: stack[sp - 1] = ~stack[sp - 1]; break;
        case OP_JNZ: {
            const uint8_t target = g_program[pc++];
            /* The loop counter is the count parameter, not a stack slot. A count of 200 runs the
               body 200 times; 0 would wrap and run it 2^32 times. */
            if (--count) pc = target;
            break;
        }
        case OP_HALT: return stack[0] ^ (uint32_t)sp;
        default: return 0xDEADu;
        }
        /* The body leaves the stack four entries deeper per pass (2, 6, 10), so without the upper
           bound it would soon run past stack[15]. At the bound a push is discarded; the lower
           bound keeps stack[sp - 2] a valid index. */
        if (sp < 2) sp = 2;
        if (sp > 12) sp = 12;
    }
}

/* ---- quicksort comparing through a function pointer (recursive) ---- */

typedef int (*compare_fn)(const void* a, const void* b);

static NOINLINE int compare_u32(const void* a, const void* b) {
    const uint32_t x = *(const uint32_t*)a, y = *(const uint32_t*)b;
    /* Two comparisons instead of a subtraction, whose result would wrap: 0xFFFFFFFF minus 0 would
       read as -1, the wrong order. */
    return (x > y) - (x < y);
}

static NOINLINE int compare_low_byte(const void* a, const void* b) {
    const uint32_t x = *(const uint32_t*)a & 0xFF, y = *(const uint32_t*)b & 0xFF;
    /* Equal low bytes fall back to the full value, so the order is total and the sorted array is
       fully determined. 0x0102 sorts after 0x0201, since 2 > 1. */
    return x != y ? (int)x - (int)y : compare_u32(a, b);
}

/* Sorts a[lo..hi], both ends included; an empty or one-element range returns at once. */
static NOINLINE void quicksort(uint32_t* a, int lo, int hi, compare_fn cmp) {
    while (lo < hi) {
        /* The pivot is copied because the swaps below may move the element it came from. Both
           scans stop on values equal to it, which keeps i and j inside the range on the first
           scan. */
        const uint32_t pivot = a[(lo + hi) / 2];
        int i = lo, j = hi;
        while (i <= j) {
            while (cmp(&a[i], &pivot) < 0) ++i;
            while (cmp(&a[j], &pivot) > 0) --j;
            if (i <= j) {
                const uint32_t t = a[i];
                a[i] = a[j];
                a[j] = t;
                ++i;
                --j;
            }
        }
        /* Recursing into the smaller part and looping on the larger one means a nested call gets
           at most half the elements, so 384 elements need no more than about eight levels of
           stack. */
        if (j - lo < hi - i) {
            quicksort(a, lo, j, cmp);
            lo = i;
        } else {
            quicksort(a, i, hi, cmp);
            hi = j;
        }
    }
}

/* ---- entities updated through function pointers ---- */

typedef struct Entity Entity;
typedef void (*update_fn)(Entity* e);
struct Entity {
    int32_t x, y, vx, vy;
    int32_t health;
    /* Its use depends on the updater: a counter modulo 16, accumulated bits, the index of the
       entity to chase, or a running generator value. */
    uint32_t state;
    update_fn update;
};

#define ENTITY_COUNT 48
static Entity g_entities[ENTITY_COUNT];

static NOINLINE int32_t clamp(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}
static NOINLINE int32_t iabs(int32_t v) { return v < 0 ? -v : v; }
static NOINLINE int32_t sign(int32_t v) { return (v > 0) - (v < 0); }

static NOINLINE void update_walker(Entity* e) {
    e->x = clamp(e->x + e->vx, 0, 4095);
    /* Turning round at the edge makes the next step lead away from it: x = 4094 with vx = 3 is
       clamped to 4095, then moves to 4092. */
    if (e->x == 0 || e->x == 4095) e->vx = -e->vx;
    e->state = (e->state + 1) & 15;
}

static NOINLINE void update_flyer(Entity* e) {
    e->x = clamp(e->x + e->vx, 0, 4095);
    e->y = clamp(e->y + e->vy, 0, 4095);
    /* Pulls the flyer towards y = 2048 by one unit of speed per frame, so it swings about that
       line. vx is never reversed, so x comes to rest at an edge unless vx is 0. */
    e->vy += sign(2048 - e->y);
    e->state ^= (uint32_t)iabs(e->vy);
}

static NOINLINE void update_chaser(Entity* e) {
    /* The updater leaves state alone, so the target stays the same while this updater is
       installed. An entity may target itself; it then stands still and loses health each frame. */
    const Entity* target = &g_entities[e->state % ENTITY_COUNT];
    e->vx = sign(target->x - e->x) * 3;
    e->vy = sign(target->y - e->y) * 3;
    e->x += e->vx;
    e->y += e->vy;
    if (iabs(target->x - e->x) + iabs(target->y - e->y) < 64) e->health -= 1;
}

static NOINLINE void update_idle(Entity* e) { e->state = e->state * 5 + 1; }

static const update_fn k_updaters[4] = {update_walker, update_flyer, update_chaser, update_idle};

static void spawn_entities(void) {
    for (int i = 0; i < ENTITY_COUNT; ++i) {
        Entity* e = &g_entities[i];
        e->x = (int32_t)(next_random() & 4095);
        e->y = (int32_t)(next_random() & 4095);
        e->vx = (int32_t)(next_random() & 7) - 3;
        e->vy = (int32_t)(next_random() & 7) - 3;
        e->health = 100;
        e->state = next_random() & 0xFF;
        e->update = k_updaters[i & 3];
    }
}

static NOINLINE uint32_t step_entities(int frames) {
    uint32_t h = 0;
    for (int f = 0; f < frames; ++f)
        for (int i = 0; i < ENTITY_COUNT; ++i) {
            Entity* e = &g_entities[i];
            /* Entities change in place in index order, so a chaser sees the new position of a
               lower-numbered target and the previous frame's position of a higher-numbered one.
               Reordering the loop changes the checksum. */
            e->update(e);
            /* Among the updaters only update_chaser lowers health, so an entity that gets a
               different updater here keeps it. The pick may also be the chaser again. */
            if (e->health <= 0) {
                e->health = 100;
                e->update = k_updaters[(e->state + (uint32_t)i) & 3];
            }
        }
    /* Hashes position and state. The casts come before the shift because a chaser can overshoot to
       a negative y. */
    for (int i = 0; i < ENTITY_COUNT; ++i)
        h = h * 33u + (uint32_t)g_entities[i].x + ((uint32_t)g_entities[i].y << 12) +
            g_entities[i].state;
    return h;
}

/* ---- a long function of compare chains with many inner targets ---- */

static NOINLINE uint32_t classify(uint32_t v, uint32_t w) {
    /* Unsigned arithmetic, so wrapping is well defined. For v = 0, w = 5, r goes 1, 0x41, 0x46,
       0x8C, 117, 351, and the final loop leaves 353. */
    uint32_t r = 0;
    if (v < 100)
        r += 1;
    else if (v < 1000)
        r += 3;
    else if (v < 10000)
        r += 7;
    else if (v < 100000)
        r += 15;
    else
        r += 31;
    if ((v & 3) == 0)
        r ^= 0x40;
    else if ((v & 3) == 1)
        r ^= 0x80;
    else if ((v & 3) == 2)
        r += w;
    else
        r -= w;
    if (w > v) {
        r += w - v;
        if (w > 2 * v)
            r <<= 1;
        else
            r >>= 1;
    } else if (w == v)
        r = ~r;
    else {
        r -= (v - w) & 0xFF;
        if ((v - w) > 5000) r ^= 0x1234;
    }
    /* True when the top bits of v and w differ. The values main passes are below 200000, so they
       go on to the bit 14 and bit 10 tests. */
    if ((int32_t)(v ^ w) < 0)
        r += 0x100;
    else if ((v ^ w) & 0x4000)
        r += 0x200;
    else if ((v ^ w) & 0x400)
        r += 0x300;
    if (r & 1) {
        if (r & 2)
            r += 17;
        else
            r += 19;
    } else {
        if (r & 4)
            r -= 23;
        else
            r -= 29;
    }
    /* The first match wins: v = 35 is multiplied by 3 only, and v = 0 takes the same arm. */
    if (v % 7 == 0)
        r *= 3;
    else if (v % 5 == 0)
        r *= 5;
    else if (v % 3 == 0)
        r *= 7;
    if (w % 11 == 0)
        r += v;
    else if (w % 13 == 0)
        r += w;
    else if (w % 17 == 0)
        r ^= v ^ w;
    if (r > 0x80000000u)
        r -= 0x7FFF;
    else if (r > 0x40000000u)
        r += 0x7FFF;
    else if (r > 0x100000u)
        r ^= 0xFFFF;
    /* Later turns test the r that earlier turns changed: starting from 1, r becomes 1, 0, then
       0xFFFFFFFF. */
    for (int i = 0; i < 3; ++i) {
        if ((r >> i) & 1)
            r += (uint32_t)i * 3;
        else if ((r >> (i + 8)) & 1)
            r ^= (uint32_t)i << 9;
        else
            r -= 1;
    }
    return r;
}

/* ---- recursion and short leaf calls ---- */

static NOINLINE uint32_t fib(uint32_t n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

static NOINLINE uint32_t tree_sum(uint32_t lo, uint32_t hi) {
    /* Needs hi >= lo, as the unsigned difference would wrap otherwise. Stopping below 4 leaves
       both halves non-empty; tree_sum(0, 4) is 2 ^ (13 + 2) = 13. */
    if (hi - lo < 4) return lo * 3 + hi;
    const uint32_t mid = (lo + hi) / 2;
    return tree_sum(lo, mid) ^ (tree_sum(mid + 1, hi) + mid);
}

static NOINLINE uint32_t leaf_add(uint32_t a, uint32_t b) { return a + b; }
static NOINLINE uint32_t leaf_mix(uint32_t a) { return (a << 5) ^ (a >> 3); }
static NOINLINE uint32_t leaf_min(uint32_t a, uint32_t b) { return a < b ? a : b; }

static NOINLINE uint32_t many_leaf_calls(uint32_t n) {
    /* Starts at 1 because 0 would stay 0: both leaf_mix(0) and leaf_min(x, 0) return 0. */
    uint32_t acc = 1;
    for (uint32_t i = 0; i < n; ++i) acc = leaf_add(leaf_mix(acc), leaf_min(i * 7, acc));
    return acc;
}

/* ---- a loop that writes code and then runs it ---- */

#ifdef ZANDREL_GUEST_HOST
static uint32_t run_written_code(uint32_t x, uint32_t k) {
    /* The cast to int16_t sign-extends k as addiu does with its immediate, so host and guest
       results agree. */
    return x + (uint32_t)(int32_t)(int16_t)k;
}
#else
/* Where games load overlays: RAM above the program, which the runtime treats as code written at
   run time. */
#define WRITTEN_CODE_ADDRESS 0x800F0000u

/* "addiu $v0, $a0, k; jr $ra; nop": written anew for each k, so the code a run executes changes. */
static NOINLINE uint32_t run_written_code(uint32_t x, uint32_t k) {
    /* volatile makes the compiler emit these stores although no C code reads them back. The mask
       on k below keeps it out of the instruction's register fields. */
    volatile uint32_t* const g_written_code = (volatile uint32_t*)WRITTEN_CODE_ADDRESS;
    g_written_code[0] = 0x24820000u | (k & 0xFFFFu);
    g_written_code[1] = 0x03E00008u;
    g_written_code[2] = 0;
    uint32_t (*fn)(uint32_t) = (uint32_t(*)(uint32_t))WRITTEN_CODE_ADDRESS;
    return fn(x);
}
#endif

static NOINLINE uint32_t written_code_loop(uint32_t rounds) {
    uint32_t acc = 0;
    /* Four rounds write the immediates 1, 14, 27 and 40, and acc goes 1, 14, 43, 80. */
    for (uint32_t i = 0; i < rounds; ++i) acc = run_written_code(acc, i * 13u + 1u) ^ i;
    return acc;
}

/* ---- kernels: copy, CRC, matrix, strings ---- */

#define BUFFER_BYTES 4096
static uint8_t g_src[BUFFER_BYTES] __attribute__((aligned(4)));
static uint8_t g_dst[BUFFER_BYTES] __attribute__((aligned(4)));
static uint32_t g_crc_table[256];
static uint32_t g_sort[384];

static void crc_init(void) {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        /* The subtraction gives an all-ones mask when the low bit is set and zero otherwise,
           applying the polynomial without a branch. */
        for (int b = 0; b < 8; ++b) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        g_crc_table[i] = c;
    }
}

static NOINLINE uint32_t crc32_table(const uint8_t* p, uint32_t n, uint32_t crc) {
    /* Inverting on entry and exit lets a previous result be passed back in to continue a CRC; n =
       0 returns crc unchanged. crc_init must have filled the table first. */
    crc = ~crc;
    for (uint32_t i = 0; i < n; ++i) crc = g_crc_table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

static NOINLINE uint32_t matrix_kernel(uint32_t seed) {
    int32_t m[3][3], v[3] = {(int32_t)(seed & 0xFFF), (int32_t)((seed >> 12) & 0xFFF), 4096};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = (int32_t)((seed >> (i * 3 + j)) & 0x1FFF) - 0x1000;
    uint32_t h = 0;
    for (int round = 0; round < 32; ++round) {
        int32_t out[3];
        for (int i = 0; i < 3; ++i)
            out[i] = (m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2]) >> 12;
        /* Cutting to 16 bits bounds the next round: entries of magnitude up to 4096 times 65535,
           summed three times, stay near 805 million and fit int32_t. A result of -1 becomes 65535. */
        for (int i = 0; i < 3; ++i) v[i] = out[i] & 0xFFFF;
        h = h * 31u + (uint32_t)v[0] + (uint32_t)v[1] * 7u + (uint32_t)v[2] * 13u;
    }
    return h;
}

static NOINLINE uint32_t string_kernel(uint32_t seed) {
    char a[48], b[48];
    /* n is 24 to 39, so the text and its terminator fit the 48-byte buffers. */
    const unsigned n = 24 + (seed & 15);
    for (unsigned i = 0; i < n; ++i) a[i] = (char)('a' + (seed + i * 7) % 26);
    a[n] = 0;
    const size_t len = strlen(a);
    for (size_t i = 0; i < len; ++i) b[i] = a[len - 1 - i];
    b[len] = 0;
    uint32_t h = (uint32_t)len;
    for (size_t i = 0; i < len; ++i) {
        if (b[i] >= 'a' && b[i] <= 'm') b[i] = (char)(b[i] - 'a' + 'A');
        h = h * 131u + (uint8_t)b[i];
    }
    /* Just the sign of memcmp is used, since its magnitude may differ between C libraries and
       would break the match with the host. */
    return h ^ (uint32_t)(memcmp(a, b, len) > 0);
}

int main(void) {
    uint32_t acc = 0;
    guest_printf("workload start\n");
    g_seed = 0x2545F491u;
    build_program();
    crc_init();
    spawn_entities();
    for (uint32_t i = 0; i < BUFFER_BYTES; ++i) g_src[i] = (uint8_t)next_random();
    for (int round = 0; round < 48; ++round) {
        acc ^= run_bytecode(acc, 200u + (uint32_t)round);
        for (int i = 0; i < 384; ++i) g_sort[i] = next_random() % 50000u;
        quicksort(g_sort, 0, 383, (round & 1) ? compare_low_byte : compare_u32);
        for (int i = 0; i < 384; i += 32) acc = acc * 31u + g_sort[i];
        acc += step_entities(24);
        for (uint32_t i = 0; i < 600; ++i) {
            /* Drawn in its own statement because C leaves the evaluation order of arguments open;
               two draws inside the call could swap v and w between compilers. */
            const uint32_t v = next_random() % 200000u;
            acc += classify(v, next_random() % 200000u);
        }
        acc ^= fib(14 + (uint32_t)(round & 1));
        acc += tree_sum((uint32_t)round, 600u + (uint32_t)round);
        acc ^= many_leaf_calls(1500);
        acc += written_code_loop(4);
        /* The offset runs from 0 to 7, so most rounds copy from a source that is not word-aligned.
           Copying 8 bytes less than the buffer keeps the read inside g_src. */
        memcpy(g_dst, g_src + (round & 7), BUFFER_BYTES - 8);
        acc ^= crc32_table(g_dst, BUFFER_BYTES - 8, (uint32_t)round);
        acc += matrix_kernel(acc);
        for (uint32_t i = 0; i < 24; ++i) acc ^= string_kernel(acc + i);
    }
    guest_printf("workload checksum %08X\n", acc);
    return 0;
}
