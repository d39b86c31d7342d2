/* The bus: the memory image (RAM, scratchpad, BIOS ROM), the physical-address decode of every
 * window, the hook layer around guest reads and stores (lock-step, data shards, render pass,
 * cache isolation), reset and BIOS load. The I/O-port table lives in io_ports.c. */
#include <stdio.h>
#include <string.h>

#include "cpu_state.h"
#include "psx_exec_state.h"
#include "psx_exec_hooks.h"
#include "psx_trace_marks.h"
#include "interrupts.h"
#include "io_ports.h"
#include "psx_datashard.h"
#include "psx_dma_context.h"
#include "psx_dirty_ram.h"
#include "psx_fatal.h"
#include "psx_icache.h"
#include "psx_kernel_bless.h"
#include "psx_memory.h"
#include "psx_ram_store.h"
#include "psx_store_short.h"
#include "render_pass_guard.h"
#include "psx_core_hooks.h"

#if defined(__GNUC__) || defined(__clang__)
#define PSX_ALIGNED(n) __attribute__((aligned(n)))
/* The double negation turns every non-zero x into 1, the value the hint compares against; a flag
   test that yields 0x10000 would otherwise count as the unlikely case. */
#define PSX_BUS_LIKELY(x) __builtin_expect(!!(x), 1)
#else
#define PSX_ALIGNED(n)
#define PSX_BUS_LIKELY(x) (x)
#endif

static uint8_t ram[PSX_RAM_ARRAY_BYTES + PSX_RAM_ARRAY_SLACK] PSX_ALIGNED(64);
static uint8_t scratchpad[PSX_SCRATCHPAD_BYTES] PSX_ALIGNED(64);
static uint8_t bios_rom[PSX_BIOS_ROM_BYTES] PSX_ALIGNED(64);
static uint32_t s_bios_checksum;
static uint32_t cache_ctrl;
/* The status register whose bit 16 isolates the cache (memory_set_sr_ptr); a zero word stands in
 * until the CPU record is attached, so the test needs no null check. */
static const uint32_t s_no_sr;
static const uint32_t* s_store_sr = &s_no_sr;
/* Set while guest_read or guest_write runs a mode 1 bus access, so that an access made from inside
   it, for instance by a port handler, goes straight to the bus and is not recorded a second time. */
static int s_ls_op_active;

uint8_t* const g_psx_ram = ram;
uint32_t g_psx_ram_size = PSX_RAM_2MB;
/* Always the size less one, which works as an address mask only while the size is a power of two.
   bus_phys uses the mask, the render pass the size, so the two change together. */
uint32_t g_psx_ram_mask = PSX_RAM_2MB - 1u;

uint64_t g_guest_store_count;
uint64_t g_kseg2_ignored_reads;
uint64_t g_kseg2_ignored_writes;
/* A count rather than a flag, so that a host store made inside another one does not end the outer
   one's exemption from cache isolation. */
int32_t g_host_store_depth;
uint64_t g_render_pass_dropped_writes[PSX_RENDER_PASS_DROP_CLASSES];

/* ---- Little-endian access to a byte array --------------------------------------------------- */

