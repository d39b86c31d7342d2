/* Memory-card diagnostics: a summary of completed card sector reads and a watch that finds where
 * the game stores each byte it receives from the card. Fed by the serial port and the bus. */
#ifndef PSX_MEMCARD_DIAG_H
#define PSX_MEMCARD_DIAG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CARD_READ_SUMMARY_MAX 32
#define CARD_DATA_WRITES_RING 4096u

typedef struct CardReadSummaryEntry {
    uint64_t seq;
    uint64_t cycle;
    uint32_t func;
    uint32_t store_pc;
    uint16_t sector;
    uint8_t slot;
    uint8_t command;
    uint8_t checksum;
    uint8_t data_index;
    uint32_t dest;
    uint8_t peek[16];
} CardReadSummaryEntry;

typedef struct CardDataWriteEntry {
    uint64_t seq;
    uint64_t cycle;
    uint32_t address;
    uint32_t store_pc;
    uint32_t func;
    uint32_t value;
    uint16_t card_state;
    uint8_t data_index;
    uint8_t width;
    uint8_t slot;
} CardDataWriteEntry;

void card_read_summary_record(int port, uint8_t command, uint16_t sector, uint8_t checksum,
                              int data_index, const uint8_t* buffer);
int card_read_summary_get(const CardReadSummaryEntry** out);
void card_read_summary_reset(void);
void card_read_summary_set_dest(uint32_t dest);
void card_data_writes_arm(uint32_t value, int card_state, int data_index, int port);
int card_data_writes_check(uint32_t address, uint32_t value, uint32_t width);
int card_data_writes_get(const CardDataWriteEntry** ring, uint64_t* total, int* head);
void card_data_writes_reset(void);

#ifdef __cplusplus
}
#endif

#endif
