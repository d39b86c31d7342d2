/* The snapshot ring: linear scans over at most 512 slots; a store takes the buffer by pointer. */
#include "rbe_snap_ring.h"

#include <stdlib.h>

#define RING_DEFAULT 40u
#define RING_MAX 512u

RbeSnapRing* rbe_snap_ring_create(uint32_t capacity) {
    if (capacity == 0) capacity = RING_DEFAULT;
    /* Clamping before the allocation bounds every linear scan below; a request of 1000 gives 512
       slots. */
    if (capacity > RING_MAX) capacity = RING_MAX;
    RbeSnapRing* ring = (RbeSnapRing*)calloc(1, sizeof *ring);
    if (!ring) return NULL;
    /* Zeroed memory means each slot starts unused with a null buffer, so clear and destroy work
       before anything is stored. */
    ring->slots = (RbeSnapSlot*)calloc(capacity, sizeof *ring->slots);
    if (!ring->slots) {
        free(ring);
        return NULL;
    }
    ring->capacity = capacity;
    return ring;
}

/* Empties one slot but leaves the ring's used count alone, so the caller must adjust it. On an
   empty slot it changes nothing, since free accepts null. */
static void release(RbeSnapSlot* s) {
    free(s->buffer);
    s->buffer = NULL;
    s->size = 0;
    s->in_use = 0;
    s->tick = 0;
}

void rbe_snap_ring_clear(RbeSnapRing* ring) {
    if (!ring) return;
    for (uint32_t i = 0; i < ring->capacity; ++i) release(&ring->slots[i]);
    ring->used = 0;
    ring->next_free = 0;
}

/* Buffers go first because they are reached only through the slot array. A null ring is ignored. */
void rbe_snap_ring_destroy(RbeSnapRing* ring) {
    if (!ring) return;
    rbe_snap_ring_clear(ring);
    free(ring->slots);
    free(ring);
}

uint32_t rbe_snap_ring_depth(const RbeSnapRing* ring) { return ring ? ring->capacity : 0; }
uint32_t rbe_snap_ring_count(const RbeSnapRing* ring) { return ring ? ring->used : 0; }

/* The in_use test must accompany the tick test: an empty slot has tick 0, which is also a legal
   key. */
static RbeSnapSlot* find(const RbeSnapRing* ring, uint32_t tick) {
    if (!ring) return NULL;
    for (uint32_t i = 0; i < ring->capacity; ++i)
        if (ring->slots[i].in_use && ring->slots[i].tick == tick) return &ring->slots[i];
    return NULL;
}

int rbe_snap_ring_has(const RbeSnapRing* ring, uint32_t tick) { return find(ring, tick) != NULL; }

int rbe_snap_ring_store(RbeSnapRing* ring, uint32_t tick, uint8_t* buffer, uint64_t size) {
    if (!ring || !buffer || size == 0) return 0;
    RbeSnapSlot* s = find(ring, tick);
    if (s) {
        /* The old buffer is freed before the new pointer is taken, so the caller must pass a
           separate allocation. The count stays the same. */
        free(s->buffer);
        s->buffer = buffer;
        s->size = size;
        return 1;
    }
    /* An index equal to capacity means that no slot has been chosen yet. */
    uint32_t index = ring->capacity;
    if (ring->used < ring->capacity) {
        for (uint32_t k = 0; k < ring->capacity; ++k) {
            /* The search starts at next_free and wraps: with capacity 4 and next_free 3 it tries
               3, 0, 1, 2. */
            uint32_t i = (ring->next_free + k) % ring->capacity;
            if (!ring->slots[i].in_use) {
                index = i;
                break;
            }
        }
        /* Only filling an empty slot raises the count; an eviction swaps one entry for another. */
        if (index < ring->capacity) ++ring->used;
    }
    if (index == ring->capacity) {
        /* Full: the lowest tick makes room, even for a tick lower than every stored one. */
        for (uint32_t i = 0; i < ring->capacity; ++i) {
            if (!ring->slots[i].in_use) continue;
            /* The first occupied slot becomes the candidate and later ones must be strictly lower:
               ticks 30, 10, 20 end with index 1. */
            if (index == ring->capacity || ring->slots[i].tick < ring->slots[index].tick) index = i;
        }
        if (index == ring->capacity) return 0;
        free(ring->slots[index].buffer);
    }
    s = &ring->slots[index];
    s->in_use = 1;
    s->tick = tick;
    s->buffer = buffer;
    s->size = size;
    ring->next_free = (index + 1) % ring->capacity;
    return 1;
}

