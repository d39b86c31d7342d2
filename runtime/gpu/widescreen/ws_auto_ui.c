/* Auto-UI prepass: before the DMA controller walks a GPU ordering table, the whole list is read
 * from guest memory, the small axis-aligned 2D primitives drawn last (the HUD) are picked out,
 * grouped and anchored; while the walk then feeds the real packets every node is checked against
 * what the prepass read, and any difference discards the prepass for the rest of the list. */
#include <stdio.h>

#include "gpu_internal.h"
#include "json_writer.h"
#include "ws_internal.h"

/* Reads a GPU command list ahead of its execution, turns suitable quads and rectangles into
   candidates and gives each group of them a horizontal anchor. gpu_ws_prepass_linked_list fills
   s_nodes and ws_ui_prepass, and finish filters, groups and anchors the result. During the real
   walk the validate functions compare each node, and ws_auto_ui_anchor compares the packet about
   to be drawn, with the hashes taken earlier. One mismatch empties both tables, after which
   lookups find nothing. The tables are shared static state that the next prepass overwrites, so
   the order is prepass, then validation and lookup for the same list. */
#define NODE_CAP 8192u
#define CAND_CAP 2048u
#define NODE_BUDGET 262145u
#define RANKDROP_CAP 8

/* A node as the prepass saw it: its RAM key, the header word with size and link, the payload
   length in words and a hash of the payload. */
typedef struct UiNode {
    uint32_t key, header, words;
    uint64_t hash;
} UiNode;
static UiNode s_nodes[NODE_CAP];
static uint32_t s_node_count;

static WsUiCandidate ws_ui_prepass[CAND_CAP];
static uint32_t ws_ui_prepass_count;
static int32_t gp0_ot_rank = -1;

enum {
    REJ_OPCODE,
    REJ_NOT_AXIS,
    REJ_DEGENERATE,
    REJ_TOO_BIG,
    REJ_CAP,
    REJ_RANK,
    REJ_STALE,
    /* Unlike the entries above, this counts candidates saved by finish, not dropped ones. */
    REJ_BACKING,
    REJ_N
};
static uint32_t s_reject[REJ_N];

/* A sample of what finish dropped for its rank, kept for the JSON report; only the first
   RANKDROP_CAP are stored, while s_reject counts all of them. */
typedef struct RankDrop {
    int32_t x, y, w, h;
    uint16_t rank;
    uint8_t command;
} RankDrop;
static RankDrop s_rankdrop[RANKDROP_CAP];
static int s_rankdrop_count;

/* FNV-style hash, XOR then multiply, over the bytes of each word from the lowest up, so the result
   does not depend on host byte order. Recording and checking must both use it with the same word
   count, because the count is mixed in at the end. */
uint64_t ws_packet_hash(const uint32_t* words, uint32_t n) {
    const uint64_t prime = 0x100000001B3ull;
    uint64_t h = 0x14650FB0739D0383ull;
    for (uint32_t i = 0; i < n; ++i)
        for (int b = 0; b < 4; ++b) {
            h ^= (words[i] >> (8 * b)) & 0xFFu;
            h *= prime;
        }
    h ^= n;
    return h * prime;
}

/* A rank of 0xFFFF stands for no prepass. With both counts at 0 the validate functions return at
   once, so one mismatch is not counted again for each later node. */
static void discard(void) {
    ws_ui_prepass_count = 0;
    s_node_count = 0;
    ws_ui_prepass_rank = 0xFFFFu;
    ws_auto_ui_dense = 0;
}

void ws_ui_prepass_discard_stale(void) {
    ++s_reject[REJ_STALE];
    discard();
}

void ws_auto_ui_reset(void) {
    discard();
    ws_auto_ui_candidate_count = ws_auto_ui_transform_count = 0;
}

