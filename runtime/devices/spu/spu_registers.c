/* SPU register window 0x1F801C00-0x1F801FFF as the guest bus sees it: reads with the live values
 * that replace stored registers (volumes in use, ADSR levels, ENDX, status), writes with their side
 * effects (sweep latches, key on/off, reverb base, transfer address and FIFO, IRQ acknowledge), and
 * the sound-RAM words of DMA channel 4. Every write is stored unchanged in the register file. */
#include "spu_internal.h"

#include "audio_trace.h"

/* Translates bus addresses into register-file entries and live state in g_spu. Each voice takes 16
   bytes from the base, so voice and register number come from address bits; from the main volume
   upward a switch picks the special cases. Writes store the value first and act on it afterwards,
   while reads fall back to the stored value when no live one replaces it. The FIFO and both DMA
   directions share transfer_addr, and each checks the interrupt address before touching sound RAM. */
static int16_t voice_volume_in_use(int voice, int right) {
    return spu_volume_in_use(spu_voice_reg(voice, right ? SPU_V_VOL_R : SPU_V_VOL_L),
                             &g_spu.sweep_voice_env[voice][right]);
}

static uint16_t status_register(void) {
    uint16_t ctrl = spu_reg_at(SPU_A_CTRL);
    uint16_t s = (uint16_t)(ctrl & 0x3Fu);
    if (g_spu.irq_flag) s |= 0x40u;
    /* Control bit 5 appears twice: control 0x8020 with no interrupt pending gives 0xA0 from these
       steps. */
    if (ctrl & 0x20u) s |= 0x80u;
    /* Bit 11 tells which half of the capture buffers is being written. */
    if (g_spu.capture_pos >= 0x200u) s |= 0x800u;
    return s;
}

uint16_t spu_read(uint32_t address) {
    /* This window lies above SPU_REG_END, so it must be tested before the range check. Each voice
       has four bytes, left then right: 0x1F801E06 is voice 1, right. */
    if (address >= SPU_A_VOICE_VOL_CUR && address <= SPU_A_VOICE_VOL_CUR_END)
        return (uint16_t)voice_volume_in_use((int)((address - SPU_A_VOICE_VOL_CUR) >> 2),
                                             (address >> 1) & 1);
    if (address < SPU_REG_BASE || address > SPU_REG_END) return 0;
    /* Odd addresses select the halfword that contains them; the case labels below are all even. */
    address &= ~1u;
    switch (address) {
    case SPU_A_STAT: return status_register();
    case SPU_A_CUR_MAIN_L:
        return (uint16_t)spu_volume_in_use(spu_reg_at(SPU_A_MAIN_VOL_L), &g_spu.sweep_main_env[0]);
    case SPU_A_CUR_MAIN_R:
        return (uint16_t)spu_volume_in_use(spu_reg_at(SPU_A_MAIN_VOL_R), &g_spu.sweep_main_env[1]);
    /* A fixed volume reads back as written, unlike the current-volume registers above: 0x3000 here
       reads as 0x6000 there. */
    case SPU_A_MAIN_VOL_L:
    case SPU_A_MAIN_VOL_R: {
        int side = address == SPU_A_MAIN_VOL_R;
        uint16_t reg = spu_reg_at(address);
        return (reg & 0x8000u) ? (uint16_t)g_spu.sweep_main_env[side].level : reg;
    }
    case SPU_A_ENDX_LO: return (uint16_t)(g_spu.endx_latch & 0xFFFFu);
    case SPU_A_ENDX_HI: return (uint16_t)((g_spu.endx_latch >> 16) & 0xFFu);
    default: break;
    }
    /* For 0x1F801C2A the offset 0x2A gives voice 2, register 5. */
    if (address < SPU_A_MAIN_VOL_L) {
        int voice = (int)((address - SPU_REG_BASE) >> 4);
        int reg = (int)((address >> 1) & 7u);
        if (reg == SPU_V_VOL_L || reg == SPU_V_VOL_R) {
            uint16_t stored = spu_voice_reg(voice, reg);
            /* The register number doubles as the sweep index, because the left volume is register
               0 and the right is register 1. */
            return (stored & 0x8000u) ? (uint16_t)g_spu.sweep_voice_env[voice][reg].level : stored;
        }
        if (reg == SPU_V_ADSR_LEVEL) return g_spu.voices[voice].env_level;
    }
    return spu_reg_at(address);
}