/* The returned pointer is borrowed: it is good only until that tick is replaced, evicted, dropped
   or cleared. */
const uint8_t* rbe_snap_ring_peek(const RbeSnapRing* ring, uint32_t tick, uint64_t* out_size) {
    const RbeSnapSlot* s = find(ring, tick);
    if (out_size) *out_size = s ? s->size : 0;
    return s ? s->buffer : NULL;
}

int rbe_snap_ring_save(RbeSnapRing* ring, uint32_t tick, const RbeSnapCallbacks* cb) {
    if (!ring || !cb || !cb->save) return 0;
    uint8_t* buffer = NULL;
    uint64_t size = 0;
    /* The callback must hand over a malloc'd buffer, because the ring later releases it with free. */
    if (!cb->save(cb->user, tick, &buffer, &size) || !buffer || size == 0) return 0;
    if (rbe_snap_ring_store(ring, tick, buffer, size)) return 1;
    /* A refused store did not take ownership, so the buffer is still released here. */
    free(buffer);
    return 0;
}

int rbe_snap_ring_load(const RbeSnapRing* ring, uint32_t tick, const RbeSnapCallbacks* cb) {
    if (!ring || !cb || !cb->load) return 0;
    const RbeSnapSlot* s = find(ring, tick);
    if (!s || !s->buffer || s->size == 0) return 0;
    return cb->load(cb->user, tick, s->buffer, s->size);
}

int rbe_snap_ring_drop_tick(RbeSnapRing* ring, uint32_t tick) {
    RbeSnapSlot* s = find(ring, tick);
    if (!s) return 0;
    release(s);
    /* The guard keeps the unsigned count from wrapping below zero. */
    if (ring->used) --ring->used;
    return 1;
}

/* The given tick itself stays: with 10, 20, 30 and 40 stored, 20 drops 30 and 40 and returns 2. */
uint32_t rbe_snap_ring_drop_after(RbeSnapRing* ring, uint32_t tick) {
    if (!ring) return 0;
    uint32_t dropped = 0;
    for (uint32_t i = 0; i < ring->capacity; ++i) {
        if (!ring->slots[i].in_use || ring->slots[i].tick <= tick) continue;
        release(&ring->slots[i]);
        if (ring->used) --ring->used;
        ++dropped;
    }
    return dropped;
}

/* An empty or null ring gives 0, the same as a stored tick 0; the count tells them apart. */
uint32_t rbe_snap_ring_oldest_tick(const RbeSnapRing* ring) {
    int seen = 0;
    uint32_t v = 0;
    for (uint32_t i = 0; ring && i < ring->capacity; ++i) {
        if (!ring->slots[i].in_use) continue;
        if (!seen || ring->slots[i].tick < v) v = ring->slots[i].tick;
        seen = 1;
    }
    return v;
}

uint32_t rbe_snap_ring_newest_tick(const RbeSnapRing* ring) {
    int seen = 0;
    uint32_t v = 0;
    for (uint32_t i = 0; ring && i < ring->capacity; ++i) {
        if (!ring->slots[i].in_use) continue;
        if (!seen || ring->slots[i].tick > v) v = ring->slots[i].tick;
        seen = 1;
    }
    return v;
}
