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
    gpu_ws_set_backdrop_stretch(on, pct, thresh, mode);
    GpuWsBackdropMatches m;
    gpu_ws_get_backdrop_matches(&m);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"on\":%d,\"pct\":%d,\"thresh\":%d,\"mode\":%d,"
        "\"dbg\":{\"applied\":%d,\"prims\":%d,\"wide_cur\":%d,\"base\":%d,"
        "\"wide_w\":%d,\"off\":%d,\"bd_lo\":\"%08x\",\"bd_hi\":\"%08x\","
        "\"src_lo\":\"%08x\",\"src_hi\":\"%08x\"}}",
        id, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_ws_bd_phase_thresh, g_ws_bd_phase_mode,
        g_bdg_applied, g_bdg_prims, g_bdg_cur, g_bdg_base, g_bdg_w, g_bdg_off, g_ws_backdrop_lo,
        g_ws_backdrop_hi, m.src_lo, m.src_hi);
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
    GpuWsDebugSelection sel;
    gpu_ws_get_debug_selection(&sel);
    if (mode >= 0) {
        sel.mode = mode;
        gpu_ws_set_backdrop_stretch(1, -1, -1, 1);
    }
    gpu_ws_set_backdrop_stretch(-1, pct, -1, -1);
    uint32_t v = 0;
    if (hex_field(req, "lo", &v)) sel.lo = v;
    if (hex_field(req, "hi", &v)) sel.hi = v;
    if (hex_field(req, "clut", &v)) sel.clut = (uint16_t)v;
    gpu_ws_set_debug_selection(&sel);
    gpu_ws_get_debug_selection(&sel); /* as stored: the addresses keep 29 bits */
    GpuWsBackdropMatches m;
    gpu_ws_get_backdrop_matches(&m);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"mode\":%d,\"on\":%d,\"pct\":%d,\"lo\":\"%08x\","
        "\"hi\":\"%08x\",\"clut\":\"%04x\",\"matched\":%u,\"matched_tagged\":%u,"
        "\"applied\":%d}",
        id, sel.mode, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, sel.lo, sel.hi, sel.clut, m.match_n,
        m.match_tagged, g_bdg_applied);
}
