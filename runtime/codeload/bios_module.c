/* BIOS modules built at run time: recognition of the known retail dumps, the module cache beside
 * the program, the build through tools/bios_module_build.py of the bundled toolchain (run from an
 * argument vector, its progress lines read through a pipe), and loading with the ABI, stamp and
 * table checks before the backend is registered. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bios_registry.h"
#include "fntrace.h"
#include "interp_api.h"
#include "psx_autocompile.h"
#include "psx_bios_module.h"
#include "psx_core_hooks.h"
#include "psx_crc32.h"
#include "psx_dirty_ram.h"
#include "psx_overlay.h"
#include "psx_runtime.h"

#define FP(f) ((void*)(uintptr_t)(f))
#define PATH_CAP 1400

typedef struct KnownImage {
    uint32_t crc;
    const char* id;
    const char* stem;
} KnownImage;

static const KnownImage k_known[] = {
    {0x37157331u, "SCPH-1001", "SCPH1001"},
    {0xFF3EEB8Cu, "SCPH-5500", "SCPH5500"},
    {0x8D8CB7E4u, "SCPH-5501", "SCPH5501"},
    {0xD786F0B9u, "SCPH-5552", "SCPH5552"},
};

static PsxBiosModuleProgressFn s_progress;
static void* s_progress_context;
static char s_last_message[512];

static void put(char* out, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
static void put(char* out, size_t size, const char* format, ...) {
    if (!out || !size) return;
    va_list args;
    va_start(args, format);
    vsnprintf(out, size, format, args);
    va_end(args);
}

static void logf_(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void logf_(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(s_last_message, sizeof s_last_message, format, args);
    va_end(args);
    printf("psx_bios_module: %s\n", s_last_message);
    fflush(stdout);
}

static void progress(const char* text, float fraction) {
    if (s_progress) s_progress(s_progress_context, text, fraction);
}

void psx_bios_module_set_progress(PsxBiosModuleProgressFn callback, void* context) {
    s_progress = callback;
    s_progress_context = callback ? context : NULL;
}

static PsxBiosModuleChildWatchFn s_child_watch;

void psx_bios_module_set_child_watch(PsxBiosModuleChildWatchFn watch) { s_child_watch = watch; }

const char* psx_bios_module_last_message(void) { return s_last_message; }

static const KnownImage* known(uint32_t crc, uint64_t size) {
    if (size != 524288u) return NULL;
    for (size_t i = 0; i < sizeof k_known / sizeof k_known[0]; ++i)
        if (k_known[i].crc == crc) return &k_known[i];
    return NULL;
}

const char* psx_bios_module_known_id(uint32_t crc32, uint64_t size) {
    const KnownImage* k = known(crc32, size);
    return k ? k->id : NULL;
}

int psx_bios_module_cache_path(const char* root, const char* stem, uint32_t crc32, char* out,
                               size_t size) {
    if (!root || !*root || !stem || !out || !size) return 0;
    const int n = snprintf(out, size, "%s/cache/bios/%s/bm%d_%08x_f%d/%s_%08X.so", root,
                           overlay_loader_arch_abi(), PSX_BIOS_MODULE_ABI,
                           PSX_BIOS_MODULE_CODEGEN_STAMP, 0, stem, crc32);
    return n > 0 && (size_t)n < size;
}

/* Size and CRC-32 of a dump read whole; 0 when it cannot be read or is empty or over 8 MiB. */
static int dump_identity(const char* path, uint64_t* size, uint32_t* crc) {
    FILE* f = path ? fopen(path, "rb") : NULL;
    if (!f) return 0;
    int ok = fseek(f, 0, SEEK_END) == 0;
    const long n = ok ? ftell(f) : -1;
    ok = ok && n > 0 && n <= 8388608L && fseek(f, 0, SEEK_SET) == 0;
    uint8_t* bytes = ok ? (uint8_t*)malloc((size_t)n) : NULL;
    ok = bytes && fread(bytes, 1, (size_t)n, f) == (size_t)n;
    fclose(f);
    if (ok) {
        *size = (uint64_t)n;
        *crc = crc32_compute(bytes, (uint64_t)n);
    }
    free(bytes);
    return ok;
}

