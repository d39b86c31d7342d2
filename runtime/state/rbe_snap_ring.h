/* A fixed-capacity store of opaque snapshot buffers keyed by a 32-bit tick: storing a present
 * tick replaces it, a full ring evicts the lowest tick. Not thread-safe; emulation thread only.
 * Plain C, usable from C and C++. */
#ifndef RBE_SNAP_RING_H
#define RBE_SNAP_RING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RbeSnapSlot {
    uint32_t in_use;
    uint32_t tick;
    uint8_t* buffer;
    uint64_t size;
} RbeSnapSlot;

typedef struct RbeSnapRing {
    RbeSnapSlot* slots;
    uint32_t capacity;
    uint32_t used;
    uint32_t next_free;
} RbeSnapRing;

typedef struct RbeSnapCallbacks {
    void* user;
    int (*save)(void* user, uint32_t tick, uint8_t** out_buffer, uint64_t* out_size);
    int (*load)(void* user, uint32_t tick, const uint8_t* buffer, uint64_t size);
} RbeSnapCallbacks;

/* Capacity 0 means 40; above 512 becomes 512. Null when allocation fails. */
RbeSnapRing* rbe_snap_ring_create(uint32_t capacity);
void rbe_snap_ring_destroy(RbeSnapRing* ring);
void rbe_snap_ring_clear(RbeSnapRing* ring);
uint32_t rbe_snap_ring_depth(const RbeSnapRing* ring);
uint32_t rbe_snap_ring_count(const RbeSnapRing* ring);
int rbe_snap_ring_has(const RbeSnapRing* ring, uint32_t tick);
/* 1 when stored (the ring then owns the malloc'd buffer); 0 leaves the buffer with the caller. */
int rbe_snap_ring_store(RbeSnapRing* ring, uint32_t tick, uint8_t* buffer, uint64_t size);
const uint8_t* rbe_snap_ring_peek(const RbeSnapRing* ring, uint32_t tick, uint64_t* out_size);
int rbe_snap_ring_save(RbeSnapRing* ring, uint32_t tick, const RbeSnapCallbacks* cb);
int rbe_snap_ring_load(const RbeSnapRing* ring, uint32_t tick, const RbeSnapCallbacks* cb);
int rbe_snap_ring_drop_tick(RbeSnapRing* ring, uint32_t tick);
uint32_t rbe_snap_ring_drop_after(RbeSnapRing* ring, uint32_t tick);
uint32_t rbe_snap_ring_oldest_tick(const RbeSnapRing* ring);
uint32_t rbe_snap_ring_newest_tick(const RbeSnapRing* ring);

#ifdef __cplusplus
}
#endif

#endif
