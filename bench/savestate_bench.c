/* Save, load and digest times of one machine state in CPU milliseconds, every round and their
 * median: a compressed slot file written and read back, a raw in-memory snapshot (rewind, the
 * self-check, the pre-load backup) taken and applied, and the self-check's per-frame digests. The
 * machine holds game-like contents: half of RAM and SPU RAM patterned, half zero, and a picture in
 * VRAM.
 * Usage: savestate_bench [folder for the slot file] */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "bench_cpu_clock.h"
#include "boot_state.h"
#include "gpu_backend.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_state_digest.h"
#include "spu_state.h"

/* Boots a machine from a scratch BIOS image, fills its memories once, then takes that one state
   through repeated rounds of save, load and digest. Each round fills one slot in five timing
   arrays, and each load applies what the same round has just saved, so later rounds work on the
   same contents. The arrays are printed only after the last round, which keeps output out of the
   timed spans. */
#define ROUNDS 20

static double now_ms(void) { return bench_cpu_seconds() * 1000.0; }

static void fill_machine(void) {
    uint8_t* ram = memory_get_ram_ptr();
    const uint32_t ram_bytes = memory_get_ram_bytes();
    /* The product wraps modulo 2^32 and the cast keeps bits 13 to 20, so neighbouring bytes
       differ: i = 1 gives 187. */
    for (uint32_t i = 0; i < ram_bytes / 2; ++i) ram[i] = (uint8_t)((i * 2654435761u) >> 13);
    uint8_t* spu = spu_get_ram_ptr();
    for (uint32_t i = 0; i < spu_get_ram_bytes() / 2; ++i) spu[i] = (uint8_t)((i * 40503u) >> 7);
    static uint16_t row[1024];
    for (int y = 0; y < 512; ++y) {
        /* Bits 0-4 step every 8 columns, bits 5-9 every 16 rows, and bit 10 alternates as a
           checkerboard. For x = 9, y = 16 that is 1 + 32 + 1024 = 0x0421. */
        for (int x = 0; x < 1024; ++x)
            row[x] = (uint16_t)(((x >> 3) & 31) | (((y >> 4) & 31) << 5) | ((x ^ y) & 1) << 10);
        gr_vram_transfer_in(0, y, 1024, 1, row);
    }
}

int main(int argc, char** argv) {
    static CPUState cpu;
    /* A writable array, because mkstemp replaces the six X characters in place. */
    char bios[] = "/tmp/savestate_bench_bios_XXXXXX";
    const int fd = mkstemp(bios);
    /* Static, so the 512 KiB are zero-filled and stay off the stack. */
    static uint8_t rom[512 * 1024];
    if (fd < 0 || write(fd, rom, sizeof rom) != (ssize_t)sizeof rom) {
        fprintf(stderr, "savestate_bench: cannot write a scratch BIOS image in /tmp\n");
        return 1;
    }
    close(fd);
    PsxMachineConfig machine = {0};
    machine.bios_path = bios;
    machine.cpu = &cpu;
    const int booted = psx_machine_boot(&machine);
    /* Removed before the result is tested, so a failed boot leaves no scratch image either. */
    unlink(bios);
    if (!booted) return 1;
    fill_machine();

    char path[600];
    snprintf(path, sizeof path, "%s/savestate_bench.pst", argc > 1 ? argv[1] : "/tmp");
    double save_file[ROUNDS], load_file[ROUNDS], save_raw[ROUNDS], load_raw[ROUNDS],
        digests[ROUNDS];
    size_t raw_bytes = 0;
    long file_bytes = 0;
    for (int r = 0; r < ROUNDS; ++r) {
        double t = now_ms();
        if (!boot_state_save(&cpu, 1, 0x80010000u, path)) {
            fprintf(stderr, "savestate_bench: cannot save %s\n", path);
            return 1;
        }
        /* The clock is read before the file is reopened, which keeps the size lookup out of the
           save time. */
        save_file[r] = now_ms() - t;
        FILE* f = fopen(path, "rb");
        if (f && fseek(f, 0, SEEK_END) == 0) file_bytes = ftell(f);
        if (f) fclose(f);
        t = now_ms();
        if (!boot_state_load(path, 1, 0x80010000u, &cpu)) return 1;
        load_file[r] = now_ms() - t;

        uint8_t* raw = NULL;
        t = now_ms();
        if (!boot_state_save_buffer_raw(&cpu, 1, 0x80010000u, &raw, &raw_bytes)) return 1;
        save_raw[r] = now_ms() - t;
        t = now_ms();
        if (!boot_state_load_buffer(raw, raw_bytes, 1, 0x80010000u, &cpu)) return 1;
        load_raw[r] = now_ms() - t;
        /* The load reads from this buffer, so it is freed only afterwards, and outside the timed
           span. */
        free(raw);

        t = now_ms();
        NetplayCoreDigestParts core;
        NetplaySioDigestParts sio;
        netplay_core_digest_parts(&cpu, &core);
        /* Volatile makes the combined value count as used, so the compiler must store it. */
        volatile uint32_t sink = netplay_av_digest() ^ netplay_aux_digest() ^
                                 netplay_cdrom_digest() ^ netplay_spad_digest() ^
                                 netplay_dma_digest();
        netplay_sio_digest_parts(&sio);
        (void)sink;
        digests[r] = now_ms() - t;
    }
    unlink(path);
    printf("savestate_bench: %d rounds, one machine state, CPU milliseconds\n", ROUNDS);
    bench_print_runs("  slot file save (zlib level 1, atomic write)", save_file, ROUNDS, "ms");
    printf("    (%ld bytes)\n", file_bytes);
    bench_print_runs("  slot file load (read, check, inflate, apply)", load_file, ROUNDS, "ms");
    bench_print_runs("  raw snapshot save (memory)", save_raw, ROUNDS, "ms");
    printf("    (%zu bytes)\n", raw_bytes);
    bench_print_runs("  raw snapshot load (check, apply)", load_raw, ROUNDS, "ms");
    bench_print_runs("  per-frame digests (all self-check parts)", digests, ROUNDS, "ms");
    return 0;
}
