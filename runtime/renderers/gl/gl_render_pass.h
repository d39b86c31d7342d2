/* The OpenGL side of render passes: whether passes can run, how many in-between images to plan
 * for the next guest frame, the protection of the GPU's VRAM while a pass draws, the capture of
 * each pass's picture into an image generation, and the presents from those images. */
#ifndef GL_RENDER_PASS_H
#define GL_RENDER_PASS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GlPassDiag {
    uint64_t promotions, presents, blends, expired, unmatched, early, cost_us, frame_images, late,
        cost_rewarms;
} GlPassDiag;

void gl_renderer_pass_force_refuse(int on);
/* 0 available; 1 no context or GPU raster, interpolation off or suspended, source not
 * flip-aware or no guest rate; 2 dual-raster mode or the refusal switch; 6 no capture yet. */
int gl_renderer_pass_unavailable(void);
int gl_renderer_pass_ready(void);
uint32_t gl_renderer_pass_plan(int frames, int offset, uint32_t* phases, uint32_t capacity,
                               uint32_t* raw);
int gl_renderer_pass_begin(int x, int y, int w, int h, int new_generation, int frames, int reuse);
void gl_renderer_pass_end(uint32_t phase, int keep);
void gl_renderer_pass_note_cost(double ticks);
void gl_renderer_pass_service_presents(void);
uint64_t gl_renderer_pass_leaks(void);
int gl_renderer_pass_verify_vram(void);
void gl_renderer_pass_diag(GlPassDiag* out);
uint64_t gl_renderer_pass_journaled(void);
uint64_t gl_renderer_pass_backups_reused(void);
uint32_t gl_renderer_pass_image_textures(uint64_t* bytes);
void gl_renderer_pass_dump_arm(const char* folder, int count);

#ifdef __cplusplus
}
#endif

#endif
