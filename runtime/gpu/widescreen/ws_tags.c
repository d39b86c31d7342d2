/* Primitive tag tables: explicit marks on guest packets, keyed by the packet's guest address and
 * fresh for two frames. The game's HUD hook tags sprites with an anchor, mods tag HUD and world
 * roles, and the content taggers record packets by address, word count and hash for the
 * native-wide HUD shift, the reveal clear, the screen mask and the repeated-rectangle reveal. */
#include "gpu_internal.h"
#include "ws_internal.h"

/* Slot count of the four large tables. It must stay a power of two, because writers and lookups
   wrap their probe index with TAG_SLOTS - 1. Both start at the word address of the key and walk
   the same number of slots, 4 for roles and 8 otherwise, so a change to one side's probe count or
   hash must be made on the other. */
#define TAG_SLOTS 4096u

/* A key of 0 marks a free slot, so address 0 can't be tagged. The frame stamp is what ages an
   entry out; nothing here erases one. */
typedef struct SpriteTag {
    uint32_t key, frame;
    int32_t anchor;
} SpriteTag;
static SpriteTag s_sprite_tags[TAG_SLOTS];

/* The side is 0 for none or centre, 1 for positive and 255 for negative, since the field is
   unsigned. World is 0 or 1. */
typedef struct RoleTag {
    uint32_t key, frame;
    uint8_t side, world;
} RoleTag;
static RoleTag s_roles[TAG_SLOTS];

/* Free slots are marked by valid, not by key 0. The word count and hash are a snapshot of the
   packet when it was tagged; period is nonzero only for repeated rectangles. */
typedef struct ContentTag {
    uint32_t key, frame, period;
    uint8_t side, valid;
    uint32_t words;
    uint64_t hash;
} ContentTag;
static ContentTag s_hud_anchor_tags[TAG_SLOTS];
static ContentTag s_reveal_clear_tags[TAG_SLOTS];
static ContentTag s_screen_mask_tags[TAG_SLOTS];
static ContentTag s_repeat_rect_tags[256];

/* Drops the content tags only. Sprite and role tags stay and expire through their frame stamps.
   All slots are cleared together, which keeps a key from ending up in two valid slots. */
void ws_tag_tables_invalidate(void) {
    for (uint32_t i = 0; i < TAG_SLOTS; ++i)
        s_hud_anchor_tags[i].valid = s_reveal_clear_tags[i].valid = s_screen_mask_tags[i].valid = 0;
    for (uint32_t i = 0; i < 256u; ++i) s_repeat_rect_tags[i].valid = 0;
}

/* The slot rule shared by every table: the first empty or same-key probe slot; else the last
 * stale one after home; else home. */
#define CHOOSE_SLOT(table, mask, probes, home_, key_, empty_expr)              \
    do {                                                                       \
        chosen = -1;                                                           \
        int stale = -1;                                                        \
        for (uint32_t k = 0; k < (probes); ++k) {                              \
            const uint32_t i = ((home_) + k) & (mask);                         \
            const int empty = (empty_expr);                                    \
            if (empty || (table)[i].key == (key_)) {                           \
                chosen = (int)i;                                               \
                break;                                                         \
            }                                                                  \
            if (k > 0 && !ws_fresh((table)[i].frame)) stale = (int)i;          \
        }                                                                      \
        if (chosen < 0) chosen = stale >= 0 ? stale : (int)((home_) & (mask)); \
    } while (0)

/* The packet address comes from guest register 4, the first argument of a MIPS call, and the
   anchor from guest memory at ws_anchor_addr. */
void psx_ws_sprite_tag(struct CPUState* cpu) {
    if (ws_mode == 0 || ws_anchor_addr == 0) return;
    const uint32_t key = ws_ram_key(cpu->gpr[4]);
    if (key == 0) return;
    /* The low halfword is sign-extended, so 0xFFF0 gives an anchor of -16. */
    const int32_t anchor = (int16_t)(cpu->read_word(ws_anchor_addr) & 0xFFFFu);
    int chosen;
    CHOOSE_SLOT(s_sprite_tags, TAG_SLOTS - 1u, 8u, key >> 2, key, s_sprite_tags[i].key == 0);
    s_sprite_tags[chosen] = (SpriteTag){key, ws_frame(), anchor};
    ws_last_tag_stamp = ws_frame();
}

/* Goes on past free, foreign and stale slots, because a live entry may sit anywhere in the probe
   window. */
static int sprite_tag_at(uint32_t key, int32_t* anchor) {
    if (key == 0) return 0;
    for (uint32_t k = 0; k < 8u; ++k) {
        const SpriteTag* t = &s_sprite_tags[((key >> 2) + k) & (TAG_SLOTS - 1u)];
        if (t->key == key && ws_fresh(t->frame)) {
            if (anchor) *anchor = t->anchor;
            return 1;
        }
    }
    return 0;
}

/* Tries the word before the command first, then the command itself, so a mark on either address is
   found. A source of 0xFFFFFFFF means the command has no guest address. */