void gpu_ws_begin_linked_list(void) { gp0_ot_rank = -1; }
void gpu_ws_end_linked_list(void) { gp0_ot_rank = -1; }
void gpu_set_gp0_linked_list_node(uint32_t node, uint32_t words) {
    (void)node;
    /* Mirrors the prepass's own count: a node without words moves to the next rank, and the first
       one turns -1 into 0. */
    if (words == 0) gp0_ot_rank = (int32_t)(uint16_t)(gp0_ot_rank + 1);
}
void gpu_ws_restore_linked_list_rank(uint32_t rank) { gp0_ot_rank = (int32_t)rank; }

/* Sign-extends an 11-bit coordinate: 0x3FF stays 1023 and 0x7FF becomes -1. */
static int32_t sext11(uint32_t v) { return (int32_t)((v & 0x7FFu) ^ 0x400u) - 0x400; }

/* State carried along the list: the horizontal drawing area, which packets can change on the way,
   the viewport that sizes are judged against, and the current rank. */
typedef struct PrepassCtx {
    int32_t area_left, area_right, disp_width, base, W, H;
    int32_t rank;
} PrepassCtx;

/* Turns one packet into a candidate or counts why it was refused. w holds n words, and src is the
   key of the packet's first word, by which ws_auto_ui_find recognises it later. */
static void evaluate(const PrepassCtx* c, const uint32_t* w, int n, uint32_t src) {
    const uint32_t k = w[0] >> 24;
    int32_t x, y, bw, bh;
    uint32_t key;
    const int32_t H = c->H;
    if (k >= 0x20 && k <= 0x3F) {
        /* Bit 3 separates quads from triangles, which are not candidates. */
        if (!(k & 0x08u)) {
            ++s_reject[REJ_OPCODE];
            return;
        }
        const int tex = (k >> 2) & 1, shaded = (k >> 4) & 1;
        /* Words per vertex: position, plus one for texture coordinates and one for a colour. A
           textured quad has its positions in words 1, 3, 5 and 7, a textured and shaded one in 1,
           4, 7 and 10. */
        const int step = tex && shaded ? 3 : (tex || shaded) ? 2 : 1;
        int32_t xs[4], ys[4];
        for (int i = 0; i < 4; ++i) {
            const int at = 1 + i * step;
            const uint32_t v = at < n ? w[at] : 0;
            xs[i] = sext11(v);
            ys[i] = sext11(v >> 16);
        }
        if (!ws_axis_aligned_quad(xs, ys)) {
            ++s_reject[REJ_NOT_AXIS];
            return;
        }
        int32_t minx = xs[0], maxx = xs[0], miny = ys[0], maxy = ys[0];
        for (int i = 1; i < 4; ++i) {
            if (xs[i] < minx) minx = xs[i];
            if (xs[i] > maxx) maxx = xs[i];
            if (ys[i] < miny) miny = ys[i];
            if (ys[i] > maxy) maxy = ys[i];
        }
        x = minx;
        y = miny;
        bw = maxx - minx;
        bh = maxy - miny;
    } else if (k >= 0x40 && k <= 0x5F) {
        ++s_reject[REJ_OPCODE];
        return;
    } else if (k >= 0x60 && k <= 0x7F) {
        x = sext11(w[1]);
        y = sext11(w[1] >> 16);
        /* Bits 3 and 4 of the command give the size: 0x68 is one pixel, 0x70 is 8 x 8, 0x78 is 16
           x 16, and 0x60 carries its size in a word of its own. */
        const uint32_t code = (k >> 3) & 3u;
        if (code == 1) {
            bw = bh = 1;
        } else if (code == 2) {
            bw = bh = 8;
        } else if (code == 3) {
            bw = bh = 16;
        } else if (k & 0x04u) {
            /* The texture word comes before the size, so it is word 3 here and word 2 for a plain
               rectangle. */
            const uint32_t s = n > 3 ? w[3] : 0;
            bw = (int32_t)(s & 0x3FFu);
            bh = (int32_t)((s >> 16) & 0x1FFu);
        } else {
            const uint32_t s = n > 2 ? w[2] : 0;
            /* A plain rectangle clamps an oversized side, while the textured case masks it. A
               width of 1024 gives 1023 here but 0 above, which then counts as degenerate. */
            bw = (s & 0xFC00u) ? 1023 : (int32_t)(s & 0xFFFFu);
            bh = s >= 0x2000000u ? 511 : (int32_t)(s >> 16);
        }
        if (bw == 0 || bh == 0) {
            ++s_reject[REJ_DEGENERATE];
            return;
        }
    } else {
        /* Other commands, such as state changes, are passed over without being counted as
           rejected. */
        return;
    }
    /* Refuses what covers the whole viewport and what exceeds both half its width and a quarter of
       its height. At 320 x 240 a 200 x 80 box is refused, but a 200 x 20 bar stays. */
    if ((x <= c->base && x + bw >= c->base + c->W && y <= 0 && y + bh >= H) ||
        (c->W / 2 < bw && H / 4 < bh)) {
        ++s_reject[REJ_TOO_BIG];
        return;
    }
    const int32_t centre = y + bh / 2;
    /* Sorts by height on screen in strips of 24 lines. With y = 200 and bh = 16 the centre is 208,
       the strip is 8 and band is 64; the low three bits stay clear for the type mark. */
    const uint32_t band = centre >= 0 ? (uint32_t)((centre / 24) * 8) & 0xFFu : 0u;
    if (k >= 0x60) {
        key = (w[2] >> 16) * 0x9E3779B1u ^ band ^ 2u;
    } else if (!(k & 0x04u)) {
        key = centre < 0 ? 1u : band ^ 1u;
    } else {
        /* The texture page sits in the upper half of the second vertex's texture word, which a
           colour word per vertex pushes from word 4 to word 5. */
        const uint32_t page_word = (k & 0x10u) ? (n > 5 ? w[5] : 0) : (n > 4 ? w[4] : 0);
        key = ((w[2] >> 16) * 0x9E3779B1u) ^ (((page_word >> 16) << 11) & 0xFF800u) ^ band ^ 1u;
    }
    if (key == 0) key = 1;
    if (ws_ui_prepass_count >= CAND_CAP) {
        ++s_reject[REJ_CAP];
        return;
    }
    /* x is stored relative to the viewport base, and finish adds the base back to the anchor. The
       root starts as the candidate's own index and is replaced after grouping. */
    WsUiCandidate* cand = &ws_ui_prepass[ws_ui_prepass_count];
    *cand = (WsUiCandidate){key,
                            x - c->base,
                            bw,
                            y,
                            bh,
                            0,
                            ws_ui_prepass_count,
                            src,
                            (uint16_t)c->rank,
                            (uint8_t)k,
                            (uint8_t)(c->area_right - c->area_left + 1 >= c->disp_width),
                            0,
                            (uint32_t)n,
                            ws_packet_hash(w, (uint32_t)n)};
    ++ws_ui_prepass_count;
}

