/* DMA register file and channel control: DPCR/DICR, channel starts, the channels that move all
 * their words at once (GPU blocks, SPU, PIO, OTC), completions with their DICR flag and IRQ 3
 * rules, cancels, the advance step and the time-to-event queries. */
#include <stdio.h>
#include <string.h>

#include "cpu_state.h"
#include "dma_controller.h"
#include "dma_internal.h"
#include "event_ring.h"
#include "gpu_state.h"
#include "interrupts.h"
#include "psx_fatal.h"
#include "psx_memory.h"

/* Guest writes enter through dma_write_masked, and a CHCR write that covers the start bit ends in
   try_execute or cancel_async_transfer. MDEC, CD-ROM and GPU list transfers are armed there and
   stepped later by dma_advance, while GPU blocks and SPU move their words on the spot and park a
   completion in g_dma.delayed. Transfers finished here meet in dma_complete_transfer, which
   decides on the interrupt. The event queries read the same records to tell when something is next
   due, and maybe_busy lets them and dma_advance return early. */
DmaController g_dma = {.dpcr = 0x07654321u};

/* Bits of DICR the guest writes: 0-6 and 15-23. */
#define DICR_WRITABLE 0x00FF807Fu

void dma_init(void) {
    memset(g_dma.channels, 0, sizeof g_dma.channels);
    g_dma.channels[DMA_CH_OTC].chcr = 2u; /* counts down, fixed */
    memset(g_dma.delayed, 0, sizeof g_dma.delayed);
    memset(g_dma.initiator_pc, 0, sizeof g_dma.initiator_pc);
    g_dma.dpcr = 0x07654321u;
    g_dma.dicr = 0;
    dma_paced_reset();
    dma_gpu_ll_cancel(&g_dma.gpu_walker);
    dma_trace_reset();
    dma_debug_clear_cdrom_history();
    g_dma_exec_depth = 0;
    g_dma_cur_ch = -1;
    dma_note_busy(); /* the next event query settles it from the cleared records */
}

uint32_t dma_start_address(uint32_t madr) { return madr & g_psx_ram_mask & 0x7FFFFCu; }
/* Wraps at the end of RAM instead of running past it. A downward step works as an unsigned sum:
   0x1000 + 0xFFFFFFFC gives 0x0FFC. */
uint32_t dma_next_address(uint32_t address, uint32_t step) {
    return (address + step) & g_psx_ram_mask & 0x7FFFFFu;
}

static uint32_t burst_count(uint32_t bcr) {
    uint32_t bs = bcr & 0xFFFFu;
    return bs ? bs : 0x10000u;
}
/* A zero block amount counts as one block: BCR 0x00040010 gives 16 x 4 = 64 words, 0x00000010
   gives 16. The largest product, 0x10000 x 0xFFFF, still fits 32 bits. */
static uint32_t block_count(uint32_t bcr) {
    uint32_t ba = bcr >> 16;
    return burst_count(bcr) * (ba ? ba : 1u);
}

uint32_t dma_get_dicr(void) { return dma_dicr_read_form(g_dma.dicr); }
uint32_t dma_get_dpcr(void) { return g_dma.dpcr; }

uint32_t dma_read(uint32_t address) {
    if (address == 0x1F8010F0u) return g_dma.dpcr;
    if (address == 0x1F8010F4u) return dma_get_dicr();
    if (address >= 0x1F801080u && address < 0x1F8010F0u) {
        /* Channels sit 16 bytes apart: 0x1F8010A8 is 0x28 past the base, so c is 2 and offset 8
           picks CHCR. The range check above keeps c within 0 to 6. */
        int c = (int)((address - 0x1F801080u) >> 4);
        switch (address & 0xFu) {
        case 0: return g_dma.channels[c].madr;
        case 4: return g_dma.channels[c].bcr;
        case 8:
            if (c == DMA_CH_GPU) dma_gpu_walk_note_chcr_read();
            return g_dma.channels[c].chcr;
        case 12: return 0;
        default: break;
        }
    }
    ++g_io_openbus_reads;
    return 0;
}

