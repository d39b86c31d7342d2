/* Data-shard recorder: memoised runs of guest functions keyed by address and argument
 * registers. A recording follows the bytes a function reads and writes; a later entry with the
 * same arguments and an unchanged read set replays the writes, registers and cycles instead. */
#ifndef PSX_DATASHARD_H
#define PSX_DATASHARD_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

#define DS_FLAT_BYTES 0x800400u
#define DS_PAGE_BYTES 4096u
#define DS_PAGES 2049u
#define DS_BYTE_BUDGET 0x400000u
#define DS_MAGIC 0x31534450u
#define DS_FILE_HEAD_BYTES 124u
#define DS_REGS 19

typedef struct DsRange {
    uint32_t flat;
    uint32_t len;
} DsRange;

typedef struct DsShard {
    struct DsShard* next;
    uint32_t key;
    uint32_t a[4];
    uint32_t crc;
    uint32_t read_count, write_count;
    DsRange* read_ranges;
    uint8_t* read_data;
    uint32_t read_len;
    DsRange* write_ranges;
    uint8_t* write_data;
    uint32_t write_len;
    uint32_t regs[DS_REGS]; /* GPR 1-15, GPR 24, GPR 25, HI, LO */
    uint64_t cycles;
    uint32_t replays;
} DsShard;

typedef struct DsStats {
    uint64_t enters, replays, captures_armed, captures_ok, captures_poisoned, verify_fail,
        bytes_replayed, cyc_credited;
    uint32_t last_key, last_poison_key, shards, poison_mmio, poison_dma, poison_thread,
        poison_budget, poison_stale;
} DsStats;

void ds_init(const char* base_folder, const char* game_id);
void ds_set_enabled(int enabled);
int psx_datashard_enter(struct CPUState* cpu, uint32_t key);
void psx_datashard_ret(struct CPUState* cpu);
void ds_note_read(uint32_t address, int size);
void ds_note_write(uint32_t address, int size);
void ds_note_dma_write(void);
void ds_note_thread_switch(void);
void ds_note_mmio(void);
void ds_recorder_reset(void);
void ds_persist(const DsShard* shard);
void ds_stats_json(char* buf, int size);
const DsStats* ds_stats(void);
/* The newest shard of key (tests and the debug server), or null. */
const DsShard* ds_find_shard(uint32_t key);

#ifdef __cplusplus
}
#endif

#endif
