/* Kernel start-up and the CD boot: hardware set-up, the kernel tables in low RAM (table of
 * tables, PCB, TCBs, EvCBs), the exception vector and the A0/B0/C0 call vectors, the shell,
 * then SYSTEM.CNF, the BOOT program loaded from ISO9660 and executed with its gp and sp. When
 * the program returns, main returns to the reset routine, which returns to its caller. */
#include "ob_iso9660.h"
#include "ob_kernel.h"
#include "ob_syscnf.h"

void* memset(void* dst, int c, size_t n);
void* memcpy(void* dst, const void* src, size_t n);
int strcmp(const char* a, const char* b);
void ob_a0_dispatch(void);
void ob_b0_dispatch(void);
void ob_c0_dispatch(void);
void ob_exception_entry(void);

uint32_t ob_kernel_stack[2048];
ObEventTable g_ob_events;
ObThreadTable g_ob_threads;
uint32_t g_ob_pcb[1];

static ObEvCB s_evcb[OB_MAX_EVCB];
static ObTCB s_tcb[OB_MAX_TCB];
static uint32_t s_excb[8];
static ObSysCnf s_cnf;
static uint8_t s_sector[OB_ISO_SECTOR] __attribute__((aligned(4)));
static uint8_t s_boot_header[0x3C + 0x14] __attribute__((aligned(4)));
static uint32_t s_exec_ctx[4][16];
static uint32_t s_exec_depth;
static uint32_t s_stacktop = OB_DEFAULT_STACK;

#define OB_RAM_BYTES 0x200000u

/* ------------------------------------------------------------------ kernel tables */
static void ob_tables_init(uint32_t evcb, uint32_t tcb) {
    if (evcb == 0 || evcb > OB_MAX_EVCB) evcb = evcb == 0 ? 1u : OB_MAX_EVCB;
    if (tcb == 0 || tcb > OB_MAX_TCB) tcb = tcb == 0 ? 1u : OB_MAX_TCB;
    memset(s_evcb, 0, sizeof s_evcb);
    g_ob_events.base = s_evcb;
    g_ob_events.count = evcb;
    g_ob_events.call = ob_call_event_handler;
    g_ob_events.idle = NULL;
    g_ob_threads.base = s_tcb;
    g_ob_threads.count = tcb;
    ob_threads_reset(&g_ob_threads);
    g_ob_pcb[0] = (uint32_t)(uintptr_t)&s_tcb[0];
    OB_IO32(0x80000000u + OB_TT_EXCB) = (uint32_t)(uintptr_t)s_excb;
    OB_IO32(0x80000000u + OB_TT_EXCB + 4u) = sizeof s_excb;
    OB_IO32(0x80000000u + OB_TT_PCB) = (uint32_t)(uintptr_t)g_ob_pcb;
    OB_IO32(0x80000000u + OB_TT_PCB + 4u) = 4u;
    OB_IO32(0x80000000u + OB_TT_TCB) = (uint32_t)(uintptr_t)s_tcb;
    OB_IO32(0x80000000u + OB_TT_TCB + 4u) = tcb * (uint32_t)sizeof(ObTCB);
    OB_IO32(0x80000000u + OB_TT_EVCB) = (uint32_t)(uintptr_t)s_evcb;
    OB_IO32(0x80000000u + OB_TT_EVCB + 4u) = evcb * (uint32_t)sizeof(ObEvCB);
}

/* lui r, hi; addiu r, r, lo; jr r; nop -- the trampoline shape the runtime recognises. */
static void ob_write_jump(uint32_t at, uint32_t reg, uint32_t target) {
    volatile uint32_t* w = (volatile uint32_t*)(uintptr_t)at;
    w[0] = 0x3C000000u | (reg << 16) | (((target + 0x8000u) >> 16) & 0xFFFFu);
    w[1] = 0x24000000u | (reg << 21) | (reg << 16) | (target & 0xFFFFu);
    w[2] = (reg << 21) | 0x08u;
    w[3] = 0;
}

void ob_install_vectors(void) {
    ob_write_jump(0x80000080u, 26u, (uint32_t)(uintptr_t)ob_exception_entry);
    ob_write_jump(0x800000A0u, 8u, (uint32_t)(uintptr_t)ob_a0_dispatch);
    ob_write_jump(0x800000B0u, 8u, (uint32_t)(uintptr_t)ob_b0_dispatch);
    ob_write_jump(0x800000C0u, 8u, (uint32_t)(uintptr_t)ob_c0_dispatch);
    /* Low RAM as programs find it: a copy of the vector at 0 (some read through null
     * pointers) and the RAM size in megabytes at 0x60. */
    for (uint32_t i = 0; i < 4u; i++) OB_IO32(0x80000000u + 4u * i) = OB_IO32(0x80000080u + 4u * i);
    OB_IO32(0x80000060u) = 2u;
    OB_IO32(0x80000064u) = 0u;
    OB_IO32(0x80000068u) = 0xFFu;
}