static int regular_file(const char* path) {
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

int psx_bios_module_is_cached(const char* dump_path, const char* root) {
    uint64_t size = 0;
    uint32_t crc = 0;
    if (!dump_identity(dump_path, &size, &crc)) return 0;
    const KnownImage* k = known(crc, size);
    char path[PATH_CAP];
    return k && psx_bios_module_cache_path(root, k->stem, crc, path, sizeof path) &&
           regular_file(path);
}

/* ---- Toolchain probe ---- */

typedef struct Toolchain {
    char folder[1024];
    char python[1100];
    char script[1100];
    char recompiler[1100];
    char tcc[1100];
    char gcc[1100];
    int has_tcc;
    int has_gcc;
} Toolchain;

static int probe(const char* root, Toolchain* t) {
    memset(t, 0, sizeof *t);
    if (!root || !*root) return 0;
    if (snprintf(t->folder, sizeof t->folder, "%s/overlay_toolchain", root) >=
        (int)sizeof t->folder)
        return 0;
    snprintf(t->python, sizeof t->python, "%s/python/bin/python3", t->folder);
    snprintf(t->script, sizeof t->script, "%s/bios_module_build.py", t->folder);
    snprintf(t->recompiler, sizeof t->recompiler, "%s/zandrel-bios", t->folder);
    snprintf(t->tcc, sizeof t->tcc, "%s/tcc/tcc", t->folder);
    t->has_tcc = regular_file(t->tcc);
    char txt[1100];
    snprintf(txt, sizeof txt, "%s/compiler.txt", t->folder);
    FILE* f = fopen(txt, "rb");
    if (f) {
        if (fgets(t->gcc, sizeof t->gcc, f)) {
            size_t n = strlen(t->gcc);
            while (n && (t->gcc[n - 1] == '\n' || t->gcc[n - 1] == '\r' || t->gcc[n - 1] == ' '))
                t->gcc[--n] = '\0';
        }
        fclose(f);
        if (!regular_file(t->gcc)) t->gcc[0] = '\0';
    }
    t->has_gcc = t->gcc[0] != '\0' || autocompile_toolchain_available();
    return regular_file(t->python) && regular_file(t->script) && regular_file(t->recompiler) &&
           (t->has_gcc || t->has_tcc);
}

int psx_bios_module_supported(const char* root) {
    Toolchain t;
    return psx_bios_bundled() != NULL && probe(root, &t);
}

/* ---- Host table and loading ---- */

void psx_bios_module_fill_callbacks(PsxBiosModuleHost* host) {
    if (!host) return;
    memset(host, 0, sizeof *host);
    host->size = PSX_BIOS_MODULE_HOST_SIZE;
    void** s = host->slot;
    s[0] = FP(psx_arith_overflow);
    s[1] = FP(psx_break);
    s[2] = FP(psx_unaligned_access);
    s[3] = FP(psx_rfe_escape_check);
    s[4] = FP(dirty_ram_dispatch);
    s[5] = FP(dirty_ram_is_dirty);
    s[6] = FP(dirty_ram_text_native_ok);
    s[7] = FP(psx_kernel_bless_dispatchable);
    s[8] = FP(psx_game_address_in_text);
    s[9] = FP(fntrace_is_game_started);
    s[10] = FP(fntrace_record);
    s[11] = FP(psx_core_record_dispatch_trace);
    s[12] = FP(psx_core_record_probe);
    s[13] = FP(psx_segment_miss_record_kind);
    s[14] = &g_psx_bios_hle_hook;
    s[15] = &g_psx_dispatch_depth;
    s[16] = &g_dispatch_static_hits;
    s[17] = &g_debug_current_func_addr;
    s[18] = &g_psx_bail_flattened;
    s[19] = &g_psx_ram_mask;
    s[20] = &s_frame_count;
}

/* The folder a module path lies in, two levels above its tag folder: <root>/cache/bios. */
static int module_root(const char* module_path, char* out, size_t size) {
    const char* marker = strstr(module_path, "/cache/bios/");
    if (!marker) return 0;
    const int n = snprintf(out, size, "%.*s/cache/bios", (int)(marker - module_path), module_path);
    return n > 0 && (size_t)n < size;
}

const PsxBiosBackend* psx_bios_module_load(const char* module_path, char* error,
                                           size_t error_size) {
    if (!module_path || !*module_path || !regular_file(module_path)) {
        put(error, error_size, "module file missing");
        return NULL;
    }
    char root[PATH_CAP], dl_error[256] = "";
    void* lib = NULL;
    if (!module_root(module_path, root, sizeof root))
        snprintf(dl_error, sizeof dl_error, "%s does not lie in a BIOS module cache", module_path);
    else
        lib = psx_overlay_trusted_library_open(root, module_path, NULL, dl_error, sizeof dl_error);
    if (!lib) {
        put(error, error_size, "%s", dl_error);
        return NULL;
    }
    int (*abi)(void) =
        (int (*)(void))(uintptr_t)psx_overlay_posix_library_symbol(lib, "psx_bios_module_abi");
    uint32_t (*hash)(void) = (uint32_t(*)(void))(uintptr_t)psx_overlay_posix_library_symbol(
        lib, "psx_bios_module_codegen_hash");
    int (*init)(const struct PsxOverlayCallbacks*, const PsxBiosModuleHost*) =
        (int (*)(const struct PsxOverlayCallbacks*, const PsxBiosModuleHost*))(
            uintptr_t)psx_overlay_posix_library_symbol(lib, "psx_bios_module_init");
    const PsxBiosBackend* (*backend)(void) = (const PsxBiosBackend* (*)(void))(
        uintptr_t)psx_overlay_posix_library_symbol(lib, "psx_bios_module_backend");
    const PsxBiosBackend* b = NULL;
    if (!abi || !hash || !init || !backend) {
        put(error, error_size, "not a BIOS module (exports missing)");
    } else if (abi() != PSX_BIOS_MODULE_ABI) {
        put(error, error_size, "ABI tag %08x != host %08x", (unsigned)abi(), PSX_BIOS_MODULE_ABI);
    } else if (hash() != PSX_BIOS_MODULE_CODEGEN_STAMP) {
        put(error, error_size, "codegen hash %08x != host %08x", hash(),
            PSX_BIOS_MODULE_CODEGEN_STAMP);
    } else {
        PsxBiosModuleHost host;
        psx_bios_module_fill_callbacks(&host);
        if (!init((const struct PsxOverlayCallbacks*)overlay_loader_callbacks(), &host)) {
            put(error, error_size, "module init refused the callback tables");
        } else if (!(b = backend()) || !b->image || !b->dispatch || !b->dispatch_call) {
            put(error, error_size, "module descriptor incomplete");
            b = NULL;
        } else if (!psx_bios_register(b)) {
            put(error, error_size, "backend registry full");
            b = NULL;
        }
    }
    if (!b) {
        psx_overlay_posix_library_close(lib);
        return NULL;
    }
    logf_("loaded %s (%s, CRC %08X)", module_path, b->image->image_id ? b->image->image_id : "?",
          b->image->crc32);
    return b;
}

/* ---- Building ---- */

static int make_parents(const char* path) {
    char buf[PATH_CAP];
    const size_t n = strlen(path);
    if (n >= 1200) return 0;
    memcpy(buf, path, n + 1);
    for (size_t i = 1; i < n; ++i) {
        if (buf[i] != '/' && buf[i] != '\\') continue;
        const char c = buf[i];
        buf[i] = '\0';
        if (mkdir(buf, 0755) != 0 && errno != EEXIST) return 0;
        buf[i] = c;
    }
    return 1;
}

static void report_line(char* line) {
    size_t n = strlen(line);
    while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
    const char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p || strstr(p, "opcode 0x2F")) return;
    char text[200];
    snprintf(text, sizeof text, "%s", p);
    if (strncmp(p, "dump:", 5) == 0)
        progress(text, 0.05f);
    else if (strncmp(p, "emit:", 5) == 0)
        progress("Recompiling your BIOS image…", 0.15f);
    else if (strncmp(p, "compile:", 8) == 0)
        progress("Compiling the BIOS backend (this is the long step)…", 0.30f);
    else if (strncmp(p, "self-check:", 11) == 0)
        progress("Checking the built backend…", 0.90f);
    else if (strncmp(p, "PSX_BIOS_MODULE_PUBLISHED", 25) == 0)
        progress("BIOS backend ready.", 1.0f);
    else
        progress(text, -1.0f);
}

