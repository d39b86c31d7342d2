/* Paced DMA channels: MDEC in (0) and out (1) move words only while the MDEC takes or gives them,
 * CD-ROM (3) copies sector data as it is ready, all at a fixed cost per word of guest time. The
 * CD-ROM channel also marks written RAM as code, feeds the overlay capture, and keeps a log and a
 * history of its transfers. */
#include <string.h>

#include "cpu_state.h"
#include "dma_internal.h"
#include "interrupts.h"
#include "psx_memory.h"

/* Moves words for the MDEC and CD-ROM channels as guest time passes. Arming a channel stores its
   word count; each advance turns the elapsed cycles into a word budget, copies while the device is
   ready and writes the address reached back to MADR, where the next advance resumes. When no words
   remain, the channel's record is cleared and dma_complete_transfer is called. A CD-ROM transfer
   also fills a history entry that is kept aside and copied into its ring on closing, and a
   finished one may be logged and reported to the observer. */
typedef struct CdDmaLogEntry {
    int32_t lba;
    uint32_t address;
    uint32_t length;
} CdDmaLogEntry;

static CdDmaLogEntry cd_dma_log[DMA_CD_LOG_SIZE];
/* The head wraps at the log size while the total keeps counting, so entry n sits in slot n %
   DMA_CD_LOG_SIZE. */
static uint32_t cd_dma_log_head;
static uint32_t cd_dma_log_total;

static const DmaCdTransferObserver* s_cd_observer;

void dma_register_cd_transfer_observer(const DmaCdTransferObserver* observer) {
    s_cd_observer = observer;
}

static CdromDmaHistoryEntry cdrom_dma_history[DMA_CDROM_HISTORY_SIZE];
static uint64_t cdrom_dma_history_seq;
static CdromDmaHistoryEntry cdrom_dma_active_entry;
static int cdrom_dma_history_active;

/* The top 256 KiB of 2 MiB RAM hold stacks and buffers, never loaded code. */
#define CAPTURE_SKIP_LO 0x1C0000u
#define CAPTURE_SKIP_HI 0x1FFFFFu

/* Callers test only the start address: a transfer from 0x1BFFFC counts as outside even if it runs
   on past 0x1C0000. */
static int outside_capture_skip(uint32_t a) { return a < CAPTURE_SKIP_LO || a > CAPTURE_SKIP_HI; }

uint32_t dma_paced_cycles_per_word(int channel) { return channel == DMA_CH_MDEC_OUT ? 14u : 1u; }

void dma_paced_reset(void) {
    memset(g_dma.mdec_async, 0, sizeof g_dma.mdec_async);
    memset(&g_dma.cdrom_async, 0, sizeof g_dma.cdrom_async);
}

void dma_paced_arm_mdec(int c, uint32_t words) {
    DmaAsyncChannel* r = &g_dma.mdec_async[c];
    /* Arming a running channel changes nothing, so the transfer in flight keeps its count and its
       banked cycles. */
    if (r->active) return;
    r->active = 1;
    dma_note_busy();
    r->total_words = words;
    r->remaining_words = words;
    r->accumulated_cycles = 0;
    r->start_address = 0;
    uint32_t start = dma_start_address(g_dma.channels[c].madr);
    if (c == DMA_CH_MDEC_IN)
        mdec_debug_dma_in_start(start);
    else
        mdec_debug_dma_out_start(start);
    r->started = 1;
}

static void mdec_finish(int c, uint32_t address) {
    if (c == DMA_CH_MDEC_IN)
        mdec_debug_dma_in_end(address, g_dma.mdec_async[c].total_words);
    else
        mdec_debug_dma_out_end(address);
    /* total_words is used above, so the record is cleared only now, yet before the completion,
       which then finds the channel idle. */
    memset(&g_dma.mdec_async[c], 0, sizeof g_dma.mdec_async[c]);
    dma_complete_transfer(c);
}

/* Words the elapsed cycles allow; 0 when not even one word's time has passed. */
static uint32_t mdec_allowance(DmaAsyncChannel* r, int c, uint32_t n) {
    /* Example for MDEC out at 14 cycles a word: 10 banked plus 20 new cycles give 30, which allows
       2 words. The caller subtracts 28 for them and 2 stay banked. A sum that overflows is held at
       the maximum. */
    uint32_t per = dma_paced_cycles_per_word(c);
    uint32_t sum = r->accumulated_cycles + n;
    if (sum < r->accumulated_cycles) {
        r->accumulated_cycles = 0xFFFFFFFFu;
        return 0xFFFFFFFFu / per;
    }
    r->accumulated_cycles = sum;
    return sum < per ? 0u : sum / per;
}