void ob_flush_cache(void) { ob_flush_icache(); }

static void ob_set_sr(uint32_t sr) { __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr)); }

static void ob_hardware_init(void) {
    OB_IO32(0xFFFE0130u) = 0x0001E988u; /* cache control: I-cache and scratchpad on */
    OB_IO32(0x1F8010F0u) = 0x07654321u; /* DMA priorities, all channels off */
    OB_IO32(0x1F8010F4u) = 0;
    OB_IO32(0x1F801814u) = 0; /* GPU reset */
    OB_IO16(0x1F801D80u) = 0; /* SPU main volume */
    OB_IO16(0x1F801D82u) = 0;
    OB_IO16(0x1F801DAAu) = 0; /* SPU off */
    for (uint32_t t = 0; t < 3u; t++) OB_IO16(0x1F801104u + 16u * t) = 0;
}

/* ------------------------------------------------------------------ file access on the CD */
static int ob_cd_sector_reader(void* ctx, uint32_t lba, uint8_t* buf) {
    (void)ctx;
    return ob_cd_read_sectors(lba, 1, buf) ? 0 : -1;
}

/* Removes a "cdrom:" / "cdrom0:" device prefix; other devices give null. */
static const char* ob_cd_path(const char* name) {
    const char* c = name;
    while (*c && *c != ':') c++;
    if (*c == 0) return name;
    uint32_t n = (uint32_t)(c - name);
    const char* dev = "cdrom";
    for (uint32_t i = 0; i < n; i++) {
        char ch = name[i];
        if (ch >= 'A' && ch <= 'Z') ch = (char)(ch + 32);
        if (i < 5u ? ch != dev[i] : !(i == 5u && ch == '0')) return NULL;
    }
    return n >= 5u ? c + 1 : NULL;
}

static int ob_find_file(const char* name, ObIsoFile* f) {
    const char* p = ob_cd_path(name);
    if (p == NULL) return 0;
    return ob_iso_find(ob_cd_sector_reader, NULL, p, f, s_sector) == OB_ISO_OK && !f->is_dir;
}

/* Reads size bytes from the file's start sector into dst, whole sectors directly. */
static int ob_read_file_bytes(uint32_t lba, uint32_t size, uint8_t* dst) {
    uint32_t whole = size / OB_ISO_SECTOR;
    if (whole && !ob_cd_read_sectors(lba, whole, dst)) return 0;
    uint32_t rest = size % OB_ISO_SECTOR;
    if (rest) {
        if (!ob_cd_read_sectors(lba + whole, 1, s_sector)) return 0;
        memcpy(dst + whole * OB_ISO_SECTOR, s_sector, rest);
    }
    return 1;
}

/* ------------------------------------------------------------------ load and execute */
static int ob_load_header(const char* path, uint8_t* headerbuf, ObIsoFile* f, ObExeHeader* h) {
    if (!ob_find_file(path, f)) return 0;
    if (!ob_cd_read_sectors(f->lba, 1, s_sector)) return 0;
    if (ob_exe_parse(s_sector, h, OB_RAM_BYTES) != OB_EXE_OK) return 0;
    if (f->size < OB_ISO_SECTOR || h->t_size > f->size - OB_ISO_SECTOR) return 0;
    memcpy(headerbuf, s_sector + 0x10, 0x3C);
    return 1;
}

int ob_load_test(const char* path, uint8_t* headerbuf) {
    ObIsoFile f;
    ObExeHeader h;
    return ob_load_header(path, headerbuf, &f, &h) ? (int)h.pc0 : 0;
}

int ob_load(const char* path, uint8_t* headerbuf) {
    ObIsoFile f;
    ObExeHeader h;
    if (!ob_load_header(path, headerbuf, &f, &h)) return 0;
    if (!ob_read_file_bytes(f.lba + 1u, h.t_size, (uint8_t*)(uintptr_t)(h.t_addr | 0x80000000u)))
        return 0;
    ob_flush_cache();
    return 1;
}

/* Header buffers come from programs and need not be word-aligned. */
static uint32_t ob_rd32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