void spu_write(uint32_t address, uint16_t value) {
    if (address < SPU_REG_BASE || address > SPU_REG_END) return;
    address &= ~1u;
    audio_trace_event(AUDIO_EV_REG, address, value);
    /* Must come before the side effects: spu_irq_check reads the control and IRQ address registers
       from this file, so the cases below would otherwise compare against the old values. */
    g_spu.spu_regs[SPU_REG(address)] = value;
    if (address < SPU_A_MAIN_VOL_L) {
        int voice = (int)((address - SPU_REG_BASE) >> 4);
        int reg = (int)((address >> 1) & 7u);
        /* The mask rounds the repeat address down to 16 bytes: 0x0201 gives 0x1008, kept as
           0x1000. */
        if (reg == SPU_V_REPEAT)
            g_spu.voices[voice].repeat_addr = ((uint32_t)value * 8u) & 0x7FFF0u;
        else if (reg == SPU_V_VOL_L || reg == SPU_V_VOL_R)
            spu_sweep_on_write(value, &g_spu.sweep_voice_env[voice][reg]);
        return;
    }
    switch (address) {
    case SPU_A_MAIN_VOL_L: spu_sweep_on_write(value, &g_spu.sweep_main_env[0]); break;
    case SPU_A_MAIN_VOL_R: spu_sweep_on_write(value, &g_spu.sweep_main_env[1]); break;
    case SPU_A_KON_LO:
        g_spu.kon_latch = (g_spu.kon_latch & 0xFFFF0000u) | value;
        /* Only the half just written is passed on, not the whole latch, so a write to one half
           does not key on voices of the other again. */
        key_on(value);
        break;
    case SPU_A_KON_HI:
        g_spu.kon_latch = (g_spu.kon_latch & 0xFFFFu) | (uint32_t)value << 16;
        /* Only the low 8 bits name voices here, 16 to 23; the latch keeps the full value. */
        key_on(((uint32_t)value & 0xFFu) << 16);
        break;
    case SPU_A_KOFF_LO:
        g_spu.koff_latch = (g_spu.koff_latch & 0xFFFF0000u) | value;
        spu_key_off(value);
        break;
    case SPU_A_KOFF_HI:
        g_spu.koff_latch = (g_spu.koff_latch & 0xFFFFu) | (uint32_t)value << 16;
        spu_key_off(((uint32_t)value & 0xFFu) << 16);
        break;
    /* Writing the base also moves the current reverb position to it, in bytes. */
    case SPU_A_REV_BASE: g_spu.rev_cur = (uint32_t)value * 8u; break;
    case SPU_A_XFER_ADDR:
        /* The register counts 8-byte units, and setting the address alone can already match the
           IRQ address. */
        g_spu.transfer_addr = (uint32_t)value * 8u;
        spu_irq_check(g_spu.transfer_addr, 2u);
        break;
    case SPU_A_XFER_FIFO:
        spu_irq_check(g_spu.transfer_addr, 2u);
        if (g_spu.transfer_addr + 1u <= 0x7FFFFu) {
            g_spu.spu_ram[g_spu.transfer_addr] = (uint8_t)(value & 0xFFu);
            g_spu.spu_ram[g_spu.transfer_addr + 1u] = (uint8_t)(value >> 8);
        }
        /* The address wraps at 512 KiB: after 0x7FFFE comes 0. */
        g_spu.transfer_addr = (g_spu.transfer_addr + 2u) & 0x7FFFFu;
        break;
    case SPU_A_CTRL:
        /* Clearing the enable bit drops the flag, and only then can a later match raise the
           interrupt again. With the bit set, the current transfer address is compared at once. */
        if (!(value & SPU_CTRL_IRQ_ENABLE))
            g_spu.irq_flag = 0; /* acknowledge */
        else
            spu_irq_check(g_spu.transfer_addr, 2u);
        break;
    case SPU_A_IRQ_ADDR: spu_irq_check(g_spu.transfer_addr, 2u); break;
    default: break;
    }
}

void spu_dma_write(uint32_t word) {
    uint32_t a = g_spu.transfer_addr;
    spu_irq_check(a, 4u);
    /* A word that would cross the end of sound RAM is dropped. */
    if (a + 3u <= 0x7FFFFu) {
        g_spu.spu_ram[a] = (uint8_t)word;
        g_spu.spu_ram[a + 1u] = (uint8_t)(word >> 8);
        g_spu.spu_ram[a + 2u] = (uint8_t)(word >> 16);
        g_spu.spu_ram[a + 3u] = (uint8_t)(word >> 24);
    }
    /* Advances even when the word was dropped, so the address stays in step with the words sent:
       0x7FFFE stores nothing and moves to 2. */
    g_spu.transfer_addr = (a + 4u) & 0x7FFFFu;
}

uint32_t spu_dma_read(void) {
    uint32_t a = g_spu.transfer_addr;
    spu_irq_check(a, 4u);
    /* Stays zero for a word that would cross the end of sound RAM; the address still advances.
       Bytes are joined lowest first, matching spu_dma_write. */
    uint32_t word = 0;
    if (a + 3u <= 0x7FFFFu)
        word = (uint32_t)g_spu.spu_ram[a] | (uint32_t)g_spu.spu_ram[a + 1u] << 8 |
               (uint32_t)g_spu.spu_ram[a + 2u] << 16 | (uint32_t)g_spu.spu_ram[a + 3u] << 24;
    g_spu.transfer_addr = (a + 4u) & 0x7FFFFu;
    return word;
}

/* Each DMA call moves its word at once, so there is no busy state to report. */
int spu_dma_ready(void) { return 1; }