int ws_sprite_tag_lookup(int32_t* anchor) {
    const uint32_t src = g_gpu.gp0_cmd_source_addr;
    if (src == 0xFFFFFFFFu) return 0;
    return sprite_tag_at(ws_ram_key(src - 4u), anchor) || sprite_tag_at(ws_ram_key(src), anchor);
}

int ws_packet_tagged(void) { return ws_sprite_tag_lookup(NULL); }

int psx_ws_prim_is_tagged(void) { return ws_mode != 0 && ws_sprite_tag_lookup(NULL); }

/* HUD and world marks share one entry. Tagged in the same frame they combine: side -1 followed by
   world 1 leaves 255 and 1. */
static void write_role(uint32_t addr, int hud, int value) {
    const uint32_t key = ws_ram_key(addr);
    if (key == 0) return;
    int chosen;
    CHOOSE_SLOT(s_roles, TAG_SLOTS - 1u, 4u, addr >> 2, key, s_roles[i].key == 0);
    RoleTag* r = &s_roles[chosen];
    const uint32_t f = ws_frame();
    if (r->key != key) {
        *r = (RoleTag){key, f, 0, 0};
    } else if (r->frame != f) {
        /* First write of a new frame to a known packet: the role not being written is cleared, or
           last frame's value would live on under the refreshed stamp. */
        if (hud)
            r->world = 0;
        else
            r->side = 0;
    }
    r->frame = f;
    if (hud)
        r->side = value < 0 ? 255u : value > 0 ? 1u : 0u;
    else
        r->world = value != 0;
}

void gpu_ws_tag_hud_primitive(uint32_t addr, int side) { write_role(addr, 1, side); }
void gpu_ws_tag_world_primitive(uint32_t addr, int world) { write_role(addr, 0, world); }

int ws_role_lookup(uint8_t* side, uint8_t* world) {
    const uint32_t src = g_gpu.gp0_cmd_source_addr;
    if (src == 0xFFFFFFFFu) return 0;
    /* Steps back one word from the command and wraps inside RAM. With a 2 MB mask, source
       0x80100004 gives key 0x100000. Unlike the sprite lookup, the command's own address is not
       tried. */
    const uint32_t key = (((src >> 2) - 1u) & 0x1FFFFFu & (g_psx_ram_mask >> 2)) * 4u;
    if (key == 0) return 0;
    for (uint32_t k = 0; k < 4u; ++k) {
        const RoleTag* r = &s_roles[((key >> 2) + k) & (TAG_SLOTS - 1u)];
        if (r->key == key && ws_fresh(r->frame)) {
            if (side) *side = r->side;
            if (world) *world = r->world;
            return 1;
        }
    }
    return 0;
}

int ws_primitive_role_wide(void) {
    uint8_t world = 0;
    return ws_role_lookup(NULL, &world) && world;
}

/* Copies a drawing packet out of guest RAM; words and count are meaningful only when it returns 1. */
int ws_hud_command_words(uint32_t addr, uint32_t words[12], int* count) {
    const uint32_t a = addr & 0x1FFFFFFFu;
    if (g_psx_ram_size < 4u || a > g_psx_ram_size - 4u) return 0;
    const uint32_t first = psx_read_word(a);
    const int8_t cmd = (int8_t)(first >> 24);
    /* The signed compare rejects both ends at once: codes below 0x20, and codes from 0x80 up,
       which turn negative (0xE1 becomes -31). Only 0x20 to 0x7F pass. */
    if (cmd < 0x20) return 0;
    const int n = gp0_command_word_count(first >> 24);
    /* Twelve is the size of the callers' buffers, and the whole packet must end inside RAM. */
    if (n < 1 || n > 12 || a + 4u * (uint32_t)n > g_psx_ram_size) return 0;
    for (int i = 0; i < n; ++i) words[i] = psx_read_word(a + 4u * (uint32_t)i);
    *count = n;
    return 1;
}

/* Common steps of the content taggers; the caller's packet test runs on the words read. */
static int content_packet(uint32_t tag_addr, uint32_t words[12], int* n) {
    /* Address 0xFFFFFFFC is refused because adding 4 to reach the command would wrap to 0. */
    if (ws_mode != 2 || !ws_aspect_wider() || (tag_addr & 3u) || tag_addr == 0xFFFFFFFCu) return 0;
    return ws_hud_command_words(tag_addr + 4u, words, n);
}

/* Hashing the words at tag time ties the tag to the contents, so a buffer address reused for
   another packet doesn't inherit it. */
static void store_content(ContentTag* table, uint32_t mask, uint32_t key, uint8_t side,
                          uint32_t period, const uint32_t* words, int n) {
    int chosen;
    CHOOSE_SLOT(table, mask, 8u, key >> 2, key, table[i].valid == 0);
    table[chosen] = (ContentTag){
        key, ws_frame(), period, side, 1, (uint32_t)n, ws_packet_hash(words, (uint32_t)n)};
}

