/* Linked (with the linker's symbol wrapping of gpu_write_gp0, gpu_write_gp1, gpu_read_gpuread and
 * gpu_vblank_tick) into a copy of the game program: every word the guest writes to the GPU's
 * ports, every GPUREAD read and every VBlank are recorded, in order, into the file named by
 * GPU_STREAM_CAPTURE_FILE. Records are two 32-bit words in host byte order: kind (0 GP0 word, 1 GP1
 * word, 2 GPUREAD read, 3 VBlank) and the word. The file is written under a temporary name and
 * renamed when the program exits, so that a run cut short leaves no partial stream. */
#define _POSIX_C_SOURCE 200809L

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

void __real_gpu_write_gp0(uint32_t word);
void __real_gpu_write_gp1(uint32_t word);
uint32_t __real_gpu_read_gpuread(void);
void __real_gpu_vblank_tick(void);
void __wrap_gpu_write_gp0(uint32_t word);
void __wrap_gpu_write_gp1(uint32_t word);
uint32_t __wrap_gpu_read_gpuread(void);
void __wrap_gpu_vblank_tick(void);

static FILE* s_out;
static char s_path[4096], s_tmp[4200];
static int s_failed;

static void finish(void) {
    if (!s_out) return;
    const int bad = s_failed || fflush(s_out) != 0 || ferror(s_out);
    if (fclose(s_out) != 0 || bad || rename(s_tmp, s_path) != 0) {
        fprintf(stderr, "gpu stream capture: %s could not be written\n", s_path);
        remove(s_tmp);
    }
    s_out = NULL;
}

static void record(uint32_t kind, uint32_t word) {
    static int s_opened;
    if (!s_opened) {
        s_opened = 1;
        const char* path = getenv("GPU_STREAM_CAPTURE_FILE");
        if (!path || !*path) return;
        if (strlen(path) >= sizeof s_path) {
            fprintf(stderr, "gpu stream capture: path too long\n");
            return;
        }
        strcpy(s_path, path);
        snprintf(s_tmp, sizeof s_tmp, "%s.tmp.%ld", path, (long)getpid());
        s_out = fopen(s_tmp, "wb");
        if (!s_out) {
            fprintf(stderr, "gpu stream capture: cannot open %s\n", s_tmp);
            return;
        }
        atexit(finish);
    }
    if (!s_out) return;
    const uint32_t rec[2] = {kind, word};
    if (fwrite(rec, sizeof rec, 1, s_out) != 1) s_failed = 1;
}

void __wrap_gpu_write_gp0(uint32_t word) {
    record(0, word);
    __real_gpu_write_gp0(word);
}

void __wrap_gpu_write_gp1(uint32_t word) {
    record(1, word);
    __real_gpu_write_gp1(word);
}

uint32_t __wrap_gpu_read_gpuread(void) {
    record(2, 0);
    return __real_gpu_read_gpuread();
}

void __wrap_gpu_vblank_tick(void) {
    record(3, 0);
    __real_gpu_vblank_tick();
}