/* Untextured quads, flat or shaded, and untextured rectangles of free size: the shapes that can
   serve as a backing for other elements. */
static int is_panel(uint8_t k) {
    return (k >= 0x28 && k <= 0x2B) || (k >= 0x38 && k <= 0x3B) || (k >= 0x60 && k <= 0x63);
}

static void finish(const PrepassCtx* c) {
    if (ws_ui_prepass_count == 0) return;
    uint16_t r1 = 0;
    /* The rank grows along the list and the GPU draws in list order, so the highest rank holds
       what is drawn last and ends up on top. */
    for (uint32_t i = 0; i < ws_ui_prepass_count; ++i)
        if (ws_ui_prepass[i].rank > r1) r1 = ws_ui_prepass[i].rank;
    int have_r2 = 0;
    uint16_t r2 = 0;
    for (uint32_t i = 0; i < ws_ui_prepass_count; ++i) {
        const uint16_t r = ws_ui_prepass[i].rank;
        if (r < r1 && (!have_r2 || r > r2)) {
            r2 = r;
            have_r2 = 1;
        }
    }
    ws_ui_prepass_rank = r1;
    static uint8_t kept[CAND_CAP];
    for (uint32_t i = 0; i < ws_ui_prepass_count; ++i) kept[i] = ws_ui_prepass[i].rank == r1;
    const int32_t small_h = c->H / 4;
    /* Repeats because a rescued candidate can in turn justify another from the second rank. Each
       further pass needs at least one new rescue, so the loop ends. */
    for (int more = have_r2; more;) {
        more = 0;
        for (uint32_t i = 0; i < ws_ui_prepass_count; ++i) {
            const WsUiCandidate* cc = &ws_ui_prepass[i];
            if (kept[i] || cc->rank != r2) continue;
            /* At 320 x 240 small means at most 80 x 60. */
            const int small = c->W / 4 >= cc->w && small_h >= cc->h;
            for (uint32_t j = 0; j < ws_ui_prepass_count; ++j) {
                if (!kept[j] || j == i) continue;
                const WsUiCandidate* kk = &ws_ui_prepass[j];
                const int encloses = kk->x >= cc->x && kk->x + kk->w <= cc->x + cc->w &&
                                     kk->y >= cc->y && kk->y + kk->h <= cc->y + cc->h;
                const int overlap = cc->x < kk->x + kk->w && kk->x < cc->x + cc->w;
                /* The number of empty lines between the two boxes, 0 if they touch or overlap. A
                   box at y = 100 with height 8 and one at y = 110 are 2 apart, within the limit of
                   4. */
                int32_t vgap = 0;
                if (cc->y + cc->h <= kk->y)
                    vgap = kk->y - (cc->y + cc->h);
                else if (kk->y + kk->h <= cc->y)
                    vgap = cc->y - (kk->y + kk->h);
                /* A panel must contain the kept element completely, whereas a small element only
                   has to sit close above or below it. */
                if ((is_panel(cc->command) && encloses) || (small && overlap && vgap < 5)) {
                    kept[i] = 1;
                    more = 1;
                    ++s_reject[REJ_BACKING];
                    break;
                }
            }
        }
    }
    uint32_t out = 0, dropped = 0;
    for (uint32_t i = 0; i < ws_ui_prepass_count; ++i) {
        if (kept[i]) {
            /* Compacts in place. out never runs ahead of i, so no entry is overwritten before it
               has been read. */
            ws_ui_prepass[out++] = ws_ui_prepass[i];
            continue;
        }
        if (s_rankdrop_count < RANKDROP_CAP) {
            const WsUiCandidate* d = &ws_ui_prepass[i];
            s_rankdrop[s_rankdrop_count++] =
                (RankDrop){d->x, d->y, d->w, d->h, d->rank, d->command};
        }
        ++dropped;
    }
    s_reject[REJ_RANK] += dropped;
    ws_ui_prepass_count = out;
    ws_auto_ui_dense = out > 31 && !ws_gte_game_mode_cfg;
    if (out == 0) return;
    /* Static because of its size, which makes finish unfit for calls from two threads at once. */
    static WsUiGroupItem items[CAND_CAP];
    for (uint32_t i = 0; i < out; ++i) {
        const WsUiCandidate* d = &ws_ui_prepass[i];
        items[i] = (WsUiGroupItem){(int32_t)d->key, d->x, d->w, d->y, d->h, 0, 0};
    }
    ws_ui_group_assign(items, (int)out, c->W, ws_auto_ui_dense, ws_auto_ui_in_place);
    for (uint32_t i = 0; i < out; ++i) {
        ws_ui_prepass[i].anchor = c->base + items[i].anchor;
        /* items was built after compaction in the same order, so the root is a valid index into
           the shortened table. */
        ws_ui_prepass[i].root = (uint32_t)items[i].root;
    }
    if (!ws_local_viewport_cfg || ws_mode == 2 || !ws_split_recent() ||
        !ws_local_viewport_gate_passes())
        return;
    /* For split screen, measures the bounding box of each candidate's group, found through the
       common root. */
    for (uint32_t i = 0; i < out; ++i) {
        int32_t l = 0, r = 0, t = 0, b = 0;
        int all_full = 1, first = 1;
        for (uint32_t j = 0; j < out; ++j) {
            const WsUiCandidate* d = &ws_ui_prepass[j];
            if (d->root != ws_ui_prepass[i].root) continue;
            if (first || d->x < l) l = d->x;
            if (first || d->x + d->w > r) r = d->x + d->w;
            if (first || d->y < t) t = d->y;
            if (first || d->y + d->h > b) b = d->y + d->h;
            first = 0;
            all_full = all_full && d->full_width;
        }
        /* Marks groups that belong to both players: drawn with a full-width area, lying across the
           centre line and small. At 320 x 240 a group from x 130 to 190 and y 5 to 25 qualifies
           and is anchored at the base plus 160. */
        if (all_full && l < c->W / 2 && c->W / 2 < r && r - l <= c->W / 2 && b - t <= c->H / 4) {
            ws_ui_prepass[i].shared = 1;
            ws_ui_prepass[i].anchor = c->base + c->W / 2;
        }
    }
}

