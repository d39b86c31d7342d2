/* Memory-card diagnostics: one summary line per completed card sector read (fills up, then
 * ignores further reads until reset) and the data-write watch, which records the first guest
 * store whose low byte equals the byte the game just received from the card. */
#include "psx_memcard_diag.h"

#include <string.h>

#include "cpu_state.h"
#include "psx_ram_store.h"

static CardReadSummaryEntry s_reads[CARD_READ_SUMMARY_MAX];
static uint32_t s_read_count;
static uint64_t s_read_total;

static CardDataWriteEntry s_writes[CARD_DATA_WRITES_RING];
static uint32_t s_write_head;
static uint64_t s_write_total;
/* The watch is one-shot: arming sets it, and the first matching store clears it. */
static int s_armed;
static uint8_t s_armed_byte;
static uint16_t s_armed_state;
static uint8_t s_armed_index, s_armed_slot;

void card_read_summary_record(int port, uint8_t command, uint16_t sector, uint8_t checksum,
                              int data_index, const uint8_t* buffer) {
    CardReadSummaryEntry* e;
    /* Refused reads do not advance s_read_total either, so an entry's seq equals its index. */
    if (s_read_count >= CARD_READ_SUMMARY_MAX) return;
    e = &s_reads[s_read_count++];
    memset(e, 0, sizeof *e);
    e->seq = s_read_total++;
    e->cycle = psx_get_cycle_count();
    e->func = g_debug_current_func_addr;
    e->store_pc = g_debug_last_store_pc;
    e->sector = sector;
    e->slot = (uint8_t)port;
    e->command = command;
    e->checksum = checksum;
    e->data_index = (uint8_t)data_index;
    /* The buffer must hold at least sizeof e->peek bytes; a null one leaves the preview zero. */
    if (buffer != NULL) memcpy(e->peek, buffer, sizeof e->peek);
}

/* Hands out the live array, not a copy; only the returned number of entries is filled. */
int card_read_summary_get(const CardReadSummaryEntry** out) {
    if (out != NULL) *out = s_reads;
    return (int)s_read_count;
}

void card_read_summary_reset(void) {
    memset(s_reads, 0, sizeof s_reads);
    s_read_count = 0;
    s_read_total = 0;
}

/* Fills in the newest entry, so it belongs after the card_read_summary_record call it describes.
   With no entry yet it does nothing. */
void card_read_summary_set_dest(uint32_t dest) {
    if (s_read_count > 0u) s_reads[s_read_count - 1u].dest = dest;
}

/* RAM stores reach the check only while it is armed. */
static void set_armed(int armed) {
    s_armed = armed;
    psx_store_diag_set(PSX_STORE_DIAG_CARD, armed);
}

/* Replaces a watch that is still pending. The card state, index and slot are kept here because the
   later store does not carry them. */
void card_data_writes_arm(uint32_t value, int card_state, int data_index, int port) {
    set_armed(1);
    s_armed_byte = (uint8_t)value;
    s_armed_state = (uint16_t)card_state;
    s_armed_index = (uint8_t)data_index;
    s_armed_slot = (uint8_t)port;
}

int card_data_writes_check(uint32_t address, uint32_t value, uint32_t width) {
    CardDataWriteEntry* e;
    /* Only the low byte is compared, whatever the width: armed with 0x41, a store of 0x12345641
       matches. */
    if (!s_armed || (uint8_t)value != s_armed_byte) return 0;
    e = &s_writes[s_write_head];
    e->seq = s_write_total++;
    e->cycle = psx_get_cycle_count();
    e->address = address;
    e->store_pc = g_debug_last_store_pc;
    e->func = g_debug_current_func_addr;
    e->value = value;
    e->card_state = s_armed_state;
    e->data_index = s_armed_index;
    e->width = (uint8_t)width;
    e->slot = s_armed_slot;
    /* Disarming also turns off the store hook, so later stores of the same byte are not recorded. */
    set_armed(0);
    s_write_head = (s_write_head + 1u) % CARD_DATA_WRITES_RING;
    return 1;
}

/* The head is the next slot to be written. Until the ring has filled, the oldest entry is slot 0;
   after that it is the one at head. */
int card_data_writes_get(const CardDataWriteEntry** ring, uint64_t* total, int* head) {
    if (ring != NULL) *ring = s_writes;
    if (total != NULL) *total = s_write_total;
    if (head != NULL) *head = (int)s_write_head;
    return s_write_total < CARD_DATA_WRITES_RING ? (int)s_write_total : (int)CARD_DATA_WRITES_RING;
}

/* Also drops a pending watch, so a new arm call is needed before anything is recorded. */
void card_data_writes_reset(void) {
    memset(s_writes, 0, sizeof s_writes);
    s_write_total = 0;
    s_write_head = 0;
    set_armed(0);
}
