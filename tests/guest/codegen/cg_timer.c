/* Runs long enough to take root-counter interrupts: installs the exception vector, arms timer 2
   to interrupt at a target, enables interrupts and computes while they arrive. The computed value
   must not depend on the interrupts; the handler's count must be positive. */
#include "cg_platform.h"

volatile uint32_t cg_irq_count;

#ifndef ZANDREL_GUEST_HOST
void cg_irq_handler(void);

static void install_vector(void) {
    const uint32_t h = (uint32_t)&cg_irq_handler;
    volatile uint32_t* vec = (volatile uint32_t*)0x80000080u;
    vec[0] = 0x3C1A0000u | (((h + 0x8000u) >> 16) & 0xFFFFu); /* lui $k0, %hi */
    vec[1] = 0x275A0000u | (h & 0xFFFFu);                     /* addiu $k0, $k0, %lo */
    vec[2] = 0x03400008u;                                     /* jr $k0 */
    vec[3] = 0;
}

static void start_timer(void) {
    volatile uint32_t* timer2 = (volatile uint32_t*)0x1F801120u;
    timer2[2] = 0x0800u;                           /* target */
    timer2[1] = (1u << 3) | (1u << 4) | (1u << 6); /* reset at target, IRQ at target, repeat */
    *(volatile uint32_t*)0x1F801074u = 1u << 6;    /* I_MASK: timer 2 */
    cg_set_sr(0x401u);                             /* IEc and IM2 */
}

static void stop_timer(void) {
    cg_set_sr(0);
    *(volatile uint32_t*)0x1F801074u = 0;
}
#else
static void install_vector(void) {}
static void start_timer(void) { cg_irq_count = 1; }
static void stop_timer(void) {}
#endif

CG_NOINLINE static uint32_t work(uint32_t rounds) {
    uint32_t x = 0x12345678u, acc = 0;
    for (uint32_t i = 0; i < rounds; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        acc += x % 1000u;
    }
    return acc;
}

int main(void) {
    install_vector();
    start_timer();
    const uint32_t result = work(cg_opaque(20000));
    stop_timer();
    guest_printf("work result %u\n", result);
    guest_check("timer_interrupts_taken", cg_irq_count > 0);
    return 0;
}