/* Old results are cleared before the conditions are tested, so a list that is not examined leaves
   no candidates from the previous one. */
void gpu_ws_prepass_linked_list(uint32_t start) {
    ws_ui_prepass_count = s_node_count = 0;
    s_rankdrop_count = 0;
    ws_ui_prepass_rank = 0xFFFFu;
    ws_auto_ui_dense = 0;
    for (int i = 0; i < REJ_N; ++i) s_reject[i] = 0;
    if (!ws_auto_ui_squash || !ws_squeeze_active() || gpu_ws_present_native_43()) return;
    PrepassCtx c;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    /* Starts from the drawing area in force now; the 0xE3 and 0xE4 commands met below update this
       copy and leave the GPU state alone. */
    c.area_left = g_gpu.draw_area_left;
    c.area_right = g_gpu.draw_area_right;
    c.disp_width = info.width;
    c.base = gpu_ws_netplay_local_viewport_base_x();
    c.W = ws_disp_w();
    c.H = info.height ? info.height : 240;
    c.rank = -1;
    uint32_t addr = psx_mod_gpu_dma_resolve_address(start);
    for (uint32_t budget = NODE_BUDGET; budget > 0; --budget) {
        const uint32_t header = psx_read_word(addr);
        /* Also ends a list that loops back on itself. A partly recorded list could not be
           validated, so everything collected is dropped. */
        if (s_node_count >= NODE_CAP) {
            ++s_reject[REJ_CAP];
            ws_ui_prepass_count = s_node_count = 0;
            return;
        }
        const uint32_t size = header >> 24;
        /* The size is one byte, so a node has at most 255 payload words. */
        uint32_t node_words[256];
        for (uint32_t i = 0; i < size; ++i) node_words[i] = psx_read_word(addr + 4u + 4u * i);
        s_nodes[s_node_count++] =
            (UiNode){ws_ram_key(addr), header, size, ws_packet_hash(node_words, size)};
        if (size == 0) ++c.rank;
        uint32_t used = 0;
        while (size > 0) {
            if (used >= size) break;
            const uint32_t k = node_words[used] >> 24;
            const int n = gp0_command_word_count(k);
            /* Stops at a packet that would run past the node, and at uploads to VRAM, whose pixel
               data follow the command and must not be read as commands. */
            if (n < 1 || used + (uint32_t)n > size || (k >= 0xA0 && k <= 0xBF)) break;
            /* Twelve words hold the longest candidate, a textured and shaded quad with three words
               for each of four corners. */
            uint32_t pw[12];
            const int m = n > 12 ? 12 : n;
            for (int i = 0; i < m; ++i) pw[i] = node_words[used + (uint32_t)i];
            /* Packets before the first empty node have no rank yet and are not considered. */
            if (c.rank != -1) {
                if (ws_ui_prepass_count >= CAND_CAP)
                    ++s_reject[REJ_CAP];
                else
                    evaluate(&c, pw, m, ws_ram_key(addr + 4u + 4u * used));
            }
            if (k == 0xE3) c.area_left = (int32_t)(pw[0] & 0x3FFu);
            if (k == 0xE4) c.area_right = (int32_t)(pw[0] & 0x3FFu);
            used += (uint32_t)n;
        }
        /* The end marker was reached, so the list is complete. This is the only path on which
           candidates are filtered and kept. */
        if ((header & 0xFFFFFFu) == 0xFFFFFFu) {
            finish(&c);
            return;
        }
        addr = psx_mod_gpu_dma_resolve_address(header & 0xFFFFFFu);
    }
    ws_ui_prepass_count = s_node_count = 0;
}

