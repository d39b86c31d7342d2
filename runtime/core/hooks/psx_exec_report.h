/* What the run report and the freeze dump read from run-time code loading: the interpreter's
 * figures and last unsupported instruction, the overlay loader's status, the autocompiler's
 * degraded state and two JSON pieces. A const table code loading registers with its execution
 * hooks; an unset table or entry has the behaviour written beside each entry. */
#ifndef PSX_EXEC_REPORT_H
#define PSX_EXEC_REPORT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The RAM interpreter's run counters. */
typedef struct PsxInterpFigures {
    uint64_t blocks_run, insns_run, pump_count, pump_max_gap_insns;
} PsxInterpFigures;

/* The last instruction the interpreter could not run mid-block (reason null: none yet). */
typedef struct PsxInterpUnsupported {
    uint64_t midblock_count;
    uint32_t pc, insn;
    const char* reason;
    uint32_t block_entry, entry_ra, entry_sp, insns_into_block;
} PsxInterpUnsupported;

/* The overlay loader's status and counters. */
typedef struct PsxOverlayFigures {
    uint32_t inprogress, active, last_crc, last_file_found;
    int load_frozen, valid_count, registered, regions_checked;
    int loads, invalidations, revalidations;
    uint64_t stale_blocked, disp_native, disp_interp;
} PsxOverlayFigures;

typedef struct PsxExecReportSources {
    /* Fill *out. Unset: all zero (no interpreter, no overlay loader). */
    void (*interp_figures)(PsxInterpFigures* out);
    void (*interp_unsupported)(PsxInterpUnsupported* out);
    void (*overlay_figures)(PsxOverlayFigures* out);
    /* Why the autocompiler stopped compiling (null: it did not). Unset: null. */
    const char* (*autocompile_degraded_reason)(void);
    /* JSON pieces written into buf of size bytes; their length. Unset: 0 (not reported). The
     * first is a list of members, the second one value. */
    int (*interp_members_json)(char* buf, size_t size);
    int (*xprobe_json)(char* buf, size_t size);
} PsxExecReportSources;

/* Registration: the table must outlive the run; NULL unregisters. */
void psx_core_register_exec_report_sources(const PsxExecReportSources* sources);

/* Forwarders with the unset behaviour above. */
void psx_exec_report_interp_figures(PsxInterpFigures* out);
void psx_exec_report_interp_unsupported(PsxInterpUnsupported* out);
void psx_exec_report_overlay_figures(PsxOverlayFigures* out);
const char* psx_exec_report_autocompile_degraded_reason(void);
int psx_exec_report_interp_members_json(char* buf, size_t size);
int psx_exec_report_xprobe_json(char* buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif
