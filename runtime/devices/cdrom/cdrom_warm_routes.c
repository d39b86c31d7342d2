/* CD-ROM warm routes: loading sequences known in advance (an arm LBA and the Setloc targets that
 * follow) that, once recognised from the guest's Setlocs, pace the drive at a fixed number of
 * sectors per video frame and hold it while the guest has not taken the last sector. */
#include <string.h>

#include "cdrom_internal.h"
#include "json_writer.h"

/* Follows the guest's Setloc targets through three states kept in file-level variables: idle,
   armed and active. A route's arm LBA arms it, its first listed LBA activates it, and each
   expected LBA after that moves s_warm_route_next forward, while an unexpected one returns to
   idle. Registering a route turns matching on and restarts it. Rate and period come from the
   active route, and the counters feed the JSON statistics. */
#define WARM_MAX_ROUTES 16
#define WARM_MAX_LBAS 64

typedef struct WarmRoute {
    /* Only the first count entries of lbas are valid, and lbas[0] is the target that activates the
       route. rate is kept within 1 to 4096. */
    int32_t arm_lba;
    int32_t lbas[WARM_MAX_LBAS];
    int32_t count;
    int32_t rate;
} WarmRoute;

static WarmRoute s_warm_routes[WARM_MAX_ROUTES];
static int s_warm_routes_count;
/* Armed and active are never both set: arming clears active, and activation clears armed. */
static int s_warm_route_configured, s_warm_route_enabled, s_warm_route_armed, s_warm_route_active;
/* -1 means none. Arming remembers the LBA and not a route index, because several routes may share
   an arm LBA and the following Setloc decides between them. */
static int32_t s_warm_route_armed_lba = -1, s_warm_route_active_index = -1,
               s_warm_route_last_lba = -1;
/* Index of the LBA expected next: 1 right after activation, equal to count once the whole route
   has been seen. */
static int32_t s_warm_route_next;
static uint64_t s_warm_route_matches, s_warm_route_mismatches, s_warm_route_sectors,
    s_warm_route_consumer_waits, s_warm_route_consumer_wait_cycles;

/* Back to idle. The route table, the enabled flag and the statistics are kept, so matching can
   start again with the next arm LBA. */
void cd_warm_reset_arming(void) {
    s_warm_route_armed = 0;
    s_warm_route_armed_lba = -1;
    s_warm_route_active = 0;
    s_warm_route_active_index = -1;
    s_warm_route_next = 0;
    s_warm_route_last_lba = -1;
}

void cd_warm_routes_clear(void) {
    memset(s_warm_routes, 0, sizeof s_warm_routes);
    s_warm_routes_count = 0;
    s_warm_route_configured = 0;
    s_warm_route_enabled = 0;
    cd_warm_reset_arming();
    s_warm_route_matches = s_warm_route_mismatches = s_warm_route_sectors = 0;
    s_warm_route_consumer_waits = s_warm_route_consumer_wait_cycles = 0;
}

/* Silently ignores bad arguments and a full table. The LBAs are copied, so the caller's array need
   not outlive the call. Registering also switches matching back on after it was disabled. */
void cdrom_register_warm_route(int32_t arm_lba, const int32_t* lbas, int count, int rate) {
    if (count < 1 || count > WARM_MAX_LBAS || lbas == NULL || arm_lba < 0 ||
        s_warm_routes_count >= WARM_MAX_ROUTES)
        return;
    WarmRoute* r = &s_warm_routes[s_warm_routes_count++];
    r->arm_lba = arm_lba;
    memcpy(r->lbas, lbas, (size_t)count * sizeof lbas[0]);
    r->count = count;
    /* The lower bound keeps cd_warm_period from dividing by zero. A rate of 0 becomes 1, and 9000
       becomes 4096. */
    r->rate = rate < 1 ? 1 : (rate > 4096 ? 4096 : rate);
    s_warm_route_configured = 1;
    s_warm_route_enabled = 1;
    cd_warm_reset_arming();
}

void cdrom_warm_route_set_enabled(int enabled) {
    s_warm_route_enabled = enabled != 0;
    if (!enabled) cd_warm_reset_arming();
}

static void mismatch(void) {
    ++s_warm_route_mismatches;
    cd_warm_reset_arming();
}

/* With arm LBA 100 and targets {200, 300}, the Setlocs 100, 200, 200, 300 arm the route, activate
   it, change nothing, and move next to 2. Any further new target then counts as a mismatch, since
   the list is used up. */
