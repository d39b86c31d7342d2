/* Host runner of the GTE guest program: runs the recompiled program on the machine core, takes
 * the result buffer whose address it returns, then runs the same inputs and commands through the
 * host GTE entry points on a separate CPU record and compares every word; a few results are also
 * checked against values worked out by hand. Prints "PASS gte guest" or FAIL lines. */
#include <stdio.h>
#include <string.h>

#include "cpu_state.h"
#include "gte_guest_cases.h"
#include "harness_runtime.h"
#include "psx_guest_tty.h"
#include "psx_memory.h"

/* Both macros expand the same command list, so index k names the same command in kCommandNames and
   kCommandWords; describe and the anchor search depend on that. */
#define NAME_OF(name, word) #name,
#define WORD_OF(name, word) (word),
static const char* const kCommandNames[] = {GTE_GUEST_COMMANDS(NAME_OF)};
static const uint32_t kCommandWords[] = {GTE_GUEST_COMMANDS(WORD_OF)};

#define REG_OF(n) n,
/* 28 register numbers in the order of the guest's loads. The element type is one byte, so sizeof
   kWrittenData is also the number of entries. */
static const uint8_t kWrittenData[] = {GTE_GUEST_LWC2_REGS(REG_OF) GTE_GUEST_MTC2_REGS(REG_OF)};

/* Results of case 0 worked out by hand: RTPS of (-100, -100, 0) rotates and translates to
 * (13, -150, 2050) and projects to (162, 96); SQR of IR (0x400, -0x300, 0x1000) gives
 * (256, 144, 4096). */
typedef struct Anchor {
    /* Must match a name in kCommandNames exactly; main looks it up by string. */
    const char* command;
    int reg;
    uint32_t value;
} Anchor;
/* The SQR values are squares shifted right by 12: 0x300 * 0x300 = 589824, and 589824 / 4096 = 144. */
static const Anchor kAnchors[] = {
    {"RTPS", 25, 13u},
    {"RTPS", 26, (uint32_t)-150},
    {"RTPS", 27, 2050u},
    {"RTPS", 19, 2050u},
    {"RTPS", 14, GTE_GUEST_PAIR(162, 96)},
    {"SQR", 25, 256u},
    {"SQR", 26, 144u},
    {"SQR", 27, 4096u},
    {"SQR", 9, 256u},
};

static uint32_t s_expected[GTE_GUEST_RESULT_WORDS];

/* Fills s_expected in the layout of the guest's buffer. Control registers are loaded once per
   case, but the data registers are loaded again before each command, because a command overwrites
   some of them and its results must not feed the next one. */
static void host_reference(void) {
    static CPUState ref;
    uint32_t* out = s_expected + GTE_GUEST_HEADER_WORDS;
    size_t i, k, r;
    memset(&ref, 0, sizeof ref);
    for (i = 0; i < GTE_GUEST_CASE_COUNT; ++i) {
        const GteGuestCase* c = &gte_guest_cases[i];
        for (r = 0; r < 32; ++r) gte_write_ctrl(&ref, (uint32_t)r, c->ctrl[r]);
        /* The expected words are what the registers read back as, not what was written: H written
           as 0xFFFF comes back sign-extended. */
        for (r = 0; r < 32; ++r) out[r] = gte_read_ctrl(&ref, (uint32_t)r);
        out += 32;
        for (k = 0; k < GTE_GUEST_COMMAND_COUNT; ++k) {
            for (r = 0; r < sizeof kWrittenData; ++r)
                gte_write_data(&ref, kWrittenData[r], c->data[kWrittenData[r]]);
            /* Clears the ready time so that none left by the previous command carries into this
               one. */
            ref.gte_ready_cycle = 0;
            gte_execute(&ref, kCommandWords[k] & 0x1FFFFFFu);
            for (r = 0; r < 32; ++r) out[r] = gte_read_data(&ref, (uint32_t)r);
            out[32] = gte_read_ctrl(&ref, 31);
            out += GTE_GUEST_BLOCK_WORDS;
        }
    }
    s_expected[0] = GTE_GUEST_MAGIC;
    s_expected[1] = GTE_GUEST_CASE_COUNT;
    s_expected[2] = GTE_GUEST_COMMAND_COUNT;
    /* The header ends with the total length in words: 7 cases of 32 + 29 * 33 = 989 words plus 4
       header words give 6927. */
    s_expected[3] = (uint32_t)(out - s_expected);
}

/* Turns a word index back into its place in the layout. Word 1026 is 1022 past the header, so case
   1, offset 33; less the 32 control words that is 1, data register 1 of RTPS. */