static const UiNode* find_node(uint32_t addr) {
    const uint32_t key = ws_ram_key(psx_mod_gpu_dma_resolve_address(addr));
    for (uint32_t i = 0; i < s_node_count; ++i)
        if (s_nodes[i].key == key) return &s_nodes[i];
    return NULL;
}

void gpu_ws_validate_linked_list_header(uint32_t node, uint32_t header) {
    if (ws_ui_prepass_count == 0) return;
    const UiNode* n = find_node(node);
    /* The header contains both size and link, so a changed link is noticed even if the payload is
       the same. */
    if (!n || n->header != header) ws_ui_prepass_discard_stale();
}

void gpu_ws_validate_linked_list_node(uint32_t node, uint32_t words) {
    if (ws_ui_prepass_count == 0) return;
    const UiNode* n = find_node(node);
    /* The length is compared first; then the payload is read from guest memory again, which
       catches packets rewritten since the prepass. */
    if (n && n->words == words) {
        const uint32_t a = psx_mod_gpu_dma_resolve_address(node);
        uint32_t w[256];
        for (uint32_t i = 0; i < words && i < 256u; ++i) w[i] = psx_read_word(a + 4u + 4u * i);
        if (ws_packet_hash(w, words) == n->hash) return;
    }
    ws_ui_prepass_discard_stale();
}

