/* The debug server's requests to other subsystems (see debug_hooks.h), answered with what this
 * build carries: the save-state layer's request functions, the active renderer's VRAM sync and
 * the host's presenter where the program has one. */
#include "debug_hooks.h"

#include <stdio.h>
#include <stdlib.h>

#include "gpu_backend.h"
#include "gpu_widescreen.h"
#include "psx_netplay.h"
#include "psx_savestate.h"

/* Passes the debug server's requests on to the save-state layer, the renderer and two tables of
   function pointers that the host program registers. The tables are kept by pointer, and either
   may be absent or have unset entries. Hooks that go through a table therefore test both the table
   and the entry before calling, and otherwise give a fixed answer for a missing part. No hook
   holds state of its own beyond those pointers, so answers follow whatever table is registered at
   the time of the call. */
int g_debug_guest_run_ended;

/* The program's parts above this library, as the program registered them. */
static const DebugHostOps* s_dbg_host;

/* A later call replaces the earlier table, and NULL puts every hook back to its answer for a
   program without a host. */
void debug_hooks_register_host(const DebugHostOps* ops) { s_dbg_host = ops; }

/* During netplay, -1 is also the answer when no table or role function is registered, because the
   host role cannot be shown. A host that lacks the request function gives 0. Outside netplay the
   save-state layer decides. The slot number is passed on unchecked. */
int debug_hook_savestate_request(int slot, int load) {
    if (psx_netplay_active()) {
        const DebugHostOps* h = s_dbg_host;
        if (!h || !h->netplay_is_host || !h->netplay_is_host()) return -1;
        if (load) return h->netplay_request_load ? h->netplay_request_load(slot) : 0;
        return h->netplay_request_save ? h->netplay_request_save(slot) : 0;
    }
    return load ? savestate_request_load(slot) : savestate_request_save(slot);
}

/* Builds the text in two passes, asking the save-state layer for its length first and then filling
   a buffer of that size. buf may be NULL to measure only. */
size_t debug_hook_savestate_status(char* buf, size_t size) {
    if (buf && size) buf[0] = '\0';
    /* Twelve digits and eleven commas make 23 characters, well inside the buffer; more slots would
       need this checked again. */
    char slots[64];
    size_t pos = 0;
    for (int slot = 0; slot < 12; ++slot)
        pos += (size_t)snprintf(slots + pos, sizeof slots - pos, "%s%d", slot ? "," : "",
                                savestate_slot_exists(slot) ? 1 : 0);
    const int status_len = savestate_status_json(NULL, 0);
    /* At least one byte is allocated, so the terminator below has room even when the layer reports
       nothing or an error. The empty text then also drops the joining comma. */
    char* status = (char*)malloc(status_len > 0 ? (size_t)status_len + 1 : 1);
    if (!status) return (size_t)-1;
    status[0] = '\0';
    if (status_len > 0) savestate_status_json(status, (size_t)status_len + 1);
    const int n = snprintf(buf, buf ? size : 0, "\"slots_present\":[%s]%s%s", slots,
                           status[0] ? "," : "", status);
    free(status);
    if (n < 0) return (size_t)-1;
    /* snprintf would leave JSON cut off in the middle, so the buffer is emptied instead. With a
       size of 256 and a text of 300, the caller gets an empty string and the value 300. */
    if (buf && (size_t)n >= size && size) buf[0] = '\0';
    return (size_t)n;
}

/* The presenter's screenshot figures come from the table the host registers; programs without
 * one (and headless runs, where nothing presents) answer none. */
static const DebugPresenterOps* s_dbg_presenter;

void debug_hooks_register_presenter(const DebugPresenterOps* ops) { s_dbg_presenter = ops; }

int debug_hook_present_shot_request(const char* name,
                                    const char* (*writer)(const char* name, const void* bytes,
                                                          size_t length)) {
    const int headless = s_dbg_host && s_dbg_host->headless && s_dbg_host->headless();
    /* Headless is tested even when a presenter is registered: nothing would be presented, so an
       accepted request would never be finished. */
    if (headless || !s_dbg_presenter || !s_dbg_presenter->shot_request_to) return 0;
    return s_dbg_presenter->shot_request_to(name, writer) ? 1 : 0;
}

/* Either pointer may be NULL when the caller wants only the other figure. Without a presenter both
   read 0, the same as before the first screenshot. */
