/* A second game-shaped guest workload, with the shapes the first lacks: a binary tree grown and
   searched by recursion, a threaded bytecode interpreter whose handlers are reached only through
   a table of pointers and end by tail-calling the next, fixed-point 16.16 transforms (multiplies
   and divides), a byte-wise lexer over a text of tokens, and a flood fill over a grid with an
   explicit stack. Prints one checksum line; built for the host too (the native reference). Its
   first line marks where the timed work begins. */
#include "guest.h"

/* Keeps the marked functions as real calls, so the recursion, table dispatch and returns are still
   there to be measured after optimisation. */
#define NOINLINE __attribute__((noinline))

static uint32_t g_seed;

/* Xorshift step over the one shared seed. A zero state would stay zero for good, so the seed must
   be non-zero; no non-zero state ever leads to zero. The text, the trees and the grids all draw
   from this stream, so adding, dropping or reordering a draw changes the checksum. */
static NOINLINE uint32_t next_random(void) {
    uint32_t x = g_seed;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return g_seed = x;
}

/* ---- binary search tree: recursive insert and lookup over a node pool ---- */

#define TREE_NODES 512

typedef struct TreeNode {
    uint32_t key;
    uint32_t value;
    int16_t left, right; /* pool indices, -1 for none */
} TreeNode;

static TreeNode g_nodes[TREE_NODES];
static int g_node_count;

/* Returns the index the caller must store as the subtree's root: a new node where the slot was
   empty, otherwise the index it was given, so links on the way down are rewritten unchanged. A
   repeated key takes no node; its value is added to the existing one. */
static NOINLINE int tree_insert(int at, uint32_t key, uint32_t value) {
    if (at < 0) {
        /* With the pool full the new key is dropped: the -1 goes back into a link that was already
           -1. The 400 inserts of a round never fill 512 nodes. */
        if (g_node_count >= TREE_NODES) return -1;
        const int n = g_node_count++;
        g_nodes[n].key = key;
        g_nodes[n].value = value;
        g_nodes[n].left = g_nodes[n].right = -1;
        return n;
    }
    TreeNode* node = &g_nodes[at];
    if (key < node->key)
        node->left = (int16_t)tree_insert(node->left, key, value);
    else if (key > node->key)
        node->right = (int16_t)tree_insert(node->right, key, value);
    else
        node->value += value;
    return at;
}

/* A missing key gives 0, which a stored value of 0 also gives; the sum in tree_round does not need
   to tell them apart. */
static NOINLINE uint32_t tree_find(int at, uint32_t key) {
    if (at < 0) return 0;
    const TreeNode* node = &g_nodes[at];
    if (key == node->key) return node->value;
    return tree_find(key < node->key ? node->left : node->right, key);
}

static NOINLINE uint32_t tree_depth_sum(int at, uint32_t depth) {
    if (at < 0) return 0;
    return depth + tree_depth_sum(g_nodes[at].left, depth + 1) +
           tree_depth_sum(g_nodes[at].right, depth + 1);
}

static NOINLINE uint32_t tree_round(uint32_t round) {
    int root = -1;
    uint32_t acc = 0;
    /* Resetting the count discards the previous tree; nodes need no clearing because tree_insert
       sets every field when it takes one. */
    g_node_count = 0;
    for (int i = 0; i < 400; ++i) root = tree_insert(root, next_random() % 4096u, (uint32_t)i);
    /* The multiplier is odd, so the 600 keys of a round are all different. For round 0, i = 1
       looks up 2654435761 % 4096 = 2481, whether or not that key was inserted. */
    for (uint32_t i = 0; i < 600; ++i) acc += tree_find(root, (i * 2654435761u + round) % 4096u);
    return acc + tree_depth_sum(root, 0);
}

/* ---- threaded interpreter: each handler tail-calls the next through the table ---- */

typedef struct Vm Vm;
typedef uint32_t (*handler_fn)(Vm* vm);

struct Vm {
    const uint8_t* code;
    uint32_t pc;
    uint32_t acc;
    uint32_t regs[4];
    uint32_t budget;
};