/* Returns the index of the candidate for the command now being processed, or -1. The index holds
   only until the tables are discarded or rebuilt. */
int ws_auto_ui_find(void) {
    const uint32_t src = g_gpu.gp0_cmd_source_addr;
    if (!ws_auto_ui_squash || !ws_squeeze_active() || gpu_ws_present_native_43() ||
        src == 0xFFFFFFFFu)
        return -1;
    const uint32_t key = ws_ram_key(src);
    for (uint32_t i = 0; i < ws_ui_prepass_count; ++i)
        if (ws_ui_prepass[i].src == key) return (int)i;
    return -1;
}

int ws_auto_ui_anchor(int32_t* anchor) {
    const int i = ws_auto_ui_find();
    if (i < 0) return 0;
    const WsUiCandidate* c = &ws_ui_prepass[i];
    /* The address alone is no proof, since memory may have been reused. The words in the command
       buffer must hash to the recorded value, or the entire prepass is dropped. */
    if (c->words == (uint32_t)g_gpu.gp0_words_needed &&
        c->hash == ws_packet_hash(g_gpu.gp0_cmd_buf, (uint32_t)g_gpu.gp0_words_needed)) {
        ++ws_auto_ui_candidate_count;
        *anchor = c->anchor;
        return 1;
    }
    ws_ui_prepass_discard_stale();
    return 0;
}

int ws_shared_ui_repeat_wanted(uint32_t opcode) {
    const int quad = (opcode >= 0x28 && opcode <= 0x2F) || (opcode >= 0x38 && opcode <= 0x3F);
    if (!quad && !(opcode >= 0x60 && opcode <= 0x7F)) return 0;
    if (!ws_local_viewport_cfg || ws_mode == 2 || !ws_split_recent() ||
        !ws_local_viewport_gate_passes())
        return 0;
    if (ws_mode != 0 && ws_packet_tagged()) return 0;
    int32_t anchor;
    /* This check can discard the prepass, so the index is looked up only afterwards. */
    if (!ws_auto_ui_anchor(&anchor)) return 0;
    const int i = ws_auto_ui_find();
    return i >= 0 && ws_ui_prepass[i].shared;
}