void dma_paced_advance_mdec(int c, uint32_t n) {
    DmaAsyncChannel* r = &g_dma.mdec_async[c];
    DmaChannelRegs* ch = &g_dma.channels[c];
    /* This return and the one for an MDEC that is not ready come before the cycles are added, so
       time spent stopped or waiting does not build up into a later burst. */
    if (!(ch->chcr & DMA_CHCR_START) || !dma_channel_enabled(c)) return;
    int to_device = (ch->chcr & 1u) != 0;
    /* A direction bit that does not fit the channel ends the transfer at once, without moving the
       remaining words. */
    if (to_device != (c == DMA_CH_MDEC_IN)) {
        mdec_finish(c, dma_start_address(ch->madr));
        return;
    }
    if (c == DMA_CH_MDEC_IN ? !mdec_dma_write_ready() : !mdec_dma_read_ready()) return;
    uint32_t allowance = mdec_allowance(r, c, n);
    if (allowance == 0u) return;
    uint32_t step = dma_step(ch->chcr);
    uint32_t a = dma_start_address(ch->madr);
    uint32_t moved = 0;
    if (c == DMA_CH_MDEC_OUT) {
        /* Describes the transfer to whatever looks at the RAM writes below; the current address is
           renewed before each write. The channel goes back to -1 and the depth down again after
           the loop. */
        g_dma_cur_ch = c;
        g_dma_cur_bcr = ch->bcr;
        g_dma_initiator_pc = g_dma.initiator_pc[c];
        ++g_dma_exec_depth;
        while (r->remaining_words != 0u && moved < allowance && mdec_dma_read_ready()) {
            g_dma_cur_madr = a;
            psx_write_word(a, mdec_dma_read_word());
            --r->remaining_words;
            ++moved;
            a = dma_next_address(a, step);
        }
        --g_dma_exec_depth;
        g_dma_cur_ch = -1;
    } else if (step != 4u) {
        while (r->remaining_words != 0u && moved < allowance && mdec_dma_write_ready()) {
            mdec_dma_write_word(psx_read_word(a));
            --r->remaining_words;
            ++moved;
            a = dma_next_address(a, step);
        }
    } else {
        /* Forward runs go to the MDEC straight from host RAM. */
        const uint8_t* ram = memory_get_ram_ptr();
        while (r->remaining_words != 0u && moved < allowance && mdec_dma_write_ready()) {
            /* The host pointer is used directly, so the address must leave room for a whole word
               inside RAM. */
            if (g_psx_ram_size < 4u || a > g_psx_ram_size - 4u) break;
            uint32_t k = r->remaining_words;
            if (allowance - moved < k) k = allowance - moved;
            /* The run is the smallest of the words left, the allowance left and the words up to
               the end of RAM: at 0x1FFFF8 in 2 MiB that last limit is 2. */
            if ((g_psx_ram_size - a) / 4u < k) k = (g_psx_ram_size - a) / 4u;
            uint32_t taken = mdec_dma_write_words((const uint32_t*)(const void*)(ram + a), k);
            /* The MDEC may take fewer words than offered; taking none has to end the loop, or it
               would spin. */
            if (taken == 0u) break;
            r->remaining_words -= taken;
            moved += taken;
            a = dma_next_address(a, 4u * taken);
        }
    }
    if (moved == 0u) return;
    ch->madr = a;
    /* Cannot go below zero, since moved never exceeds the banked cycles divided by the cost per
       word. */
    r->accumulated_cycles -= dma_paced_cycles_per_word(c) * moved;
    if (r->remaining_words == 0u) mdec_finish(c, a);
}

/* ---- CD-ROM transfer history ---- */

