/* Aspect cone and angle widening at configured guest sites. The aspect cone re-decides whether an
 * object takes part in the frame with a view cone widened by the margin M, with a hysteresis band
 * and a check of the game's render-queue fill so the wider view does not overflow its fixed
 * queues; angle widening replaces a 12-bit half-angle constant by the angle that covers the
 * widened picture. */
#include <string.h>

#include "ws_internal.h"

/* Holds two tables of guest code addresses and answers, for an instruction at one of them, which
   value should replace the game's own. For a cone site the registers give the object and its
   offset; the result is 0 to keep the object and 1 to reject it, decided by nested cones, the
   remembered state of that object and the fill of its queue. For an angle site the instruction's
   constant is widened. Both paths hand back the game's value when the margin is not positive.
   Configuring a table replaces it whole and clears its counters. */
#define CONE_SITE_CAP 256
/* Must stay a power of two, because state_for wraps its probe with CONE_STATE_SLOTS - 1. */
#define CONE_STATE_SLOTS 512u
#define CONE_STATE_AGE 120u

/* One patched test: pc is stored without its segment bits, expected is the instruction word that
   must be there, and the *_reg fields are CPU register numbers from which the test's inputs are
   read. */
typedef struct ConeSite {
    uint32_t pc, expected, cosine;
    uint8_t object_reg, x_reg, z_reg, y_reg, queue_guard;
    WsConeStats stats;
} ConeSite;
static ConeSite s_sites[CONE_SITE_CAP];
static int s_site_n;

/* s_forward_addr points at three signed halfwords holding the view direction in the order x, z, y. */
static uint32_t s_forward_addr, s_type_offset, s_hysteresis, s_queue_reserve;
static uint32_t s_queue_count_addr[3], s_queue_capacity[3], s_queue_type_mask[3];
/* Set while the margin is positive, so the return to a zero margin clears s_state once and not on
   each call. */
static int s_wide_latched;

/* Remembers per site and object whether the last decision kept it. An object of 0 marks a slot
   that can be taken. */
typedef struct ConeState {
    uint32_t pc, object, frame;
    uint8_t inside;
} ConeState;
static ConeState s_state[CONE_STATE_SLOTS];

typedef struct AngleSite {
    uint32_t pc, expected;
} AngleSite;
static AngleSite s_angle_sites[CONE_SITE_CAP];
static int s_angle_n;

/* The per-site arrays other than pcs and expected may be NULL. They then default to 0, except
   queue_guards, whose absence turns the guard on for each site. */
int gpu_ws_set_aspect_cone(const uint32_t* pcs, const uint32_t* expected,
                           const int32_t* cosine_thresholds, const uint32_t* object_regs,
                           const uint32_t* x_regs, const uint32_t* z_regs, const uint32_t* y_regs,
                           const uint32_t* queue_guards, int count, uint32_t forward_addr,
                           uint32_t object_type_offset, uint32_t hysteresis_pixels,
                           uint32_t queue_reserve, const uint32_t* queue_count_addrs,
                           const uint32_t* queue_capacities, const uint32_t* queue_type_masks) {
    count = count < 0 ? 0 : count > CONE_SITE_CAP ? CONE_SITE_CAP : count;
    if (!pcs || !expected) count = 0;
    s_site_n = count;
    ws_interp_sites_refresh();
    memset(s_sites, 0, sizeof s_sites);
    for (int i = 0; i < count; ++i) {
        ConeSite* s = &s_sites[i];
        /* Dropping the top three address bits makes the cached, uncached and physical views of one
           location equal: 0x80012340 and 0xA0012340 both become 0x00012340. */
        s->pc = pcs[i] & 0x1FFFFFFFu;
        s->expected = expected[i];
        /* A threshold of 0 is outside the range psx_ws_aspect_cone_contains accepts, so such a
           site keeps just what the game itself keeps. */
        s->cosine = cosine_thresholds ? (uint32_t)cosine_thresholds[i] : 0u;
        s->object_reg = object_regs ? (uint8_t)(object_regs[i] & 31u) : 0u;
        s->x_reg = x_regs ? (uint8_t)(x_regs[i] & 31u) : 0u;
        s->z_reg = z_regs ? (uint8_t)(z_regs[i] & 31u) : 0u;
        s->y_reg = y_regs ? (uint8_t)(y_regs[i] & 31u) : 0u;
        s->queue_guard = !queue_guards || queue_guards[i] != 0;
    }
    s_forward_addr = forward_addr;
    s_type_offset = object_type_offset;
    s_hysteresis = hysteresis_pixels;
    s_queue_reserve = queue_reserve;
    /* An address or capacity of 0 switches the fill test off for that queue. */
    for (int q = 0; q < 3; ++q) {
        s_queue_count_addr[q] = queue_count_addrs ? queue_count_addrs[q] : 0u;
        s_queue_capacity[q] = queue_capacities ? queue_capacities[q] : 0u;
        s_queue_type_mask[q] = queue_type_masks ? queue_type_masks[q] : 0u;
        ws_aspect_cone_queue_highwater[q] = 0;
    }
    s_wide_latched = 0;
    memset(s_state, 0, sizeof s_state);
    memset(&ws_aspect_cone_stats, 0, sizeof ws_aspect_cone_stats);
    return 0;
}