void debug_hook_present_shot_status(int* seq, int* wrote) {
    const DebugPresenterOps* p = s_dbg_presenter;
    if (seq) *seq = p && p->shot_seq ? (int)p->shot_seq() : 0;
    if (wrote) *wrote = p && p->shot_ok ? p->shot_ok() : 0;
}

void debug_hook_sync_vram(void) { gr_sync_cpu(); }

/* The host's presentation settings; programs without a host refuse. */
int debug_hook_display_aspect(int num, int den, int adaptive) {
    return s_dbg_host && s_dbg_host->display_aspect ? s_dbg_host->display_aspect(num, den, adaptive)
                                                    : 0;
}

/* Hands out the raw table for entries that have no hook here, such as load turbo and audio
   statistics. The caller must test both the table and the entry for NULL. */
const DebugHostOps* debug_hook_host(void) { return s_dbg_host; }

/* The result tells whether a setter was there to call, not which state the switch ended up in. */
int debug_hook_set_native_wide(int on) {
    if (!s_dbg_host || !s_dbg_host->set_native_wide) return 0;
    s_dbg_host->set_native_wide(on);
    return 1;
}

/* 0 stands both for switched off and for no host that can tell. */
int debug_hook_get_native_wide(void) {
    return s_dbg_host && s_dbg_host->get_native_wide ? s_dbg_host->get_native_wide() : 0;
}

/* Needs the setter as well as the getter, so 1 also promises that debug_hook_set_scanlines has
   something to call. On 0 neither output is written. */
int debug_hook_get_scanlines(int* on, float* strength) {
    if (!s_dbg_host || !s_dbg_host->get_scanlines || !s_dbg_host->set_scanlines) return 0;
    *on = s_dbg_host->get_scanlines(strength);
    return 1;
}

/* Does nothing, and reports nothing, when the host has no setter. */
void debug_hook_set_scanlines(int on, float strength) {
    if (s_dbg_host && s_dbg_host->set_scanlines) s_dbg_host->set_scanlines(on, strength);
}

int debug_hook_nw_extra(void) { return ws_nw_extra(); }
int debug_hook_nw_present_width(void) { return ws_nw_present_width(); }

void debug_hook_resolution_info(int out[8]) {
    /* Cleared first, so figures the host is absent for or leaves alone read as 0 and not as stack
       contents. */
    for (int i = 0; i < 8; ++i) out[i] = 0;
    if (s_dbg_host && s_dbg_host->resolution_info)
        s_dbg_host->resolution_info(&out[0], &out[1], &out[2], &out[3], &out[4], &out[5], &out[6],
                                    &out[7]);
}

/* The defaults are stored before the host is asked, so a host may fill in only what it knows. The
   outputs are written without a test, so all five pointers must be valid. */
void debug_hook_fmv_config(int* auto_skip, uint32_t* total_table, uint32_t* movie_id,
                           uint32_t* no_xa_hold, const char** config_path) {
    *auto_skip = -1;
    *total_table = *movie_id = *no_xa_hold = 0;
    *config_path = NULL;
    if (s_dbg_host && s_dbg_host->fmv_config)
        s_dbg_host->fmv_config(auto_skip, total_table, movie_id, no_xa_hold, config_path);
}

/* Providers of other subsystems: the host's game options, the Vulkan renderer's timing ring, the
 * mods' text translation. -2 when the program has none. */
int debug_hook_game_options_json(char* buf, size_t size) {
    /* The text is emptied first, so the buffer is a valid string even when the answer is -2. With
       size 0 the buffer is not touched here. */
    if (size) buf[0] = '\0';
    return s_dbg_host && s_dbg_host->game_options_json ? s_dbg_host->game_options_json(buf, size)
                                                       : -2;
}

/* The host's entry takes an int, so the size must fit in one; the same holds for
   debug_hook_xlate_json. Other results of the host are returned unchanged. */
int debug_hook_vk_perf_json(char* buf, size_t size, int count) {
    if (size) buf[0] = '\0';
    return s_dbg_host && s_dbg_host->vk_perf_json ? s_dbg_host->vk_perf_json(buf, (int)size, count)
                                                  : -2;
}

int debug_hook_xlate_json(const char* sub, char* buf, size_t size) {
    if (size) buf[0] = '\0';
    return s_dbg_host && s_dbg_host->xlate_json ? s_dbg_host->xlate_json(sub, buf, (int)size) : -2;
}
