/* Native-wide backdrop hooks: widen the column window a game's backdrop loop loads so the side
 * margins are preloaded, and re-project backdrop x coordinates around the display centre. Every
 * window decision goes into a 512-entry ring that the debug server reads as JSON. */
#include <stdio.h>

#include "json_writer.h"
#include "ws_internal.h"

#define BD_SITE_CAP 16
/* Must stay a power of two, because slots are found by masking the sequence number with BD_RING -
   1. */
#define BD_RING 512u

/* Entries from psx_ws_backdrop_value have pc 0, k 1 for a window start or 2 for an end, and the
   absolute column count in wc. */
typedef struct WsBackdropRingEntry {
    uint32_t f, pc, o, fin, base, dl, k, wc, ext, cam, cnt;
} WsBackdropRingEntry;

/* Set by the interpreter just before it asks for a backdrop value, which reads and clears it. */
int g_ws_bd_from_interp;

static uint32_t s_sites[BD_SITE_CAP];
static int s_site_n;
static WsBackdropRingEntry s_bd_ring[BD_RING];
static uint32_t s_bd_ring_seq;
/* Replaces the whole list; a null pointer or a count of zero or less empties it. The top three
   address bits are dropped here and in the lookup, so 0x80012340 and 0xA0012340 match the same
   site. The return value is the count passed in, even when just the first 16 were kept. */
int psx_ws_set_backdrop_sites(const uint32_t* pcs, int count) {
    s_site_n = 0;
    if (pcs && count > 0) {
        s_site_n = count > BD_SITE_CAP ? BD_SITE_CAP : count;
        for (int i = 0; i < s_site_n; ++i) s_sites[i] = pcs[i] & 0x1FFFFFFFu;
    }
    ws_interp_sites_refresh();
    return count;
}

int ws_backdrop_site_count(void) { return s_site_n; }

int psx_ws_is_backdrop_site(uint32_t pc) {
    const uint32_t key = pc & 0x1FFFFFFFu;
    for (int i = 0; i < s_site_n; ++i)
        if (s_sites[i] == key) return 1;
    return 0;
}

int psx_ws_backdrop_preload(void) {
    return ws_auto_backdrop_on_cfg() && ws_mode == 2 && !gpu_ws_present_native_43();
}

static void ring_put(const WsBackdropRingEntry* e) {
    s_bd_ring[s_bd_ring_seq & (BD_RING - 1u)] = *e;
    ++s_bd_ring_seq;
}

uint32_t psx_ws_backdrop_value(uint32_t orig, int is_end, int window_cols) {
    if (!psx_ws_backdrop_preload()) return orig;
    const int from_interp = g_ws_bd_from_interp;
    g_ws_bd_from_interp = 0;
    /* Widened to 64 bits before negation, since INT32_MIN has no positive 32-bit counterpart. */
    const int64_t n = window_cols < 0 ? -(int64_t)window_cols : window_cols;
    uint32_t result = orig;
    if (g_ws_bd_margin == -2) {
        int64_t d = 0;
        const int32_t m = psx_ws_x_margin(), W = ws_disp_w();
        if (m > 0 && window_cols != INT32_MIN && n != 0 && W > 0) {
            /* Margin pixels become window units, rounded up so that a partly visible unit is
               loaded too: 21 columns, a margin of 53 and a width of 320 give (320 + 1113 - 1) /
               320 = 4. */
            d = ((int64_t)W + n * m - 1) / W;
            if (d > 0x3FFF) d = 0x3FFF;
        }
        /* The start moves down and the end moves up, then both are held within 0 to 0x7FFF: a
           start of 2 with d = 4 becomes 0, not a wrapped value. */
        int64_t v = is_end ? (int64_t)(int32_t)orig + d : (int64_t)(int32_t)orig - d;
        result = (uint32_t)(v < 0 ? 0 : v > 0x7FFF ? 0x7FFF : v);
    } else if (g_ws_bd_margin < 0) {
        result = is_end ? 0x7FFFu : 0u;
    } else if (g_ws_bd_margin > 0) {
        result = is_end ? orig + (uint32_t)g_ws_bd_margin : orig - (uint32_t)g_ws_bd_margin;
    }
    /* Interpreter requests get no ring entry here; psx_ws_backdrop_ring_note can record one with
       the pc and camera values this function lacks. */
    if (from_interp) return result;
    const WsBackdropRingEntry e = {ws_frame(),       0,           orig, result, 0, 0,
                                   is_end ? 2u : 1u, (uint32_t)n, 0,    0,      0};
    ring_put(&e);
    return result;
}

