/* Stand-in for what run-time code loading does not export yet: the debug commands that read it
 * refuse, naming what they wait for. Each refusal goes when its getter is exported and its
 * command is built over it.
 *
 * - overlay_loader_status: the loader's reload-debug outputs and single-value counters (fast path,
 *   range links and their overflow, lazy manifests, candidate overflow, pair and segment aliases).
 * - overlay_candidates, overlay_native_ring, overlay_shadow_dump, overlay_shadow_detail: the
 *   loader's candidate, lazy-manifest, native-call and shadow dumps.
 * - overlay_irq_suppress_on, overlay_irq_suppress_off, overlay_irq_ratelimit: the loader's
 *   interrupt-check suppression switch and its count.
 * - overlay_native_block: the native-block list and its hit count (only add and clear exist).
 * - overlay_cps_probe: the dispatch probe's setter and getter.
 * - autocompile_status: the autocapture's futility, gate, sample-age and pressure getters and the
 *   background compiler's status text.
 * - callret_watch: the interpreter's call/return ring (kept, but private to the interpreter).
 * - dirty_flow_log, dirty_insn_log, dirty_insn_dump_file: the interpreter's control-transfer and
 *   instruction logs in the layout their readers print. */
#include "../debug/debug_internal.h"

static void refuse_unbuilt(int id) { dbg_refuse(id, "command not available in this build yet"); }

#define CODELOAD_SEAM(name)                  \
    void h_##name(int id, const char* req) { \
        (void)req;                           \
        refuse_unbuilt(id);                  \
    }

CODELOAD_SEAM(overlay_loader_status)
CODELOAD_SEAM(overlay_candidates)
CODELOAD_SEAM(overlay_native_ring)
CODELOAD_SEAM(overlay_shadow_dump)
CODELOAD_SEAM(overlay_shadow_detail)
CODELOAD_SEAM(overlay_irq_suppress_on)
CODELOAD_SEAM(overlay_irq_suppress_off)
CODELOAD_SEAM(overlay_irq_ratelimit)
CODELOAD_SEAM(overlay_native_block)
CODELOAD_SEAM(overlay_cps_probe)
CODELOAD_SEAM(autocompile_status)
CODELOAD_SEAM(callret_watch)
CODELOAD_SEAM(dirty_flow_log)
CODELOAD_SEAM(dirty_insn_log)
CODELOAD_SEAM(dirty_insn_dump_file)
