/* What the debug server asks of subsystems built elsewhere (save-state slots, the presenter's
 * screenshot, the hardware renderers' pixel read-back), each through one narrow function, so the
 * server reaches them at one place. debug_hooks.c implements them with what this build has. */
#ifndef PSX_DEBUG_HOOKS_H
#define PSX_DEBUG_HOOKS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Set by the host once the guest's program has ended and the server only keeps answering. */
extern int g_debug_guest_run_ended;

/* Queues a save (load = 0) or a load (load = 1) of slot 0..11 for the main thread's next safe
 * point (through the netplay host when a session runs). 1 when accepted, 0 when refused, -1 when
 * this is a netplay guest (only the host saves and loads). */
int debug_hook_savestate_request(int slot, int load);
/* JSON members (no braces) describing the save-state layer; the empty text when unknown. */
/* The savestate_status members; returns their full length (as snprintf does: buf is left empty
 * when that is size or more, so the caller can retry with a larger one), (size_t)-1 on failure. */
size_t debug_hook_savestate_status(char* buf, size_t size);

/* The host's presenter, registered at start-up by the game program when it presents frames (a
 * lower layer reaches the host only through this table). */
typedef struct DebugPresenterOps {
    int (*shot_request_to)(const char* name,
                           const char* (*writer)(const char* name, const void* bytes,
                                                 size_t length));
    uint32_t (*shot_seq)(void);
    int (*shot_ok)(void);
} DebugPresenterOps;
/* Null unregisters; the table must outlive the run. */
void debug_hooks_register_presenter(const DebugPresenterOps* ops);

/* One edge of the host's load-transition log. */
typedef struct DebugLoadTransition {
    uint32_t frame, host_ms;
    uint16_t load_run;
    uint8_t read, load, turbo;
} DebugLoadTransition;

/* The rest of the game program the server reports on or steers, registered with the presenter:
 * the netplay session's host role and requests, whether the run is headless, the host's
 * resolution figures, display aspect and movie auto-skip configuration, and the JSON providers of
 * the game options, the Vulkan renderer's timing ring and text translation. An unset entry is
 * answered as by a program without that part (see each debug_hook_ below). */
typedef struct DebugHostOps {
    int (*netplay_is_host)(void);
    int (*netplay_request_save)(int slot);
    int (*netplay_request_load)(int slot);
    int (*headless)(void);
    void (*resolution_info)(int* internal_res, int* ref_lines, int* requested_scale, int* hidpi,
                            int* win_w, int* win_h, int* pix_w, int* pix_h);
    int (*display_aspect)(int num, int den, int adaptive);
    void (*fmv_config)(int* auto_skip, uint32_t* total_table, uint32_t* movie_id,
                       uint32_t* no_xa_hold, const char** config_path);
    int (*game_options_json)(char* buf, size_t size);
    int (*vk_perf_json)(char* buf, int size, int count);
    int (*xlate_json)(const char* sub, char* buf, int size);
    void (*set_native_wide)(int on);
    int (*get_native_wide)(void);
    void (*set_scanlines)(int on, float strength);
    int (*get_scanlines)(float* strength);
    /* Load turbo and its audio sink: set (0 or 1; other values only read) and report. */
    int (*turbo_loads)(int set, uint64_t* frames);
    int (*turbo_audio_sink)(int set, int* active, uint64_t* frames);
    uint64_t (*load_transition_total)(void);
    int (*load_transition_get)(uint64_t seq, DebugLoadTransition* out);
    int (*audio_out_stats)(double* fill_ms, double* target_ms, uint64_t* underruns,
                           uint64_t* overflows, double* correction, int* legacy, int* device_rate);
} DebugHostOps;
/* Null unregisters; the table must outlive the run. */
void debug_hooks_register_host(const DebugHostOps* ops);

/* Asks the presenter to save its next presented frame as `name`, written by `writer` (the debug
 * output folder's). 1 when staged, 0 when no presenter can (headless, or no read-back). */
int debug_hook_present_shot_request(const char* name,
                                    const char* (*writer)(const char* name, const void* bytes,
                                                          size_t length));
/* Present screenshots finished so far and whether the last one was written. */
void debug_hook_present_shot_status(int* seq, int* wrote);

/* Sets the host's display aspect (fixed num:den, or adaptive up to num:den); 1 when accepted,
 * 0 when refused (out of 4:3 through 32:9, or no host). */
int debug_hook_display_aspect(int num, int den, int adaptive);

/* The host's native-wide switch and scanline setting: the setters answer 0 (and the getter of
 * the scanlines 0) when the program has no presentation settings. */
int debug_hook_set_native_wide(int on);
int debug_hook_get_native_wide(void);
int debug_hook_get_scanlines(int* on, float* strength);
void debug_hook_set_scanlines(int on, float strength);

/* The host's load turbo, audio sink, load transitions and audio output; 0 (nothing set, nothing
 * reported) when the program has no host frame loop. */
const DebugHostOps* debug_hook_host(void);

/* Native-wide: extra columns the wide compositor adds (0 when not engaged), and the width of the
 * whole presented wide surface. */
int debug_hook_nw_extra(void);
int debug_hook_nw_present_width(void);

/* The host's resolution figures, in order: preset, reference lines, requested scale, high-density
 * window flag, window width and height in points, drawable width and height in pixels. */
void debug_hook_resolution_info(int out[8]);

/* The host's movie auto-skip configuration (auto_skip -1 and the rest 0, path NULL, when the
 * host does not say). */
void debug_hook_fmv_config(int* auto_skip, uint32_t* total_table, uint32_t* movie_id,
                           uint32_t* no_xa_hold, const char** config_path);

/* Brings the CPU-side VRAM up to date with a hardware renderer's surface (no-op for software). */
void debug_hook_sync_vram(void);

/* Answers of other subsystems' JSON providers; -2 when the program has none, which the caller
 * refuses by name. */
int debug_hook_game_options_json(char* buf, size_t size);
int debug_hook_vk_perf_json(char* buf, size_t size, int count);
int debug_hook_xlate_json(const char* sub, char* buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif
