/* The A0 heap: InitHeap, malloc, free, calloc, realloc. A first-fit list of blocks with an
 * 8-byte header; free coalesces with the following block, malloc with following free blocks. */
#include "ob_kernel.h"

void* memset(void* dst, int c, size_t n);
void* memcpy(void* dst, const void* src, size_t n);

typedef struct ObBlock {
    uint32_t size; /* bytes of payload */
    uint32_t used;
} ObBlock;

/* Both NULL when there is no heap, and ob_malloc and ob_free test s_heap_lo for that. Otherwise hi
   is the end, one past the last block. */
static uint8_t* s_heap_lo;
static uint8_t* s_heap_hi;

/* Trims the area to 8-byte bounds: addr 80010004h with size 100h gives blocks from 80010008h to
   80010100h, one free block with F0h payload bytes. */
void ob_init_heap(void* addr, uint32_t size) {
    uint32_t a = ((uint32_t)(uintptr_t)addr + 7u) & ~7u;
    uint32_t end = ((uint32_t)(uintptr_t)addr + size) & ~7u;
    if (end <= a + sizeof(ObBlock)) {
        s_heap_lo = s_heap_hi = NULL;
        return;
    }
    s_heap_lo = (uint8_t*)(uintptr_t)a;
    s_heap_hi = (uint8_t*)(uintptr_t)end;
    ObBlock* b = (ObBlock*)s_heap_lo;
    b->size = end - a - (uint32_t)sizeof(ObBlock);
    b->used = 0;
}

/* Blocks carry no links: the next header is found from the size alone, so a damaged size breaks
   every later step of the walk. */
static ObBlock* ob_next(ObBlock* b) {
    uint8_t* n = (uint8_t*)b + sizeof(ObBlock) + b->size;
    return n < s_heap_hi ? (ObBlock*)n : NULL;
}

static void ob_coalesce(ObBlock* b) {
    ObBlock* n;
    while ((n = ob_next(b)) != NULL && !n->used) b->size += (uint32_t)sizeof(ObBlock) + n->size;
}

void* ob_malloc(uint32_t size) {
    /* The upper limit keeps the rounding and the split test below from wrapping past 32 bits. */
    if (s_heap_lo == NULL || size == 0 || size > 0x7FFFFFF0u) return NULL;
    size = (size + 7u) & ~7u;
    for (ObBlock* b = (ObBlock*)s_heap_lo; b != NULL; b = ob_next(b)) {
        if (b->used) continue;
        ob_coalesce(b);
        if (b->size < size) continue;
        /* Splits only if the rest can hold a header and 8 bytes: a request for 20 becomes 24, so a
           block of 40 is split and one of 32 is handed out whole. */
        if (b->size >= size + sizeof(ObBlock) + 8u) {
            ObBlock* rest = (ObBlock*)((uint8_t*)b + sizeof(ObBlock) + size);
            rest->size = b->size - size - (uint32_t)sizeof(ObBlock);
            rest->used = 0;
            b->size = size;
        }
        b->used = 1;
        return (uint8_t*)b + sizeof(ObBlock);
    }
    return NULL;
}

/* Pointers that do not belong to the heap are ignored. */
void ob_free(void* p) {
    uint8_t* q = p;
    if (q == NULL || s_heap_lo == NULL || q < s_heap_lo + sizeof(ObBlock) || q >= s_heap_hi) return;
    ObBlock* b = (ObBlock*)(q - sizeof(ObBlock));
    if (!b->used) return;
    b->used = 0;
    /* A free block in front is not joined here; ob_malloc merges forward from it when its walk
       gets there. */
    ob_coalesce(b);
}

void* ob_calloc(uint32_t n, uint32_t size) {
    /* Tested before multiplying: 10001h * 10000h would wrap to 10000h and give a block far too
       small. */
    if (size != 0 && n > 0xFFFFFFFFu / size) return NULL;
    void* p = ob_malloc(n * size);
    if (p) memset(p, 0, n * size);
    return p;
}

void* ob_realloc(void* p, uint32_t size) {
    if (p == NULL) return ob_malloc(size);
    if (size == 0) {
        ob_free(p);
        return NULL;
    }
    ObBlock* b = (ObBlock*)((uint8_t*)p - sizeof(ObBlock));
    if (b->size >= size) return p;
    void* q = ob_malloc(size);
    /* On failure the old block stays allocated and unchanged. */
    if (q == NULL) return NULL;
    memcpy(q, p, b->size);
    ob_free(p);
    return q;
}