/* Runs the build script from its argument vector; its exit code, or -1 when it could not run or
 * died by a signal. Every output line is echoed and classified. */
static int run_build(char* const argv[]) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        const int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        execv(argv[0], argv);
        _exit(127);
    }
    close(fds[1]);
    if (child < 0) {
        close(fds[0]);
        return -1;
    }
    setpgid(child, child);
    const int watched = s_child_watch ? s_child_watch((int)child) : 1;
    FILE* in = fdopen(fds[0], "r");
    char line[1024];
    while (in && fgets(line, sizeof line, in)) {
        fputs(line, stdout);
        report_line(line);
    }
    fflush(stdout);
    if (in)
        fclose(in);
    else
        close(fds[0]);
    int status = 0;
    pid_t r;
    do r = waitpid(child, &status, 0);
    while (r < 0 && errno == EINTR);
    if (s_child_watch && watched) s_child_watch(0);
    if (!watched || r != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

const PsxBiosBackend* psx_bios_module_acquire(const char* dump_path, const char* root,
                                              int allow_build, char* error, size_t error_size) {
    if (!psx_bios_bundled()) {
        put(error, error_size, "no bundled backend (setup host)");
        return NULL;
    }
    uint64_t size = 0;
    uint32_t crc = 0;
    if (!dump_identity(dump_path, &size, &crc)) {
        put(error, error_size, "cannot read the BIOS file");
        return NULL;
    }
    const KnownImage* k = known(crc, size);
    if (!k) {
        put(error, error_size, "no shipped profile matches this image (size/CRC)");
        return NULL;
    }
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
        const PsxBiosBackend* b = psx_bios_registry[i];
        if (b && b->image && b->image->crc32 == crc && b->image->size == 524288u) return b;
    }
    char module[PATH_CAP];
    if (!psx_bios_module_cache_path(root, k->stem, crc, module, sizeof module)) {
        put(error, error_size, "cache path too long");
        return NULL;
    }
    if (regular_file(module)) {
        char why[256] = "";
        const PsxBiosBackend* b = psx_bios_module_load(module, why, sizeof why);
        if (b) return b;
        logf_("cached module %s rejected: %s (rebuilding)", module, why);
        unlink(module);
    }
    if (!allow_build) {
        put(error, error_size, "not built yet");
        return NULL;
    }
    Toolchain t;
    if (!probe(root, &t)) {
        put(error, error_size, "no overlay toolchain beside the executable (or no compiler)");
        return NULL;
    }
    make_parents(module);
    char* argv[24];
    int n = 0;
    argv[n++] = t.python;
    argv[n++] = t.script;
    argv[n++] = (char*)"--dump";
    argv[n++] = (char*)dump_path;
    argv[n++] = (char*)"--toolchain";
    argv[n++] = t.folder;
    argv[n++] = (char*)"--stem";
    argv[n++] = (char*)k->stem;
    argv[n++] = (char*)"--out";
    argv[n++] = module;
    argv[n++] = (char*)"--flavor";
    argv[n++] = (char*)"0";
    argv[n++] = (char*)"--compiler";
    argv[n++] = (char*)(t.has_gcc ? "gcc" : "tcc");
    if (t.has_gcc && t.gcc[0]) {
        argv[n++] = (char*)"--gcc";
        argv[n++] = t.gcc;
    } else if (!t.has_gcc) {
        argv[n++] = (char*)"--tcc";
        argv[n++] = t.tcc;
    }
    argv[n] = NULL;
    logf_("building %s backend from %s with %s (one-time; this can take a while)", k->stem,
          dump_path, t.has_gcc ? "gcc" : "tcc");
    progress("Starting the BIOS build…", 0.02f);
    printf("psx_bios_module:");
    for (int i = 0; i < n; ++i) printf(" %s", argv[i]);
    printf("\n");
    const int code = run_build(argv);
    if (code != 0) {
        put(error, error_size, "bios_module_build.py exited %d (see log above)", code);
        return NULL;
    }
    if (!regular_file(module)) {
        put(error, error_size, "builder reported success but wrote no module");
        return NULL;
    }
    char why[256] = "";
    const PsxBiosBackend* b = psx_bios_module_load(module, why, sizeof why);
    if (!b) put(error, error_size, "freshly built module rejected: %s", why);
    return b;
}
