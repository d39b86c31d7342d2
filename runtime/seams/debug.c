/* Stand-in for the producers of debug commands that are not built: the commands refuse, naming
 * what they wait for. Each refusal goes when its producer is built and wired.
 *
 * - render_pass_stats, render_pass_dump, render_pass_refuse: wait for render passes (the host
 *   frame loop's pass runner with its statistics and status, and the OpenGL renderer's pass
 *   capture, dumps and refusal switch).
 * - ws_backdrop_stretch, ws_dbg_stretch: wait for the OpenGL native-wide surface, whose backdrop
 *   gate keeps the phase settings and the per-frame gate counters these commands print. */
#include "../debug/debug_internal.h"

static void refuse_unbuilt(int id) { dbg_refuse(id, "command not available in this build yet"); }

void h_render_pass_stats(int id, const char* req) {
    (void)req;
    refuse_unbuilt(id);
}

void h_render_pass_dump(int id, const char* req) {
    (void)req;
    refuse_unbuilt(id);
}

void h_render_pass_refuse(int id, const char* req) {
    (void)req;
    refuse_unbuilt(id);
}

void h_ws_backdrop_stretch(int id, const char* req) {
    (void)req;
    refuse_unbuilt(id);
}

void h_ws_dbg_stretch(int id, const char* req) {
    (void)req;
    refuse_unbuilt(id);
}