static ConeSite* find_site(uint32_t pc) {
    const uint32_t key = pc & 0x1FFFFFFFu;
    for (int i = 0; i < s_site_n; ++i)
        if (s_sites[i].pc == key) return &s_sites[i];
    return NULL;
}

int psx_ws_aspect_cone_site(struct CPUState* cpu, uint32_t pc, uint32_t insn, uint32_t vanilla,
                            uint32_t* out) {
    const uint32_t key = pc & 0x1FFFFFFFu;
    for (int i = 0; i < s_site_n; ++i) {
        const ConeSite* s = &s_sites[i];
        /* An insn of 0 matches on the address alone; otherwise a location that now holds a
           different instruction is left alone. */
        if (s->pc != key || (insn != 0 && s->expected != insn)) continue;
        /* Without out the call only reports whether a site exists, and neither counters nor object
           state change. */
        if (out) {
            const uint32_t* r = cpu->gpr;
            *out = psx_ws_aspect_cone_result(pc, vanilla, r[s->object_reg], (int16_t)r[s->x_reg],
                                             (int16_t)r[s->z_reg], (int16_t)r[s->y_reg]);
        }
        return 1;
    }
    return 0;
}

/* Bumps the global and the per-site counter together. It needs a local named site, and the
   do/while form lets it stand as a single statement between if and else. */
#define COUNT(field)                  \
    do {                              \
        ++ws_aspect_cone_stats.field; \
        ++site->stats.field;          \
    } while (0)

static ConeState* state_for(uint32_t pc, uint32_t object) {
    const uint32_t f = ws_frame();
    const uint32_t h = (object / 4u) * 0x9E3779B1u ^ (pc / 4u) * 0x85EBCA77u;
    ConeState* oldest = NULL;
    /* Looks at no more than eight neighbouring slots, which bounds the cost. If all are in recent
       use by others, the one unused for longest is overwritten and its object loses its
       hysteresis. */
    for (uint32_t k = 0; k < 8u; ++k) {
        ConeState* e = &s_state[(h + k) & (CONE_STATE_SLOTS - 1u)];
        if (e->pc == pc && e->object == object) {
            e->frame = f;
            return e;
        }
        /* The unsigned difference stays correct when the frame counter wraps. At frame 300 an
           entry last used at 179 is 121 frames old and is reused; one from 180 is not. */
        if (e->object == 0 || f - e->frame > CONE_STATE_AGE) {
            *e = (ConeState){pc, object, f, 0};
            return e;
        }
        if (!oldest || f - e->frame > f - oldest->frame) oldest = e;
    }
    *oldest = (ConeState){pc, object, f, 0};
    return oldest;
}

/* The guard band and the hysteresis keep an object only while its render queue has room. */
static uint32_t queue_check(ConeSite* site, ConeState* e, uint32_t object, int guard_keep) {
    if (object == 0) {
        COUNT(queue_reject);
        e->inside = 0;
        return 1;
    }
    const uint32_t type = psx_read_byte(object + s_type_offset);
    /* The type selects a bit in a 32-bit mask, and a shift by 32 or more would be undefined.
       Larger types count as belonging to no queue and are kept. */
    if (type <= 31u) {
        for (int q = 0; q < 3; ++q) {
            if (!((s_queue_type_mask[q] >> type) & 1u)) continue;
            if (s_queue_capacity[q] != 0 && s_queue_count_addr[q] != 0) {
                const uint32_t fill = psx_read_half(s_queue_count_addr[q]);
                /* With capacity 64 and reserve 8, objects are refused from a fill of 56 on. The
                   first test handles a reserve as large as the capacity, where the subtraction
                   would yield 0 or wrap to a huge number. */
                if (s_queue_reserve >= s_queue_capacity[q] ||
                    fill >= s_queue_capacity[q] - s_queue_reserve) {
                    COUNT(queue_reject);
                    e->inside = 0;
                    return 1;
                }
            }
            /* The first queue whose mask holds the type decides; later queues are not consulted. */
            break;
        }
    }
    e->inside = 1;
    if (guard_keep)
        COUNT(guard_keep);
    else
        COUNT(hysteresis_keep);
    return 0;
}