static void describe(size_t word, char* buf, size_t size) {
    size_t in_case, c;
    if (word < GTE_GUEST_HEADER_WORDS) {
        snprintf(buf, size, "header word %zu", word);
        return;
    }
    c = (word - GTE_GUEST_HEADER_WORDS) / GTE_GUEST_CASE_WORDS;
    in_case = (word - GTE_GUEST_HEADER_WORDS) % GTE_GUEST_CASE_WORDS;
    if (in_case < 32) {
        snprintf(buf, size, "case %zu control register %zu read back", c, in_case);
        return;
    }
    in_case -= 32;
    if (in_case % GTE_GUEST_BLOCK_WORDS == 32)
        snprintf(buf, size, "case %zu %s FLAG", c, kCommandNames[in_case / GTE_GUEST_BLOCK_WORDS]);
    else
        snprintf(buf, size, "case %zu %s data register %zu", c,
                 kCommandNames[in_case / GTE_GUEST_BLOCK_WORDS], in_case % GTE_GUEST_BLOCK_WORDS);
}

/* Builds the word from bytes, least significant first, so neither the host's byte order nor the
   pointer's alignment matters. */
static uint32_t le32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* Returns 0 on a pass, 1 when results are wrong or the buffer is out of range, and 2 when the
   program could not be started. */
int main(int argc, char** argv) {
    static CPUState cpu;
    uint32_t entry = 0, address, offset;
    uint8_t tty[PSX_GUEST_TTY_RING_BYTES];
    const uint8_t* ram;
    size_t i, n, mismatches = 0, nonzero = 0;
    if (argc != 2) {
        fprintf(stderr, "usage: %s <program.exe>\n", argv[0]);
        return 2;
    }
    if (!harness_boot(&cpu, argv[1], &entry)) return 2;
    harness_run_from(&cpu, entry);
    n = psx_guest_tty_snapshot(tty, sizeof tty, NULL);
    fwrite(tty, 1, n, stdout);

    /* Register 2 is v0, which holds a MIPS function's return value. The mask drops the segment
       bits, so 0x80010000 becomes RAM offset 0x10000. */
    address = cpu.gpr[2];
    offset = address & 0x1FFFFFFFu;
    if (offset + (uint64_t)GTE_GUEST_RESULT_WORDS * 4u > PSX_RAM_2MB || (offset & 3u) != 0) {
        printf("FAIL gte guest: result buffer address 0x%08X is outside main RAM\n",
               (unsigned)address);
        return 1;
    }
    ram = memory_get_ram_ptr() + offset;
    host_reference();
    for (i = 0; i < GTE_GUEST_RESULT_WORDS; ++i) {
        const uint32_t got = le32(ram + 4 * i);
        nonzero += s_expected[i] != 0;
        if (got != s_expected[i]) {
            /* Only the first 20 differences are printed, but all are counted. */
            if (++mismatches <= 20) {
                char where[96];
                describe(i, where, sizeof where);
                printf("FAIL gte guest: %s: guest 0x%08X, host 0x%08X\n", where, (unsigned)got,
                       (unsigned)s_expected[i]);
            }
        }
    }
    /* The word comparison shows only that guest and host agree; the anchors also tie the host's
       results for case 0 to independent values. */
    for (i = 0; i < sizeof kAnchors / sizeof kAnchors[0]; ++i) {
        const Anchor* a = &kAnchors[i];
        size_t k = 0;
        uint32_t v;
        while (k < GTE_GUEST_COMMAND_COUNT && strcmp(kCommandNames[k], a->command) != 0) ++k;
        if (k == GTE_GUEST_COMMAND_COUNT) {
            printf("FAIL gte guest: no command %s in the list\n", a->command);
            ++mismatches;
            continue;
        }
        /* Case 0 starts right after the header. For SQR, k is 22, so register 26 is word 4 + 32 +
           22 * 33 + 26 = 788. */
        v = s_expected[GTE_GUEST_HEADER_WORDS + 32 + k * GTE_GUEST_BLOCK_WORDS + (size_t)a->reg];
        if (v != a->value) {
            printf("FAIL gte guest: host %s data register %d is 0x%08X, worked out 0x%08X\n",
                   a->command, a->reg, (unsigned)v, (unsigned)a->value);
            ++mismatches;
        }
    }
    if (mismatches) {
        printf("FAIL gte guest: %zu of %zu words differ\n", mismatches,
               (size_t)GTE_GUEST_RESULT_WORDS);
        return 1;
    }
    printf("%zu result words agree (%zu non-zero)\n", (size_t)GTE_GUEST_RESULT_WORDS, nonzero);
    printf("PASS gte guest\n");
    return 0;
}
