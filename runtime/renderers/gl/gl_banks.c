/* Mods' replacement texture banks in the OpenGL renderer: one R16UI texture per bank, made from
 * the mod runtime's texels the first time the bank is selected and kept until shutdown. The
 * selection is latched into the textured batch key, so the batch that holds a bank's triangles
 * is drawn with that bank even after the GPU decoder has selected none again. */
#include "gl_internal.h"
#include "mod_texture_banks.h"

#define GL_BANKS 65536

/* Indexed by bank number; index 0 (no bank) is never used. */
static GLuint s_bank_tex[GL_BANKS];

int gl_renderer_texture_banks_supported(void) { return gl_rs.raster_ok && !gl_rs.cpu_auth_dual; }

/* Creates bank n's texture from the mod runtime's texels; 0 when there are none or GL fails. */
static GLuint make_bank_texture(uint32_t n) {
    int w = 0, h = 0;
    const uint16_t* texels = mod_texture_bank_pixels(n, &w, &h);
    if (!texels || w <= 0 || h <= 0) return 0;
    while (glGetError() != GL_NO_ERROR) {}
    GLint align = 4, row_length = 0, bound = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &align);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R16UI, w, h, 0, GL_RED_INTEGER, GL_UNSIGNED_SHORT, texels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, align);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
    glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
    if (t == 0 || glGetError() != GL_NO_ERROR) {
        if (t) glDeleteTextures(1, &t);
        return 0;
    }
    return t;
}

static int select_bank(int bank, int live_clut) {
    gl_rs.bank_live_clut = 0;
    const uint32_t n = (uint32_t)bank & 0xFFFFu;
    if (n == 0) {
        gl_rs.bank_tex = 0;
        return 1;
    }
    if (!gl_rs.raster_ok || gl_rs.cpu_auth_dual) return 0;
    /* A bank the mod runtime could not supply leaves nothing behind: the next call asks again. */
    if (!s_bank_tex[n]) s_bank_tex[n] = make_bank_texture(n);
    if (!s_bank_tex[n]) return 0;
    gl_rs.bank_tex = s_bank_tex[n];
    gl_rs.bank_live_clut = live_clut;
    return 1;
}

int gl_renderer_select_texture_bank(int bank) { return select_bank(bank, 0); }
int gl_renderer_select_texture_bank_live_clut(int bank) { return select_bank(bank, 1); }

void gl_banks_delete(void) {
    for (int i = 1; i < GL_BANKS; ++i) {
        if (s_bank_tex[i] && gl_rs.ctx) glDeleteTextures(1, &s_bank_tex[i]);
        s_bank_tex[i] = 0;
    }
    gl_rs.bank_tex = 0;
    gl_rs.bank_live_clut = 0;
    gl_rs.tb_bank_tex = 0;
    gl_rs.tb_bank_live_clut = 0;
}