static void history_open(uint32_t words) {
    CdromDmaHistoryEntry* e = &cdrom_dma_active_entry;
    DmaChannelRegs* ch = &g_dma.channels[DMA_CH_CDROM];
    DmaCdromView v;
    memset(e, 0, sizeof *e);
    /* The number is taken at opening, but the ring slot is written only at closing. */
    e->seq = cdrom_dma_history_seq++;
    e->frame_start = (uint32_t)s_frame_count;
    e->words_requested = words;
    /* Read from the channel record, so arming must set the start address before it opens the
       history. */
    e->start_address = g_dma.cdrom_async.start_address;
    e->end_address = g_dma.cdrom_async.start_address;
    e->bcr = ch->bcr;
    e->chcr = ch->chcr;
    e->dpcr = g_dma.dpcr;
    e->dicr_start = dma_dicr_read_form(g_dma.dicr);
    e->istat_start = i_stat;
    e->func = g_debug_current_func_addr;
    e->store_pc = g_debug_last_store_pc;
    dma_cdrom_view(&v);
    e->sector_lba = v.last_lba;
    e->sector_bytes = v.sector_bytes;
    e->read_pos_start = v.read_pos;
    e->sector_mode = v.sector_mode;
    e->data_left_start = v.data_left;
    cdrom_dma_history_active = 1;
}

static void history_close(uint32_t end_address, int completed) {
    /* With no entry open this does nothing, so a cancel with no transfer running is harmless. */
    if (!cdrom_dma_history_active) return;
    CdromDmaHistoryEntry* e = &cdrom_dma_active_entry;
    DmaCdromView v;
    dma_cdrom_view(&v);
    e->end_address = end_address & g_psx_ram_mask;
    e->frame_end = (uint32_t)s_frame_count;
    e->dicr_end = dma_dicr_read_form(g_dma.dicr);
    e->istat_end = i_stat;
    e->read_pos_end = v.read_pos;
    e->data_left_end = v.data_left;
    e->completed = (uint8_t)completed;
    cdrom_dma_history[e->seq % DMA_CDROM_HISTORY_SIZE] = *e;
    cdrom_dma_history_active = 0;
}

static void history_word(uint32_t word) {
    CdromDmaHistoryEntry* e = &cdrom_dma_active_entry;
    if (!cdrom_dma_history_active) return;
    /* Keeps the first 16 and the latest 16 words: of 20 words, first_words holds 0 to 15 and
       last_words 4 to 19. Up to 16 words, both hold the same. */
    if (e->first_count < 16u) e->first_words[e->first_count++] = word;
    if (e->last_count < 16u) {
        e->last_words[e->last_count++] = word;
    } else {
        memmove(e->last_words, e->last_words + 1, 15 * sizeof e->last_words[0]);
        e->last_words[15] = word;
    }
    ++e->words_moved;
}

void dma_paced_cancel_cdrom_history(void) { history_close(g_dma.channels[DMA_CH_CDROM].madr, 0); }

/* Returns how many transfers were opened, including one still running, whose slot does not yet
   hold its data. */
uint64_t dma_debug_get_cdrom_history(const CdromDmaHistoryEntry** ring) {
    if (ring) *ring = cdrom_dma_history;
    return cdrom_dma_history_seq;
}

void dma_debug_clear_cdrom_history(void) {
    memset(cdrom_dma_history, 0, sizeof cdrom_dma_history);
    memset(&cdrom_dma_active_entry, 0, sizeof cdrom_dma_active_entry);
    cdrom_dma_history_seq = 0;
    /* Also drops the open entry, so the rest of a running transfer goes unrecorded. */
    cdrom_dma_history_active = 0;
}

/* ---- CD-ROM channel ---- */

void dma_paced_arm_cdrom(uint32_t words) {
    DmaAsyncChannel* r = &g_dma.cdrom_async;
    if (r->active) return;
    r->active = 1;
    dma_note_busy();
    r->started = 0;
    r->accumulated_cycles = 0;
    r->start_address = dma_start_address(g_dma.channels[DMA_CH_CDROM].madr);
    r->total_words = words;
    r->remaining_words = words;
    history_open(words);
    /* An empty transfer completes while being armed, with no log entry and no call to the
       observer. */
    if (words == 0u) {
        history_close(r->start_address, 1);
        memset(r, 0, sizeof *r);
        memset(&g_dma.delayed[DMA_CH_CDROM], 0, sizeof g_dma.delayed[DMA_CH_CDROM]);
        dma_complete_transfer(DMA_CH_CDROM);
    }
}

static void cd_log_append(int32_t lba, uint32_t address, uint32_t length) {
    CdDmaLogEntry* e = &cd_dma_log[cd_dma_log_head % DMA_CD_LOG_SIZE];
    e->lba = lba;
    e->address = address;
    e->length = length;
    cd_dma_log_head = (cd_dma_log_head + 1u) % DMA_CD_LOG_SIZE;
    ++cd_dma_log_total;
}

