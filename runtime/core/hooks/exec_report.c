/* The registered code-loading report table of psx_exec_report.h and its forwarders; each
 * forwarder carries the behaviour the table documents for a program without code loading. */
#include "psx_exec_report.h"

#include <string.h>

/* Answers report queries through one registered table pointer, null until registration. Queries
   that fill a struct clear it before asking the source; the others return the source's answer, or
   null or 0 without one. */
static const PsxExecReportSources* s_sources;

void psx_core_register_exec_report_sources(const PsxExecReportSources* sources) {
    s_sources = sources;
}

void psx_exec_report_interp_figures(PsxInterpFigures* out) {
    /* Clearing comes before the table test, so out must never be null, and fields a source leaves
       alone read as zero. */
    memset(out, 0, sizeof *out);
    if (s_sources && s_sources->interp_figures) s_sources->interp_figures(out);
}

void psx_exec_report_interp_unsupported(PsxInterpUnsupported* out) {
    memset(out, 0, sizeof *out);
    if (s_sources && s_sources->interp_unsupported) s_sources->interp_unsupported(out);
}

void psx_exec_report_overlay_figures(PsxOverlayFigures* out) {
    memset(out, 0, sizeof *out);
    if (s_sources && s_sources->overlay_figures) s_sources->overlay_figures(out);
}

const char* psx_exec_report_autocompile_degraded_reason(void) {
    return s_sources && s_sources->autocompile_degraded_reason
               ? s_sources->autocompile_degraded_reason()
               : NULL;
}

int psx_exec_report_interp_members_json(char* buf, size_t size) {
    /* Without a source, buf is not touched or even terminated, so callers must go by the returned
       0 before reading it. */
    return s_sources && s_sources->interp_members_json ? s_sources->interp_members_json(buf, size)
                                                       : 0;
}

int psx_exec_report_xprobe_json(char* buf, size_t size) {
    return s_sources && s_sources->xprobe_json ? s_sources->xprobe_json(buf, size) : 0;
}