void dma_complete_transfer(int c) {
    uint32_t old = g_dma.dicr;
    uint32_t istat_before = i_stat;
    g_dma.channels[c].chcr &= 0xEEFFFFFFu;
    /* The flag needs both the channel's enable and the master enable; otherwise the transfer ends
       silently. For channel 2, bit 18 allows flag bit 26. */
    if ((g_dma.dicr & (1u << (16 + c))) && (g_dma.dicr & DMA_DICR_MASTER)) {
        g_dma.dicr |= 1u << (24 + c);
        /* Raised for the first flag alone. With another flag still unacknowledged, or bit 15 set,
           the line is already high and gives no new edge. */
        if ((old & 0x7F008000u) == 0) psx_irq_raise(PSX_IRQ_DMA, (int)((g_dma.dicr >> 24) & 0x7Fu));
    }
    dma_trace_completion(c, dma_dicr_read_form(old), istat_before);
    event_ring_record_aux(EVENT_RING_DMA_DONE, c, (int)g_dma.channels[c].chcr);
    event_ring_record_aux(EVENT_RING_DEQ, c + 1, (int)g_dma.channels[c].chcr);
}

/* Arms the held-back completion of a channel that moved its words at once, or completes it now
 * during a render pass, whose frozen replay must not leave work pending. */
static void finish_or_delay(int c, uint32_t words, uint32_t cycles) {
    if (g_psx_render_pass_active) {
        dma_complete_transfer(c);
        return;
    }
    g_dma.delayed[c].armed = 1;
    /* dma_advance returns early while maybe_busy is clear, so an armed record without this mark
       could be left waiting. */
    dma_note_busy();
    g_dma.delayed[c].words = words;
    g_dma.delayed[c].cycles_left = cycles;
    event_ring_record_aux(EVENT_RING_DMA_SCHED, c, (int)g_dma.channels[c].chcr);
}

static void run_gpu_block(DmaChannelRegs* ch) {
    uint32_t chcr = ch->chcr;
    uint32_t sync = (chcr >> 9) & 3u;
    uint32_t start = dma_start_address(ch->madr);
    uint32_t step = dma_step(chcr);
    uint32_t n;
    if (sync == 1u) {
        /* Block mode multiplies both BCR halves as they stand; a zero in either gives no words,
           and the test below ends the transfer at once. */
        n = (ch->bcr & 0xFFFFu) * (ch->bcr >> 16);
    } else if (chcr & 1u) {
        n = burst_count(ch->bcr);
    } else {
        dma_complete_transfer(DMA_CH_GPU); /* no data leaves the GPU outside block mode */
        return;
    }
    if (n == 0u) {
        ch->madr = start;
        dma_complete_transfer(DMA_CH_GPU);
        return;
    }
    uint32_t a = start;
    for (uint32_t i = 0; i < n; ++i) {
        if (chcr & 1u) {
            uint32_t word = psx_read_word(a);
            gpu_set_gp0_source(a);
            gpu_write_gp0(word);
        } else {
            psx_write_word(a, gpu_read_gpuread());
        }
        a = dma_next_address(a, step);
    }
    /* MADR ends one step past the last word: 64 words from 0x1000 with a step of 4 leave 0x1100. */
    ch->madr = a;
    finish_or_delay(DMA_CH_GPU, n, n);
}

static void run_spu(DmaChannelRegs* ch, uint32_t words) {
    uint32_t chcr = ch->chcr;
    uint32_t start = dma_start_address(ch->madr);
    uint32_t step = dma_step(chcr);
    uint32_t a = start;
    for (uint32_t i = 0; i < words; ++i) {
        if (chcr & 1u)
            spu_dma_write(psx_read_word(a));
        else
            psx_write_word(a, spu_dma_read());
        a = dma_next_address(a, step);
    }
    audio_trace_event((chcr & 1u) ? 8 : 11, words, start);
    ch->madr = a;
    /* The completion waits 48 cycles a word, so 16 words finish 768 cycles later. The product is
       formed in 64 bits and capped, since a 32-bit one would wrap from 0x05555556 words up and
       finish far too early. */
    uint64_t cycles = (uint64_t)words * 48u;
    finish_or_delay(4, words, cycles > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)cycles);
}

/* No device takes part: words read from RAM are dropped, words written are zero, and the
   completion comes at once. */
static void run_pio(DmaChannelRegs* ch, uint32_t words) {
    uint32_t step = dma_step(ch->chcr);
    uint32_t a = dma_start_address(ch->madr);
    for (uint32_t i = 0; i < words; ++i) {
        if (ch->chcr & 1u)
            (void)psx_read_word(a);
        else
            psx_write_word(a, 0);
        a = dma_next_address(a, step);
    }
    ch->madr = a;
    dma_complete_transfer(5);
}

/* Ordering-table clear: a backwards chain of empty nodes ending in the terminator. */
static void run_otc(DmaChannelRegs* ch) {
    /* Count 4 from 0x100C writes 0x1008 at 0x100C, 0x1004 at 0x1008, 0x1000 at 0x1004 and the
       terminator at 0x1000. Count 1 writes just the terminator. MADR keeps its starting value. */
    uint32_t n = burst_count(ch->bcr);
    uint32_t a = dma_start_address(ch->madr);
    for (uint32_t i = 0; i < n; ++i) {
        psx_write_word(a, i == n - 1u ? 0x00FFFFFFu : ((a - 4u) & 0x00FFFFFFu));
        a = dma_next_address(a, 0xFFFFFFFCu);
    }
    dma_complete_transfer(6);
}

static void try_execute(int c) {
    DmaChannelRegs* ch = &g_dma.channels[c];
    if (!(ch->chcr & DMA_CHCR_START) || !dma_channel_enabled(c)) return;
    /* The OT clear has no device to request it: it waits, busy, for its trigger bit. */
    if (c == DMA_CH_OTC && !(ch->chcr & DMA_CHCR_TRIGGER)) return;
    /* The start consumes the trigger, so it reads 0 while the transfer is still running. */
    ch->chcr &= ~DMA_CHCR_TRIGGER;
    uint32_t sync = (ch->chcr >> 9) & 3u;
    int cd_sector = c == DMA_CH_CDROM && (ch->bcr & 0xFFFFu) == 0u;
    uint32_t words = cd_sector    ? cdrom_dma_sector_word_count()
                     : sync == 1u ? block_count(ch->bcr)
                                  : burst_count(ch->bcr);
    /* Logged before the transfer runs, because OTC, PIO and some GPU starts complete inside this
       call and their completion entry must come second. */
    dma_trace_start(c, words);
    event_ring_record_aux(EVENT_RING_DMA_KICK, c, (int)ch->chcr);
    event_ring_record_aux(EVENT_RING_ENQ, c + 1, (int)words);
    /* A plain burst cannot pass 0x10000 words, so it is exempt from the limit. */
    if ((sync == 1u || cd_sector) && words > DMA_INSANE_WORDS) {
        char reason[160];
        snprintf(reason, sizeof reason,
                 "DMA ch%d insane transfer length 0x%X words (MADR=0x%08X BCR=0x%08X CHCR=0x%08X)",
                 c, words, ch->madr, ch->bcr, ch->chcr);
        psx_fatal_halt(reason);
    }
    g_dma_cur_ch = c;
    g_dma_cur_bcr = ch->bcr;
    /* Kept per channel because paced work goes on after this store; dma_advance brings it back for
       the list walk. */
    g_dma.initiator_pc[c] = g_debug_last_store_pc;
    g_dma_initiator_pc = g_debug_last_store_pc;
    ++g_dma_exec_depth;
    g_dma_cur_madr = ch->madr;
    switch (c) {
    case DMA_CH_MDEC_IN:
    case DMA_CH_MDEC_OUT: dma_paced_arm_mdec(c, words); break;
    case DMA_CH_GPU:
        /* Sync mode 2 with bit 0 set is a linked list read from RAM; other GPU starts go to
           run_gpu_block. */
        if ((ch->chcr & 0x601u) == 0x401u)
            dma_gpu_walk_begin();
        else
            run_gpu_block(ch);
        break;
    case DMA_CH_CDROM:
        /* A start towards the drive is dropped: the busy bits clear with no DICR flag and no
           interrupt. */
        if (ch->chcr & 1u)
            ch->chcr &= ~(DMA_CHCR_START | DMA_CHCR_TRIGGER);
        else
            dma_paced_arm_cdrom(words);
        break;
    case 4: run_spu(ch, words); break;
    case 5: run_pio(ch, words); break;
    default: run_otc(ch); break;
    }
    --g_dma_exec_depth;
    g_dma_cur_ch = -1;
}

