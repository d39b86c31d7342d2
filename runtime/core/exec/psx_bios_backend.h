/* BIOS backend records: what one generated BIOS image exports to the game program (the backend
 * record with its image facts, dispatcher entries, kernel-body and patch-range tables) and the
 * A0/B0/C0 native-stub rows. Generated dispatch files fill these positionally, so the field
 * order is part of the interface. Plain C for gcc, clang and tcc, and usable from C++. */
#ifndef PSX_BIOS_BACKEND_H
#define PSX_BIOS_BACKEND_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* One compiled kernel function that runs from RAM: a dispatch key (an entry or a resume point)
 * and the RAM byte range [lo, hi) of the body that owns it. Rows are ascending by key. */
typedef struct PsxKernelBody {
    uint32_t key;
    uint32_t lo;
    uint32_t hi;
} PsxKernelBody;

/* RAM words inside the kernel window that the guest patches at run time: [lo, hi). */
typedef struct PsxKernelPatchRange {
    uint32_t lo;
    uint32_t hi;
} PsxKernelPatchRange;

/* One A0/B0/C0 call vector and the byte range [lo, hi) of its stub. */
typedef struct PsxNativeStub {
    uint32_t vector;
    uint32_t lo;
    uint32_t hi;
} PsxNativeStub;

/* Facts about the ROM image the backend was compiled from. */
typedef struct PsxBiosImageInfo {
    uint32_t kbless_ram_lo;     /* kernel-bless window, first RAM address, or 0 */
    uint32_t kbless_ram_hi;     /* its end (exclusive), or 0 */
    uint32_t kbless_rom_off;    /* offset of its source bytes in the ROM image, or 0 */
    uint32_t shell_entry_phys;  /* the profile's shell entry, or 0 */
    uint32_t deliver_event_ret; /* the profile's DeliverEvent return address, or 0 */
    uint32_t size;              /* ROM image size in bytes */
    uint32_t crc32;             /* CRC-32 (zlib / ISO-HDLC) of the image */
    uint32_t wordsum;           /* sum of the little-endian words, modulo 2^32 */
    const char* sha256;         /* 64 lower-case hexadecimal characters */
    const char* image_id;       /* the profile's image identifier */
    int image_bundled;          /* 1 when the image itself may ship with the program */
} PsxBiosImageInfo;

typedef void (*PsxBiosDispatchFn)(struct CPUState* cpu, uint32_t addr);
typedef void (*PsxBiosDispatchCallFn)(struct CPUState* cpu, uint32_t addr, uint32_t return_addr);

/* The one exported record of a generated BIOS image ("<stem>_psx_bios_backend"). */
typedef struct PsxBiosBackend {
    const PsxBiosImageInfo* image;
    PsxBiosDispatchFn dispatch;
    PsxBiosDispatchCallFn dispatch_call;
    const PsxKernelBody* kernel_bodies;
    uint32_t kernel_body_count;
    const PsxKernelPatchRange* kernel_patch_ranges;
    uint32_t kernel_patch_range_count; /* 0 when the table holds only its placeholder row */
} PsxBiosBackend;

/* Call contract checked by nested-mode generated callers after a call through the dispatcher:
 * non-zero when the callee did not come back to expected_ra with sp_before, and the caller must
 * return at once (the bail unwind is under way). Provided by run-time code loading. */
int psx_call_contract(struct CPUState* cpu, uint32_t expected_ra, uint32_t sp_before);

#ifdef __cplusplus
}
#endif

#endif
