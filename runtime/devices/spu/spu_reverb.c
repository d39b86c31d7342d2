/* SPU reverb: the work area at the top of sound RAM (from the base register to the end), its
 * address-register access with the circular current position, the reflection / comb / two
 * all-pass network of one step, and the half-rate schedule that runs a step every second frame. */
#include "spu_internal.h"

#define V(addr) ((int32_t)(int16_t)spu_reg_at(addr))
#define U(addr) ((uint32_t)spu_reg_at(addr))

/* Products of the network are each shifted on their own, as the hardware's 16x16 multipliers do. */
static int32_t mul15(int64_t a, int64_t b) { return (int32_t)((a * b) >> 15); }

static uint32_t work_address(uint32_t reg_address, int32_t offset) {
    int64_t base = (int64_t)U(SPU_A_REV_BASE) * 8;
    int64_t size = (int64_t)SPU_RAM_BYTES - base;
    int64_t rel = (int64_t)U(reg_address) * 8 + (int64_t)g_spu.rev_cur + offset - base;
    if (rel < 0 || rel >= size) { /* the division only where the address wraps */
        rel %= size;
        if (rel < 0) rel += size;
    }
    return (uint32_t)(base + rel) & ~1u;
}

int16_t rev_read(uint32_t reg_address, int32_t offset) {
    uint32_t a = work_address(reg_address, offset);
    spu_irq_check(a, 2u);
    return (int16_t)(uint16_t)(g_spu.spu_ram[a] | g_spu.spu_ram[a + 1] << 8);
}

void rev_write(uint32_t reg_address, int32_t value) {
    uint32_t a = work_address(reg_address, 0);
    uint16_t v = (uint16_t)spu_clamp16(value);
    spu_irq_check(a, 2u);
    g_spu.spu_ram[a] = (uint8_t)(v & 0xFFu);
    g_spu.spu_ram[a + 1] = (uint8_t)(v >> 8);
}

/* One same-side or cross reflection: [dst] <- p + vLIN * (in + vWALL * q - p). */
static void reflect(uint32_t dst, uint32_t src, int32_t in, int w) {
    int32_t p = rev_read(dst, -2);
    int32_t q = rev_read(src, 0);
    if (w) rev_write(dst, p + mul15(V(0x1F801DC4u), (int64_t)in + mul15(V(0x1F801DCEu), q) - p));
}

/* One all-pass stage on one side: returns the stage output before clamping. */
static int32_t all_pass(uint32_t reg, int32_t in, int32_t volume, int32_t delay, int w) {
    int32_t a = in - mul15(volume, rev_read(reg, -delay));
    if (w) rev_write(reg, a);
    int32_t tap = rev_read(reg, -delay);
    return tap + mul15(volume, spu_clamp16(a));
}

static void advance_position(void) {
    uint32_t base = U(SPU_A_REV_BASE) * 8u;
    uint32_t next = (g_spu.rev_cur + 2u) & 0x7FFFEu;
    g_spu.rev_cur = next < base ? base : next;
}

/* A step that writes nothing, whose output volume is zero and whose reads cannot raise the
 * interrupt leaves nothing behind but the moved position and a zero output. */
static int step_is_silent(int write_enable) {
    uint16_t ctrl = spu_reg_at(SPU_A_CTRL);
    return !write_enable && V(SPU_A_REV_VOL_L) == 0 && V(SPU_A_REV_VOL_R) == 0 &&
           (!(ctrl & SPU_CTRL_IRQ_ENABLE) || g_spu.irq_flag);
}

void reverb_step(int32_t in_l, int32_t in_r, int write_enable) {
    int w = write_enable;
    if (step_is_silent(w)) {
        g_spu.rev_out_l = 0;
        g_spu.rev_out_r = 0;
        advance_position();
        return;
    }
    int32_t l = mul15(in_l, V(0x1F801DFCu));
    int32_t r = mul15(in_r, V(0x1F801DFEu));
    reflect(0x1F801DD4u, 0x1F801DE0u, l, w); /* same side */
    reflect(0x1F801DD6u, 0x1F801DE2u, r, w);
    reflect(0x1F801DE4u, 0x1F801DF2u, l, w); /* cross */
    reflect(0x1F801DE6u, 0x1F801DF0u, r, w);

    int32_t cl = mul15(rev_read(0x1F801DD8u, 0), V(0x1F801DC6u)) +
                 mul15(rev_read(0x1F801DDCu, 0), V(0x1F801DC8u)) +
                 mul15(rev_read(0x1F801DE8u, 0), V(0x1F801DCAu)) +
                 mul15(rev_read(0x1F801DECu, 0), V(0x1F801DCCu));
    int32_t cr = mul15(rev_read(0x1F801DDAu, 0), V(0x1F801DC6u)) +
                 mul15(rev_read(0x1F801DDEu, 0), V(0x1F801DC8u)) +
                 mul15(rev_read(0x1F801DEAu, 0), V(0x1F801DCAu)) +
                 mul15(rev_read(0x1F801DEEu, 0), V(0x1F801DCCu));

    int32_t a1 = (int32_t)(U(0x1F801DC0u) * 8u), a2 = (int32_t)(U(0x1F801DC2u) * 8u);
    int32_t ol = all_pass(0x1F801DF4u, cl, V(0x1F801DD0u), a1, w);
    int32_t or_ = all_pass(0x1F801DF6u, cr, V(0x1F801DD0u), a1, w);
    int32_t pl = all_pass(0x1F801DF8u, ol, V(0x1F801DD2u), a2, w);
    int32_t pr = all_pass(0x1F801DFAu, or_, V(0x1F801DD2u), a2, w);

    g_spu.rev_out_l = mul15(spu_clamp16(pl), V(SPU_A_REV_VOL_L));
    g_spu.rev_out_r = mul15(spu_clamp16(pr), V(SPU_A_REV_VOL_R));
    advance_position();
}

void spu_reverb_frame(int32_t in_l, int32_t in_r, int32_t* out_l, int32_t* out_r) {
    if (g_spu.rev_phase == 0) {
        g_spu.rev_in_hold_l = in_l;
        g_spu.rev_in_hold_r = in_r;
        *out_l = g_spu.rev_out_l;
        *out_r = g_spu.rev_out_r;
        g_spu.rev_phase = 1;
        return;
    }
    int32_t old_l = g_spu.rev_out_l, old_r = g_spu.rev_out_r;
    int32_t l = spu_clamp16((g_spu.rev_in_hold_l + in_l) >> 1);
    int32_t r = spu_clamp16((g_spu.rev_in_hold_r + in_r) >> 1);
    reverb_step(l, r, (spu_reg_at(SPU_A_CTRL) & SPU_CTRL_REVERB_WRITE) != 0);
    *out_l = (old_l + g_spu.rev_out_l) >> 1;
    *out_r = (old_r + g_spu.rev_out_r) >> 1;
    g_spu.rev_phase = 0;
}