int psx_ws_backdrop_x(int x) {
    const int32_t v = (int16_t)x;
    int32_t base = 0;
    if (!ws_local_viewport_layout(&base, NULL, NULL, NULL)) base = 0;
    const int32_t W = ws_disp_w();
    const int native43 = gpu_ws_present_native_43();
    if (ws_mode != 2 || native43) {
        if (ws_xnum == ws_xden || native43) return v;
        const int32_t c = base + W / 2, r = v - c;
        /* Half the divisor, with the sign of r, makes the truncating division round to nearest on
           both sides of the centre. With a ratio of 3/4, r = -150 gives (-450 - 2) / 4 = -113. */
        const int32_t s = r >= 0 ? ws_xden / 2 : -(ws_xden / 2);
        return c + (ws_xnum * r + s) / ws_xden;
    }
    /* Stretches the distance from the centre from W to the full wide width. With W = 320, an
       offset of 53 and base 0, wp is 426, so x = 0 lands on -53 and x = 320 on 373, the two outer
       edges. */
    const int32_t e = W / 2, wp = W + 2 * ws_nw_configured_offset(), r = v - (base + e);
    const int64_t s = r >= 0 ? e : -e;
    return base + e + (int32_t)(((int64_t)wp * r + s) / W);
}

void psx_ws_backdrop_ring_note(uint32_t pc, uint32_t kind, uint32_t wc, uint32_t orig, uint32_t fin,
                               uint32_t ext, uint32_t cam, uint32_t cnt, uint32_t base,
                               uint32_t dl) {
    const WsBackdropRingEntry e = {ws_frame(), pc, orig, fin, base, dl, kind, wc, ext, cam, cnt};
    ring_put(&e);
}

/* Writes a fragment without enclosing braces, oldest entry first. The n value is the number of
   entries held in the ring, so ents can be shorter when the buffer is small. */
int psx_ws_backdrop_ring_json(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    JsonWriter w;
    jw_init(&w, buf, (size_t)size);
    const uint32_t n = s_bd_ring_seq < BD_RING ? s_bd_ring_seq : BD_RING;
    jw_printf(&w, "\"seq\":%u,\"n\":%d,\"ents\":[", s_bd_ring_seq, (int)n);
    for (uint32_t i = 0; i < n; ++i) {
        /* Once the ring has wrapped, the oldest entry sits at the next write slot: seq 600 with n
           512 starts at slot 88. */
        const WsBackdropRingEntry* e = &s_bd_ring[(i + s_bd_ring_seq - n) & (BD_RING - 1u)];
        char ent[320];
        const int k =
            snprintf(ent, sizeof ent,
                     "%s{\"f\":%u,\"pc\":\"%08x\",\"k\":%d,\"wc\":%d,\"o\":%d,\"fin\":%d,"
                     "\"ext\":%d,\"cam\":%d,\"cnt\":%d,\"base\":\"%08x\",\"dl\":\"%08x\"}",
                     i ? "," : "", e->f, e->pc, (int)e->k, (int)e->wc, (int16_t)e->o,
                     (int16_t)e->fin, (int)e->ext, (int)e->cam, (int)e->cnt, e->base, e->dl);
        /* The list ends early rather than leave no room for its closing bracket. */
        if (k < 0 || (size_t)k + 2 > jw_room(&w)) break;
        jw_printf(&w, "%s", ent);
    }
    jw_printf(&w, "]");
    return jw_finish(&w);
}