uint32_t psx_ws_aspect_cone_result(uint32_t pc, uint32_t vanilla, uint32_t object, int32_t x,
                                   int32_t z, int32_t y) {
    ConeSite* site = find_site(pc);
    if (!site) return vanilla;
    COUNT(calls);
    const int32_t m = psx_ws_x_margin();
    if (m <= 0) {
        COUNT(identity_43);
        if (s_wide_latched) {
            s_wide_latched = 0;
            memset(s_state, 0, sizeof s_state);
        }
        return vanilla;
    }
    s_wide_latched = 1;
    for (int q = 0; q < 3; ++q) {
        if (!s_queue_count_addr[q]) continue;
        const uint32_t fill = psx_read_half(s_queue_count_addr[q]);
        if (fill > ws_aspect_cone_queue_highwater[q]) ws_aspect_cone_queue_highwater[q] = fill;
    }
    ConeState* e = state_for(pc & 0x1FFFFFFFu, object);
    /* What the game keeps is never taken away; the cones below can only add objects. Marking it
       inside lets hysteresis hold it once the game starts to reject it. */
    if (vanilla == 0) {
        COUNT(vanilla_keep);
        e->inside = 1;
        return 0;
    }
    const int32_t fx = (int16_t)psx_read_half(s_forward_addr);
    const int32_t fz = (int16_t)psx_read_half(s_forward_addr + 2u);
    const int32_t fy = (int16_t)psx_read_half(s_forward_addr + 4u);
    const int32_t k = (int32_t)site->cosine;
    /* The inner cone stops ws_cull_guard_pixels short of the full margin: m = 53 with a guard of
       16 gives 37. Objects inside it are kept without asking the queue. */
    const int32_t inner = m - ws_cull_guard_pixels > 0 ? m - ws_cull_guard_pixels : 0;
    if (psx_ws_aspect_cone_contains(x, z, y, fx, fz, fy, k, inner)) {
        COUNT(visible_keep);
        e->inside = 1;
        return 0;
    }
    if (psx_ws_aspect_cone_contains(x, z, y, fx, fz, fy, k, m)) {
        if (!site->queue_guard) {
            e->inside = 1;
            COUNT(guard_keep);
            return 0;
        }
        return queue_check(site, e, object, 1);
    }
    /* The outermost band admits only objects that were kept last time. With m = 53 and 8 pixels of
       hysteresis, one enters within 53 and leaves beyond 61, which stops flicker at the edge. */
    if (!e->inside ||
        !psx_ws_aspect_cone_contains(x, z, y, fx, fz, fy, k, m + (int32_t)s_hysteresis)) {
        COUNT(outside_reject);
        e->inside = 0;
        return 1;
    }
    if (!site->queue_guard) {
        e->inside = 1;
        COUNT(hysteresis_keep);
        return 0;
    }
    return queue_check(site, e, object, 0);
}

int gpu_ws_get_aspect_cone_site_debug(uint32_t pc, GpuWsAspectConeSiteDebug* out) {
    const ConeSite* s = find_site(pc);
    if (!s || !out) return 0;
    out->address = s->pc | 0x80000000u;
    out->calls = s->stats.calls;
    out->identity_43 = s->stats.identity_43;
    out->vanilla_keep = s->stats.vanilla_keep;
    out->visible_keep = s->stats.visible_keep;
    out->guard_keep = s->stats.guard_keep;
    out->hysteresis_keep = s->stats.hysteresis_keep;
    out->outside_reject = s->stats.outside_reject;
    out->queue_reject = s->stats.queue_reject;
    return 1;
}

void gpu_ws_set_angle_sites(const uint32_t* pcs, const uint32_t* expected, int count) {
    count = count < 0 ? 0 : count > CONE_SITE_CAP ? CONE_SITE_CAP : count;
    if (!pcs || !expected) count = 0;
    for (int i = 0; i < count; ++i)
        s_angle_sites[i] = (AngleSite){pcs[i] & 0x1FFFFFFFu, expected[i]};
    s_angle_n = count;
    ws_interp_sites_refresh();
    ws_angle_calls = ws_angle_43_identity = 0;
    ws_angle_max_vanilla = ws_angle_max_widened = 0;
}

/* With margin 80, an angle of 512 (45 degrees) becomes atan(1.5 * tan 45), about 56.3 degrees or
   641 units. The maxima record widened calls only. */
static uint32_t widen_counted(uint32_t vanilla) {
    ++ws_angle_calls;
    const int32_t m = psx_ws_x_margin();
    if (m <= 0) {
        ++ws_angle_43_identity;
        return vanilla;
    }
    const uint32_t w = psx_ws_widen_angle_q12(vanilla, m);
    if (vanilla > ws_angle_max_vanilla) ws_angle_max_vanilla = vanilla;
    if (w > ws_angle_max_widened) ws_angle_max_widened = w;
    return w;
}

int ws_aspect_cone_site_count(void) { return s_site_n; }
int ws_angle_site_count(void) { return s_angle_n; }

int psx_ws_angle_site(uint32_t pc, uint32_t insn, uint32_t* out) {
    const uint32_t key = pc & 0x1FFFFFFFu;
    for (int i = 0; i < s_angle_n; ++i) {
        /* Here the instruction must match exactly; unlike at cone sites, 0 is no wildcard. */
        if (s_angle_sites[i].pc != key || s_angle_sites[i].expected != insn) continue;
        /* The constant is the low 16 bits of the instruction, sign-extended as the CPU does for an
           immediate. */
        if (out) *out = widen_counted((uint32_t)(int32_t)(int16_t)(insn & 0xFFFFu));
        return 1;
    }
    return 0;
}

uint32_t psx_ws_angle_widen(uint32_t vanilla) { return widen_counted(vanilla); }