/* Runs when the guest clears the start bit. Pending work is forgotten without a completion, so no
   DICR flag or interrupt follows; words already moved stay where they are. */
static void cancel_async_transfer(int c) {
    if (c == DMA_CH_MDEC_IN || c == DMA_CH_MDEC_OUT) {
        memset(&g_dma.mdec_async[c], 0, sizeof g_dma.mdec_async[c]);
    } else if (c == DMA_CH_CDROM) {
        dma_paced_cancel_cdrom_history();
        memset(&g_dma.cdrom_async, 0, sizeof g_dma.cdrom_async);
    } else if (c == DMA_CH_GPU && g_dma.gpu_walker.active) {
        dma_gpu_walk_cancel();
    }
    memset(&g_dma.delayed[c], 0, sizeof g_dma.delayed[c]);
}

static void write_dicr(uint32_t value, uint32_t mask) {
    uint32_t before = dma_dicr_read_form(g_dma.dicr);
    uint32_t istat_before = i_stat;
    uint32_t writable = DICR_WRITABLE & mask;
    uint32_t next = (g_dma.dicr & ~writable) | (value & writable);
    /* With 0x0C8C0000 stored, writing 0x048C0000 leaves 0x088C0000: channel 2's flag goes, channel
       3's stays. The mask protects flags in byte lanes the write does not cover. */
    next &= ~(value & mask & 0x7F000000u); /* writing 1 acknowledges a flag */
    g_dma.dicr = next;
    uint32_t after = dma_dicr_read_form(next);
    /* A register write can also turn bit 31 on, so the rising edge is looked for here as well as
       on completion. */
    if (!(before & 0x80000000u) && (after & 0x80000000u))
        psx_irq_raise(PSX_IRQ_DMA, (int)((next >> 24) & 0x7Fu));
    dma_trace_dicr_write(value, mask, before, istat_before);
}

static uint32_t merge(uint32_t old, uint32_t value, uint32_t mask) {
    return (old & ~mask) | (value & mask);
}

/* The CHCR bits a channel keeps; the unused ones read 0. The OT clear keeps only start, trigger
 * and bit 30, and always counts down. */
static uint32_t chcr_kept(int c, uint32_t value) {
    return c == DMA_CH_OTC ? (value & 0x51000000u) | 2u : value & 0x71770703u;
}

void dma_write_masked(uint32_t address, uint32_t value, uint32_t mask) {
    if (address == 0x1F8010F0u) {
        g_dma.dpcr = merge(g_dma.dpcr, value, mask);
        return;
    }
    if (address == 0x1F8010F4u) {
        write_dicr(value, mask);
        return;
    }
    if (address >= 0x1F801080u && address < 0x1F8010F0u) {
        int c = (int)((address - 0x1F801080u) >> 4);
        DmaChannelRegs* ch = &g_dma.channels[c];
        switch (address & 0xFu) {
        case 0: ch->madr = merge(ch->madr, value, mask); return;
        case 4: ch->bcr = merge(ch->bcr, value, mask); return;
        case 8:
            ch->chcr = chcr_kept(c, merge(ch->chcr, value, mask));
            /* A narrow write that misses bit 24 stores its bits but neither starts nor cancels.
               Without this test, a byte write to the low lanes of a busy channel would start its
               transfer again. */
            if (!(mask & DMA_CHCR_START)) return;
            if (ch->chcr & DMA_CHCR_START)
                try_execute(c);
            else
                cancel_async_transfer(c);
            return;
        case 12: return;
        default: break;
        }
    }
    ++g_io_openbus_writes;
}

