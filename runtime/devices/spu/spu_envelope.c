/* SPU envelope generator: the one rate/step rule shared by the ADSR envelope of every voice and
 * by the voice and main volume sweeps, the volume-in-use of a volume register, and the ADSR phase
 * machine. Pure arithmetic on the SPU state record; called from the mixer and register writes. */
#include "spu_internal.h"

void spu_envelope_step(int rate, int decreasing, int exponential, int release_mode, int32_t* level,
                       uint32_t* counter) {
    int32_t level_now = *level;
    int32_t step = decreasing ? -8 + (rate & 3) : 7 - (rate & 3);
    uint32_t increment = 0x8000u;
    if (rate < 44) step *= 1 << (11 - (rate >> 2));
    if (rate >= 48) {
        int shift = (rate >> 2) - 11;
        increment = shift >= 16 ? 0u : 0x8000u >> shift;
    }
    if (exponential && decreasing) step = (step * level_now) >> 15;
    if (exponential && !decreasing && level_now >= 0x6000) {
        if (rate < 40) {
            step >>= 2;
        } else if (rate < 44) {
            step >>= 1;
            increment = 0x4000u;
        } else {
            increment >>= 2;
        }
    }
    /* Rate 127 is the hardware's "never"; the release phase also stalls at rate 124. */
    if (increment == 0 && rate != 127 && (!release_mode || rate <= 120)) increment = 1;
    uint32_t next = *counter + increment;
    if (!(next & 0x8000u)) {
        *counter = next;
        return;
    }
    *counter = 0;
    level_now += step;
    *level = level_now < 0 ? 0 : level_now > 0x7FFF ? 0x7FFF : level_now;
}

int16_t spu_volume_in_use(uint16_t reg, const SpuSweepEnv* env) {
    if (reg & 0x8000u) return env->level;
    return (int16_t)(uint16_t)(reg * 2u);
}

void spu_sweep_step(uint16_t reg, SpuSweepEnv* env) {
    if (!(reg & 0x8000u)) return;
    int rate = reg & 0x7F;
    int exponential = (reg >> 14) & 1;
    int decreasing = (reg >> 13) & 1;
    int negative = (reg >> 12) & 1;
    int32_t stored = env->level;
    /* The envelope runs on a magnitude; a negative-phase sweep keeps the negated value. */
    int32_t magnitude;
    if (negative)
        magnitude = stored >= 0 ? 0 : stored == -32768 ? 0x7FFF : -stored;
    else
        magnitude = stored < 0 ? 0 : stored;
    spu_envelope_step(rate, decreasing, exponential, 0, &magnitude, &env->counter);
    env->level = (int16_t)(negative ? -magnitude : magnitude);
}

void spu_sweep_on_write(uint16_t reg, SpuSweepEnv* env) {
    env->counter = 0;
    if (!(reg & 0x8000u)) env->level = (int16_t)(uint16_t)(reg * 2u);
}

void spu_adsr_step(int k) {
    SpuVoice* v = &g_spu.voices[k];
    uint32_t adsr =
        (uint32_t)spu_voice_reg(k, SPU_V_ADSR_LO) | (uint32_t)spu_voice_reg(k, SPU_V_ADSR_HI) << 16;
    int32_t level = v->env_level;
    uint32_t counter = (uint32_t)v->env_counter;
    if (v->env_phase == SPU_ENV_ATTACK && level == 0x7FFF) v->env_phase = SPU_ENV_DECAY;
    switch (v->env_phase) {
    case SPU_ENV_ATTACK:
        spu_envelope_step((int)((adsr >> 8) & 0x7F), 0, (int)((adsr >> 15) & 1), 0, &level,
                          &counter);
        break;
    case SPU_ENV_DECAY: {
        int32_t before = level;
        spu_envelope_step((int)(4 * ((adsr >> 4) & 0xF)), 1, 1, 0, &level, &counter);
        if (level != before && level < (int32_t)(((adsr & 0xF) + 1) * 0x800u))
            v->env_phase = SPU_ENV_SUSTAIN;
        break;
    }
    case SPU_ENV_SUSTAIN:
        spu_envelope_step((int)((adsr >> 22) & 0x7F), (int)((adsr >> 30) & 1),
                          (int)((adsr >> 31) & 1), 0, &level, &counter);
        break;
    default:
        spu_envelope_step((int)(4 * ((adsr >> 16) & 0x1F)), 1, (int)((adsr >> 21) & 1), 1, &level,
                          &counter);
        break;
    }
    v->env_level = (uint16_t)level;
    v->env_counter = (int32_t)counter;
    if (v->env_phase == SPU_ENV_RELEASE && level == 0) v->active = 0;
}
