/* Segment-miss ledger: entries of compiled code through a mirror segment other than the one it
 * was compiled under. A 4,096-entry ring of the latest misses plus a 1,024-slot open-addressed
 * table of distinct PCs with counts; read by the run report and the debug server. */
#include "psx_segment_miss.h"

#include <string.h>

/* Both sizes must stay powers of two, because indexes are reduced with a mask of size - 1. */
#define SEGMENT_MISS_RING_SIZE 4096u
#define SEGMENT_MISS_UNIQUE_SIZE 1024u

/* One distinct PC. home and kind are those of its first miss; later misses only raise the count. */
typedef struct SegmentMissUnique {
    uint32_t pc; /* 0 = empty slot */
    uint32_t home;
    uint32_t kind;
    uint64_t count;
} SegmentMissUnique;

static PsxSegmentMissEntry s_ring[SEGMENT_MISS_RING_SIZE];
/* Number of misses since the last reset and also the sequence number of the next one. */
static uint64_t s_seq;
static SegmentMissUnique s_unique[SEGMENT_MISS_UNIQUE_SIZE];
static uint32_t s_unique_count;

/* The order sets the preference when a body exists under several segments: the unmapped-prefix
   address first, then 0x80000000, then 0xA0000000. */
static const uint32_t kSegmentBases[] = {0x00000000u, 0x80000000u, 0xA0000000u};

void psx_segment_miss_record_kind(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp,
                                  uint32_t frame, uint32_t kind) {
    uint64_t seq = s_seq++;
    /* The newest entry overwrites the oldest once the ring is full: sequence 5000 goes to slot
       904. */
    PsxSegmentMissEntry* e = &s_ring[seq & (SEGMENT_MISS_RING_SIZE - 1)];
    e->seq = seq;
    e->pc = pc;
    e->home = home;
    e->ra = ra;
    e->sp = sp;
    e->frame = frame;
    e->kind = kind;
    /* Zero marks an empty slot, so a miss at PC 0 can be kept in the ring and the total but not in
       the table. */
    if (pc == 0) return;
    /* Instructions are four bytes apart, so dropping two bits spreads neighbours over adjacent
       slots. Mirrors of one address start at the same slot and are told apart by the full PC while
       probing. */
    uint32_t slot = (pc >> 2) & (SEGMENT_MISS_UNIQUE_SIZE - 1);
    for (uint32_t probe = 0; probe < SEGMENT_MISS_UNIQUE_SIZE; ++probe) {
        SegmentMissUnique* u = &s_unique[(slot + probe) & (SEGMENT_MISS_UNIQUE_SIZE - 1)];
        if (u->pc == pc) {
            ++u->count;
            return;
        }
        /* Slots are never freed one by one, so the first empty one proves that the PC is not
           further along. */
        if (u->pc == 0) {
            u->pc = pc;
            u->home = home;
            u->kind = kind;
            u->count = 1;
            ++s_unique_count;
            return;
        }
    }
    /* Table full of other PCs: the miss stays in the ring only. */
}

void psx_segment_miss_record(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame) {
    psx_segment_miss_record_kind(pc, home, ra, sp, frame, 0);
}

static uint32_t segment_miss_find_home(uint32_t pc, int (*has_entry)(uint32_t)) {
    for (size_t i = 0; i < sizeof kSegmentBases / sizeof kSegmentBases[0]; ++i) {
        uint32_t candidate = (pc & 0x1FFFFFFFu) | kSegmentBases[i];
        if (candidate == pc) continue;
        if (has_entry(candidate)) return candidate;
    }
    return 0;
}

/* Returns the mirror address that has compiled code and records the miss. It returns 0, recording
   nothing, when pc has code of its own or no mirror does. For pc 0xA0012340 with code only at
   0x80012340, it records and returns the latter. */
uint32_t psx_segment_miss_note(uint32_t pc, int (*has_entry)(uint32_t), uint32_t ra, uint32_t sp,
                               uint32_t frame) {
    if (!has_entry || has_entry(pc)) return 0;
    for (size_t i = 0; i < sizeof kSegmentBases / sizeof kSegmentBases[0]; ++i) {
        uint32_t candidate = (pc & 0x1FFFFFFFu) | kSegmentBases[i];
        if (candidate == pc || !has_entry(candidate)) continue;
        if (candidate != 0) psx_segment_miss_record_kind(pc, candidate, ra, sp, frame, 0);
        return candidate;
    }
    return 0;
}

/* The lookup alone: it records nothing and does not ask whether pc itself has code. */
uint32_t psx_segment_miss_home(uint32_t pc, int (*has_entry)(uint32_t)) {
    if (!has_entry) return 0;
    return segment_miss_find_home(pc, has_entry);
}

uint64_t psx_segment_miss_total(void) { return s_seq; }
uint32_t psx_segment_miss_unique(void) { return s_unique_count; }

/* index is a ring slot, not a sequence number; the copied seq tells which miss it holds. A slot
   not yet used gives zeros. */
void psx_segment_miss_get(PsxSegmentMissEntry* out, uint32_t index) {
    if (out) *out = s_ring[index & (SEGMENT_MISS_RING_SIZE - 1)];
}

const char* psx_segment_miss_kind_name(int kind) {
    return kind == PSX_SEGMENT_MISS_BIOS ? "bios" : "game";
}

/* Order of the summary: higher count first, then lower pc. */
static int segment_miss_before(const SegmentMissUnique* a, const SegmentMissUnique* b) {
    if (a->count != b->count) return a->count > b->count;
    return a->pc < b->pc;
}

int psx_segment_miss_summary(uint32_t* pcs, uint32_t* homes, uint64_t* counts, uint32_t* kinds,
                             uint32_t n) {
    /* Sorts without moving the table or needing extra memory. Each pass picks the best entry that
       comes strictly after the previous pick. PCs are distinct, so no two entries tie and none is
       repeated or skipped. Counts 5, 9 and 5 at PCs 0x300, 0x100 and 0x200 come out as 0x100,
       0x200, 0x300. */
    const SegmentMissUnique* prev = NULL;
    uint32_t filled = 0;
    while (filled < n) {
        const SegmentMissUnique* best = NULL;
        for (uint32_t i = 0; i < SEGMENT_MISS_UNIQUE_SIZE; ++i) {
            const SegmentMissUnique* u = &s_unique[i];
            if (u->pc == 0) continue;
            if (prev && !segment_miss_before(prev, u)) continue;
            if (!best || segment_miss_before(u, best)) best = u;
        }
        if (!best) break;
        if (pcs) pcs[filled] = best->pc;
        if (homes) homes[filled] = best->home;
        if (counts) counts[filled] = best->count;
        if (kinds) kinds[filled] = best->kind;
        prev = best;
        ++filled;
    }
    return (int)filled;
}

void psx_segment_miss_reset(void) {
    memset(s_ring, 0, sizeof s_ring);
    memset(s_unique, 0, sizeof s_unique);
    s_seq = 0;
    s_unique_count = 0;
}
