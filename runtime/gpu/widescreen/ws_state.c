/* The widescreen record g_ws (ws_internal.h) with the values of a machine that has never
 * configured widescreen. Its initialiser names the fields, so this file sees the record without
 * the name macros the other files use. */
#define WS_STATE_FIELDS_ONLY
#include "ws_internal.h"

WsState g_ws = {
    .ws_cfg_num = 4,
    .ws_cfg_den = 3,
    .ws_xnum = 1,
    .ws_xden = 1,
    .ws_last_tag_stamp = 0u - WS_STAMP_AGE,
    .ws_last_gte_stamp = 0u - WS_STAMP_AGE,
    .ws_last_world3d_stamp = 0u - WS_STAMP_AGE,
    .ws_sust_world3d_stamp = 0u - WS_STAMP_AGE,
    .ws_last_3d_stamp = 0u - WS_STAMP_AGE,
    .ws_gte_frame = 0xFFFFFFFFu,
    .ws_ovh_frame = 0xFFFFFFFFu,
    .ws_last_ovh_stamp = 0u - WS_STAMP_AGE,
    .ws_sust_ovh_stamp = 0u - WS_STAMP_AGE,
    .ws_view_frame = 0xFFFFFFFFu,
    .ws_view_layer = -1,
    .ws_shared_ui_copy = -1,
    .ws_ui_prepass_rank = 0xFFFFu,
    .g_bg2d_layer_base = 0x800971F8u,
    .g_bg2d_layer_struct_stride = 84u,
    .g_qrv4_void_generation = 1,
};
