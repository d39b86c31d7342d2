/* Main RAM size (2 or 8 MiB, requested by a mod, applied at memory_init) and the two memory
 * regions mods add: 1 MiB at physical 0x1F000000 and 8 MiB at 0x00800000 that the GPU's DMA list
 * walker can read. Bump allocators, the DMA walker's address resolution, and the save-state
 * payload that carries the regions. The bus decodes both regions through the getters below. */
#include <string.h>

#include "psx_memory.h"
#include "psx_ram_store.h"

static int32_t s_ram_8mb_requested;

static uint8_t mod_memory[PSX_MOD_MEMORY_BYTES];
static uint32_t mod_memory_used;
static uint8_t mod_gpu_dma_memory[PSX_MOD_GPU_DMA_BYTES];
static uint32_t mod_gpu_dma_memory_used;

#define MOD_SNAPSHOT_VERSION 1u
#define MOD_SNAPSHOT_HEADER 16u
#define MOD_LAYOUT_SALT 0x4D4F4402u

/* Only records the request: the live size and mask stay as they are until
   psx_ram_apply_size_request runs. Any nonzero value counts as on. */
int psx_mod_set_main_ram_8mb(int on) {
    s_ram_8mb_requested = on != 0;
    return 1;
}

void psx_ram_reset_size_request(void) { s_ram_8mb_requested = 0; }

void psx_ram_apply_size_request(void) {
    const uint32_t size = s_ram_8mb_requested ? PSX_RAM_8MB : PSX_RAM_2MB;
    if (size == g_psx_ram_size) return;
    g_psx_ram_size = size;
    /* Both sizes are powers of two, so size - 1 is the address mask: 0x1FFFFF for 2 MiB, 0x7FFFFF
       for 8 MiB. Size and mask must be set before the rebuild, which reads the size. */
    g_psx_ram_mask = size - 1u;
    psx_ram_store_plain_rebuild(); /* the pages past the size are mirrors, never plain */
}

int psx_ram_8mb_active(void) { return g_psx_ram_size > PSX_RAM_2MB; }

/* Returns a guest address, or 0 on failure with *used unchanged. With *used = 5, alignment 16 and
   length 8, the offset is 16 and *used becomes 24. */
static uint32_t region_alloc(uint8_t* region, uint32_t size, uint32_t* used, uint32_t base,
                             uint32_t length, uint32_t alignment) {
    /* 64 bits wide, so that rounding up near the 32-bit limit cannot wrap. */
    uint64_t offset;
    if (length == 0u) return 0u;
    if (alignment == 0u) alignment = 1u;
    if ((alignment & (alignment - 1u)) != 0u || alignment > 4096u) return 0u;
    offset = ((uint64_t)*used + alignment - 1u) & ~(uint64_t)(alignment - 1u);
    /* The first test keeps size - offset from wrapping below zero in the second. */
    if (offset > size || size - offset < length) return 0u;
    memset(region + offset, 0, length);
    *used = (uint32_t)offset + length;
    return base + (uint32_t)offset;
}

/* The result is a KSEG0 address: 0x9F000000 is the cached view of physical 0x1F000000. */
uint32_t psx_mod_memory_alloc(uint32_t length, uint32_t alignment) {
    return region_alloc(mod_memory, PSX_MOD_MEMORY_BYTES, &mod_memory_used, 0x9F000000u, length,
                        alignment);
}

uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t length, uint32_t alignment) {
    return region_alloc(mod_gpu_dma_memory, PSX_MOD_GPU_DMA_BYTES, &mod_gpu_dma_memory_used,
                        0x80800000u, length, alignment);
}

uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address) {
    uint32_t a = address & 0xFFFFFCu;
    /* An address below 0x800000 wraps to a huge offset here and so fails the range test below. */
    uint32_t off = a - 0x800000u;
    /* Only allocated words resolve into the region. With 0x100 bytes used, 0x8000FC is kept, while
       0x800100 folds into main RAM, to 0x100 at 2 MiB. The >= 4 test guards the subtraction. */
    if (mod_gpu_dma_memory_used <= PSX_MOD_GPU_DMA_BYTES && off <= 0x7FFFFFu &&
        mod_gpu_dma_memory_used >= 4u && off <= mod_gpu_dma_memory_used - 4u)
        return a;
    return a & g_psx_ram_mask & 0x7FFFFFu;
}

uint8_t* psx_mod_memory_ptr(void) { return mod_memory; }
uint32_t psx_mod_memory_used(void) { return mod_memory_used; }
uint8_t* psx_mod_gpu_dma_memory_ptr(void) { return mod_gpu_dma_memory; }
uint32_t psx_mod_gpu_dma_memory_used(void) { return mod_gpu_dma_memory_used; }

/* ---- Save-state payload -------------------------------------------------------------------- */

static void put_le32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

static uint32_t get_le32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* Zero means there is nothing to save, so without allocations not even a header is written. */
uint32_t psx_mod_memory_snapshot_bytes(void) {
    if (mod_memory_used == 0u && mod_gpu_dma_memory_used == 0u) return 0u;
    return MOD_SNAPSHOT_HEADER + mod_memory_used + mod_gpu_dma_memory_used;
}

uint32_t psx_mod_memory_layout_cookie(void) {
    if (mod_memory_used == 0u && mod_gpu_dma_memory_used == 0u) return 0u;
    /* The multiplication weighs the two counts differently, so that exchanging them normally
       changes the cookie. */
    return (mod_memory_used * 16777619u) ^ mod_gpu_dma_memory_used ^ MOD_LAYOUT_SALT;
}

/* The buffer must hold psx_mod_memory_snapshot_bytes() bytes. With 0x100 and 0x40 bytes used, the
   regions start at 16 and 272 and the payload ends at 336. */
void psx_mod_memory_snapshot_write(uint8_t* buffer) {
    if (buffer == NULL || psx_mod_memory_snapshot_bytes() == 0u) return;
    put_le32(buffer, MOD_SNAPSHOT_VERSION);
    put_le32(buffer + 4, PSX_MOD_GPU_DMA_BYTES);
    put_le32(buffer + 8, mod_memory_used);
    put_le32(buffer + 12, mod_gpu_dma_memory_used);
    memcpy(buffer + MOD_SNAPSHOT_HEADER, mod_memory, mod_memory_used);
    memcpy(buffer + MOD_SNAPSHOT_HEADER + mod_memory_used, mod_gpu_dma_memory,
           mod_gpu_dma_memory_used);
}

/* A state taken with other mod allocations is refused. */
int psx_mod_memory_snapshot_validate(const uint8_t* data, uint32_t length) {
    /* The length test must come before the header fields are read. */
    if (data == NULL || length < MOD_SNAPSHOT_HEADER) return 0;
    if (psx_mod_memory_snapshot_bytes() == 0u || length != psx_mod_memory_snapshot_bytes())
        return 0;
    return get_le32(data) == MOD_SNAPSHOT_VERSION && get_le32(data + 4) == PSX_MOD_GPU_DMA_BYTES &&
           get_le32(data + 8) == mod_memory_used && get_le32(data + 12) == mod_gpu_dma_memory_used;
}

int psx_mod_memory_snapshot_read(const uint8_t* data, uint32_t length) {
    /* Validation comes before either copy, so a refused payload changes nothing. The used counts
       need no restoring: they have just been found equal. */
    if (!psx_mod_memory_snapshot_validate(data, length)) return 0;
    memcpy(mod_memory, data + MOD_SNAPSHOT_HEADER, mod_memory_used);
    memcpy(mod_gpu_dma_memory, data + MOD_SNAPSHOT_HEADER + mod_memory_used,
           mod_gpu_dma_memory_used);
    return 1;
}