/* Appends one list entry when it and the text that must still follow it fit; 0 ends the list. */
static int ws_json_list_entry(JsonWriter* w, const char* entry, int entry_len, size_t tail) {
    /* The extra 1 is for the terminating zero. Refusing an entry as a whole keeps the JSON well
       formed when the buffer is short. */
    if (entry_len < 0 || (size_t)entry_len + tail + 1 > jw_room(w)) return 0;
    jw_printf(w, "%s", entry);
    return 1;
}

/* Writes the members of an object without the surrounding braces, which the caller has to add. */
int psx_ws_ui_groups_json(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    int32_t half = 0, base = gpu_ws_netplay_local_viewport_base_x();
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    /* Reports half the split layout's width when a local viewport is in use, and 320 if the
       display width is still 0. */
    int32_t disp_w = info.width ? info.width : 320;
    if (gpu_ws_netplay_local_viewport_width() && ws_local_viewport_layout(NULL, &half, NULL, NULL))
        disp_w = half;
    JsonWriter w;
    jw_init(&w, buf, (size_t)size);
    jw_printf(&w,
              "\"active\":%d,\"squash\":%d,\"dense\":%d,\"rank\":%d,\"disp_x\":%d,\"disp_w\":%d,"
              "\"join_gap\":%d,\"rejected\":{\"opcode\":%u,\"not_axis\":%u,\"degenerate\":%u,"
              "\"too_big\":%u,\"cap\":%u,\"rank\":%u,\"stale\":%u},\"backing_panels\":%u,\"n\":%u,",
              ws_squeeze_active() && !gpu_ws_present_native_43(), ws_auto_ui_squash,
              ws_auto_ui_dense, ws_ui_prepass_rank == 0xFFFFu ? -1 : (int)ws_ui_prepass_rank, base,
              disp_w, 24, s_reject[REJ_OPCODE], s_reject[REJ_NOT_AXIS], s_reject[REJ_DEGENERATE],
              s_reject[REJ_TOO_BIG], s_reject[REJ_CAP], s_reject[REJ_RANK], s_reject[REJ_STALE],
              s_reject[REJ_BACKING], ws_ui_prepass_count);
    /* Each list keeps room for what closes it and for the (possibly empty) list after it. */
    static const char kRankTail[] = "],\"items\":[]";
    jw_printf(&w, "\"rank_dropped\":[");
    for (int i = 0; i < s_rankdrop_count; ++i) {
        const RankDrop* d = &s_rankdrop[i];
        char e[160];
        const int k = snprintf(
            e, sizeof e, "%s{\"op\":\"%02x\",\"rank\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d}",
            i ? "," : "", d->command, d->rank, d->x, d->w, d->y, d->h);
        /* Keeps back room for closing this list and for an empty items list, so both keys appear
           even when entries are cut. */
        if (!ws_json_list_entry(&w, e, k, sizeof kRankTail - 1)) break;
    }
    jw_printf(&w, "],\"items\":[");
    for (uint32_t i = 0; i < ws_ui_prepass_count; ++i) {
        const WsUiCandidate* c = &ws_ui_prepass[i];
        const int32_t centre = c->y + c->h / 2;
        char e[320];
        const int k =
            snprintf(e, sizeof e,
                     "%s{\"i\":%u,\"op\":\"%02x\",\"key\":\"%08x\",\"root\":%u,\"x\":%d,\"w\":%d,"
                     "\"y\":%d,\"h\":%d,\"band\":%u,\"family\":%u,\"anchor\":%d,\"src\":\"%08x\"}",
                     i ? "," : "", i, c->command, c->key, c->root, c->x, c->w, c->y, c->h,
                     centre < 0 ? 0u : (uint32_t)(centre / 24) & 31u, c->command < 0x60 ? 1u : 2u,
                     c->anchor, c->src);
        if (!ws_json_list_entry(&w, e, k, 1)) break;
    }
    jw_printf(&w, "]");
    return jw_finish(&w);
}
