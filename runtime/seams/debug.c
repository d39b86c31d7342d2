/* Stand-in for the producers of debug commands that are not built: the commands refuse, naming
 * what they wait for. Each refusal goes when its producer is built and wired.
 *
 * - render_pass_stats, render_pass_dump, render_pass_refuse: wait for render passes (the host
 *   frame loop's pass runner with its statistics and status, and the OpenGL renderer's pass
 *   capture, dumps and refusal switch). */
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
