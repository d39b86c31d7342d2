/* PGXP arming at the start of play: one fixed rule combines the user's video settings, the PGXP
 * mod plug-in's request and four environment switches into geometry correction, perspective
 * texturing, PGXP CPU mode and precise culling, applies them and reports every input back to the
 * host. Also the ordering-table hints offered to generated code. Plain C. */
#ifndef PSX_PGXP_SESSION_H
#define PSX_PGXP_SESSION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxPgxpSessionSettings {
    int32_t geometry_correction;
    int32_t perspective_texturing;
    int32_t cpu_mode;
    float tolerance;
    int32_t position_fallback;
    int32_t preserve_projection;
    int32_t mod_only;
} PsxPgxpSessionSettings;

typedef struct PsxPgxpSessionReport {
    int32_t geometry_setting;
    int32_t texturing_setting;
    int32_t cpu_mode_setting;
    int32_t env_geometry_correction;   /* PSX_GEOMETRY_CORRECTION: -1 unset, else 0/1 */
    int32_t env_perspective_texturing; /* PSX_PERSPECTIVE_TEXTURING */
    int32_t env_cpu_mode;              /* PSX_PGXP_CPU_MODE */
    int32_t env_culling;               /* PSX_PGXP_CULLING */
    int32_t mod_request;
    int32_t mod_cpu_mode;
    int32_t mod_culling;
    int32_t mod_only;
} PsxPgxpSessionReport;

typedef struct PsxPgxpFeaturePair {
    int32_t first;
    int32_t second;
} PsxPgxpFeaturePair;

/* {geometry, texturing} and {cpu_mode, culling}. */
typedef struct PsxPgxpSessionResult {
    PsxPgxpFeaturePair geometry_texturing;
    PsxPgxpFeaturePair cpu_culling;
} PsxPgxpSessionResult;

void psx_pgxp_session_reset(void);
PsxPgxpSessionResult psx_pgxp_session_arm(const PsxPgxpSessionSettings* settings,
                                          PsxPgxpSessionReport* report);

/* Ordering-table hints. */
uint32_t psx_nd_note_wood_batch_ot(uint32_t address);
uint32_t psx_nd_note_wood_batch_ot_tagged(uint32_t address, uint32_t tag);
uint32_t psx_nd_wood_batch_ot(void);
uint32_t psx_nd_note_sibling_ot_hint(uint32_t address);
uint32_t psx_nd_sibling_ot_hint(void);

#ifdef __cplusplus
}
#endif

#endif