void dma_write(uint32_t address, uint32_t value) { dma_write_masked(address, value, 0xFFFFFFFFu); }

void dma_advance(uint32_t n) {
    if (n == 0u) return;
    if (!g_dma.maybe_busy) { /* every branch below would be skipped */
        g_dma_cur_ch = -1;
        return;
    }
    ++g_dma_exec_depth;
    if (g_dma.mdec_async[0].active) dma_paced_advance_mdec(DMA_CH_MDEC_IN, n);
    if (g_dma.mdec_async[1].active) dma_paced_advance_mdec(DMA_CH_MDEC_OUT, n);
    /* A walk whose start bit or DPCR enable is off stands still and keeps its place. */
    if (g_dma.gpu_walker.active && (g_dma.channels[DMA_CH_GPU].chcr & DMA_CHCR_START) &&
        dma_channel_enabled(DMA_CH_GPU)) {
        g_dma_cur_ch = DMA_CH_GPU;
        g_dma_cur_bcr = g_dma.channels[DMA_CH_GPU].bcr;
        g_dma_cur_madr = g_dma.gpu_walker.node;
        g_dma_initiator_pc = g_dma.initiator_pc[DMA_CH_GPU];
        dma_gpu_walk_advance(n);
    }
    dma_paced_advance_cdrom(n);
    for (int c = 0; c < DMA_CHANNELS; ++c) {
        DmaDelayedCompletion* d = &g_dma.delayed[c];
        if (!d->armed) continue;
        if (n >= d->cycles_left) {
            /* The record is disarmed before the completion, so code reached from there finds
               nothing pending. With 100 cycles left, n = 60 leaves 40 and a following n = 40 lands
               here. */
            memset(d, 0, sizeof *d);
            dma_complete_transfer(c);
        } else {
            d->cycles_left -= n;
        }
    }
    --g_dma_exec_depth;
    g_dma_cur_ch = -1;
}

static uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }

/* Counts one cycle a word: 32 words left with 5 cycles saved gives 27, and a surplus gives 0. */
static uint32_t paced_to_done(const DmaAsyncChannel* r) {
    if (!r->active || r->remaining_words == 0u) return DMA_NO_EVENT;
    return r->accumulated_cycles >= r->remaining_words ? 0u
                                                       : r->remaining_words - r->accumulated_cycles;
}

/* Minimum over every completion source; deliverable_only keeps the channels whose completion
 * would set a DICR flag. */
static uint32_t cycles_to_completion(int deliverable_only) {
    uint32_t ev = DMA_NO_EVENT;
    if (!g_dma.maybe_busy) return DMA_NO_EVENT;
    const DmaAsyncChannel* paced[3] = {&g_dma.mdec_async[0], &g_dma.mdec_async[1],
                                       &g_dma.cdrom_async};
    const int paced_ch[3] = {DMA_CH_MDEC_IN, DMA_CH_MDEC_OUT, DMA_CH_CDROM};
    for (int c = 0; c < DMA_CHANNELS; ++c) {
        if (deliverable_only &&
            !((g_dma.dicr & DMA_DICR_MASTER) && (g_dma.dicr & (1u << (16 + c)))))
            continue;
        for (int i = 0; i < 3; ++i)
            if (paced_ch[i] == c) ev = min_u32(ev, paced_to_done(paced[i]));
        if (c == DMA_CH_GPU && g_dma.gpu_walker.active)
            ev = min_u32(ev, dma_gpu_ll_cycles_to_event(&g_dma.gpu_walker));
        if (g_dma.delayed[c].armed) ev = min_u32(ev, g_dma.delayed[c].cycles_left);
    }
    return ev;
}

uint32_t dma_cycles_to_irq(uint32_t imask) {
    if (!(imask & 8u)) return DMA_NO_EVENT;
    return cycles_to_completion(0);
}