/* The values are both the bytes in the program and the indices into k_handlers, so the two orders
   must match. */
enum { T_LOAD, T_ADD, T_XOR, T_ROT, T_MULK, T_SWAPR, T_DEC, T_LOOP, T_HALT, T_COUNT };

/* Declared ahead of its contents because the handlers below index the table that lists them. */
static const handler_fn k_handlers[T_COUNT];

/* Steps pc past the opcode before the call, so a handler finds its operand, if it has one, at pc
   and must consume it before dispatching again. Neither pc nor the opcode is range-checked. */
#define NEXT(vm) return k_handlers[(vm)->code[(vm)->pc++]](vm)

static NOINLINE uint32_t t_load(Vm* vm) {
    vm->acc = vm->regs[vm->code[vm->pc++] & 3u];
    NEXT(vm);
}
static NOINLINE uint32_t t_add(Vm* vm) {
    vm->acc += vm->regs[vm->code[vm->pc++] & 3u] + 0x9E37u;
    NEXT(vm);
}
static NOINLINE uint32_t t_xor(Vm* vm) {
    vm->regs[vm->code[vm->pc++] & 3u] ^= vm->acc;
    NEXT(vm);
}
static NOINLINE uint32_t t_rot(Vm* vm) {
    const uint32_t s = vm->code[vm->pc++] & 31u;
    /* The mask matters for a rotation by 0: 32 - 0 would be an undefined shift by 32, but becomes
       a shift by 0 and leaves acc unchanged. */
    vm->acc = (vm->acc << s) | (vm->acc >> ((32u - s) & 31u));
    NEXT(vm);
}
static NOINLINE uint32_t t_mulk(Vm* vm) {
    vm->acc = vm->acc * 0x01000193u + vm->code[vm->pc++];
    NEXT(vm);
}
static NOINLINE uint32_t t_swapr(Vm* vm) {
    const uint32_t t = vm->regs[0];
    vm->regs[0] = vm->regs[1];
    vm->regs[1] = vm->regs[2];
    vm->regs[2] = vm->regs[3];
    vm->regs[3] = t;
    NEXT(vm);
}
static NOINLINE uint32_t t_dec(Vm* vm) {
    --vm->budget;
    NEXT(vm);
}
static NOINLINE uint32_t t_loop(Vm* vm) {
    const uint32_t back = vm->code[vm->pc++];
    /* Each pass through the loop returns once, so the host stack stays shallow even where the
       compiler keeps the calls as calls. */
    if (vm->budget != 0u) vm->pc -= back;
    return vm->acc;
}
static NOINLINE uint32_t t_halt(Vm* vm) { return vm->acc ^ vm->regs[3]; }

static const handler_fn k_handlers[T_COUNT] = {t_load,  t_add, t_xor,  t_rot, t_mulk,
                                               t_swapr, t_dec, t_loop, t_halt};

/* The operand of T_LOOP counts back from the byte after itself: pc is 26 once it has been read,
   and 26 - 26 restarts at T_LOAD. Adding or removing bytes before it means changing the 26. */
static const uint8_t k_threaded_program[] = {T_LOAD, 1,      T_ADD, 2,       T_ROT,  7,     T_XOR,
                                             0,      T_MULK, 0x5B,  T_SWAPR, T_ADD,  3,     T_ROT,
                                             13,     T_XOR,  2,     T_DEC,   T_LOAD, 3,     T_MULK,
                                             0x11,   T_XOR,  1,     T_LOOP,  26,     T_HALT};

/* Each turn of the while loop runs one pass of 14 handlers, which lowers budget once and returns
   at T_LOOP. The final T_HALT is called directly, not fetched from the program, to fold in
   regs[3]. */
