/* Debug commands of the native-wide backdrop stretch: ws_backdrop_stretch sets the stretch and
 * phase settings and prints the backdrop gate's counters of the last present; ws_dbg_stretch
 * sets the debug match (mode, guest address window, CLUT) and prints what it matched. */
#include <stdint.h>
#include <stdlib.h>

#include "debug_commands.h"
#include "debug_internal.h"
#include "gpu_widescreen.h"
#include "interp_api.h"

void h_ws_backdrop_stretch(int id, const char* req) {
    const int on = json_get_int(req, "on", -1), pct = json_get_int(req, "pct", -1);
    const int thresh = json_get_int(req, "thresh", -1), mode = json_get_int(req, "mode", -1);
    if (on >= 0) g_ws_bd_stretch_on = on;
    if (pct >= 0) g_ws_bd_stretch_pct = pct;
    if (thresh >= 0) g_ws_bd_phase_thresh = thresh;
    if (mode >= 0) g_ws_bd_phase_mode = mode;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"on\":%d,\"pct\":%d,\"thresh\":%d,\"mode\":%d,"
        "\"dbg\":{\"applied\":%d,\"prims\":%d,\"wide_cur\":%d,\"base\":%d,"
        "\"wide_w\":%d,\"off\":%d,\"bd_lo\":\"%08x\",\"bd_hi\":\"%08x\","
        "\"src_lo\":\"%08x\",\"src_hi\":\"%08x\"}}",
        id, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_ws_bd_phase_thresh, g_ws_bd_phase_mode,
        g_bdg_applied, g_bdg_prims, g_bdg_cur, g_bdg_base, g_bdg_w, g_bdg_off, g_ws_backdrop_lo,
        g_ws_backdrop_hi, g_bdg_src_lo, g_bdg_src_hi);
}

/* A hexadecimal field of at most 39 characters; 1 when given. */
static int hex_field(const char* req, const char* key, uint32_t* out) {
    char buf[40];
    if (!json_get_str(req, key, buf, sizeof buf) || !buf[0]) return 0;
    *out = (uint32_t)strtoul(buf, NULL, 16);
    return 1;
}

void h_ws_dbg_stretch(int id, const char* req) {
    const int mode = json_get_int(req, "mode", -1), pct = json_get_int(req, "pct", -1);
    if (mode >= 0) {
        g_dbg_mode = mode;
        g_ws_bd_stretch_on = 1;
        g_ws_bd_phase_mode = 1;
    }
    if (pct >= 0) g_ws_bd_stretch_pct = pct;
    uint32_t v = 0;
    if (hex_field(req, "lo", &v)) g_dbg_lo = v & 0x1FFFFFFFu;
    if (hex_field(req, "hi", &v)) g_dbg_hi = v & 0x1FFFFFFFu;
    if (hex_field(req, "clut", &v)) g_dbg_clut = (uint16_t)v;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"mode\":%d,\"on\":%d,\"pct\":%d,\"lo\":\"%08x\","
        "\"hi\":\"%08x\",\"clut\":\"%04x\",\"matched\":%u,\"matched_tagged\":%u,"
        "\"applied\":%d}",
        id, g_dbg_mode, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_dbg_lo, g_dbg_hi, g_dbg_clut,
        g_dbg_match_n, g_dbg_match_tagged, g_bdg_applied);
}