/* Looks at a subset of the channels dma_cycles_to_irq covers, so its answer can be later but not
   earlier. */
uint32_t dma_cycles_to_deliverable_irq(uint32_t imask) {
    if (!(imask & 8u)) return DMA_NO_EVENT;
    return cycles_to_completion(1);
}

/* Whether any paced channel, the GPU walk or a held-back completion is live. */
static int any_source_live(void) {
    unsigned live = g_dma.mdec_async[0].active | g_dma.mdec_async[1].active |
                    g_dma.cdrom_async.active | g_dma.gpu_walker.active;
    for (int c = 0; c < DMA_CHANNELS; ++c) live |= g_dma.delayed[c].armed;
    return live != 0u;
}

/* Kept out of line so the idle answer below costs no register saves. */
__attribute__((noinline)) static uint32_t internal_event_scan(void) {
    uint32_t ev = DMA_NO_EVENT;
    /* Tests for live records, not for an event found: a stalled transfer has no event to report
       but must still be advanced, so maybe_busy has to stay set for it. */
    if (!any_source_live()) {
        g_dma.maybe_busy = 0;
        return DMA_NO_EVENT;
    }
    for (int c = DMA_CH_MDEC_IN; c <= DMA_CH_MDEC_OUT; ++c) {
        const DmaAsyncChannel* r = &g_dma.mdec_async[c];
        if (!r->active || r->remaining_words == 0u || !(g_dma.channels[c].chcr & DMA_CHCR_START) ||
            !dma_channel_enabled(c))
            continue;
        int to_device = (g_dma.channels[c].chcr & 1u) != 0;
        if (to_device != (c == DMA_CH_MDEC_IN)) {
            ev = 1u < ev ? 1u : ev;
            continue;
        }
        /* A device that is not ready sets no deadline, because the transfer then waits on the
           device and not on time. */
        int ready = c == DMA_CH_MDEC_IN ? mdec_dma_write_ready() : mdec_dma_read_ready();
        if (!ready) continue;
        uint32_t per = dma_paced_cycles_per_word(c);
        /* With 4 cycles a word and 1 saved, the next word is 3 away. If enough are saved already
           the answer is 1, not 0. */
        ev = min_u32(ev, per > r->accumulated_cycles ? per - r->accumulated_cycles : 1u);
    }
    const DmaAsyncChannel* cd = &g_dma.cdrom_async;
    if (cd->active && cd->remaining_words != 0u &&
        (g_dma.channels[DMA_CH_CDROM].chcr & DMA_CHCR_START) && dma_channel_enabled(DMA_CH_CDROM)) {
        if ((g_dma.channels[DMA_CH_CDROM].chcr & 1u) || cdrom_dma_ready()) ev = min_u32(ev, 1u);
    }
    if ((g_dma.channels[DMA_CH_GPU].chcr & DMA_CHCR_START) && dma_channel_enabled(DMA_CH_GPU))
        ev = min_u32(ev, dma_gpu_ll_cycles_to_event(&g_dma.gpu_walker));
    /* Counted whatever CHCR and DPCR say, as dma_advance counts these down without looking at
       either. */
    for (int c = 0; c < DMA_CHANNELS; ++c)
        if (g_dma.delayed[c].armed) ev = min_u32(ev, g_dma.delayed[c].cycles_left);
    return ev;
}

/* May still say busy after the last transfer ends, because internal_event_scan drops the flag, not
   the completion. */
int dma_is_idle(void) { return !g_dma.maybe_busy; }

uint32_t dma_cycles_to_internal_event(void) {
    return g_dma.maybe_busy ? internal_event_scan() : DMA_NO_EVENT;
}

int dma_cdrom_transfer_active(void) {
    uint32_t chcr = g_dma.channels[DMA_CH_CDROM].chcr;
    return g_dma.cdrom_async.active && (chcr & DMA_CHCR_START) &&
           dma_channel_enabled(DMA_CH_CDROM) && !(chcr & 1u);
}

int dma_gpu_linked_list_active(void) { return g_dma.gpu_walker.active; }