void gpu_ws_tag_hud_prim(uint32_t tag_addr, int side) {
    uint32_t w[12];
    int n;
    if (!content_packet(tag_addr, w, &n)) return;
    store_content(s_hud_anchor_tags, TAG_SLOTS - 1u, (tag_addr + 4u) & 0x1FFFFFFFu,
                  side < 0   ? 255u
                  : side > 0 ? 1u
                             : 0u,
                  0, w, n);
}

void gpu_ws_tag_black_reveal_rect(uint32_t tag_addr) {
    uint32_t w[12];
    int n;
    if (!content_packet(tag_addr, w, &n)) return;
    const uint32_t cmd = w[0] >> 24;
    /* Only textured rectangles of variable size qualify, opaque with blending or raw. */
    if (cmd != 0x64u && cmd != 0x65u) return;
    store_content(s_reveal_clear_tags, TAG_SLOTS - 1u, (tag_addr + 4u) & 0x1FFFFFFFu, 0, 0, w, n);
}

void gpu_ws_tag_repeat_rect(uint32_t tag_addr, uint32_t period) {
    uint32_t w[12];
    int n;
    if (period < 1u || period > 4096u || !content_packet(tag_addr, w, &n)) return;
    const uint32_t cmd = w[0] >> 24;
    /* The word count is checked before w[3] is read, as shorter packets leave it unset. */
    if ((cmd != 0x64u && cmd != 0x65u) || n < 4) return;
    const uint32_t size = w[3], width = size & 0xFFFFu;
    /* The size word holds height above width: the lower limit refuses height 0, the upper one
       heights over 511. */
    if (width < 1u || width > 256u || size < 0x10000u || size > 0x1FFFFFFu) return;
    /* The texture span must not run past column 255 of its page: U 200 with width 56 passes, width
       57 doesn't. */
    if ((w[2] & 0xFFu) + width > 256u) return;
    store_content(s_repeat_rect_tags, 255u, (tag_addr + 4u) & 0x1FFFFFFFu, 0, period, w, n);
}

void gpu_ws_tag_screen_mask_quad(uint32_t tag_addr) {
    uint32_t w[12];
    int n;
    if (!content_packet(tag_addr, w, &n)) return;
    const uint32_t cmd = w[0] >> 24;
    /* A flat quad, opaque or semi-transparent: one colour word and four vertices. */
    if (n != 5 || (cmd != 0x28u && cmd != 0x2Au)) return;
    /* This key keeps only the offset within 2 MB, so the lookup must pass the same 0x1FFFFC mask
       or it will miss. */
    store_content(s_screen_mask_tags, TAG_SLOTS - 1u, (tag_addr + 4u) & 0x1FFFFCu, 0, 0, w, n);
}

/* The executing packet's content tag: same key, valid, fresh, same word count and hash. */
static const ContentTag* content_lookup(const ContentTag* table, uint32_t mask, uint32_t key_mask) {
    const GpuState* g = &g_gpu;
    const uint32_t src = g->gp0_cmd_source_addr;
    if (src == 0xFFFFFFFFu || g->gp0_words_needed < 1 || g->gp0_words_needed > 12) return NULL;
    const uint32_t key = src & key_mask;
    if ((src & 0x1FFFFFFFu) >= g_psx_ram_size || (key & 3u)) return NULL;
    for (uint32_t k = 0; k < 8u; ++k) {
        const ContentTag* t = &table[((key >> 2) + k) & mask];
        if (!t->valid || t->key != key) continue;
        /* A key has at most one valid slot, so a stale or mismatched hit ends the search instead
           of probing on. */
        if (!ws_fresh(t->frame) || t->words != (uint32_t)g->gp0_words_needed) return NULL;
        /* Compares the words the GPU actually received with those seen at tagging; a packet edited
           in between loses its tag. */
        if (t->hash != ws_packet_hash(g->gp0_cmd_buf, (uint32_t)g->gp0_words_needed)) return NULL;
        return t;
    }
    return NULL;
}

/* The side comes back as 0, 1 or 255 and is left untouched when there is no tag. */
int ws_hud_anchor_tag_current(uint8_t* side) {
    const ContentTag* t = content_lookup(s_hud_anchor_tags, TAG_SLOTS - 1u, 0x1FFFFFFFu);
    if (t && side) *side = t->side;
    return t != NULL;
}

int ws_reveal_clear_tag_current(void) {
    return content_lookup(s_reveal_clear_tags, TAG_SLOTS - 1u, 0x1FFFFFFFu) != NULL;
}

int ws_screen_mask_tag_current(void) {
    return content_lookup(s_screen_mask_tags, TAG_SLOTS - 1u, 0x1FFFFCu) != NULL;
}

int ws_repeat_rect_tag_current(uint32_t* period) {
    const ContentTag* t = content_lookup(s_repeat_rect_tags, 255u, 0x1FFFFFFFu);
    if (t && period) *period = t->period;
    return t != NULL;
}