int ob_exec(uint8_t* headerbuf, uint32_t a0, uint32_t a1) {
    if (s_exec_depth >= 4u) return 0;
    uint32_t pc0 = ob_rd32(headerbuf + 0x00), gp0 = ob_rd32(headerbuf + 0x04);
    uint32_t b_addr = ob_rd32(headerbuf + 0x18), b_size = ob_rd32(headerbuf + 0x1C);
    uint32_t s_addr = ob_rd32(headerbuf + 0x20), s_size = ob_rd32(headerbuf + 0x24);
    if (b_size != 0 && (b_addr & 0x1FFFFFFFu) >= 0x10000u &&
        (b_addr & 0x1FFFFFFFu) < OB_RAM_BYTES && b_size <= OB_RAM_BYTES - (b_addr & 0x1FFFFFFFu))
        memset((void*)(uintptr_t)(b_addr | 0x80000000u), 0, b_size);
    uint32_t* ctx = s_exec_ctx[s_exec_depth++];
    ctx[0] = s_addr ? s_addr + s_size : 0;
    ctx[1] = gp0;
    ctx[2] = a0;
    ctx[3] = a1;
    uint32_t r = ob_exec_enter(pc0, ctx);
    s_exec_depth--;
    return (int)r;
}

int ob_load_exec(const char* path, uint32_t stackbase, uint32_t stackoffset) {
    ob_exit_critical();
    uint32_t* hb = (uint32_t*)(void*)s_boot_header;
    if (!ob_load(path, s_boot_header)) return 0;
    hb[0x20 / 4] = stackbase;
    hb[0x24 / 4] = stackoffset;
    return ob_exec(s_boot_header, 1, 0);
}

/* ------------------------------------------------------------------ configuration */
int ob_set_conf(uint32_t evcb, uint32_t tcb, uint32_t stacktop) {
    ob_tables_init(evcb, tcb);
    s_stacktop = stacktop;
    return 1;
}

void ob_get_conf(uint32_t* evcb, uint32_t* tcb, uint32_t* stacktop) {
    if (evcb) *evcb = g_ob_events.count;
    if (tcb) *tcb = g_ob_threads.count;
    if (stacktop) *stacktop = s_stacktop;
}

/* ------------------------------------------------------------------ errors */
void ob_system_error(uint32_t type, uint32_t code) {
    ob_printf("OpenBIOS: SystemError %c %X\n", (int)type, code);
    __asm__ volatile("break 0x3FF");
}

uint32_t ob_bad_call(uint32_t which) {
    ob_printf("OpenBIOS: no such call %c(%02Xh)\n", "ABC"[((which >> 12) & 0xFu) - 0xAu],
              which & 0xFFFu);
    return 0;
}

/* ------------------------------------------------------------------ shell and boot */
/* The splash: the boot skip replaces this call with an immediate return of 0. */
__attribute__((noinline)) int ob_shell(void) {
    ob_printf("OpenBIOS shell\n");
    uint32_t start = g_ob_vsync_count;
    for (uint32_t spin = 0; g_ob_vsync_count - start < 30u && spin < 0x1000000u; spin++) {}
    return 0;
}

static int ob_boot_disc(void) {
    if (!ob_cd_init()) {
        ob_printf("OpenBIOS: no disc\n");
        return 0;
    }
    ObIsoFile f;
    const char* boot = "cdrom:\\PSX.EXE;1";
    int have_cnf = ob_find_file("cdrom:\\SYSTEM.CNF;1", &f);
    if (have_cnf) {
        uint32_t n = f.size < OB_ISO_SECTOR ? f.size : OB_ISO_SECTOR;
        if (!ob_cd_read_sectors(f.lba, 1, s_sector)) return 0;
        int r = ob_syscnf_parse((const char*)s_sector, n, &s_cnf);
        if (r != OB_CNF_OK) {
            ob_printf("OpenBIOS: SYSTEM.CNF has no usable BOOT line (%d)\n", r);
            return 0;
        }
        ob_set_conf(s_cnf.event, s_cnf.tcb, s_cnf.stack);
        char* arg = (char*)(uintptr_t)(0x80000000u + OB_BOOT_ARG);
        uint32_t i = 0;
        for (; s_cnf.arg[i] && i < 0x7Fu; i++) arg[i] = s_cnf.arg[i];
        arg[i] = 0;
        boot = s_cnf.boot;
    }
    ob_printf("OpenBIOS: boot %s\n", boot);
    if (!ob_load(boot, s_boot_header)) {
        ob_printf("OpenBIOS: cannot load %s\n", boot);
        return 0;
    }
    uint32_t* hb = (uint32_t*)(void*)s_boot_header;
    if (hb[0x20 / 4] == 0) { /* no stack in the header: SYSTEM.CNF's */
        hb[0x20 / 4] = s_stacktop;
        hb[0x24 / 4] = 0;
    }
    return ob_exec(s_boot_header, 1, 0);
}