void cd_warm_arm_on_setloc(int32_t t) {
    if (!s_warm_route_configured || !s_warm_route_enabled) return;
    /* Arm LBAs are tested before anything else, so one seen in the middle of an active route
       starts over and is not counted as a mismatch. */
    for (int i = 0; i < s_warm_routes_count; ++i) {
        if (s_warm_routes[i].arm_lba == t) {
            cd_warm_reset_arming();
            s_warm_route_armed = 1;
            s_warm_route_armed_lba = t;
            s_warm_route_last_lba = t;
            return;
        }
    }
    if (s_warm_route_active) {
        /* A guest may repeat a Setloc; the repeat neither advances nor breaks the route. */
        if (t == s_warm_route_last_lba) return;
        const int idx = s_warm_route_active_index;
        if (idx >= 0 && idx < s_warm_routes_count && s_warm_route_next < s_warm_routes[idx].count &&
            t == s_warm_routes[idx].lbas[s_warm_route_next]) {
            s_warm_route_last_lba = t;
            ++s_warm_route_next;
        } else {
            mismatch();
        }
        return;
    }
    if (s_warm_route_armed) {
        /* Among routes with the same arm LBA, the first registered one whose first target matches
           wins. */
        for (int i = 0; i < s_warm_routes_count; ++i) {
            if (s_warm_routes[i].arm_lba == s_warm_route_armed_lba &&
                s_warm_routes[i].lbas[0] == t) {
                s_warm_route_active_index = i;
                ++s_warm_route_matches;
                s_warm_route_armed = 0;
                s_warm_route_armed_lba = -1;
                s_warm_route_active = 1;
                s_warm_route_next = 1;
                s_warm_route_last_lba = t;
                return;
            }
        }
        /* The Setloc right after arming has to match; a repeated arm LBA never gets here, as the
           first loop has already handled it. */
        ++s_warm_route_mismatches;
        s_warm_route_armed = 0;
        s_warm_route_armed_lba = -1;
    }
}

int cd_warm_active(void) { return s_warm_route_active; }

static int active_valid(void) {
    return s_warm_route_active_index >= 0 && s_warm_route_active_index < s_warm_routes_count;
}

uint32_t cd_warm_rate(void) {
    return active_valid() ? (uint32_t)s_warm_routes[s_warm_route_active_index].rate : 32u;
}

/* Cycles between two sectors: the frame's cycles divided by the rate, but not below CD_MIN_PERIOD,
   so very high rates level off. Without a valid route it falls back to 32 sectors per frame, the
   same default as cd_warm_rate. */
int32_t cd_warm_period(void) {
    if (!active_valid()) return CD_FRAME_CYCLES / 32;
    return cd_max_i(CD_FRAME_CYCLES / s_warm_routes[s_warm_route_active_index].rate, CD_MIN_PERIOD);
}

void cd_warm_note_sector(void) { ++s_warm_route_sectors; }

void cd_warm_note_wait(uint32_t cycles) {
    ++s_warm_route_consumer_waits;
    s_warm_route_consumer_wait_cycles += cycles;
}

/* ---- Statistics ------------------------------------------------------------------------------- */

int cdrom_warm_route_stats_json(char* buffer, int size) {
    if (buffer == NULL || size <= 0) return 0;
    /* Shows the active route, otherwise the first registered one; with an empty table the output
       has arm_lba -1 and zero entries. */
    const WarmRoute* shown = NULL;
    if (active_valid() && s_warm_route_active)
        shown = &s_warm_routes[s_warm_route_active_index];
    else if (s_warm_routes_count > 0)
        shown = &s_warm_routes[0];
    JsonWriter w;
    jw_init(&w, buffer, (size_t)size);
    /* Writes members without the surrounding braces, so the caller has to place them inside an
       object. */
    jw_printf(&w,
              "\"configured\":%d,\"enabled\":%d,\"armed\":%d,\"active\":%d,\"routes\":%d,"
              "\"active_route\":%d,\"arm_lba\":%d,\"route_entries\":%d,\"next_entry\":%d,"
              "\"rate\":%d,\"matches\":%llu,\"mismatches\":%llu,\"sectors\":%llu,"
              "\"consumer_waits\":%llu,\"consumer_wait_cycles\":%llu",
              s_warm_route_configured, s_warm_route_enabled, s_warm_route_armed,
              s_warm_route_active, s_warm_routes_count,
              s_warm_route_active ? s_warm_route_active_index : -1, shown ? shown->arm_lba : -1,
              shown ? shown->count : 0, s_warm_route_next, shown ? shown->rate : 0,
              (unsigned long long)s_warm_route_matches, (unsigned long long)s_warm_route_mismatches,
              (unsigned long long)s_warm_route_sectors,
              (unsigned long long)s_warm_route_consumer_waits,
              (unsigned long long)s_warm_route_consumer_wait_cycles);
    return jw_finish(&w); /* all members or none: a cut member list would not parse */
}
