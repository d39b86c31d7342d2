/* SPU interrupt and capture buffers: every sound-RAM access made while the IRQ enable bit is set
 * is compared, 8-byte unit by unit, with the IRQ address; the first match raises interrupt line 9
 * until the guest acknowledges. The four capture buffers (CD left/right, voices 1 and 3) are the
 * first 4 KiB of sound RAM, written once per rendered frame. */
#include "spu_internal.h"

#include "interrupts.h"

void spu_irq_check(uint32_t address, uint32_t length) {
    if (length == 0 || !(spu_reg_at(SPU_A_CTRL) & SPU_CTRL_IRQ_ENABLE)) return;
    uint32_t target = spu_reg_at(SPU_A_IRQ_ADDR);
    uint32_t first = address >> 3, last = (address + length - 1u) >> 3;
    for (uint32_t unit = first; unit <= last; ++unit) {
        if (unit != target) continue;
        if (g_spu.irq_flag) return;
        g_spu.irq_flag = 1;
        psx_irq_raise(PSX_IRQ_SPU, (int)(unit * 8u));
        spu_event_record(SPU_EV_IRQ, 255, unit * 8u);
        return;
    }
}

void capture_write(uint32_t offset, int16_t sample) {
    uint32_t a = offset & 0x7FFFEu;
    spu_irq_check(a, 2u);
    g_spu.spu_ram[a] = (uint8_t)((uint16_t)sample & 0xFFu);
    g_spu.spu_ram[a + 1] = (uint8_t)((uint16_t)sample >> 8);
}