void dma_paced_advance_cdrom(uint32_t n) {
    DmaAsyncChannel* r = &g_dma.cdrom_async;
    DmaChannelRegs* ch = &g_dma.channels[DMA_CH_CDROM];
    /* A transfer set to run towards the device just waits here, unlike on the MDEC channels, where
       it is finished. As no cycles are added before this return, waiting for sector data earns no
       budget. */
    if (!r->active || !(ch->chcr & DMA_CHCR_START) || !dma_channel_enabled(DMA_CH_CDROM) ||
        (ch->chcr & 1u) || !cdrom_dma_ready())
        return;
    /* At one cycle per word the banked cycles are directly the number of words allowed; an
       overflowing sum is held at the maximum. */
    uint32_t budget = r->accumulated_cycles + n;
    if (budget < r->accumulated_cycles) budget = 0xFFFFFFFFu;
    r->accumulated_cycles = budget;
    g_dma_cur_ch = DMA_CH_CDROM;
    g_dma_cur_bcr = ch->bcr;
    g_dma_initiator_pc = g_dma.initiator_pc[DMA_CH_CDROM];
    uint32_t a = dma_start_address(ch->madr);
    uint32_t step = dma_step(ch->chcr);
    /* True only before the first word. The drive is ready and the budget is not zero, so the loop
       below moves a word and the observer is not told again for this transfer. */
    if (r->remaining_words == r->total_words && budget != 0u && outside_capture_skip(a)) {
        /* Computed in 64 bits so that the byte count cannot wrap, then cut at the end of RAM. */
        uint64_t len = (uint64_t)r->total_words * 4u;
        if (len > g_psx_ram_size - a) len = g_psx_ram_size - a;
        if (s_cd_observer && s_cd_observer->before) s_cd_observer->before(a, (uint32_t)len);
    }
    uint32_t moved = 0;
    /* Readiness is asked again for each word, since the sector can run out before the budget does;
       the unused cycles then stay banked. */
    while (r->remaining_words != 0u && moved < budget && cdrom_dma_ready()) {
        uint32_t word = cdrom_dma_read();
        g_dma_cur_madr = a;
        psx_write_word(a, word);
        history_word(word);
        dirty_ram_mark_executable_range(a, 4);
        a = dma_next_address(a, step);
        --r->remaining_words;
        ++moved;
    }
    if (moved == 0u) return;
    r->accumulated_cycles -= moved;
    ch->madr = a;
    if (r->remaining_words != 0u) return;
    /* Closed before dma_complete_transfer runs, so the recorded end values of DICR and I_STAT are
       those from before the completion. */
    history_close(a, 1);
    uint32_t start = r->start_address;
    /* Only an upward transfer is logged and reported, because the span is given as a start and a
       length above it. */
    if (step == 4u && r->total_words != 0u && outside_capture_skip(start)) {
        uint64_t len = (uint64_t)r->total_words * 4u;
        if (len > g_psx_ram_size - start) len = g_psx_ram_size - start;
        int lba = cdrom_get_setloc_lba();
        /* A negative sector number keeps the transfer out of the log, but the observer is still
           told. */
        if (lba >= 0) cd_log_append(lba, start, (uint32_t)len);
        if (s_cd_observer && s_cd_observer->after)
            s_cd_observer->after(start, (uint32_t)len, memory_get_ram_ptr() + start);
    }
    /* start was copied out earlier because this wipes the record. The held-back completion is
       cleared too, leaving only the one raised below. */
    memset(r, 0, sizeof *r);
    memset(&g_dma.delayed[DMA_CH_CDROM], 0, sizeof g_dma.delayed[DMA_CH_CDROM]);
    dma_complete_transfer(DMA_CH_CDROM);
}

uint32_t cd_dma_log_get_total(void) { return cd_dma_log_total; }

void cd_dma_log_get_entry(uint32_t n, int32_t* lba, uint32_t* address, uint32_t* length) {
    /* n counts from the first transfer ever logged, and only the latest 65536 can be read: with a
       total of 70000, entries 0 to 4463 are gone. For a missing entry lba becomes -1 and the other
       outputs stay untouched. */
    if (n >= cd_dma_log_total ||
        (cd_dma_log_total > DMA_CD_LOG_SIZE && n < cd_dma_log_total - DMA_CD_LOG_SIZE)) {
        if (lba) *lba = -1;
        return;
    }
    const CdDmaLogEntry* e = &cd_dma_log[n % DMA_CD_LOG_SIZE];
    if (lba) *lba = e->lba;
    if (address) *address = e->address;
    if (length) *length = e->length;
}