static uint32_t le_get(const uint8_t* p, int size) {
    /* Built byte by byte, so neither the host's byte order nor its alignment rules matter: bytes
       34 12 read as a halfword give 0x1234. Size must be 1, 2 or 4. */
    uint32_t v = p[0];
    if (size >= 2) v |= (uint32_t)p[1] << 8;
    if (size == 4) v |= (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
    return v;
}

/* Bits above the access width are ignored, so callers need not mask: 0x12345678 stored as a
   halfword writes 78 56. */
static void le_put(uint8_t* p, uint32_t v, int size) {
    p[0] = (uint8_t)v;
    if (size >= 2) p[1] = (uint8_t)(v >> 8);
    if (size == 4) {
        p[2] = (uint8_t)(v >> 16);
        p[3] = (uint8_t)(v >> 24);
    }
}

/* All ones of the access width: what an unallocated part of the mod-memory window reads as. */
static uint32_t all_ones(int size) { return size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1u; }

/* KUSEG, KSEG0 and KSEG1 alias; below 0x00800000 RAM repeats at the active size. Accesses are
 * forced to their natural alignment so that no access leaves the arrays of this file. */
static uint32_t bus_phys(uint32_t address) {
    /* With 2 MB active, 0x80200010 becomes 0x00200010, then 0x00000010 under the RAM mask. The
       test looks at address bits 23 to 28: all clear means the RAM window, and other windows keep
       their offset unmasked. */
    uint32_t p = address & 0x1FFFFFFFu;
    if ((address & 0x1F800000u) == 0u) p &= g_psx_ram_mask;
    return p;
}

static int in_exception(void) { return psx_get_in_exception() != 0; }

/* ---- Raw decode ----------------------------------------------------------------------------- */

static uint32_t bus_read(uint32_t address, int size) {
    uint32_t p, off;
    /* Aligning comes before all decoding, so the comparisons below see the final address: a word
       read of 0x80000003 is served from 0x80000000. */
    address &= ~(uint32_t)(size - 1);
    /* Has to precede the KSEG2 test, which would count this address as ignored and return 0. Byte
       and halfword reads of it do take that path. */
    if (size == 4 && address == PSX_CACHE_CTRL_ADDR) return cache_ctrl;
    if (address > 0xBFFFFFFFu) {
        ++g_kseg2_ignored_reads;
        return 0u;
    }
    p = bus_phys(address);
    if (p < 0x00800000u) {
        uint32_t v = le_get(ram + p, size);
        /* Only word reads reach the watch; byte and halfword reads pass unreported. */
        if (size == 4 && g_ram_read_watch_active) psx_core_record_ram_read_watch(p, v);
        return v;
    }
    if (p < 0x01000000u) {
        /* The access must fit whole in the part in use: with 0x100 bytes used, a word at offset
           0xFC is served and one at 0x100 reads 0. With nothing in use the whole window reads 0. */
        uint32_t used = psx_mod_gpu_dma_memory_used();
        off = p - 0x00800000u;
        if (used <= PSX_MOD_GPU_DMA_BYTES && off + (uint32_t)size <= used)
            return le_get(psx_mod_gpu_dma_memory_ptr() + off, size);
        return 0u;
    }
    if (p < 0x1F000000u) return 0u;
    if (p < 0x1F800000u) {
        off = p - 0x1F000000u;
        if (off + (uint32_t)size <= psx_mod_memory_used())
            return le_get(psx_mod_memory_ptr() + off, size);
        return all_ones(size);
    }
    if (p < 0x1F800000u + PSX_SCRATCHPAD_BYTES) return le_get(scratchpad + (p - 0x1F800000u), size);
    if (p >= PSX_IO_FIRST && p <= PSX_IO_LAST) return io_port_read(p, size);
    if (p >= 0x1FC00000u && p < 0x1FC00000u + PSX_BIOS_ROM_BYTES)
        return le_get(bios_rom + (p - 0x1FC00000u), size);
    return 0u;
}

/* bus_read without its side effects: the I/O ports are refused, and neither the RAM read watch
 * nor the KSEG2 counter sees the read. */
int psx_bus_peek(uint32_t address, int size, uint32_t* out) {
    /* Returns 1 with the value in *out, or 0 for an odd size or an I/O port, leaving *out
       untouched. KSEG2 and RAM are answered here because bus_read would count the one and report
       word reads of the other to the watch. */
    uint32_t p;
    if (size != 1 && size != 2 && size != 4) return 0;
    address &= ~(uint32_t)(size - 1);
    if (address > 0xBFFFFFFFu) {
        *out = size == 4 && address == PSX_CACHE_CTRL_ADDR ? cache_ctrl : 0u;
        return 1;
    }
    p = bus_phys(address);
    if (p >= PSX_IO_FIRST && p <= PSX_IO_LAST) return 0;
    if (p < 0x00800000u) {
        *out = le_get(ram + p, size);
        return 1;
    }
    *out = bus_read(address, size); /* mod memory, scratchpad, BIOS ROM, unmapped: plain memory */
    return 1;
}

/* Cache isolation: while SR bit 16 is set the CPU's stores reach only the cache. */
static int store_isolated(void) {
    /* SR is read through the pointer on every store, so a change takes effect on the next one.
       Host stores and stores made during a DMA do not come from the CPU and pass through. */
    return (*s_store_sr & 0x10000u) != 0u && g_host_store_depth == 0 && g_dma_exec_depth == 0;
}

/* Leaves RAM and the ports alone. The scratchpad index wraps for each byte, since the render pass
   hands over addresses it has not aligned: a word at 0x3FE lands in 0x3FE, 0x3FF, 0 and 1. */
static void isolated_store(uint32_t address, uint32_t value, int size) {
    int i;
    if (g_ls_mode == 1) psx_exec_ls_unreplayable();
    psx_icache_isc_store(cache_ctrl, address, value);
    /* Scratchpad mode with the data cache enabled: the bytes land in the scratchpad. */
    if ((cache_ctrl & 0x81u) == 0x80u)
        for (i = 0; i < size; ++i)
            scratchpad[(address + (uint32_t)i) & 0x3FFu] = (uint8_t)(value >> (8 * i));
}

static void bus_write(uint32_t address, uint32_t value, int size) {
    uint32_t p, off;
    address &= ~(uint32_t)(size - 1);
    /* Counts each store that gets here, including those that isolation diverts or no window
       accepts. */
    ++g_guest_store_count;
    /* Tested before any decoding, so an isolated store to a port or to the cache control register
       has no effect there either. */
    if (store_isolated()) {
        isolated_store(address, value, size);
        return;
    }
    if (size == 4 && address == PSX_CACHE_CTRL_ADDR) {
        cache_ctrl = value;
        return;
    }
    if (address > 0xBFFFFFFFu) {
        ++g_kseg2_ignored_writes;
        return;
    }
    p = bus_phys(address);
    if (p < 0x00800000u) {
        if (g_ram_write_trace_active) {
            /* The old value must be fetched before le_put replaces it. When psx_ram_store_effects
               returns 0 the bytes stay out of RAM and the store stays out of the trace. */
            const uint32_t before = le_get(ram + p, size);
            if (psx_ram_store_effects(p, value, size)) {
                le_put(ram + p, value, size);
                psx_core_record_ram_write(p, before, value, size);
            }
            return;
        }
        if (psx_ram_store_effects(p, value, size)) le_put(ram + p, value, size);
        return;
    }
    if (p < 0x01000000u) {
        uint32_t used = psx_mod_gpu_dma_memory_used();
        off = p - 0x00800000u;
        if (used <= PSX_MOD_GPU_DMA_BYTES && off + (uint32_t)size <= used)
            le_put(psx_mod_gpu_dma_memory_ptr() + off, value, size);
        return;
    }
    if (p < 0x1F000000u) return;
    if (p < 0x1F800000u) {
        off = p - 0x1F000000u;
        if (off + (uint32_t)size <= psx_mod_memory_used())
            le_put(psx_mod_memory_ptr() + off, value, size);
        return;
    }
    if (p < 0x1F800000u + PSX_SCRATCHPAD_BYTES) {
        le_put(scratchpad + (p - 0x1F800000u), value, size);
        return;
    }
    /* Whatever is left, BIOS ROM included, falls off the end without a trace, so guest stores
       cannot alter the ROM image. */
    if (p >= PSX_IO_FIRST && p <= PSX_IO_LAST) io_port_write(p, value, size);
}

/* The raw accessors skip the hook layer but not the bus's own effects: ports still run their
   handlers, the counters still move and raw stores still obey cache isolation. */
uint32_t psx_read_word_raw(uint32_t address) { return bus_read(address, 4); }
uint16_t psx_read_half_raw(uint32_t address) { return (uint16_t)bus_read(address, 2); }
uint8_t psx_read_byte_raw(uint32_t address) { return (uint8_t)bus_read(address, 1); }
void psx_write_word_raw(uint32_t address, uint32_t value) { bus_write(address, value, 4); }
void psx_write_half_raw(uint32_t address, uint16_t value) { bus_write(address, value, 2); }
void psx_write_byte_raw(uint32_t address, uint8_t value) { bus_write(address, value, 1); }

/* ---- Hook layer ----------------------------------------------------------------------------- */

static uint32_t guest_read(uint32_t address, int size) {
    uint32_t v;
    /* In mode 2 the value comes from psx_exec_ls_read alone and the bus is not touched, so no port
       handler runs. Mode 1 below does the real read and passes its value on. */
    if (g_ls_mode == 2) return psx_exec_ls_read(address, size, 0u);
    if (size != 1 && g_ds_recording && g_dma_exec_depth == 0 && !in_exception())
        ds_note_read(address, size);
    if (g_ls_mode == 1 && !s_ls_op_active && !g_ls_suppress_record && g_dma_exec_depth <= 0) {
        s_ls_op_active = 1;
        v = bus_read(address, size);
        s_ls_op_active = 0;
        /* Follows the bus access because it needs the value read. Reads made in an exception still
           happen but are not recorded. */
        if (!in_exception()) psx_exec_ls_read(address, size, v);
        return v;
    }
    return bus_read(address, size);
}

static void guest_write(uint32_t address, uint32_t value, int size) {
    /* Comes first so that it runs on whichever path the store then takes, render pass and
       lock-step included. */
    if (g_overlay_flush_pending_cycles != NULL) g_overlay_flush_pending_cycles();
    /* Takes precedence over lock-step and data-shard recording: a store made in a render pass is
       seen by neither. */
    if (g_psx_render_pass_active) {
        render_pass_store(address, value, size);
        return;
    }
    if (g_ls_mode == 2) {
        psx_exec_ls_write(address, size, value);
        return;
    }
    if (size != 1 && g_ds_recording) {
        if (g_dma_exec_depth >= 1)
            ds_note_dma_write();
        else if (!in_exception())
            ds_note_write(address, size);
    }
    if (g_ls_mode == 1 && !s_ls_op_active && !g_ls_suppress_record && g_dma_exec_depth <= 0) {
        /* Unlike a read, the store is reported before it lands, so memory still holds the old
           contents at this point. */
        if (!in_exception()) psx_exec_ls_write(address, size, value);
        s_ls_op_active = 1;
        bus_write(address, value, size);
        s_ls_op_active = 0;
        return;
    }
    bus_write(address, value, size);
}

static void guest_store(uint32_t address, uint32_t value, int size) {
    /* A store accepted here never reaches guest_write. A hook added there therefore also needs
       psx_store_short_ok to refuse the stores it must see. */
    if (PSX_BUS_LIKELY(psx_store_short_ok(*s_store_sr, address, size))) {
        psx_store_short_land(address, value, size);
        return;
    }
    guest_write(address, value, size);
}

uint32_t psx_read_word(uint32_t address) { return guest_read(address, 4); }
uint16_t psx_read_half(uint32_t address) { return (uint16_t)guest_read(address, 2); }
uint8_t psx_read_byte(uint32_t address) { return (uint8_t)guest_read(address, 1); }
uint32_t psx_guest_read_word(uint32_t address) { return guest_read(address, 4); }
uint16_t psx_guest_read_half(uint32_t address) { return (uint16_t)guest_read(address, 2); }
uint8_t psx_guest_read_byte(uint32_t address) { return (uint8_t)guest_read(address, 1); }
void psx_write_word(uint32_t address, uint32_t value) { guest_store(address, value, 4); }
void psx_write_half(uint32_t address, uint16_t value) { guest_store(address, value, 2); }
void psx_write_byte(uint32_t address, uint8_t value) { guest_store(address, value, 1); }

/* Host-side stores (mods, debug server, interrupt delivery) are exempt from cache isolation. */
static void host_write(uint32_t address, uint32_t value, int size) {
    /* Calls guest_write rather than guest_store, so host stores skip the short path, and the
       raised depth is what store_isolated checks. */
    ++g_host_store_depth;
    guest_write(address, value, size);
    --g_host_store_depth;
}

void psx_host_write_word(uint32_t address, uint32_t value) { host_write(address, value, 4); }
void psx_host_write_half(uint32_t address, uint16_t value) { host_write(address, value, 2); }
void psx_host_write_byte(uint32_t address, uint8_t value) { host_write(address, value, 1); }

/* ---- Render pass ------------------------------------------------------------------------------ */

void render_pass_mmio_write(uint32_t address, uint32_t value, int size) {
    /* The word and halfword helpers reduce the address to its physical form themselves; the byte
       case does it here, turning 0xBF801070 into 0x1F801070. */
    if (size == 4)
        mmio_write32(address, value);
    else if (size == 2)
        mmio_write16(address, (uint16_t)value);
    else
        io_port_write(address & 0x1FFFFFFFu, value & 0xFFu, 1);
}

void render_pass_store(uint32_t address, uint32_t value, int size) {
    RenderPassStoreTarget target;
    int dropped;
    /* Filled in anew for each store, so the active RAM size and the isolation state are current. */
    target.scratchpad = scratchpad;
    target.scratchpad_size = PSX_SCRATCHPAD_BYTES;
    target.ram = ram;
    target.ram_size = g_psx_ram_size;
    target.cache_isolated = 0;
    target.mmio_write = render_pass_mmio_write;
    if (store_isolated()) {
        target.cache_isolated = 1;
        isolated_store(address, value, size);
    }
    /* Called for isolated stores too, with the flag set. The result is an index into the drop
       counters; a value outside the table counts nothing. */
    dropped = render_pass_store_to(&target, address, value, size);
    if (dropped >= 0 && dropped < PSX_RENDER_PASS_DROP_CLASSES)
        ++g_render_pass_dropped_writes[dropped];
}

/* ---- Reset and BIOS load ---------------------------------------------------------------------- */

static void bus_fatal(const char* reason) {
    fprintf(stderr, "%s\n", reason);
    fflush(stderr);
    psx_fatal_halt(reason);
}

void memory_reset(void) {
    /* Runs first so that the resets below work with the new size. The clears cover the whole
       arrays whatever size is active; the BIOS image, its checksum, the cache control register and
       the SR pointer are kept. */
    psx_ram_apply_size_request();
    memset(ram, 0, sizeof ram);
    memset(scratchpad, 0, sizeof scratchpad);
    io_ports_reset();
    dirty_ram_reset_for_boot();
    psx_kernel_bless_reset_for_boot();
}

void memory_init(const char* bios_path) {
    memory_reset();
    memory_load_bios(bios_path);
}

void memory_load_bios(const char* bios_path) {
    /* Static, so the text outlives this call once its pointer has been handed to psx_fatal_halt. */
    static char reason[1200];
    FILE* f;
    size_t got;
    uint32_t i, sum = 0u;

    f = bios_path != NULL ? fopen(bios_path, "rb") : NULL;
    if (f == NULL) {
        snprintf(reason, sizeof reason, "FATAL: cannot open BIOS file: %s",
                 bios_path != NULL ? bios_path : "(null)");
        bus_fatal(reason);
    }
    got = fread(bios_rom, 1, sizeof bios_rom, f);
    fclose(f);
    /* Only a short file is refused; of a longer one the first PSX_BIOS_ROM_BYTES are used and the
       rest is ignored. */
    if (got < sizeof bios_rom) {
        snprintf(reason, sizeof reason, "FATAL: BIOS file %s is %zu bytes (expected %d)", bios_path,
                 got, (int)PSX_BIOS_ROM_BYTES);
        bus_fatal(reason);
    }
    /* A sum of little-endian words that wraps at 32 bits: 0xFFFFFFFF plus 2 gives 1. */
    for (i = 0; i < PSX_BIOS_ROM_BYTES; i += 4u) sum += le_get(bios_rom + i, 4);
    s_bios_checksum = sum;
}

/* The pointer is kept and read on later stores, so the register must outlive its use here; null
   returns to the zero word, which means no isolation. */
void memory_set_sr_ptr(uint32_t* sr) { s_store_sr = sr != NULL ? sr : &s_no_sr; }
uint32_t memory_get_sr(void) { return *s_store_sr; }
/* Writes through this pointer bypass the hooks, the store count and psx_ram_store_effects. */
uint8_t* memory_get_ram_ptr(void) { return ram; }
uint8_t* memory_get_scratchpad_ptr(void) { return scratchpad; }
uint32_t memory_get_ram_bytes(void) { return g_psx_ram_size; }
uint32_t memory_get_bios_checksum(void) { return s_bios_checksum; }
const uint8_t* memory_get_bios_rom_ptr(void) { return bios_rom; }
uint32_t memory_get_cache_ctrl(void) { return cache_ctrl; }
void memory_clear_low_boot_scratch(void) { memset(ram, 0, 16); }

void psx_cpu_state_reset_for_boot(CPUState* cpu) {
    if (cpu == NULL) return;
    /* Clears everything first, so the lines below need to set only what must not be zero. */
    memset(cpu, 0, sizeof *cpu);
    cpu->ld_which_t = (uint8_t)PSX_LD_NONE;
    cpu->ld_which_prev = (uint8_t)PSX_LD_NONE;
    /* These are the hooked accessors, so accesses through the CPU record take part in lock-step,
       recording and the render pass. */
    cpu->read_word = psx_read_word;
    cpu->write_word = psx_write_word;
    cpu->read_half = psx_read_half;
    cpu->write_half = psx_write_half;
    cpu->read_byte = psx_read_byte;
    cpu->write_byte = psx_write_byte;
    /* The MIPS reset vector, an uncached view of physical 0x1FC00000 and so the first byte of
       bios_rom. */
    cpu->pc = 0xBFC00000u;
    /* Sets bit 22 (BEV), which selects the ROM exception vectors; bit 16 is clear, so a CPU fresh
       from reset does not isolate its stores. */
    cpu->cop0[PSX_COP0_SR] = 0x00400000u;
    /* LZCR always holds the leading-bit count of LZCS: 32 for the zero LZCS of reset. A zero here
     * would be a GTE no load could reproduce (a load recomputes it from LZCS). */
    cpu->gte_data[31] = 32u;
}