static NOINLINE uint32_t run_threaded(uint32_t seed, uint32_t passes) {
    Vm vm;
    vm.code = k_threaded_program;
    vm.regs[0] = seed;
    vm.regs[1] = seed * 3u + 1u;
    vm.regs[2] = seed ^ 0xA5A5A5A5u;
    vm.regs[3] = 0x12345u;
    vm.acc = 0;
    vm.budget = passes;
    vm.pc = 0;
    uint32_t acc = 0;
    while (vm.budget != 0u) acc += k_handlers[vm.code[vm.pc++]](&vm);
    return acc + k_handlers[T_HALT](&vm);
}

/* ---- fixed point: 16.16 rotations and a perspective divide ---- */

typedef int32_t fixed;

/* One turn in 16 steps of 22.5 degrees, with 65536 as 1.0. The cosine is read four entries further
   on, wrapped by the & 15. */
static const fixed k_sin_table[16] = {0, 25080,  46341,  60547,  65536,  60547,  46341,  25080,
                                      0, -25080, -46341, -60547, -65536, -60547, -46341, -25080};

/* The product needs 64 bits before the shift: 1.5 * 2.0 is 0x18000 * 0x20000 = 0x300000000, which
   shifts down to 0x30000, or 3.0. */
static inline fixed fx_mul(fixed a, fixed b) { return (fixed)(((int64_t)a * b) >> 16); }

static NOINLINE uint32_t fixed_transform(uint32_t seed, int count) {
    fixed x = (fixed)(seed & 0xFFFFu) << 4, y = (fixed)((seed >> 16) & 0xFFFFu) << 4, z = 0x40000;
    uint32_t acc = 0;
    for (int i = 0; i < count; ++i) {
        const fixed s = k_sin_table[i & 15], c = k_sin_table[(i + 4) & 15];
        const fixed nx = fx_mul(x, c) - fx_mul(y, s);
        const fixed ny = fx_mul(x, s) + fx_mul(y, c);
        const fixed nz = z + fx_mul(nx, 0x1000) + 0x10000;
        /* Setting the low bit makes the divisor odd, hence never zero, even when nz is zero or
           negative. */
        const fixed depth = (nz >> 8) | 1;
        /* The quotient keeps 6 fraction bits: nx = 1.0 and nz = 4.0 give 16384 / 1025 = 15, close
           to 0.25 * 64. */
        const fixed sx = (nx >> 2) / depth;
        const fixed sy = (ny >> 2) / depth;
        acc = acc * 33u + (uint32_t)(sx ^ (sy << 3));
        x = nx + (fixed)(i * 977);
        y = ny - (fixed)(i * 311);
        /* Brings the depth back to between 4.0 and just under 20.0 whatever nz was; a negative nz
           is wrapped by the mask too. */
        z = (nz & 0xFFFFF) + 0x40000;
    }
    return acc;
}

/* ---- lexer: identifiers, numbers, operators and spaces, byte by byte ---- */

#define TEXT_BYTES 2048
static char g_text[TEXT_BYTES + 1];

static void build_text(void) {
    static const char* const k_words[] = {"move", "x1", "=", "42", "+", "speed", "*", "3",
                                          ";",    "if", "(", "hp", "<", "10",    ")", "flee_0"};
    uint32_t at = 0;
    /* The longest word, "flee_0", takes 7 bytes with its separator, so a margin of 8 keeps every
       write inside the text. The rest is padded with spaces. */
    while (at + 8 < TEXT_BYTES) {
        const char* w = k_words[next_random() & 15u];
        while (*w && at < TEXT_BYTES) g_text[at++] = *w++;
        g_text[at++] = (next_random() & 3u) ? ' ' : '\n';
    }
    while (at < TEXT_BYTES) g_text[at++] = ' ';
    g_text[TEXT_BYTES] = 0;
}

/* Needs a terminated string; the NUL matches no inner loop, so none runs past it. Letters are
   tested before digits, so "x1" is one identifier, while a scan starting at its "1" counts a
   number. Any other byte is a one-character operator. */