int ob_kernel_main(void) {
    ob_hardware_init();
    ob_tables_init(0x10, 4);
    ob_install_vectors();
    ob_flush_cache();
    ob_irq_init();
    ob_printf("OpenBIOS kernel\n");
    ob_set_sr(0x401u); /* interrupts on: VBlank only is unmasked */
#ifdef OB_SELFTEST
    int ob_selftest_main(void);
    (void)ob_boot_disc;
    if (ob_shell() == 0) ob_selftest_main();
#else
    if (ob_shell() == 0) ob_boot_disc();
#endif
    /* The program has ended: no thread may run any more, so the kernel's thread tables go
     * before the reset routine returns (the runtime's scheduler then ends too). */
    ob_set_sr(0);
    OB_IO32(0x80000000u + OB_TT_PCB) = 0;
    OB_IO32(0x80000000u + OB_TT_TCB) = 0;
    OB_IO32(0x80000000u + OB_TT_TCB + 4u) = 0;
    return 0;
}

/* ------------------------------------------------------------------ A0 CD calls */
int ob_cd_get_lbn(const char* name) {
    ObIsoFile f;
    return ob_find_file(name, &f) ? (int)f.lba : -1;
}

int ob_cd_read_sector(uint32_t count, uint32_t sector, void* buf) {
    return ob_cd_read_sectors(sector, count, buf) ? (int)count : -1;
}

/* ------------------------------------------------------------------ file descriptors */
typedef struct ObFile {
    uint32_t used, lba, size, pos;
} ObFile;
static ObFile s_files[16];

int ob_open(const char* name, uint32_t mode) {
    ObIsoFile f;
    if (mode & 2u) return -1; /* the CD is read-only; cards have no file system here */
    if (!ob_find_file(name, &f)) return -1;
    for (int fd = 2; fd < 16; fd++)
        if (!s_files[fd].used) {
            s_files[fd].used = 1;
            s_files[fd].lba = f.lba;
            s_files[fd].size = f.size;
            s_files[fd].pos = 0;
            return fd;
        }
    return -1;
}

int ob_lseek(uint32_t fd, int32_t off, uint32_t whence) {
    if (fd >= 16u || !s_files[fd].used) return -1;
    int32_t base =
        whence == 1u ? (int32_t)s_files[fd].pos : (whence == 2u ? (int32_t)s_files[fd].size : 0);
    int32_t p = base + off;
    if (p < 0) return -1;
    s_files[fd].pos = (uint32_t)p;
    return p;
}

/* Reads from the current position: whole sectors straight into dst, partial ones through the
 * kernel's sector buffer. */
int ob_read(uint32_t fd, uint8_t* dst, uint32_t len) {
    if (fd >= 16u || !s_files[fd].used || dst == NULL) return -1;
    ObFile* f = &s_files[fd];
    if (f->pos >= f->size) return 0;
    if (len > f->size - f->pos) len = f->size - f->pos;
    uint32_t lba = f->lba + f->pos / OB_ISO_SECTOR;
    uint32_t skip = f->pos % OB_ISO_SECTOR;
    uint32_t done = 0;
    while (done < len) {
        if (skip == 0 && len - done >= OB_ISO_SECTOR) {
            uint32_t n = (len - done) / OB_ISO_SECTOR;
            if (!ob_cd_read_sectors(lba, n, dst + done)) return -1;
            lba += n;
            done += n * OB_ISO_SECTOR;
            continue;
        }
        if (!ob_cd_read_sectors(lba, 1, s_sector)) return -1;
        uint32_t n = OB_ISO_SECTOR - skip;
        if (n > len - done) n = len - done;
        memcpy(dst + done, s_sector + skip, n);
        done += n;
        skip = 0;
        lba++;
    }
    f->pos += done;
    return (int)done;
}

int ob_write(uint32_t fd, const uint8_t* src, uint32_t len) {
    if (fd == 1u || fd == 0u) {
        for (uint32_t i = 0; i < len; i++) ob_putchar(src[i]);
        return (int)len;
    }
    return -1;
}

int ob_close(uint32_t fd) {
    if (fd >= 16u || !s_files[fd].used) return -1;
    s_files[fd].used = 0;
    return (int)fd;
}

int ob_putc(int c, uint32_t fd) { return fd <= 1u ? ob_putchar(c) : -1; }
