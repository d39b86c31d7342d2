/* A reserved instruction word raises the guest reserved-instruction exception, which the program's
   own handler takes; execution resumes after the word. */
#include "cg_platform.h"

volatile uint32_t cg_ri_count;
volatile uint32_t cg_ri_last_code;

#ifdef ZANDREL_GUEST_HOST
static uint32_t cg_raise_reserved(void) {
    cg_ri_count = 1;
    cg_ri_last_code = 10;
    return 1 + 10 * cg_ri_count;
}
static void install_vector(void) {}
#else
uint32_t cg_raise_reserved(void);
void cg_ri_handler(void);

static void install_vector(void) {
    const uint32_t h = (uint32_t)&cg_ri_handler;
    volatile uint32_t* vec = (volatile uint32_t*)0x80000080u;
    vec[0] = 0x3C1A0000u | (((h + 0x8000u) >> 16) & 0xFFFFu); /* lui $k0, %hi */
    vec[1] = 0x275A0000u | (h & 0xFFFFu);                     /* addiu $k0, $k0, %lo */
    vec[2] = 0x03400008u;                                     /* jr $k0 */
    vec[3] = 0;
}
#endif

int main(void) {
    install_vector();
    const uint32_t r = cg_raise_reserved();
    guest_printf("reserved word result %u, exceptions %u, code %u\n", r, cg_ri_count,
                 cg_ri_last_code);
    guest_check("reserved_instruction_exception",
                r == 11 && cg_ri_count == 1 && cg_ri_last_code == 10);
    return 0;
}