static NOINLINE uint32_t lex_text(const char* p) {
    uint32_t idents = 0, numbers = 0, ops = 0, hash = 5381, value = 0;
    while (*p) {
        const unsigned char ch = (unsigned char)*p;
        if (ch == ' ' || ch == '\n') {
            ++p;
        } else if ((ch >= 'a' && ch <= 'z') || ch == '_') {
            uint32_t h = 0;
            while ((*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || *p == '_')
                h = h * 31u + (unsigned char)*p++;
            hash ^= h;
            ++idents;
        } else if (ch >= '0' && ch <= '9') {
            uint32_t v = 0;
            while (*p >= '0' && *p <= '9') v = v * 10u + (uint32_t)(*p++ - '0');
            value += v;
            ++numbers;
        } else {
            hash = hash * 33u + ch;
            ++ops;
            ++p;
        }
    }
    return hash + idents * 7u + numbers * 13u + ops * 17u + value;
}

/* ---- flood fill over a grid, four neighbours, an explicit stack ---- */

#define GRID_W 48
#define GRID_H 40
static uint8_t g_grid[GRID_H][GRID_W];
/* Each cell is coloured once and pushes at most four neighbours; edge cells push fewer, which
   leaves room for the starting cell. */
static uint16_t g_fill_stack[GRID_W * GRID_H * 4];

static void build_grid(void) {
    for (int y = 0; y < GRID_H; ++y)
        for (int x = 0; x < GRID_W; ++x)
            g_grid[y][x] = (next_random() % 100u) < 28u ? 1u : 0u; /* walls */
}

static NOINLINE uint32_t flood_fill(int sx, int sy, uint8_t colour) {
    uint32_t filled = 0;
    int top = 0;
    const uint8_t from = g_grid[sy][sx];
    /* Without this the coloured cells would still match from, and the loop would never end. */
    if (from == colour) return 0;
    g_fill_stack[top++] = (uint16_t)(sy * GRID_W + sx);
    while (top > 0) {
        const int at = g_fill_stack[--top];
        const int x = at % GRID_W, y = at / GRID_W;
        /* A cell can be pushed by several neighbours before it is popped; later copies are dropped
           here, so filled counts it once. */
        if (g_grid[y][x] != from) continue;
        g_grid[y][x] = colour;
        ++filled;
        if (x > 0 && g_grid[y][x - 1] == from) g_fill_stack[top++] = (uint16_t)(at - 1);
        if (x + 1 < GRID_W && g_grid[y][x + 1] == from) g_fill_stack[top++] = (uint16_t)(at + 1);
        if (y > 0 && g_grid[y - 1][x] == from) g_fill_stack[top++] = (uint16_t)(at - GRID_W);
        if (y + 1 < GRID_H && g_grid[y + 1][x] == from)
            g_fill_stack[top++] = (uint16_t)(at + GRID_W);
    }
    return filled;
}

static NOINLINE uint32_t fill_round(uint32_t round) {
    uint32_t acc = 0;
    build_grid();
    for (uint32_t k = 0; k < 12; ++k) {
        const int x = (int)((round * 7u + k * 13u) % GRID_W),
                  y = (int)((round * 5u + k * 11u) % GRID_H);
        /* Colours 2 to 13 are new to the grid within a round, so every fill colours at least its
           start cell. A start on a wall fills the connected walls, and one in an area already
           filled recolours it. */
        acc = acc * 17u + flood_fill(x, y, (uint8_t)(2u + k));
    }
    return acc;
}

int main(void) {
    uint32_t acc = 0;
    guest_printf("workload start\n");
    /* Must come before build_text, the first user of the random stream. */
    g_seed = 0x6C8E9CF5u;
    build_text();
    for (uint32_t round = 0; round < 24; ++round) {
        acc ^= tree_round(round);
        /* The checksum so far seeds this and the next step, so a wrong result in one part carries
           into the later ones. */
        acc += run_threaded(acc, 300u + round);
        acc ^= fixed_transform(acc, 1500);
        /* The start moves by 0 to 7 bytes from round to round, so the scan can begin in the middle
           of a word. */
        acc += lex_text(g_text + (round & 7u));
        acc ^= fill_round(round);
    }
    guest_printf("workload checksum %08X\n", acc);
    return 0;
}
