/* Memory-card images: two 128 KiB raw card files held in memory, their fresh format, loading,
 * atomic rewrites after sector writes and at exit, the lock that keeps a second running instance
 * from overwriting a card, rebinding, and the launcher's card summary. Plain C. */
#ifndef PSX_MEMCARD_FILES_H
#define PSX_MEMCARD_FILES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MEMCARD_BYTES 131072u
#define MEMCARD_SECTORS 1024u
#define MEMCARD_PATH_MAX 512u

typedef struct MemcardSlotConfig {
    const char* path1;
    int enabled1;
    const char* path2;
    int enabled2;
} MemcardSlotConfig;

typedef struct MemcardSummary {
    int opened;
    int valid;
    int used_blocks;
    uint32_t total_blocks;
    uint8_t used[15];
    int64_t mtime;
    uint64_t bytes_read;
} MemcardSummary;

void memcard_init_slots(const char* folder, const MemcardSlotConfig* config);
void memcard_init(const char* folder);
void memcard_format(uint8_t* image);
int memcard_format_file(const char* path);
int memcard_summary_path(const char* path, MemcardSummary* out);
int memcard_is_present(int card);
int memcard_read_sector(int card, uint32_t sector, uint8_t* out);
int memcard_write_sector(int card, uint32_t sector, const uint8_t* data);
int memcard_flush(int card);
void memcard_flush_all(void);
int memcard_debug_info(int card, char* path_out, uint32_t path_size, uint8_t first_two[2],
                       int* present, int* dirty);
uint32_t memcard_debug_read_buffer(int card, uint32_t offset, uint32_t length, uint8_t* out);
int memcard_export_raw(int card, uint8_t* out);
/* Puts a present card's whole image back in memory only (the file follows at the next flush). */
int memcard_restore_image(int card, const uint8_t* data);
/* 1: committed sectors stay in memory; 0: release, every dirty card is flushed. */
void memcard_hold_commits(int on);
int memcard_import_raw(int card, const uint8_t* data);
int memcard_rebind_dir(const char* folder);
int memcard_rebind_paths(const char* path1, const char* path2);
int memcard_rebind_path(int card, const char* path);
int memcard_reload_bound(void);

/* A guest sector write that must reach the card's file before it counts: the sector is copied
 * in and the file rewritten at once. 0 when the file holds it; -1 for an absent, read-only or
 * unread card or a failed rewrite (reported on stderr), and then the image is left as it was. */
int memcard_commit_sector(int card, uint32_t sector, const uint8_t* data);
/* 1 when the card's file is not written this run (another instance holds its lock, or the lock
 * file cannot be made); saves to it are refused. */
int memcard_is_read_only(int card);

#ifdef __cplusplus
}
#endif

#endif
