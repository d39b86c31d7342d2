/* Widescreen controls: the display aspect of the host's presentation. */
#include "debug_hooks.h"
#include "debug_commands.h"
#include "debug_internal.h"

void h_display_aspect(int id, const char* req) {
    const int num = json_get_int(req, "num", -1), den = json_get_int(req, "den", -1);
    const int adaptive = json_get_int(req, "adaptive", 0) != 0;
    if (!debug_hook_display_aspect(num, den, adaptive)) {
        dbg_refuse(id, "invalid display aspect (4:3 through 32:9)");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d,\"adaptive\":%d}", id, num, den, adaptive);
}
